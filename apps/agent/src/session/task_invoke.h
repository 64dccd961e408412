// Invoking one task step through the broker: produced content bound from the step before, the
// request and its admission, status polling up to the deadline, and cancellation from where the
// task was assigned while the action runs. Every state the broker reports is shown to the room as
// an activity notice of the step.
//
// Limits: 10 seconds for the admission and for each status or cancel answer, 30 seconds from
// admission to a terminal state, 50 ms between status queries.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include "session/produced_content.h"
#include "session/task_plan.h"
#include "session/task_runner.h"
#include "vesk/error.h"
#include "vesk_ui/broker_messages.h"

namespace vesk_agent::session {

inline constexpr std::chrono::seconds kTaskAdmissionWait{10};
inline constexpr std::chrono::seconds kTaskAnswerWait{10};
inline constexpr std::chrono::seconds kTaskTerminalWait{30};
inline constexpr std::chrono::milliseconds kTaskStatusPause{50};

// What the step came to.
namespace step_end {
struct Succeeded {
  StepResult result;  // what the next step may consume
};
struct Failed {
  std::string text;  // the run's failure text
};
// Cancelled by the broker or from where the task was assigned: the run ends cancelled.
struct Cancelled {};
}  // namespace step_end
using StepEnd = std::variant<step_end::Succeeded, step_end::Failed, step_end::Cancelled>;

// Errors end the mode: the link failed, an unreadable document event, or an unanswered
// cancellation-status query.
vesk::Result<StepEnd> invoke_step(TaskRunner& runner, const TaskRun& run, const TaskStep& step,
                                  const std::optional<StepResult>& previous);

// The activity notice of a step in `state`, the `sequence`th publication of the step.
vesk_ui::notice::Activity step_activity(const TaskStep& step, const TaskRun& run, const std::string& actor,
                                        std::uint64_t invocation, std::uint64_t sequence,
                                        const vesk_ui::InvocationState& state);

}  // namespace vesk_agent::session
