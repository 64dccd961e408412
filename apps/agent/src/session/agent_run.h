// AgentRun: one instruction being carried out, from its decision to its history record.
//
// A run is attributed: while it is current, every commit it makes carries its attribution record
// (the run id as the group, the participant that most recently wrote to the document as
// "assigned-by"), so anybody reading the document's history can tell which instruction, asked by
// whom, made an edit. The edits it records become the run's history record when it finishes.
#pragma once

#include <optional>
#include <string>

#include "agent_config.h"
#include "automerge/document.h"
#include "vesk_actions/context.h"
#include "vesk_ui/history_source.h"

namespace vesk_agent::session {

struct AgentRun {
  // instruction, decision text, run id ("agent-run:" + block id), assigned-by, recorded steps.
  vesk_ui::history_source::runs::RunDetails details;
  // The instruction paragraph: where the run's insertions go and what its block commands aim above.
  std::string instruction_block;
};

// The run for the instruction in block `block_id`.
AgentRun start_agent_run(std::string instruction, std::string decision, const std::string& block_id,
                         std::optional<std::string> assigned_by);

// The record the run's commits carry.
vesk_actions::ActionContext attribution_of(const AgentRun& run, const AgentConfig& config);
// The record of the run's commits that only handle its instruction paragraph (the answer, the
// removal): the run's, marked so that undoing the run leaves them, and the instruction stays gone.
vesk_actions::ActionContext instruction_attribution_of(const AgentRun& run, const AgentConfig& config);

// The actor (hex) of the newest version of `document` that is neither the schema's genesis nor
// made by `own_actor`; nothing when there is none.
std::optional<std::string> assigned_by(const automerge::Document& document, const automerge::ActorId& own_actor);

// The history entry id of the newest version that is not the schema's genesis.
std::optional<std::string> latest_history_entry(const automerge::Document& document);

}  // namespace vesk_agent::session
