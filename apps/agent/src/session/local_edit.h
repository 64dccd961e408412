// Local edits: every change the agent makes to its own word-processor replica.
//
// One routine for all of them (replies, removing an instruction): apply the action with the
// agent's authorship marks as one stamped, attributed change; broadcast it; show the room what is
// happening (activity records at the start and end, the agent's caret); record the edit in the
// current run's history; then pause for the pace, so a person can follow the agent's caret.
#pragma once

#include <string>

#include "session/document_watch.h"
#include "vesk/error.h"
#include "word_processor/action.h"

namespace vesk_agent::session {

enum class LocalEditOutcome { Changed, Unchanged };

// The edit's short description for logs and the run's history ("splice text (+25 -10)").
std::string step_summary(const word_processor::WordProcessorAction& action);

// Applies `action`, about block `target_block`, to the own replica. Errors: no own replica ("no
// document yet") or an action that cannot be applied ("apply {action}: {failure}").
vesk::Result<LocalEditOutcome> apply_local_edit(WatchState& state, const std::string& target_block,
                                                word_processor::WordProcessorAction action);

// Pauses for the pace (none at 0).
void pause_for_pace(const AgentConfig& config);

}  // namespace vesk_agent::session
