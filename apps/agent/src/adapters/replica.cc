/*
 * Keeps the agent's copy of one Automerge document and moves the save baseline after each load,
 * merge or applied batch, so an incremental save carries only local edits. load_own needs an
 * adapter that claims the document; load_peer derives the actor from the agent's name and the
 * adapter's short name. Received changes are read once into ReceivedChanges, which records the
 * hashes they build on but do not carry. apply_changes checks those hashes before merging. Each
 * construction and each replace_document draws a new lineage number from one process-wide counter.
 */
#include "adapters/replica.h"

#include <atomic>

#include "adapters/app_adapter.h"
#include "adapters/rich_text.h"
#include "vesk/log.h"
#include "vorel/model.h"

namespace vesk_agent::adapters {
namespace {

constexpr const char* kApplyTarget = "vesk_agent::apply";

std::uint64_t next_lineage() {
  static std::atomic<std::uint64_t> counter{0};
  // The counter is atomic, so replicas built on different threads still get distinct numbers. The
  // pre-increment makes the first lineage 1.
  return ++counter;
}

}  // namespace

automerge::ActorId peer_actor(const std::string& name, const std::string& short_name) {
  return peer_actor_of(automerge::ActorId::from_string(name), short_name);
}

automerge::ActorId peer_actor_of(const automerge::ActorId& own_actor, std::string_view short_name) {
  // For example, an own actor holding the bytes of "agent" with short name "chat" yields the bytes
  // of "agent#chat".
  std::vector<std::uint8_t> bytes = own_actor.bytes();
  bytes.push_back('#');
  bytes.insert(bytes.end(), short_name.begin(), short_name.end());
  return automerge::ActorId(std::move(bytes));
}

ReceivedChanges::ReceivedChanges(automerge::Document changes)
    : changes_(std::move(changes)), depends_on_(changes_.get_missing_deps()) {}

vesk::Result<ReceivedChanges> ReceivedChanges::read(std::span<const std::uint8_t> bytes) {
  // Changes whose dependencies are not among them wait in the document's queue; the dependencies
  // they wait for are what a replica must hold to take them.
  automerge::Document changes;
  VESK_TRY(changes.load_incremental(bytes));
  return ReceivedChanges(std::move(changes));
}

Replica::Replica(automerge::Document document, std::string agent_name, automerge::ActorId actor,
                 const AppAdapter& adapter)
    : document_(std::move(document)),
      agent_name_(std::move(agent_name)),
      actor_(std::move(actor)),
      adapter_(&adapter),
      lineage_(next_lineage()) {
  // The actor is set before the baseline moves, so every later local edit carries this replica's
  // actor.
  document_.set_actor(actor_);
  move_baseline();
}

vesk::Result<Replica> Replica::load_own(automerge::Document&& document, const std::string& name) {
  const AppAdapter* adapter = claim(document);
  if (adapter == nullptr) return vesk::fail("no app the agent speaks to claims this document");
  return Replica(std::move(document), name, automerge::ActorId::from_string(name), *adapter);
}

Replica Replica::load_peer(automerge::Document document, const std::string& name, const AppAdapter& adapter) {
  return Replica(std::move(document), name, peer_actor(name, adapter.short_name), adapter);
}

bool Replica::merge_full_state(const automerge::Document& incoming) {
  if (!claims_rich_text(incoming) || !document_.merge(incoming)) return false;
  move_baseline();
  return true;
}

bool Replica::merge_peer_state(const automerge::Document& incoming, std::size_t bytes) {
  if (!adapter_->claims(incoming)) return false;
  if (auto merged = document_.merge(incoming); !merged) {
    vesk::log::event(spdlog::level::warn, kApplyTarget,
                     "this app's own state would not merge into the replica held for it, so the agent cannot see "
                     "what the room is doing there: " + merged.error().display_chain(),
                     {vesk::log::field("app", adapter_->short_name),
                      vesk::log::field("bytes", static_cast<std::uint64_t>(bytes))});
    return false;
  }
  move_baseline();
  return true;
}

bool Replica::apply_changes(const ReceivedChanges& received) {
  // What the changes build on and do not carry must already be here, or they belong to another
  // document.
  for (const auto& needed : received.depends_on()) {
    // A batch that builds on a hash this replica lacks is refused before any merge is tried, which
    // leaves the document untouched.
    if (!document_.has_change(needed)) return false;
  }
  const auto before = document_.heads();
  if (!document_.merge(received.changes())) return false;
  move_baseline();
  // The merge can succeed while adding nothing when every change was already held. Comparing the
  // heads reports that case as false.
  return document_.heads() != before;
}

vesk::Result<vorel::Materialized> Replica::materialize() const {
  // open's error already reads "the document has no vorel schema: …".
  auto model = VESK_TRY(vorel::model::open(document_));
  return vorel::model::materialize(model);
}

void Replica::replace_document(automerge::Document document) {
  // The actor is set on the incoming document before it replaces the old one. The fresh lineage
  // tells readers that counted changes to start over.
  document.set_actor(actor_);
  document_ = std::move(document);
  lineage_ = next_lineage();
  move_baseline();
}

}  // namespace vesk_agent::adapters
