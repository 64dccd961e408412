/*
 * Implements the broker exchanges every part of a run shares. ask_broker wraps request_and_await
 * so that any wait also applies document mutations to the replicas and replaces the stored broker
 * catalogue when a new one arrives. cancellation_status and the step code both build on it.
 */
#include "session/task_runner.h"

namespace vesk_agent::session {

TaskRunner initial_task_runner(const AgentConfig& config, wire::BrokerLink& link, Planner planner) {
  // The catalogue starts empty, so the first run waits for one, and the request counter starts
  // fresh.
  return TaskRunner{config, link, planner, {}, adapters::Replicas(config.name), wire::RequestCounter()};
}

void send_update(TaskRunner& runner, std::uint64_t run_id, const std::string& lease, UpdateKind kind, std::string text) {
  runner.link.send(vesk_ui::message::TaskRunUpdate{kind, std::move(text), lease, run_id});
}

vesk::Result<void> apply_mutation(TaskRunner& runner, const vesk_ui::CollabEvent& event) {
  // The mutation's result value is dropped; only its error matters.
  VESK_TRY(receive_mutation(runner.replicas, event));
  return {};
}

vesk::Result<std::optional<vesk_ui::CollabEvent>> ask_broker(
    TaskRunner& runner, const std::function<vesk_ui::Message(std::uint64_t)>& make_request, wire::AnswerKind kind,
    std::chrono::steady_clock::duration limit) {
  // Replacing the catalogue mid-wait means the next plan sees the newest providers, even when they
  // arrived during a status poll.
  const wire::WhileWaiting while_waiting{
      [&runner](const vesk_ui::CollabEvent& event) { return apply_mutation(runner, event); },
      [&runner](const vesk_ui::ActionCatalogueMessage& message) { runner.broker_catalogue = message.providers; }};
  return wire::request_and_await(runner.link, runner.next_request_id, make_request, kind, limit, while_waiting);
}

vesk::Result<Cancellation> cancellation_status(TaskRunner& runner, const TaskRun& run) {
  auto answer = VESK_TRY(ask_broker(
      runner,
      [&run](std::uint64_t id) { return vesk_ui::message::CancellationStatusQuery{id, run.lease, run.run_id}; },
      wire::AnswerKind::CancellationStatusAnswer, kCancellationStatusWait));
  // Silence is an error rather than NotCancelled, so the mode stops instead of running on unsure.
  if (!answer) return vesk::fail("the broker did not answer task cancellation status");
  return answer->as<vesk_ui::CancellationStatusAnswer>()->cancelled ? Cancellation::Cancelled
                                                                     : Cancellation::NotCancelled;
}

}  // namespace vesk_agent::session
