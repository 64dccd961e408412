// A task envelope the broker hands the agent, and the checks it must pass before anything is done.
//
// The broker mints a lease for one run of one task; the envelope carries the task's words (its
// title), the lease and run id every update must echo, and the action context that attributes the
// work. An envelope that is malformed, or whose action context does not bind this very task, is
// refused with a fixed sentence the broker shows, and nothing of it is planned or invoked.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "vesk_actions/context.h"
#include "vesk_ui/broker_messages.h"

namespace vesk_agent::session {

// The limits of an envelope's texts, in bytes as received.
inline constexpr std::size_t kMaxTaskIdBytes = 256;
inline constexpr std::size_t kMaxTaskTitleBytes = 4096;
inline constexpr std::size_t kMaxLeaseBytes = 128;

// A task run that passed every check.
struct TaskRun {
  std::uint64_t run_id = 0;
  std::string lease;
  std::string title;
  // The action context as the broker minted it: requests and activity notices carry it as it came.
  std::string context_json;
  vesk_actions::ActionContext context;
  bool use_model = false;
};

// The run, or the sentence saying why the envelope is refused (the first check that fails).
std::expected<TaskRun, std::string> validate_envelope(const vesk_ui::TaskEnvelope& envelope);

}  // namespace vesk_agent::session
