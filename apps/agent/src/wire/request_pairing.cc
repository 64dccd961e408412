/*
 * Decides whether an event is the reply to a numbered request, and sends one request then drains
 * the link until that reply, a link failure, a mutation-handler error or the deadline ends the
 * wait. The `finish` lambda is the only exit, so set-aside events return to the link on every
 * path.
 */
#include "wire/request_pairing.h"

#include <vector>

namespace vesk_agent::wire {

bool answers(const vesk_ui::CollabEvent& event, AnswerKind kind, std::uint64_t request_id) {
  switch (kind) {
    case AnswerKind::ActionAnswer: {
      auto* a = event.as<vesk_ui::ActionAnswer>();
      return a != nullptr && a->request_id == request_id;
    }
    case AnswerKind::TaskActionAnswer: {
      auto* a = event.as<vesk_ui::TaskActionAnswer>();
      return a != nullptr && a->request_id == request_id;
    }
    case AnswerKind::CancellationStatusAnswer: {
      auto* a = event.as<vesk_ui::CancellationStatusAnswer>();
      return a != nullptr && a->request_id == request_id;
    }
  }
  // Reached only for an AnswerKind value outside the three listed.
  return false;
}

vesk::Result<std::optional<vesk_ui::CollabEvent>> request_and_await(
    BrokerLink& link, RequestCounter& counter, const std::function<vesk_ui::Message(std::uint64_t)>& make_request,
    AnswerKind kind, std::chrono::steady_clock::duration limit, const WhileWaiting& while_waiting) {
  using Clock = std::chrono::steady_clock;
  // The id is taken before sending, so the counter moves on even when no answer comes: the first
  // call asks with 1, the next with 2.
  const std::uint64_t request_id = counter.take();
  link.send(make_request(request_id));
  const auto deadline = Clock::now() + limit;

  std::vector<vesk_ui::CollabEvent> set_aside;
  // Whatever ends the wait, what was set aside goes back first, in the order it arrived.
  auto finish = [&](vesk::Result<std::optional<vesk_ui::CollabEvent>> result) {
    link.put_back(std::move(set_aside));
    return result;
  };

  while (true) {
    auto now = Clock::now();
    // Past the deadline `left` is zero, so next_event polls once more without sleeping.
    auto left = deadline > now ? deadline - now : Clock::duration::zero();
    auto event = link.next_event(left);
    if (!event) {
      // An empty result before the deadline loops again with the time still left.
      if (Clock::now() >= deadline) return finish(std::optional<vesk_ui::CollabEvent>());
      continue;
    }
    if (auto* failure = event->as<vesk_ui::event::LinkFailure>()) return finish(vesk::fail(failure->error));
    if (event->is<vesk_ui::event::DocumentMutation>()) {
      if (while_waiting.mutation) {
        if (auto applied = while_waiting.mutation(*event); !applied) return finish(vesk::fail(std::move(applied.error())));
      }
      continue;
    }
    if (auto* catalogue = event->as<vesk_ui::ActionCatalogueMessage>()) {
      if (while_waiting.catalogue) while_waiting.catalogue(*catalogue);
      continue;
    }
    // An answer of the right kind to another id, say 3 while waiting for 4, goes into set_aside
    // and comes out of the link again later.
    if (answers(*event, kind, request_id)) return finish(std::move(*event));
    set_aside.push_back(std::move(*event));
  }
}

}  // namespace vesk_agent::wire
