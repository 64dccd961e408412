// Taking back a recorded agent run wherever it acted: in the own replica, which holds the run's
// record, and in the document of each other application the run's steps name that the agent holds
// (a chat, a photo library). A document the agent does not hold is left to whoever holds it.
//
// Everything is checked before anything is written: the run is recorded in the own replica and
// still stands, each document holds the history entries its steps name, and some held document
// holds some of the run's changes. Each such document then gets one change taking back the run's
// changes in it, made with that replica's actor and attribution, so that the undo is a run of its
// own that can be undone in turn. The change carries no authorship marks: what it brings back
// belongs to whoever wrote it, and the copies it makes keep their writers' marks.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/replicas.h"
#include "automerge/revert.h"
#include "automerge/types.h"
#include "session/document_watch.h"
#include "session/operation_outcome.h"
#include "vesk/error.h"

namespace vesk_agent::session {

// One document an undo takes a run back in, and the run's changes there.
struct UndoTarget {
  adapters::Replica* replica = nullptr;
  std::vector<automerge::ChangeHash> changes;
};

// Where an undo of the run `run_id`, recorded in the own replica, takes it back, own replica first;
// in each document the changes of the actor with which the recording agent edits it. Otherwise the
// refusal, as a person is told it, with nothing written.
std::expected<std::vector<UndoTarget>, std::string> undo_targets(adapters::Replicas& replicas, std::string_view run_id);

// What taking a run back in one replica did: the change to send (empty when nothing of the run
// showed there any more) and what it reverted and kept.
struct Reverted {
  std::vector<std::uint8_t> change;
  automerge::RevertReport report;
};

// Takes back the target's changes in its replica as one change with the replica's actor and its
// attribution.
std::expected<Reverted, std::string> revert_in(const UndoTarget& target);

// Takes back the run `run_id` in every held document it changed, sends each change where its
// document belongs, and makes the current run its undo run (recording a step per document, labelled
// `resource_label` and `action_label`). The only error is one the watch cannot go on from.
vesk::Result<OperationOutcome> undo_run_everywhere(WatchState& state, std::string_view run_id,
                                                   const std::string& resource_label, const std::string& action_label);

}  // namespace vesk_agent::session
