#include "adapters/replica.h"

#include <algorithm>

#include "adapters/app_adapter.h"
#include "adapters/rich_text.h"
#include "vesk/log.h"
#include "vorel/model.h"

namespace vesk_agent::adapters {
namespace {

constexpr const char* kApplyTarget = "vesk_agent::apply";

vesk::Result<Replica> load_with(std::span<const std::uint8_t> state, const std::string& name,
                                automerge::ActorId actor, const AppAdapter& adapter) {
  auto document = automerge::Document::load(state);
  if (!document) return vesk::fail(std::move(document.error()).context("load the document snapshot"));
  document->set_actor(actor);
  Replica replica(std::move(*document), name, std::move(actor), adapter);
  return replica;
}

}  // namespace

automerge::ActorId peer_actor(const std::string& name, const std::string& short_name) {
  return automerge::ActorId::from_string(name + "#" + short_name);
}

Replica::Replica(automerge::Document document, std::string agent_name, automerge::ActorId actor,
                 const AppAdapter& adapter)
    : document_(std::move(document)), agent_name_(std::move(agent_name)), actor_(std::move(actor)), adapter_(&adapter) {
  document_.set_actor(actor_);
  move_baseline();
}

vesk::Result<Replica> Replica::load_own(std::span<const std::uint8_t> state, const std::string& name) {
  const AppAdapter* adapter = claim(state);
  if (adapter == nullptr) return vesk::fail("no app the agent speaks to claims this document");
  return load_with(state, name, automerge::ActorId::from_string(name), *adapter);
}

vesk::Result<Replica> Replica::load_peer(std::span<const std::uint8_t> state, const std::string& name,
                                         const AppAdapter& adapter) {
  return load_with(state, name, peer_actor(name, adapter.short_name), adapter);
}

bool Replica::merge_full_state(std::span<const std::uint8_t> state) {
  auto incoming = automerge::Document::load(state);
  if (!incoming || !claims_rich_text(*incoming)) return false;
  if (!document_.merge(*incoming)) return false;
  move_baseline();
  return true;
}

bool Replica::merge_peer_state(std::span<const std::uint8_t> state) {
  auto incoming = automerge::Document::load(state);
  if (!incoming || !adapter_->claims(*incoming)) return false;
  if (auto merged = document_.merge(*incoming); !merged) {
    vesk::log::event(spdlog::level::warn, kApplyTarget,
                     "this app's own state would not merge into the replica held for it, so the agent cannot see "
                     "what the room is doing there: " + merged.error().display_chain(),
                     {vesk::log::field("app", adapter_->short_name),
                      vesk::log::field("bytes", static_cast<std::uint64_t>(state.size()))});
    return false;
  }
  move_baseline();
  return true;
}

bool Replica::apply_changes(std::span<const std::uint8_t> changes) {
  // Read the changes on their own first: what they depend on and do not carry must already be
  // here, or they belong to another document.
  automerge::Document scratch;
  if (!scratch.load_incremental(changes)) return false;
  for (const auto& needed : scratch.get_missing_deps()) {
    if (!document_.get_change_by_hash(needed)) return false;
  }
  const auto before = document_.heads();
  if (!document_.load_incremental(changes)) return false;
  move_baseline();
  return document_.heads() != before;
}

vesk::Result<vorel::Materialized> Replica::materialize() const {
  // open's error already reads "the document has no vorel schema: …".
  auto model = vorel::model::open(document_);
  if (!model) return std::unexpected(std::move(model.error()));
  return vorel::model::materialize(*model);
}

vesk::Result<void> Replica::replace_document(std::span<const std::uint8_t> state) {
  auto document = automerge::Document::load(state);
  if (!document) return vesk::fail(std::move(document.error()).context("load a peer snapshot"));
  document->set_actor(actor_);
  document_ = std::move(*document);
  move_baseline();
  return {};
}

}  // namespace vesk_agent::adapters
