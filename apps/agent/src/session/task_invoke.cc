/*
 * Runs one planned task step through the broker and mirrors every state the broker reports as an
 * activity notice in the room. invoke_step binds the arguments and asks for admission. It then
 * loops: it checks the terminal deadline, asks whether the run was cancelled, pauses, sends a
 * status query, and publishes the new state. Refusals and missing answers become step_end::Failed.
 * Link and cancellation-status errors leave through VESK_TRY and end the mode. Once a terminal
 * state is reached, terminal_end turns it into the step's outcome.
 */
#include "session/task_invoke.h"

#include <limits>
#include <thread>

namespace vesk_agent::session {
namespace {

using Clock = std::chrono::steady_clock;
namespace state = vesk_ui::state;
namespace phase = vesk_ui::notice::phase;

constexpr const char* kDeadlineMessage = "Task action did not reach a terminal state before its deadline";
constexpr const char* kCancelledReason = "Cancelled from Zuvi Ravire";

// Progress keeps its JSON value, Failed its outcome and Cancelled its reason. Any other state is
// shown as InProgress.
vesk_ui::notice::Phase phase_of(const vesk_ui::InvocationState& s) {
  if (const auto* progress = std::get_if<state::Progress>(&s)) return phase::Progress{progress->value_json};
  if (std::holds_alternative<state::Completed>(s)) return phase::Finished{};
  if (const auto* failed = std::get_if<state::Failed>(&s)) return phase::Failed{failed->outcome};
  if (const auto* cancelled = std::get_if<state::Cancelled>(&s)) return phase::Cancelled{cancelled->reason};
  return phase::InProgress{};
}

// Interface elements are named "ui:…"; entries and files are shown as files; anything else has no
// place to point at.
vesk_ui::notice::Target target_of(const TaskStep& step) {
  constexpr std::string_view kElement = "ui:";
  // Example: resource id "ui:save" becomes Element "save", with the prefix cut off. An element
  // match wins even when the kind names a file.
  if (step.resource_id.starts_with(kElement)) {
    return vesk_ui::notice::target::Element{step.resource_id.substr(kElement.size())};
  }
  // The kind is searched for substrings, so a kind such as "textfile" or "entry_list" also points
  // at a file.
  if (step.resource_kind.find("entry") != std::string::npos || step.resource_kind.find("file") != std::string::npos) {
    return vesk_ui::notice::target::File{step.resource_id};
  }
  return vesk_ui::notice::target::None{};
}

// Shows the step's current state to the room, each publication numbered one more than the last.
class StepPublisher {
 public:
  // Holds references to the runner, run and step, so it must not outlive them. invoke_step keeps
  // all three alive for the whole polling loop.
  StepPublisher(TaskRunner& runner, const TaskRun& run, const TaskStep& step, std::uint64_t invocation)
      : runner_(runner), run_(run), step_(step), invocation_(invocation) {}

  void publish(const vesk_ui::InvocationState& s) {
    runner_.link.send(vesk_ui::message::Notice{step_activity(step_, run_, runner_.config.name, invocation_, next_, s)});
    // The counter stops at the largest value instead of wrapping, so later notices repeat that
    // number rather than restarting at zero.
    if (next_ != std::numeric_limits<std::uint64_t>::max()) ++next_;
  }

