// Replica: the agent's own copy of one shared document.
//
// Every local change is made with the replica's actor id, and the replica remembers the point up
// to which its changes were already sent (the save baseline): loading, merging or applying what
// the room sent moves it, so an incremental save carries only what was changed here since. A whole
// save leaves the baseline alone: handing the document to one participant sends nothing to the rest.
//
// The replica takes documents and changes already read from their bytes: whoever received them
// reads them once and hands the result on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automerge/document.h"
#include "vesk/error.h"
#include "vesk_actions/app_registration.h"
#include "vesk_actions/context.h"
#include "vorel/view.h"

namespace vesk_agent::adapters {

using AppAdapter = vesk_actions::AppRegistration;

// Incremental changes as received, read once: the changes themselves (held in a document of their
// own) and the changes they build on without carrying them.
class ReceivedChanges {
 public:
  // Fails when the bytes are not Automerge change chunks.
  static vesk::Result<ReceivedChanges> read(std::span<const std::uint8_t> bytes);

  const automerge::Document& changes() const { return changes_; }
  // What a replica must already hold for these changes to belong to its document.
  const std::vector<automerge::ChangeHash>& depends_on() const { return depends_on_; }

 private:
  explicit ReceivedChanges(automerge::Document changes);

  automerge::Document changes_;
  std::vector<automerge::ChangeHash> depends_on_;
};

class Replica {
 public:
  Replica(automerge::Document document, std::string agent_name, automerge::ActorId actor, const AppAdapter& adapter);

  // The own replica: claimed by some adapter, actor = the agent's name. Fails (leaving `document`
  // untouched) when no adapter claims it.
  static vesk::Result<Replica> load_own(automerge::Document&& document, const std::string& name);
  // A peer replica for `adapter`: actor = the agent's name, "#", the adapter's short name.
  static Replica load_peer(automerge::Document document, const std::string& name, const AppAdapter& adapter);

  // Merges a full state of the own document; false when it is not a rich-text document or does
  // not merge.
  bool merge_full_state(const automerge::Document& incoming);
  // Merges a full state into a peer replica; false when the replica's adapter does not claim it or
  // the merge fails (logged with `bytes`, the size of the state as received).
  bool merge_peer_state(const automerge::Document& incoming, std::size_t bytes);
  // Applies received changes; false when they depend on changes this replica lacks (they belong to
  // another document), do not apply, or change nothing.
  bool apply_changes(const ReceivedChanges& received);
  // Puts `document` in place of this replica's, keeping the actor.
  void replace_document(automerge::Document document);

  // The rich-text view of the document; an error when it is not a rich-text document.
  vesk::Result<vorel::Materialized> materialize() const;

  // The run whose commits this replica's edits are attributed to, while one is editing it.
  void set_attribution(std::optional<vesk_actions::ActionContext> attribution) {
    attribution_ = std::move(attribution);
  }
  const std::optional<vesk_actions::ActionContext>& attribution() const { return attribution_; }

  // The whole document; what counts as sent stays as it was.
  std::vector<std::uint8_t> save_full() const { return document_.save(); }
  // The changes made here since the last incremental save, which now count as sent.
  std::vector<std::uint8_t> save_incremental() { return document_.save_incremental(); }

  automerge::Document& document() { return document_; }
  const automerge::Document& document() const { return document_; }
  const std::string& agent_name() const { return agent_name_; }
  const automerge::ActorId& actor() const { return actor_; }
  const AppAdapter& adapter() const { return *adapter_; }
  // Which history the document is: different for every replica and after every replace_document,
  // the same while changes are only added to it. Readers that remember how far they have read
  // (a change count) know by it when to start over.
  std::uint64_t lineage() const { return lineage_; }

 private:
  // Makes everything held so far count as sent.
  void move_baseline() { document_.move_save_baseline(); }

  automerge::Document document_;
  std::string agent_name_;
  automerge::ActorId actor_;
  const AppAdapter* adapter_;
  std::optional<vesk_actions::ActionContext> attribution_;
  std::uint64_t lineage_;
};

// The actor id of a peer replica: the agent's name, "#", the application's short name.
automerge::ActorId peer_actor(const std::string& name, const std::string& short_name);
// The same from the own replica's actor (the agent's name as bytes): the actor with which the
// agent that is `own_actor` edits the application's document.
automerge::ActorId peer_actor_of(const automerge::ActorId& own_actor, std::string_view short_name);

}  // namespace vesk_agent::adapters
