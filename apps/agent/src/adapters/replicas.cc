#include "adapters/replicas.h"

#include <algorithm>

#include "adapters/app_adapter.h"
#include "adapters/rich_text.h"
#include "automerge/saved_heads.h"
#include "vesk/log.h"

namespace vesk_agent::adapters {
namespace {

constexpr const char* kSessionTarget = "vesk_agent::session";

vesk::log::Field bytes_field(std::size_t bytes) {
  return vesk::log::field("bytes", static_cast<std::uint64_t>(bytes));
}

void log_unclaimed(std::size_t bytes) {
  vesk::log::event(spdlog::level::debug, kSessionTarget, "ignored a peer's state: no app here claims it",
                   {bytes_field(bytes)});
}

}  // namespace

bool changed(StateOutcome outcome) {
  return outcome != StateOutcome::AlreadyHeld && outcome != StateOutcome::Unchanged && outcome != StateOutcome::Ignored;
}

bool changed(ChangesOutcome outcome) {
  return outcome == ChangesOutcome::AppliedToOwn || outcome == ChangesOutcome::AppliedToPeer;
}

Received<StateOutcome> Replicas::receive_full_state(std::span<const std::uint8_t> state) {
  // The room sends the whole state again whenever a participant rejoins; one a replica holds
  // already costs a read of its header instead of a second copy of the document.
  if (held_already(state)) return {StateOutcome::AlreadyHeld, std::nullopt};
  auto incoming = automerge::Document::load(state);
  if (!incoming) {
    // Bytes that do not read claim no application: the peer path's verdict.
    log_unclaimed(state.size());
    return {StateOutcome::Ignored, std::move(incoming.error())};
  }
  return {receive_document(std::move(*incoming), state.size()), std::nullopt};
}

bool Replicas::held_already(std::span<const std::uint8_t> state) const {
  if (own_ && automerge::holds_saved_state(own_->document(), state)) return true;
  return std::ranges::any_of(peers_, [&](const auto& peer) { return automerge::holds_saved_state(peer.second.document(), state); });
}

StateOutcome Replicas::receive_document(automerge::Document incoming, std::size_t bytes) {
  if (!own_) {
    if (!claims_rich_text(incoming)) return peer_path(std::move(incoming), bytes);
    auto loaded = Replica::load_own(std::move(incoming), name_);
    // A rich-text document is always claimed (the word processor's test is the same); should none
    // claim it after all, the peer path says so.
    if (!loaded) return peer_path(std::move(incoming), bytes);
    own_.emplace(std::move(*loaded));
    vesk::log::event(spdlog::level::info, kSessionTarget, "received the document", {bytes_field(bytes)});
    return StateOutcome::Loaded;
  }
  if (own_->merge_full_state(incoming)) return StateOutcome::Merged;

  // The state did not merge: it is another rich-text document (or none). The agent stays with the
  // document that already speaks to it, and switches only to one that does when its own does not.
  if (holds_instruction(own_->document(), name_)) return peer_path(std::move(incoming), bytes);
  if (holds_instruction(incoming, name_)) {
    own_->replace_document(std::move(incoming));
    vesk::log::event(spdlog::level::info, kSessionTarget,
                     "took a different document: this is the one addressed to " + name_, {bytes_field(bytes)});
    return StateOutcome::Replaced;
  }
  return peer_path(std::move(incoming), bytes);
}

StateOutcome Replicas::peer_path(automerge::Document incoming, std::size_t bytes) {
  const AppAdapter* adapter = claim(incoming);
  if (adapter == nullptr) {
    log_unclaimed(bytes);
    return StateOutcome::Ignored;
  }
  if (auto held = peers_.find(adapter->short_name); held != peers_.end()) {
    return held->second.merge_peer_state(incoming, bytes) ? StateOutcome::PeerMerged : StateOutcome::Unchanged;
  }
  peers_.emplace(adapter->short_name, Replica::load_peer(std::move(incoming), name_, *adapter));
  vesk::log::event(spdlog::level::info, kSessionTarget, "a second application's document joined the room",
                   {vesk::log::field("app", adapter->short_name), bytes_field(bytes)});
  return StateOutcome::PeerLoaded;
}

Received<ChangesOutcome> Replicas::receive_changes(std::span<const std::uint8_t> changes) {
  auto received = ReceivedChanges::read(changes);
  if (!received) return {ChangesOutcome::Ignored, std::move(received.error())};
  if (own_ && own_->apply_changes(*received)) return {ChangesOutcome::AppliedToOwn, std::nullopt};
  for (auto& [short_name, replica] : peers_) {
    if (replica.apply_changes(*received)) return {ChangesOutcome::AppliedToPeer, std::nullopt};
  }
  return {ChangesOutcome::Unchanged, std::nullopt};
}

std::optional<std::string> Replicas::holder_of(const vesk_ui::Route& requested, const std::string& own_app,
                                               const std::optional<std::string>& own_record) const {
  if (own_ && requested.app == own_app && requested.record == own_record) return std::string("own");
  for (const auto& [short_name, replica] : peers_) {
    if (replica.adapter().package_id == requested.app) return "peer:" + short_name;
  }
  return std::nullopt;
}

std::optional<DocumentAnswer> Replicas::answer_request(const vesk_ui::Route& requested, const std::string& own_app,
                                                       const std::optional<std::string>& own_record) const {
  if (own_ && requested.app == own_app && requested.record == own_record) {
    return DocumentAnswer{own_->save_full(), std::nullopt};
  }
  for (const auto& [short_name, replica] : peers_) {
    if (replica.adapter().package_id == requested.app) return DocumentAnswer{replica.save_full(), requested};
  }
  return std::nullopt;
}

}  // namespace vesk_agent::adapters
