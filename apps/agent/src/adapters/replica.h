// Replica: the agent's own copy of one shared document.
//
// Every local change is made with the replica's actor id, and the replica remembers the point up
// to which its changes were already sent (the save baseline): loading, merging or applying what
// the room sent moves it, so an incremental save carries only what was changed here since.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "automerge/document.h"
#include "vesk/error.h"
#include "vesk_actions/context.h"
#include "vorel/view.h"

namespace vesk_agent::adapters {

struct AppAdapter;

class Replica {
 public:
  Replica(automerge::Document document, std::string agent_name, automerge::ActorId actor, const AppAdapter& adapter);

  // The own replica: claimed by some adapter, actor = the agent's name.
  static vesk::Result<Replica> load_own(std::span<const std::uint8_t> state, const std::string& name);
  // A peer replica for `adapter`: actor = the agent's name, "#", the adapter's short name.
  static vesk::Result<Replica> load_peer(std::span<const std::uint8_t> state, const std::string& name,
                                         const AppAdapter& adapter);

  // Merges a full state of the own document; false when the bytes do not read, are not a
  // rich-text document, or do not merge.
  bool merge_full_state(std::span<const std::uint8_t> state);
  // Merges a full state into a peer replica; false when the bytes do not read, the replica's
  // adapter does not claim them, or the merge fails (logged).
  bool merge_peer_state(std::span<const std::uint8_t> state);
  // Applies incremental changes; false when they do not read, depend on changes this replica
  // lacks (they belong to another document), or change nothing.
  bool apply_changes(std::span<const std::uint8_t> changes);
  // Puts the document read from `state` in place of this replica's, keeping the actor.
  vesk::Result<void> replace_document(std::span<const std::uint8_t> state);

  // The rich-text view of the document; an error when it is not a rich-text document.
  vesk::Result<vorel::Materialized> materialize() const;

  // The run whose commits this replica's edits are attributed to, while one is editing it.
  void set_attribution(std::optional<vesk_actions::ActionContext> attribution) {
    attribution_ = std::move(attribution);
  }
  const std::optional<vesk_actions::ActionContext>& attribution() const { return attribution_; }

  std::vector<std::uint8_t> save_full() const { return document_.save(); }
  std::vector<std::uint8_t> save_incremental() { return document_.save_incremental(); }

  automerge::Document& document() { return document_; }
  const automerge::Document& document() const { return document_; }
  const std::string& agent_name() const { return agent_name_; }
  const automerge::ActorId& actor() const { return actor_; }
  const AppAdapter& adapter() const { return *adapter_; }

 private:
  // Makes everything held so far count as sent.
  void move_baseline() { document_.move_save_baseline(); }

  automerge::Document document_;
  std::string agent_name_;
  automerge::ActorId actor_;
  const AppAdapter* adapter_;
  std::optional<vesk_actions::ActionContext> attribution_;
};

// The actor id of a peer replica: the agent's name, "#", the application's short name.
automerge::ActorId peer_actor(const std::string& name, const std::string& short_name);

}  // namespace vesk_agent::adapters
