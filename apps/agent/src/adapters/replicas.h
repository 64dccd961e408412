// Replicas: the documents the agent holds, and the rules by which what the room sends reaches them.
//
// The own replica is the rich-text document the agent works on (created by the first full state
// that opens as one, afterwards only merged into or replaced). Each other application whose
// document joins the room gets one peer replica, kept under the adapter's short name.
//
// A received payload is read once, here, and the document read from it moves on to whichever
// replica takes it. What happened comes back as a value; a payload that does not read is dropped
// and says why, so the caller can report it and go on: a peer's bytes never end the agent's run.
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

// What a full document state did.
enum class StateOutcome {
  Loaded,      // it became the own replica
  Merged,      // it merged into the own replica
  Replaced,    // it took the own replica's place: it addresses the agent and the held one did not
  PeerLoaded,  // it became the peer replica of the application that claims it
  PeerMerged,  // it merged into that peer replica
  AlreadyHeld, // every change it names is held by a replica already: not even decoded
  Unchanged,   // it went to a peer replica that could not take it
  Ignored,     // it does not read as a document, or no application here claims it
};

// What incremental changes did.
enum class ChangesOutcome {
  AppliedToOwn,   // the own replica took them and changed
  AppliedToPeer,  // a peer replica took them and changed
  Unchanged,      // no replica holds what they build on, or they were already there
  Ignored,        // they do not read as changes
};

// An outcome, and for a payload dropped unread, the reader's error.
template <typename Outcome>
struct Received {
  Outcome outcome;
  std::optional<vesk::Error> unreadable;
};

// Whether a replica changed.
bool changed(StateOutcome outcome);
bool changed(ChangesOutcome outcome);

// What answering a document request sends: the whole document, to the room or to one route.
struct DocumentAnswer {
  std::vector<std::uint8_t> state;
  std::optional<vesk_ui::Route> to_route;  // absent: the room (the agent's own route)
};

class Replicas {
 public:
  explicit Replicas(std::string agent_name) : name_(std::move(agent_name)) {}

  // A full document state arrived.
  Received<StateOutcome> receive_full_state(std::span<const std::uint8_t> state);
  // Incremental changes arrived: the own replica first, then each peer replica in turn.
  Received<ChangesOutcome> receive_changes(std::span<const std::uint8_t> changes);

  // The answer to a request for the document of `requested` (app and record), if this process
  // holds it: the own replica for its own app and record, else a peer replica of that app.
  std::optional<DocumentAnswer> answer_request(const vesk_ui::Route& requested, const std::string& own_app,
                                               const std::optional<std::string>& own_record) const;
  // Which held document a request for `requested` would be answered from, without saving it:
  // "own", or "peer:" and the peer's short name; nothing when this process holds none.
  std::optional<std::string> holder_of(const vesk_ui::Route& requested, const std::string& own_app,
                                       const std::optional<std::string>& own_record) const;

  Replica* own() { return own_ ? &*own_ : nullptr; }
  const Replica* own() const { return own_ ? &*own_ : nullptr; }
  std::map<std::string, Replica>& peers() { return peers_; }
  const std::map<std::string, Replica>& peers() const { return peers_; }

 private:
  StateOutcome receive_document(automerge::Document incoming, std::size_t bytes);
  StateOutcome peer_path(automerge::Document incoming, std::size_t bytes);
  // Whether the own replica or a peer replica holds every change the saved state names.
  bool held_already(std::span<const std::uint8_t> state) const;

  std::string name_;
  std::optional<Replica> own_;
  std::map<std::string, Replica> peers_;
};

}  // namespace vesk_agent::adapters