 private:
  TaskRunner& runner_;
  const TaskRun& run_;
  const TaskStep& step_;
  std::uint64_t invocation_;
  // Starting at zero makes the admission state, published first, sequence 0.
  std::uint64_t next_ = 0;
};

step_end::Failed failed(std::string text) { return step_end::Failed{std::move(text)}; }

// Only reached once is_terminal holds. A terminal state that is neither completed nor failed is
// taken as cancelled.
StepEnd terminal_end(const vesk_ui::InvocationState& s) {
  if (const auto* done = std::get_if<state::Completed>(&s)) return step_end::Succeeded{StepResult{done->produced, done->output}};
  if (const auto* failure = std::get_if<state::Failed>(&s)) return failed(failure->outcome.message);
  return step_end::Cancelled{};
}

// The person who assigned the task cancelled it: the broker is asked to stop the action (its answer
// changes nothing), and the step is shown as cancelled.
vesk::Result<StepEnd> cancel_running(TaskRunner& runner, StepPublisher& publisher, std::uint64_t invocation) {
  // The answer is discarded, and a missing answer within kTaskAnswerWait still ends the step
  // cancelled. Only a link error escapes.
  VESK_TRY(ask_broker(
      runner, [invocation](std::uint64_t id) { return vesk_ui::message::CancelRequest{id, invocation}; },
      wire::AnswerKind::ActionAnswer, kTaskAnswerWait));
  publisher.publish(state::Cancelled{kCancelledReason});
  return step_end::Cancelled{};
}

// The arguments the broker receives: produced content bound in when the step consumes it.
std::expected<planning::Json, std::string> arguments_for(const TaskStep& step, const std::optional<StepResult>& previous) {
  // Without consumption, the arguments already checked by build_task_step go out unchanged.
  // Otherwise the previous result is bound into them, and a binding error becomes the failure
  // text.
  if (!step.consumes_produced_content) return step.arguments;
  return bind_produced_content(previous, step.arguments);
}

}  // namespace

// Built from the step and run alone. The summary repeats the action label, the application name
// doubles as its label, and attribution is the context JSON exactly as the broker minted it.
vesk_ui::notice::Activity step_activity(const TaskStep& step, const TaskRun& run, const std::string& actor,
                                        std::uint64_t invocation, std::uint64_t sequence,
                                        const vesk_ui::InvocationState& s) {
  vesk_ui::notice::Activity activity;
  activity.invocation = std::to_string(invocation);
  activity.action = step.action_id;
  activity.action_label = step.action_label;
  activity.application_label = step.application;
  activity.application = step.application;
  activity.actor = actor;
  activity.resource_id = step.resource_id;
  activity.resource_kind = step.resource_kind;
  activity.resource_label = step.resource_label;
  activity.summary = step.action_label;
  activity.attribution_json = run.context_json;
  activity.sequence = sequence;
  activity.phase = phase_of(s);
  activity.target = target_of(step);
  return activity;
}

vesk::Result<StepEnd> invoke_step(TaskRunner& runner, const TaskRun& run, const TaskStep& step,
                                  const std::optional<StepResult>& previous) {
  auto arguments = arguments_for(step, previous);
  // A binding failure is a step failure, not an error: the run reports it and the mode continues.
  if (!arguments) return failed(std::move(arguments.error()));
  // Serialised once, outside the request lambda, which may be invoked with whatever id the counter
  // assigns.
  const std::string arguments_json = arguments->dump();

  auto admission = VESK_TRY(ask_broker(
      runner,
      [&](std::uint64_t id) {
        return vesk_ui::message::TaskActionRequest{id,           run.run_id,     run.lease,      step.route,
                                                   step.resource_id, step.action_id, arguments_json, run.context_json};
      },
      wire::AnswerKind::TaskActionAnswer, kTaskAdmissionWait));
  // No answer within kTaskAdmissionWait fails the step instead of ending the mode.
  if (!admission) return failed("the broker did not answer the task action request");
  const auto& answer = admission->as<vesk_ui::TaskActionAnswer>()->answer;
  if (const auto* refused = std::get_if<vesk_ui::Refused>(&answer)) return failed(refused->message);

  // Once Refused is ruled out, the answer is taken as the admitted invocation, carrying its number
  // and first state.
  auto invocation = std::get<vesk_ui::Invocation>(answer);
  // The 30 second limit counts from admission; the admission wait itself is not part of it.
  const auto deadline = Clock::now() + kTaskTerminalWait;
  StepPublisher publisher(runner, run, step, invocation.number);
  // Published before any check, so an admission that is already terminal still yields exactly one
  // notice and skips the loop.
  publisher.publish(invocation.state);
  while (!vesk_ui::is_terminal(invocation.state)) {
    // Checked before each poll. A timeout publishes a failed state in the room, but the broker is
    // not asked to stop the action.
    if (Clock::now() >= deadline) {
      publisher.publish(state::Failed{{"timeout", kDeadlineMessage}});
      return failed(kDeadlineMessage);
    }
    // Each turn costs a cancellation query, a pause and a status query. With 5 and 10 second
    // answer waits, a slow turn can run past the deadline before it is next checked.
    if (VESK_TRY(cancellation_status(runner, run)) == Cancellation::Cancelled) {
      return cancel_running(runner, publisher, invocation.number);
    }
    std::this_thread::sleep_for(kTaskStatusPause);
    // Copied so the lambda captures a value rather than the invocation being updated.
    const std::uint64_t number = invocation.number;
    auto status = VESK_TRY(ask_broker(
        runner, [number](std::uint64_t id) { return vesk_ui::message::StatusQuery{id, number}; },
        wire::AnswerKind::ActionAnswer, kTaskAnswerWait));
    if (!status) return failed("the broker did not answer the action request");
    const auto& reported = status->as<vesk_ui::ActionAnswer>()->answer;
    // A refusal carries no state: the broker no longer knows the invocation it admitted.
    if (const auto* refused = std::get_if<vesk_ui::Refused>(&reported)) return failed(refused->message);
    // Every reported state is published, even an unchanged one, so a long action yields about one
    // notice per turn.
    invocation.state = std::get<vesk_ui::Invocation>(reported).state;
    publisher.publish(invocation.state);
  }
  return terminal_end(invocation.state);
}

}  // namespace vesk_agent::session
