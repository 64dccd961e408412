// Task runs: the agent's second mode. Instead of watching a document, it waits for task envelopes
// the broker addresses to it and carries each one out through broker-approved actions only,
// reporting every step to the broker as run updates and ending each run with exactly one of
// completed, failed or cancelled.
//
// One task runs at a time; envelopes and other events that arrive meanwhile wait, in order. A run's
// failure is reported and the mode goes on; the mode itself ends only with an error: the link
// failed, a document event lost its mutation, or the broker did not answer whether a run was
// cancelled.
#pragma once

#include "session/task_runner.h"
#include "vesk/error.h"
#include "vesk_ui/broker_messages.h"

namespace vesk_agent::session {

// How long one turn of the waiting loop waits for an event.
inline constexpr std::chrono::milliseconds kTaskTurnWait{100};

// Carries one envelope through validation, planning and its steps to its final update.
vesk::Result<void> run_task(TaskRunner& runner, const vesk_ui::TaskEnvelope& envelope);

// The mode: returns only with an error.
vesk::Result<void> run_tasks(TaskRunner& runner);

}  // namespace vesk_agent::session
