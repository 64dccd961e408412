// Replicas: the documents the agent holds, and the rules by which what the room sends reaches them.
//
// The own replica is the rich-text document the agent works on (created by the first full state
// that opens as one, afterwards only merged into or replaced). Each other application whose
// document joins the room gets one peer replica, kept under the adapter's short name.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "adapters/replica.h"
#include "vesk/error.h"
#include "vesk_ui/route.h"

namespace vesk_agent::adapters {

// What answering a document request sends: the whole document, to the room or to one route.
struct DocumentAnswer {
  std::vector<std::uint8_t> state;
  std::optional<vesk_ui::Route> to_route;  // absent: the room (the agent's own route)
};

class Replicas {
 public:
  explicit Replicas(std::string agent_name) : name_(std::move(agent_name)) {}

  // A full document state arrived; true when some replica changed.
  vesk::Result<bool> receive_full_state(std::span<const std::uint8_t> state);
  // Incremental changes arrived: the own replica first, then each peer replica in turn.
  bool receive_changes(std::span<const std::uint8_t> changes);

  // The answer to a request for the document of `requested` (app and record), if this process
  // holds it: the own replica for its own app and record, else a peer replica of that app.
  std::optional<DocumentAnswer> answer_request(const vesk_ui::Route& requested, const std::string& own_app,
                                               const std::optional<std::string>& own_record) const;

  Replica* own() { return own_ ? &*own_ : nullptr; }
  const Replica* own() const { return own_ ? &*own_ : nullptr; }
  std::map<std::string, Replica>& peers() { return peers_; }
  const std::map<std::string, Replica>& peers() const { return peers_; }

 private:
  vesk::Result<bool> peer_path(std::span<const std::uint8_t> state);

  std::string name_;
  std::optional<Replica> own_;
  std::map<std::string, Replica> peers_;
};

}  // namespace vesk_agent::adapters
