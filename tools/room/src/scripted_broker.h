// ScriptedBroker: the room answering requests itself, as the broker would, from an AnswerBook.
//
// An action, task action or open-application request with a rule is refused, or admitted as a new
// invocation (numbered from 1 by the room's own counter) whose state each status query then
// advances: the rule's unfinished states first, its end once "after" queries have been answered.
// A cancel request ends an unfinished invocation as cancelled. Action requests without a rule go
// on to the provider the request names; open-application requests, status queries and cancel
// requests the room cannot answer are refused, since with a script the room is the broker.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "answer_book.h"
#include "room.h"

namespace vesk_room {

class ScriptedBroker : public BrokerScript {
 public:
  explicit ScriptedBroker(AnswerBook book) : book_(std::move(book)) {}

  std::optional<std::vector<vesk_ui::CollabEvent>> answer(const vesk_ui::Message& request) override;
  std::chrono::milliseconds hold(const vesk_ui::Message& request) const override;

  // Invocations remembered at most; past it the oldest is forgotten (a status query for it is
  // refused), so a participant sending endless requests cannot take the room's memory.
  static constexpr std::size_t kMaxInvocations = 65'536;

 private:
  struct Invocation {
    const ScriptedAnswer* script = nullptr;
    std::uint64_t queries = 0;  // status queries answered so far
    std::optional<vesk_ui::state::Cancelled> cancelled;
  };

  // The refusal, or the new invocation with its first state.
  std::variant<vesk_ui::Refused, vesk_ui::Invocation> admit(const ScriptedAnswer& script);
  std::variant<vesk_ui::Refused, vesk_ui::Invocation> query(std::uint64_t invocation);
  std::variant<vesk_ui::Refused, vesk_ui::Invocation> cancel(std::uint64_t invocation);
  static vesk_ui::InvocationState state_of(const Invocation& invocation);

  AnswerBook book_;
  std::map<std::uint64_t, Invocation> invocations_;
  std::uint64_t next_invocation_ = 1;
};

}  // namespace vesk_room
