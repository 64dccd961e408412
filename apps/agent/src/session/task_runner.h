// TaskRunner: what the task-run mode keeps across runs, and its exchanges with the broker that
// every part of a run shares (updates, the cancellation status, waiting for an answer).
//
// The runner owns the broker link for the life of the mode: the latest broker catalogue (replaced
// whenever a new one arrives, even in the middle of a wait), the agent's replicas (document changes
// are applied whenever they arrive), and the request counter. Events that are neither awaited nor
// applied at once stay queued on the link, in arrival order, for the waiting loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "adapters/replicas.h"
#include "agent_config.h"
#include "session/document_watch.h"
#include "session/task_envelope.h"
#include "vesk/error.h"
#include "vesk_ui/broker_messages.h"
#include "wire/broker_link.h"
#include "wire/request_pairing.h"

namespace vesk_agent::session {

// How long the broker has to say whether a run was cancelled; silence ends the mode.
inline constexpr std::chrono::seconds kCancellationStatusWait{5};
// How long a run waits for a broker catalogue when it has none.
inline constexpr std::chrono::seconds kTaskCatalogueWait{2};

struct TaskRunner {
  const AgentConfig& config;
  wire::BrokerLink& link;
  Planner planner;
  std::vector<vesk_ui::ProviderRecord> broker_catalogue;
  adapters::Replicas replicas;
  wire::RequestCounter next_request_id;
};

TaskRunner initial_task_runner(const AgentConfig& config, wire::BrokerLink& link, Planner planner);

using UpdateKind = vesk_ui::message::TaskRunUpdate::Kind;

// Reports one update of `run` to the broker.
void send_update(TaskRunner& runner, std::uint64_t run_id, const std::string& lease, UpdateKind kind,
                 std::string text = {});

// Sends a request and waits up to `limit` for its answer of `kind`, applying document changes and
// catalogue messages meanwhile. Nothing when no answer came in time.
vesk::Result<std::optional<vesk_ui::CollabEvent>> ask_broker(
    TaskRunner& runner, const std::function<vesk_ui::Message(std::uint64_t)>& make_request, wire::AnswerKind kind,
    std::chrono::steady_clock::duration limit);

enum class Cancellation { NotCancelled, Cancelled };

// Whether the run was cancelled where the task was assigned. No answer is an error that ends the
// mode: the runner can no longer tell whether it may go on.
vesk::Result<Cancellation> cancellation_status(TaskRunner& runner, const TaskRun& run);

// Applies a document mutation event to the runner's replicas.
vesk::Result<void> apply_mutation(TaskRunner& runner, const vesk_ui::CollabEvent& event);

}  // namespace vesk_agent::session
