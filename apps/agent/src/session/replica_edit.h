// One edit of a replica as the agent makes it: the action and the agent's authorship marks in one
// transaction, committed with a wall-clock stamp and the run's attribution, so that everybody can
// see who wrote what and for which instruction.
//
// Authorship: wherever a block's text gained characters (after the longest common prefix and
// suffix of its text before and after), the inline mark "author" names the agent over them. An
// agent without a name marks nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "adapters/replica.h"
#include "vesk/error.h"
#include "vesk_actions/registry.h"
#include "vorel/view.h"

namespace vesk_agent::session {

struct ReplicaEdit {
  // The change to broadcast; empty when the edit changed nothing.
  std::vector<std::uint8_t> change;
  // The action sealed its own change before the stamped commit could, so that change carries no
  // wall clock.
  bool committed_by_action = false;
  bool changed() const { return !change.empty(); }
};

// Applies `action` to the replica's document with the replica's actor. When the action fails,
// nothing of it is kept and the error is the failure's text.
std::expected<ReplicaEdit, std::string> edit_replica(adapters::Replica& replica, vesk_actions::ApplicableAction& action,
                                       std::string_view resource_id, std::string_view action_id);

// The spans of new characters in `after` relative to `before`, in characters: what the authorship
// mark covers. Empty when nothing was inserted.
struct InsertedSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const InsertedSpan&) const = default;
};
std::optional<InsertedSpan> inserted_span(std::string_view before, std::string_view after);

// Whether some of `block`'s text carries the authorship mark naming `agent_name`: the agent wrote
// into it (a reply in an instruction's place, say), whoever wrote the rest. Nobody writes as an
// agent without a name.
bool written_by(const vorel::Block& block, std::string_view agent_name);

}  // namespace vesk_agent::session
