/*
 * Answers action, task action, open-application, status and cancel requests from an AnswerBook.
 * answer matches a request to a rule, and admit either refuses it or numbers a new invocation and
 * stores it in invocations_. Each later status query raises that invocation's query count, so
 * state_of walks it through the rule's pending states to its end. cancel and the capacity limit
 * act on the same map, and hold reports the delay a rule asks for before its answer is sent.
 */
#include "scripted_broker.h"

#include <algorithm>
#include <limits>

#include "vesk/log.h"

namespace vesk_room {
namespace {

namespace message = vesk_ui::message;
using Answer = std::variant<vesk_ui::Refused, vesk_ui::Invocation>;

// Combines several lambdas into one visitor for std::visit; the deduction guide below lets it be
// built from the lambdas alone.
template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

const char* state_name(const vesk_ui::InvocationState& state) {
  // Indexed by the variant's alternative index, so the order here has to match the order of the
  // InvocationState alternatives.
  static constexpr const char* kNames[] = {"queued", "progress", "running", "completed", "failed", "cancelled"};
  return kNames[state.index()];
}

void log_answer(const char* request, std::uint64_t request_id, const Answer& answer) {
  std::vector<vesk::log::Field> fields{vesk::log::field("request", request), vesk::log::field("request_id", request_id)};
  if (const auto* refused = std::get_if<vesk_ui::Refused>(&answer)) {
    fields.push_back(vesk::log::field("refused", refused->message));
  } else {
    const auto& invocation = std::get<vesk_ui::Invocation>(answer);
    fields.push_back(vesk::log::field("invocation", invocation.number));
    fields.push_back(vesk::log::field("state", state_name(invocation.state)));
  }
  vesk::log::event(spdlog::level::info, "vesk_room", "answered as the broker", fields);
}

}  // namespace

std::optional<std::vector<vesk_ui::CollabEvent>> ScriptedBroker::answer(const vesk_ui::Message& request) {
  return std::visit(
      Overloaded{
          [&](const message::ActionRequest& r) -> std::optional<std::vector<vesk_ui::CollabEvent>> {
            // An action with no rule gives std::nullopt, so the script does not answer this
            // request.
            const ScriptedAnswer* script = book_.for_action(r.route_number, r.resource_id, r.action_id);
            if (script == nullptr) return std::nullopt;
            auto answer = admit(*script);
            log_answer("ActionRequest", r.request_id, answer);
            return std::vector<vesk_ui::CollabEvent>{vesk_ui::ActionAnswer{r.request_id, std::move(answer)}};
          },
          [&](const message::TaskActionRequest& r) -> std::optional<std::vector<vesk_ui::CollabEvent>> {
            const ScriptedAnswer* script = book_.for_action(r.route_number, r.resource_id, r.action_id);
            if (script == nullptr) return std::nullopt;
            auto answer = admit(*script);
            log_answer("TaskActionRequest", r.request_id, answer);
            return std::vector<vesk_ui::CollabEvent>{vesk_ui::TaskActionAnswer{r.request_id, std::move(answer)}};
          },
          [&](const message::OpenApplicationRequest& r) -> std::optional<std::vector<vesk_ui::CollabEvent>> {
            const ScriptedAnswer* script = book_.for_opening(r.application);
            // Unlike an action, an opening with no rule is answered with a refusal.
            Answer answer = script ? admit(*script)
                                   : Answer{vesk_ui::Refused{"the room has no answer for opening " + r.application}};
            log_answer("OpenApplicationRequest", r.request_id, answer);
            return std::vector<vesk_ui::CollabEvent>{vesk_ui::ActionAnswer{r.request_id, std::move(answer)}};
          },
          [&](const message::StatusQuery& q) -> std::optional<std::vector<vesk_ui::CollabEvent>> {
            // Status queries are answered without a log entry, unlike the other requests.
            return std::vector<vesk_ui::CollabEvent>{vesk_ui::ActionAnswer{q.request_id, query(q.invocation)}};
          },
          [&](const message::CancelRequest& c) -> std::optional<std::vector<vesk_ui::CollabEvent>> {
            auto answer = cancel(c.invocation);
            log_answer("CancelRequest", c.request_id, answer);
            return std::vector<vesk_ui::CollabEvent>{vesk_ui::ActionAnswer{c.request_id, std::move(answer)}};
          },
          [&](const auto&) -> std::optional<std::vector<vesk_ui::CollabEvent>> { return std::nullopt; },
      },
      request);
}

std::chrono::milliseconds ScriptedBroker::hold(const vesk_ui::Message& request) const {
  const ScriptedAnswer* script = nullptr;
  if (const auto* r = std::get_if<message::ActionRequest>(&request)) {
    script = book_.for_action(r->route_number, r->resource_id, r->action_id);
  } else if (const auto* t = std::get_if<message::TaskActionRequest>(&request)) {
    script = book_.for_action(t->route_number, t->resource_id, t->action_id);
  } else if (const auto* o = std::get_if<message::OpenApplicationRequest>(&request)) {
    script = book_.for_opening(o->application);
  }
  // Only the three request kinds that have rules can be held; status requests, cancel requests and
  // requests with no rule get zero.
  return script ? script->hold : std::chrono::milliseconds(0);
}

Answer ScriptedBroker::admit(const ScriptedAnswer& script) {
  // A refusal uses no invocation number and stores nothing.
  if (const auto* refuse = std::get_if<ScriptedAnswer::Refuse>(&script.end)) return vesk_ui::Refused{refuse->message};
  const std::uint64_t number = next_invocation_;
  // The counter stops at the largest value instead of wrapping back to 0.
  if (next_invocation_ != std::numeric_limits<std::uint64_t>::max()) ++next_invocation_;
  Invocation& invocation = invocations_[number];
  invocation = Invocation{&script, 0, std::nullopt};
  // Numbers only grow, so the map's first entry is the oldest invocation; dropping it keeps the
  // map at kMaxInvocations entries.
  if (invocations_.size() > kMaxInvocations) invocations_.erase(invocations_.begin());
  // The new invocation has answered no queries yet, so its first state is the rule's first pending
  // state, or its end when after is 0.
  return vesk_ui::Invocation{number, state_of(invocation)};
}

Answer ScriptedBroker::query(std::uint64_t number) {
  auto it = invocations_.find(number);
  if (it == invocations_.end()) return vesk_ui::Refused{"the room has no invocation " + std::to_string(number)};
  Invocation& invocation = it->second;
  // The count is raised before state_of reads it: with pending [queued, running] and after 2,
  // admission reports queued, the first query running, and the second the rule's end.
  if (invocation.queries != std::numeric_limits<std::uint64_t>::max()) ++invocation.queries;
  return vesk_ui::Invocation{number, state_of(invocation)};
}

Answer ScriptedBroker::cancel(std::uint64_t number) {
  auto it = invocations_.find(number);
  if (it == invocations_.end()) return vesk_ui::Refused{"the room has no invocation " + std::to_string(number)};
  Invocation& invocation = it->second;
  // A terminal invocation keeps its state; otherwise the cancellation overrides the rule from now
  // on, whatever later queries would have reached.
  if (!vesk_ui::is_terminal(state_of(invocation))) invocation.cancelled = vesk_ui::state::Cancelled{"cancelled on request"};
  return vesk_ui::Invocation{number, state_of(invocation)};
}

vesk_ui::InvocationState ScriptedBroker::state_of(const Invocation& invocation) {
  if (invocation.cancelled) return *invocation.cancelled;
  const ScriptedAnswer& script = *invocation.script;
  // A "never" rule is never finished, so it stays in its pending states however many queries
  // arrive.
  const bool finished = !std::holds_alternative<ScriptedAnswer::Never>(script.end) && invocation.queries >= script.after;
  if (!finished) {
    // Once the queries pass the last pending state, the invocation stays on that state until it
    // finishes.
    const std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(invocation.queries, script.pending.size() - 1));
    return script.pending[at];
  }
  return std::visit(Overloaded{
                        [](const vesk_ui::state::Completed& s) -> vesk_ui::InvocationState { return s; },
                        [](const vesk_ui::state::Failed& s) -> vesk_ui::InvocationState { return s; },
                        [](const vesk_ui::state::Cancelled& s) -> vesk_ui::InvocationState { return s; },
                        // Refusals never become invocations, and "never" is not finished.
                        [](const auto&) -> vesk_ui::InvocationState { return vesk_ui::state::Running{}; },
                    },
                    script.end);
}

}  // namespace vesk_room
