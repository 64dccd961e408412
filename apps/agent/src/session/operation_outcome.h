// What performing one decided step came to, for the carry-out to act on.
#pragma once

#include <string>
#include <variant>

#include "session/produced_content.h"

namespace vesk_agent::session {

namespace operation_outcome {
// The step went through; its result is what the next step may consume.
struct Succeeded {
  StepResult result;
};
// The same operation with the same arguments was already performed in this carry-out.
struct Skipped {};
// The step could not go through: the text to write back, without the agent's name.
struct Failed {
  std::string text;
};
}  // namespace operation_outcome
using OperationOutcome = std::variant<operation_outcome::Succeeded, operation_outcome::Skipped, operation_outcome::Failed>;

}  // namespace vesk_agent::session
