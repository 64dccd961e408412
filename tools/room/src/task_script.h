// TaskScript and TaskBroker: the room playing the broker's side of task runs (--tasks).
//
// A scenario is one JSON object:
//   {"envelopes":  [ENVELOPE, …],   the task envelopes handed to the first agent that joins, in order
//    "operations": [RULE, …],       how task action requests (and action requests) are answered: the
//                                   rules of --answers (refuse, complete, fail, cancel, never; after;
//                                   pending)
//    "runs":       [RUN, …]}        per run id: when it is reported cancelled, and which of its
//                                   requests go unanswered
// ENVELOPE: {"id": TEXT, "title": TEXT, "lease": TEXT, "run_id": N, "version"?: N (default 1),
//            "use_model"?: BOOL (default false), "action_context"?: VALUE | "action_context_text"?: TEXT}
//   Every field may be given broken on purpose (blank, too long, version 2, run id 0). Without an
//   action context the envelope carries one that binds the task: group {id, title, "task"} and the
//   title as its action label. "action_context" is sent as its compact JSON text,
//   "action_context_text" exactly as written (for text that is not JSON at all).
// RUN: {"run_id": N,
//       "cancelled_from"?: K,    the K-th cancellation-status query of the run (1 = the first) and
//                                every later one answer cancelled; without it the run is never
//                                cancelled
//       "silent_from"?: K,       from the K-th cancellation-status query on, the room does not answer
//       "admission"?: "answered" (default) | "silent" (task action requests get no answer)
//                     | "after_another" (each admission answer is preceded by a refusal carrying
//                                        another request id, which must not be taken for it),
//       "cancel_requests"?: "answered" (default) | "silent"}
//
// Reading checks every member and refuses anything else with a message naming the place; nothing
// is half-read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "answer_book.h"
#include "room.h"
#include "scripted_broker.h"
#include "vesk/error.h"
#include "vesk_ui/broker_messages.h"

namespace vesk_room {

struct RunScript {
  enum class Admission { Answered, Silent, AfterAnother };
  std::optional<std::uint64_t> cancelled_from;
  std::optional<std::uint64_t> silent_from;
  Admission admission = Admission::Answered;
  bool cancel_requests_silent = false;
};

struct TaskScript {
  std::vector<vesk_ui::TaskEnvelope> envelopes;
  AnswerBook operations;
  std::map<std::uint64_t, RunScript> runs;

  static vesk::Result<TaskScript> from_json(std::string_view json_text);
};

class TaskBroker : public BrokerScript {
 public:
  explicit TaskBroker(TaskScript script);

  std::optional<std::vector<vesk_ui::CollabEvent>> answer(const vesk_ui::Message& request) override;
  std::chrono::milliseconds hold(const vesk_ui::Message& request) const override { return operations_.hold(request); }
  // The envelopes, once, to the first participant that joins as an agent.
  std::vector<vesk_ui::CollabEvent> welcome(const std::string& participant_kind) override;

 private:
  const RunScript* run_script(std::uint64_t run_id) const;
  std::optional<std::vector<vesk_ui::CollabEvent>> admit(const vesk_ui::message::TaskActionRequest& request);
  std::vector<vesk_ui::CollabEvent> cancellation_status(const vesk_ui::message::CancellationStatusQuery& query);

  std::vector<vesk_ui::TaskEnvelope> envelopes_;
  std::map<std::uint64_t, RunScript> runs_;
  ScriptedBroker operations_;
  bool handed_out_ = false;
  std::map<std::uint64_t, std::uint64_t> status_queries_;  // run id → cancellation-status queries seen
  std::map<std::uint64_t, std::uint64_t> run_of_invocation_;
};

}  // namespace vesk_room
