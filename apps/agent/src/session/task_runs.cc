/*
 * Runs the task mode's loop and each run it receives. run_tasks takes one event at a time,
 * replaces the catalogue, applies document mutations and hands each envelope to run_task. run_task
 * validates the envelope and passes a valid run to carry_out_task. carry_out_task goes from
 * Accepted through cancellation checks, planning and every step to a single final update. A run's
 * own failures become Failed or Cancelled updates and return success; only link, mutation or
 * cancellation-status errors end the loop.
 */
#include "session/task_runs.h"

#include <fmt/format.h>

#include "session/task_invoke.h"
#include "session/task_plan.h"
#include "vesk/log.h"

namespace vesk_agent::session {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kTarget = "vesk_agent::session";

bool has_providers(const TaskRunner& runner) { return !runner.broker_catalogue.empty(); }

// Waits up to the catalogue wait for a catalogue with provider records. What else arrives meanwhile
// stays queued, in order, except document changes, which are applied at once.
vesk::Result<void> await_catalogue(TaskRunner& runner) {
  // A timeout is not an error: planning then sees whatever catalogue the runner holds.
  const auto deadline = Clock::now() + kTaskCatalogueWait;
  std::vector<vesk_ui::CollabEvent> set_aside;
  // Every exit, including errors, returns the set-aside events to the front of the link, so
  // nothing drained here is lost.
  auto finish = [&](vesk::Result<void> result) {
    runner.link.put_back(std::move(set_aside));
    return result;
  };
  while (!has_providers(runner)) {
    const auto now = Clock::now();
    if (now >= deadline) break;
    // Waits only for the time left, so the loop cannot overshoot the deadline by a full wait.
    auto event = runner.link.next_event(deadline - now);
    if (!event) continue;
    if (auto* failure = event->as<vesk_ui::event::LinkFailure>()) return finish(vesk::fail(failure->error));
    if (auto* catalogue = event->as<vesk_ui::ActionCatalogueMessage>()) {
      // A catalogue with an empty providers list does not end the wait.
      runner.broker_catalogue = catalogue->providers;
    } else if (event->is<vesk_ui::event::DocumentMutation>()) {
      if (auto applied = apply_mutation(runner, *event); !applied) return finish(applied);
    } else {
      // Example: an envelope arriving during the wait is kept for run_tasks rather than run in the
      // middle of this one.
      set_aside.push_back(std::move(*event));
    }
  }
  return finish({});
}

// The run after validation, up to its final update.
vesk::Result<void> carry_out_task(TaskRunner& runner, const TaskRun& run) {
  auto report = [&](UpdateKind kind, std::string text = {}) {
    send_update(runner, run.run_id, run.lease, kind, std::move(text));
  };
  // Sent before any check, so even a run cancelled at once reports Accepted first.
  report(UpdateKind::Accepted);
  report(UpdateKind::Progress, "Reviewing the permission-filtered action catalogue");
  if (!has_providers(runner)) VESK_TRY(await_catalogue(runner));
  // The first step triggers two cancellation queries, this one and the loop's, with only planning
  // between them.
  if (VESK_TRY(cancellation_status(runner, run)) == Cancellation::Cancelled) {
    report(UpdateKind::Cancelled, "Cancelled before planning");
    return {};
  }

  const auto catalogue = task_catalogue(runner.config.permissions, runner.broker_catalogue);
  auto planned = plan_task(runner.planner.setup, runner.planner.gateway, run.title, catalogue, run.use_model);
  if (!planned) {
    report(UpdateKind::Failed, std::move(planned.error()));
    return {};
  }
  const auto& steps = *planned;
  // An empty plan is a failure, never a completion of zero actions.
  if (steps.empty()) {
    report(UpdateKind::Failed, "No permitted live action can complete this task");
    return {};
  }

  std::optional<StepResult> previous;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (VESK_TRY(cancellation_status(runner, run)) == Cancellation::Cancelled) {
      report(UpdateKind::Cancelled, "Cancelled before the next action");
      return {};
    }
    // Example: the second of three steps reports "Running 2/3", a separator and that step's action
    // label.
    report(UpdateKind::Progress, fmt::format("Running {}/{} \u00b7 {}", i + 1, steps.size(), steps[i].action_label));
    auto end = VESK_TRY(invoke_step(runner, run, steps[i], previous));
    if (auto* failure = std::get_if<step_end::Failed>(&end)) {
      report(UpdateKind::Failed, std::move(failure->text));
      return {};
    }
    if (std::holds_alternative<step_end::Cancelled>(end)) {
      report(UpdateKind::Cancelled, "Cancelled while an action was running");
      return {};
    }
    // Replaced after each success, so a step can only consume the result of the step directly
    // before it.
    previous = std::move(std::get<step_end::Succeeded>(end).result);
  }
  // Example: three successful steps report "Completed 3 broker-approved action(s)".
  report(UpdateKind::Completed, fmt::format("Completed {} broker-approved action(s)", steps.size()));
  return {};
}

}  // namespace

vesk::Result<void> run_task(TaskRunner& runner, const vesk_ui::TaskEnvelope& envelope) {
  auto run = validate_envelope(envelope);
  if (!run) {
    vesk::log::event(spdlog::level::warn, kTarget, "refused malformed task run",
                     {vesk::log::field("run_id", envelope.run_id), vesk::log::field("message", run.error())});
    // No validated run exists, so the refusal echoes the envelope's raw run id and lease.
    send_update(runner, envelope.run_id, envelope.lease, UpdateKind::Failed, run.error());
    return {};
  }
  return carry_out_task(runner, *run);
}

vesk::Result<void> run_tasks(TaskRunner& runner) {
  vesk::log::event(spdlog::level::info, kTarget, "waiting for broker-addressed task runs",
                   {vesk::log::field("agent", runner.config.name)});
  while (true) {
    // The short wait only bounds one turn; an empty turn simply loops.
    auto event = runner.link.next_event(kTaskTurnWait);
    if (!event) continue;
    if (auto* failure = event->as<vesk_ui::event::LinkFailure>()) return vesk::fail(failure->error);
    if (auto* catalogue = event->as<vesk_ui::ActionCatalogueMessage>()) {
      runner.broker_catalogue = catalogue->providers;
    } else if (auto* envelope = event->as<vesk_ui::TaskEnvelope>()) {
      // A run occupies the loop until its final update. Envelopes arriving meanwhile stay queued
      // on the link, in order.
      VESK_TRY(run_task(runner, *envelope));
    } else if (event->is<vesk_ui::event::DocumentMutation>()) {
      VESK_TRY(apply_mutation(runner, *event));
    }
    // Anything else (document requests, answers nobody waits for any more) is not for this mode.
  }
}

}  // namespace vesk_agent::session
