// The start-up sequence once the broker link is open: join the room, ask for the document,
// announce the agent, and log how it will choose actions.
#pragma once

#include <chrono>

#include "agent_config.h"
#include "wire/broker_link.h"

namespace vesk_agent::session {

// What the planner can say about itself at start-up.
struct PlannerReadiness {
  bool model_available = false;  // the model gateway reports a model
  std::optional<std::string> model;  // the configured model id
};

// Runs the sequence and returns the moment the document was requested.
std::chrono::steady_clock::time_point start_up(wire::BrokerLink& link, const AgentConfig& config,
                                               const PlannerReadiness& planner);

}  // namespace vesk_agent::session
