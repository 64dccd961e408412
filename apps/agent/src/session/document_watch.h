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

#include "agent_config.h"
#include "vesk/error.h"
#include "vesk_ui/broker_messages.h"
#include "wire/broker_link.h"

namespace vesk_agent::session {

struct WatchState {
  const AgentConfig& config;
  wire::BrokerLink& link;
  std::vector<vesk_ui::ProviderRecord> broker_catalogue;
  // The agent's document as the room last sent it in full; it stands where the replica will.
  std::optional<std::vector<std::uint8_t>> own_document;
  std::chrono::steady_clock::time_point last_document_request;
  std::chrono::steady_clock::time_point started;
  wire::RequestCounter next_request_id;
};

// Interval between repeated document requests while no document has arrived.
inline constexpr std::chrono::milliseconds kDocumentAskInterval{750};
// How long one turn waits for an event.
inline constexpr std::chrono::milliseconds kTurnWait{100};

struct StepOutcome {
  bool done = false;
};

// One turn of the watch.
vesk::Result<StepOutcome> step(WatchState& state, std::chrono::steady_clock::duration wait);

// The watch loop: returns only with an error (or, with --once, after an instruction was carried out).
vesk::Result<void> run(WatchState& state);

// The error text when no document arrived within the document wait.
std::string no_participant_text(const AgentConfig& config);

}  // namespace vesk_agent::session
