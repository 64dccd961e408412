// Carrying out a decision: the decided steps performed in order, and the outcome written back.
//
// The sequence is checked whole first: a step that names nothing the agent can do, met before any
// step that opens an application, refuses the whole instruction and nothing is touched. Then each
// operation is performed through the broker when the broker's catalogue offers it, otherwise
// locally on the replica of the application that owns it. When everything went through, the
// instruction paragraph is removed; when a step is refused or fails, the paragraph's text becomes
// the agent's reply and the remaining steps are skipped (what was performed stays performed).
// Either way the run is then finished: its history record is written and broadcast.
//
// A run's failure is that run's failure: a step that fails after somebody removed the instruction
// paragraph, a document that can no longer be read, an edit that cannot be applied end the run
// (answered in the document where that can still be done, logged where it cannot), the run is
// finished all the same, and the watch goes on. Only the broker link ending is fatal to the watch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "planning/resolve.h"
#include "session/document_watch.h"
#include "session/operation_outcome.h"
#include "vesk/error.h"

namespace vesk_agent::session {

// How a carry-out ended.
enum class CarryOutEnd {
  Removed,          // every step went through (or there were none): the instruction is gone
  Replied,          // a step was refused or failed: the instruction now holds the reply
  RefusedWhole,     // a step named nothing before any opener: the reply says nothing was done
  InstructionGone,  // somebody removed the instruction paragraph while steps ran
  Unanswered,       // a step was refused or failed, but the paragraph was gone: the reply was only logged
  Failed,           // an error ended the run (logged): the document broke, an edit could not be applied
};

// The most characters a reply writes into the shared document. What it repeats (a failure's text,
// the arguments a model chose, a broker's message) comes from outside and can be megabytes; the
// reply keeps its beginning, which says what went wrong, and ends with "…".
inline constexpr std::size_t kMaxReplyCharacters = 2000;

// Whether the run did what it was asked or answered why not.
bool succeeded(CarryOutEnd end);

// Carries out `decision` for the instruction paragraph `block_id` of the current run and finishes
// the run whatever happens. The only error is the broker link ending, which is fatal to the watch.
vesk::Result<CarryOutEnd> carry_out(WatchState& state, const std::string& block_id,
                                    const std::vector<planning::ResolvedStep>& decision);

// Whether the operation opens an application: "app.{name}#open" or "{name}.app#open", with or
// without a broker prefix.
bool is_opener(std::string_view operation_id);

// Sends a change made in `replica` to whoever holds its document: the room for the own replica,
// the application's route for another application's document.
void send_replica_change(WatchState& state, const adapters::Replica& replica, std::vector<std::uint8_t> change);

// Performs one operation step locally on the replica of the application that owns it. Taking back
// a recorded run takes it back in every held document it changed (session/run_undo.h).
vesk::Result<OperationOutcome> perform_locally(WatchState& state, const planning::OperationStep& step,
                                          const vesk_actions::Json& arguments);

}  // namespace vesk_agent::session
