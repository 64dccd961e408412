// The document watch: the agent's main mode.
//
// This part covers waiting for the document: the watch asks the room again every 750 ms until a
// participant answers with the agent's document, and gives up after the document wait (never,
// when the wait is zero) with a text that names the route nobody answered on. Document requests,
// catalogue messages and document changes are dispatched as they arrive.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include <set>

#include "adapters/replicas.h"
#include "agent_config.h"
#include "planning/model_planner.h"
#include "session/agent_run.h"
#include "session/document_answers.h"
#include "session/pick_up.h"
#include "vesk/error.h"
#include "vesk_ui/broker_messages.h"
#include "wire/broker_link.h"

namespace vesk_agent::session {

// How the watch decides: the model it may ask (through the gateway) and how.
struct Planner {
  const planning::ModelSetup& setup;
  const vesk_model_gateway::Gateway& gateway;
};

// The least time between two answers with the same whole document.
inline constexpr std::chrono::milliseconds kDocumentAnswerInterval{250};

struct WatchState {
  const AgentConfig& config;
  wire::BrokerLink& link;
  Planner planner;
  std::vector<vesk_ui::ProviderRecord> broker_catalogue;
  // The own replica and the other applications' documents.
  adapters::Replicas replicas;
  std::chrono::steady_clock::time_point last_document_request;
  std::chrono::steady_clock::time_point started;
  wire::RequestCounter next_request_id;
  // Which instruction paragraphs were acted on, and which are settling.
  InstructionPickUp pick_up;
  // The instruction rule over the own replica, kept in step with its changes.
  InstructionScan instruction_scan;
  std::optional<AgentRun> current_run;
  planning::DecisionStatus last_decision = planning::decision_status::Undecided{};
  // Operations performed in the current carry-out: operation id and compact argument JSON.
  std::set<std::pair<std::string, std::string>> performed;
  // A run has just ended: the next turn looks for an instruction before waiting for an event, as
  // the document changed while the run held the watch.
  bool look_again = false;
  // Whole-document requests, answered at most once per interval per document.
  DocumentAnswers document_answers{kDocumentAnswerInterval};
};

// Interval between repeated document requests while no document has arrived.
inline constexpr std::chrono::milliseconds kDocumentAskInterval{750};
// How long the last edits may take to reach the broker when the watch ends.
inline constexpr std::chrono::seconds kFinishLimit{10};
// How long one turn waits for an event.
inline constexpr std::chrono::milliseconds kTurnWait{100};

struct StepOutcome {
  bool done = false;
};

// The state a freshly joined watch starts from.
WatchState initial_watch_state(const AgentConfig& config, wire::BrokerLink& link, Planner planner,
                               std::chrono::steady_clock::time_point requested_at);

// Brings a received document mutation into the replicas; true when one of them changed. A
// payload that does not read is reported and dropped; an event without one is an error.
vesk::Result<bool> receive_mutation(WatchState& state, const vesk_ui::CollabEvent& event);
// The same for replicas held outside a watch (task runs keep the agent's replica current too).
vesk::Result<bool> receive_mutation(adapters::Replicas& replicas, const vesk_ui::CollabEvent& event);

// After a change of the replicas: acts on the instruction paragraph once it has settled. Done when
// an instruction was carried out or answered; a run that failed is not done (the watch goes on, with
// --once too, until a run succeeds). The only error is the broker link ending.
vesk::Result<StepOutcome> look_for_instruction(WatchState& state);

// One turn of the watch.
vesk::Result<StepOutcome> step(WatchState& state, std::chrono::steady_clock::duration wait);

// The watch loop: returns only with an error (or, with --once, after an instruction was carried out).
vesk::Result<void> run(WatchState& state);

// The error text when no document arrived within the document wait.
std::string no_participant_text(const AgentConfig& config);

}  // namespace vesk_agent::session
