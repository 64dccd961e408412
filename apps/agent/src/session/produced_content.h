// Produced content: what one step hands the next when the next takes content, never words.
//
// A step that consumes content gets it from the result of the step before: the content reference
// of its one produced resource, or, when it produced none, its output text. Anything else is a
// failure the person is told about, before anything is requested.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "vesk_actions/contract.h"
#include "vesk_ui/broker_messages.h"

namespace vesk_agent::session {

// The terminal result of a step that succeeded.
struct StepResult {
  std::vector<vesk_ui::ProducedResource> produced;
  std::optional<std::string> output;
};

// `arguments` with "value" set to the content the previous result produced, or the failure text.
std::expected<vesk_actions::Json, std::string> bind_produced_content(const std::optional<StepResult>& previous,
                                                                     vesk_actions::Json arguments);

}  // namespace vesk_agent::session
