// AnswerBook: how the room, playing the broker, answers requests for each operation (--answers).
//
// Written as JSON, an array of rules:
//   {"operation": "photos.library#export", "answer": {"complete": {"output": "…"}}, "after": 2}
//   {"operation": "broker:7:photos.library#export", "answer": {"refuse": {"message": "…"}}}
//   {"open": "so.vesk.photos", "answer": {"complete": {}}}
// "operation" names an action by resource and action id (any route number) or in the broker form
// "broker:ROUTE:RESOURCE#ACTION" (that route number only, looked up first); "open" names the
// application of an open-application request. "answer" is "never" or one of
//   {"refuse": {"message": TEXT}}
//   {"complete": {"output"?: TEXT, "produced"?: [{"id": TEXT, "kind"?: TEXT}, …]}}
//   {"fail": {"code": TEXT, "message": TEXT}}
//   {"cancel": {"reason"?: TEXT}}
// "after" (default 0) is how many status queries see the invocation unfinished before the end;
// "pending" (default ["running"]) the unfinished states they see, in order, the last one repeated:
// "queued", "running" or {"progress": VALUE}. A refusal takes neither; "never" takes "pending" only.
// "hold_ms" (default 0) holds the request's own answer back that long, as a broker busy elsewhere
// would: what a participant does while it waits for an admission or a refusal can be tried.
//
// Reading checks every member and refuses anything else with a message naming the rule; nothing is
// half-read.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk/error.h"
#include "vesk_ui/broker_messages.h"

namespace vesk_room {

struct ScriptedAnswer {
  struct Refuse {
    std::string message;
  };
  struct Never {};
  using End = std::variant<Refuse, vesk_ui::state::Completed, vesk_ui::state::Failed, vesk_ui::state::Cancelled, Never>;

  End end;
  std::uint64_t after = 0;
  // Only the unfinished forms (queued, progress, running); never empty.
  std::vector<vesk_ui::InvocationState> pending;
  // How long the request's own answer is held back.
  std::chrono::milliseconds hold{0};
};

class AnswerBook {
 public:
  static vesk::Result<AnswerBook> from_json(std::string_view json_text);

  // The answer for an action request: the rule naming this route number, else the rule for any
  // route; nullptr when there is none.
  const ScriptedAnswer* for_action(std::uint64_t route_number, std::string_view resource,
                                   std::string_view action) const;
  const ScriptedAnswer* for_opening(std::string_view application) const;

  std::size_t size() const { return by_operation_.size() + by_application_.size(); }

 private:
  // Keys: "RESOURCE#ACTION" for any route, "broker:ROUTE:RESOURCE#ACTION" for one.
  std::map<std::string, ScriptedAnswer, std::less<>> by_operation_;
  std::map<std::string, ScriptedAnswer, std::less<>> by_application_;
};

}  // namespace vesk_room
