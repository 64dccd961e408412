// Pairing a request with its answer.
//
// Sends one request numbered from the counter and waits, up to a limit, for the answer of the
// expected kind that repeats its request id. What arrives meanwhile is not lost: document changes
// and catalogue messages are handed to the caller at once (they must be in force for what the
// caller does next), and everything else, answers to other requests included, is set aside and
// put back at the front of the link's queue in arrival order before returning.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "vesk/error.h"
#include "vesk_ui/broker_messages.h"
#include "vesk_ui/collab_event.h"
#include "wire/broker_link.h"

namespace vesk_agent::wire {

enum class AnswerKind { ActionAnswer, TaskActionAnswer, CancellationStatusAnswer };

// What to do with the events that must take effect while the wait goes on.
struct WhileWaiting {
  // A document mutation event, as it came (the handler reads its payload and decides what an
  // unreadable one means). An error ends the wait with it.
  std::function<vesk::Result<void>(const vesk_ui::CollabEvent&)> mutation;
  // A new broker catalogue, replacing the stored one.
  std::function<void(const vesk_ui::ActionCatalogueMessage&)> catalogue;
};

// The answer, or nothing when `limit` passed first. Errors: the link failed (its error), or what
// the mutation handler returned.
vesk::Result<std::optional<vesk_ui::CollabEvent>> request_and_await(
    BrokerLink& link, RequestCounter& counter, const std::function<vesk_ui::Message(std::uint64_t)>& make_request,
    AnswerKind kind, std::chrono::steady_clock::duration limit, const WhileWaiting& while_waiting);

// Whether `event` is the answer of `kind` to request `request_id`.
bool answers(const vesk_ui::CollabEvent& event, AnswerKind kind, std::uint64_t request_id);

}  // namespace vesk_agent::wire
