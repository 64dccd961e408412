#include "adapters/replicas.h"

#include "adapters/app_adapter.h"
#include "adapters/rich_text.h"
#include "vesk/log.h"

namespace vesk_agent::adapters {
namespace {

constexpr const char* kSessionTarget = "vesk_agent::session";

vesk::log::Field bytes_field(std::span<const std::uint8_t> state) {
  return vesk::log::field("bytes", static_cast<std::uint64_t>(state.size()));
}

}  // namespace

vesk::Result<bool> Replicas::receive_full_state(std::span<const std::uint8_t> state) {
  if (!own_) {
    auto incoming = automerge::Document::load(state);
    if (!incoming || !claims_rich_text(*incoming)) return peer_path(state);
    auto loaded = Replica::load_own(state, name_);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    own_.emplace(std::move(*loaded));
    vesk::log::event(spdlog::level::info, kSessionTarget, "received the document", {bytes_field(state)});
    return true;
  }
  if (own_->merge_full_state(state)) return true;

  // The state did not merge: it is another rich-text document (or none). The agent stays with the
  // document that already speaks to it, and switches only to one that does when its own does not.
  if (holds_instruction(own_->document(), name_)) return peer_path(state);
  auto incoming = automerge::Document::load(state);
  if (incoming && holds_instruction(*incoming, name_)) {
    if (auto replaced = own_->replace_document(state); !replaced) return std::unexpected(std::move(replaced.error()));
    vesk::log::event(spdlog::level::info, kSessionTarget,
                     "took a different document: this is the one addressed to " + name_, {bytes_field(state)});
    return true;
  }
  return peer_path(state);
}

vesk::Result<bool> Replicas::peer_path(std::span<const std::uint8_t> state) {
  const AppAdapter* adapter = claim(state);
  if (adapter == nullptr) {
    vesk::log::event(spdlog::level::debug, kSessionTarget, "ignored a peer's state: no app here claims it",
                     {bytes_field(state)});
    return false;
  }
  if (auto held = peers_.find(adapter->short_name); held != peers_.end()) return held->second.merge_peer_state(state);
  auto loaded = Replica::load_peer(state, name_, *adapter);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  peers_.emplace(adapter->short_name, std::move(*loaded));
  vesk::log::event(spdlog::level::info, kSessionTarget, "a second application's document joined the room",
                   {vesk::log::field("app", adapter->short_name), bytes_field(state)});
  return true;
}

bool Replicas::receive_changes(std::span<const std::uint8_t> changes) {
  if (own_ && own_->apply_changes(changes)) return true;
  for (auto& [short_name, replica] : peers_) {
    if (replica.apply_changes(changes)) return true;
  }
  return false;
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
