/*
 * Carries out a plan step through the broker, using the broker catalogue, link, request counter
 * and current run held in the shared WatchState. find_broker_entry looks the operation up in that
 * catalogue and, if it is absent, reads link events until a catalogue offering it arrives or time
 * runs out. Events it cannot use are put back for the watch loop. perform_through_broker checks
 * the entry and the confirmation, sends the request and waits for admission. It then polls the
 * invocation's status until it reaches a terminal state, which terminal_outcome turns into an
 * OperationOutcome.
 */
#include "session/broker_step.h"

#include <thread>

#include "session/local_edit.h"
#include "vesk/json.h"
#include "vesk/log.h"
#include "wire/request_pairing.h"

namespace vesk_agent::session {
namespace {

using Clock = std::chrono::steady_clock;
using Json = vesk_actions::Json;
constexpr const char* kTarget = "vesk_agent::session";

operation_outcome::Failed failed(std::string text) { return operation_outcome::Failed{std::move(text)}; }
operation_outcome::Failed could_not(const std::string& why) { return failed("I couldn't do that - " + why); }

// The resource and action of a local operation id ("res#act"); nothing for a broker id.
std::optional<std::pair<std::string_view, std::string_view>> local_parts(std::string_view operation_id) {
  // Broker ids are only matched by their full id in lookup, never by resource and action.
  if (operation_id.starts_with("broker:")) return std::nullopt;
  // The split is at the last '#', so "a#b#c" gives resource "a#b" and action "c".
  const auto hash = operation_id.rfind('#');
  if (hash == std::string_view::npos) return std::nullopt;
  return std::pair{operation_id.substr(0, hash), operation_id.substr(hash + 1)};
}

std::optional<planning::CatalogueEntry> lookup(const WatchState& state, std::string_view operation_id) {
  // No open documents are passed, so the catalogue is built from the broker catalogue alone.
  const auto catalogue = planning::ActionCatalogue::build({}, state.config.permissions, state.broker_catalogue);
  const auto local = local_parts(operation_id);
  const planning::CatalogueEntry* by_parts = nullptr;
  for (const auto& entry : catalogue.entries()) {
    if (!entry.is_broker()) continue;
    // An exact id match returns at once, even when an earlier entry already matched by parts;
    // otherwise the first entry that matches by parts is kept.
    if (entry.operation_id() == operation_id) return entry;
    if (by_parts == nullptr && local && entry.resource_id == local->first && entry.action_id == local->second) {
      by_parts = &entry;
    }
  }
  // Copied out here because `catalogue` and the entry it points into die when the function
  // returns.
  if (by_parts != nullptr) return *by_parts;
  return std::nullopt;
}

void replace_catalogue(WatchState& state, const vesk_ui::ActionCatalogueMessage& message) {
  // The new message replaces the stored providers entirely; nothing from the old catalogue is
  // kept.
  state.broker_catalogue = message.providers;
}

// The arguments as the broker receives them: the confirmation the step carries put back in.
Json with_confirmation(Json arguments, const std::optional<vesk_actions::door::GivenConfirmation>& given) {
  // Arguments are taken by value, so the caller's copy never carries the confirmation fields.
  if (!given) return arguments;
  if (std::holds_alternative<vesk_actions::door::Confirmed>(*given)) {
    arguments["confirm"] = true;
  } else {
    arguments["confirmation_phrase"] = std::get<vesk_actions::door::ConfirmationPhrase>(*given).phrase;
  }
  return arguments;
}

vesk_ui::Message request_for(const WatchState& state, const planning::CatalogueEntry& entry, const Json& arguments,
                             const std::optional<vesk_actions::door::GivenConfirmation>& confirmation,
                             std::uint64_t request_id) {
  // Opening an application is sent as its own request kind, without arguments or attribution.
  if (entry.resource_kind == "applications.app" && entry.action_id == "open") {
    return vesk_ui::message::OpenApplicationRequest{request_id, entry.application, std::nullopt};
  }
  std::string context;
  // With no current run the context stays an empty string.
  if (state.current_run) context = vesk::json::to_text(attribution_of(*state.current_run, state.config).to_json());
  // std::get throws unless the entry has a BrokerSource; perform_through_broker rejects non-broker
  // entries before reaching here.
  return vesk_ui::message::ActionRequest{request_id,
                                         std::get<planning::BrokerSource>(entry.source).route,
                                         entry.resource_id,
                                         entry.action_id,
                                         vesk::json::to_text(with_confirmation(arguments, confirmation)),
                                         std::move(context)};
}

// Sends a request and waits for its answer; nothing when none came in time.
vesk::Result<std::optional<vesk_ui::ActionAnswer>> ask(WatchState& state,
                                                       const std::function<vesk_ui::Message(std::uint64_t)>& make) {
  auto event = VESK_TRY(wire::request_and_await(state.link, state.next_request_id, make, wire::AnswerKind::ActionAnswer,
                                                kAnswerWait, while_waiting(state)));
  // A timeout is not an error: it yields an empty optional, which callers turn into a Failed
  // outcome.
  if (!event) return std::optional<vesk_ui::ActionAnswer>();
  return std::optional(*event->as<vesk_ui::ActionAnswer>());
}

OperationOutcome terminal_outcome(WatchState& state, const planning::OperationStep& step,
                             const vesk_ui::Invocation& invocation) {
  using vesk::log::field;
  if (const auto* done = std::get_if<vesk_ui::state::Completed>(&invocation.state)) {
    vesk::log::event(spdlog::level::info, kTarget, "broker action completed",
                     {field("id", step.operation_id), field("invocation_id", invocation.number),
                      field("output", done->output)});
    // The pause follows only a success; failures and cancellations return at once.
    pause_for_pace(state.config);
    return operation_outcome::Succeeded{StepResult{done->produced, done->output}};
  }
  if (const auto* failure = std::get_if<vesk_ui::state::Failed>(&invocation.state)) {
    return could_not(failure->outcome.message);
  }
  if (const auto* cancelled = std::get_if<vesk_ui::state::Cancelled>(&invocation.state)) {
    // A cancellation with an empty reason gets a fixed text instead.
    return failed(cancelled->reason.empty() ? "that action was cancelled" : cancelled->reason);
  }
  return failed("the broker returned an invalid nonterminal result");
}

}  // namespace

bool confirmation_met(const vesk_actions::Contract& contract,
                      const std::optional<vesk_actions::door::GivenConfirmation>& given) {
  const auto& policy = contract.confirmation.value;
  // Example: a Confirm policy is met by Confirmed or by any phrase. A Phrase policy is met only by
  // a ConfirmationPhrase equal to its own phrase, so Confirmed alone fails it.
  if (std::holds_alternative<vesk_actions::contract::Confirmation::None>(policy)) return true;
  if (!given) return false;
  if (std::holds_alternative<vesk_actions::contract::Confirmation::Confirm>(policy)) return true;
  const auto* phrase = std::get_if<vesk_actions::door::ConfirmationPhrase>(&*given);
  return phrase != nullptr && phrase->phrase == std::get<vesk_actions::contract::Confirmation::Phrase>(policy).phrase;
}

wire::WhileWaiting while_waiting(WatchState& state) {
  // Both handlers capture `state` by reference, so the returned value must not outlive it.
  return wire::WhileWaiting{[&state](const vesk_ui::CollabEvent& event) -> vesk::Result<void> {
                              VESK_TRY(receive_mutation(state, event));
                              return {};
                            },
                            [&state](const vesk_ui::ActionCatalogueMessage& message) { replace_catalogue(state, message); }};
}

vesk::Result<std::optional<planning::CatalogueEntry>> find_broker_entry(WatchState& state, std::string_view operation_id,
                                                                        Clock::duration wait) {
  // The catalogue is checked before any waiting, so a zero `wait` still finds an entry already
  // offered.
  if (auto entry = lookup(state, operation_id)) return entry;
  const auto deadline = Clock::now() + wait;
  std::vector<vesk_ui::CollabEvent> set_aside;
  auto finish = [&](vesk::Result<std::optional<planning::CatalogueEntry>> result) {
    // Runs on every exit, including link failure, so set-aside events return to the link in the
    // order they arrived.
    state.link.put_back(std::move(set_aside));
    return result;
  };
  while (Clock::now() < deadline) {
    // Each read waits only for the time left; an empty result loops back to check the deadline.
    auto event = state.link.next_event(deadline - Clock::now());
    if (!event) continue;
    if (auto* failure = event->as<vesk_ui::event::LinkFailure>()) return finish(vesk::fail(failure->error));
    if (auto* catalogue = event->as<vesk_ui::ActionCatalogueMessage>()) {
      replace_catalogue(state, *catalogue);
      if (auto entry = lookup(state, operation_id)) return finish(std::move(entry));
      continue;
    }
    set_aside.push_back(std::move(*event));
  }
  return finish(std::optional<planning::CatalogueEntry>());
}

vesk::Result<OperationOutcome> perform_through_broker(WatchState& state, const planning::OperationStep& step,
                                                 const planning::CatalogueEntry& entry, const Json& arguments) {
  if (!entry.is_broker()) return failed("that operation is local-only and cannot be brokered");
  if (!confirmation_met(entry.contract, step.confirmation)) return failed("that action requires explicit confirmation");
  // Binding only validates the arguments; the request still sends the unbound `arguments`.
  if (auto bound = vesk_actions::ActionArgs::bind_json(entry.parameters, arguments); !bound) {
    return could_not(bound.error().display());
  }

  auto answer = VESK_TRY(ask(state, [&](std::uint64_t id) { return request_for(state, entry, arguments, step.confirmation, id); }));
  if (!answer) return could_not("the broker did not answer the action request");
  if (const auto* refused = std::get_if<vesk_ui::Refused>(&answer->answer)) return could_not(refused->message);

  // Any answer that is not Refused is taken to be an Invocation.
  auto invocation = std::get<vesk_ui::Invocation>(answer->answer);
  // The 30-second limit counts from admission, not from when the request was sent.
  const auto deadline = Clock::now() + kTerminalWait;
  while (!vesk_ui::is_terminal(invocation.state)) {
    if (Clock::now() >= deadline) {
      return failed("action " + std::to_string(invocation.number) +
                    " was admitted but did not reach a terminal state in time");
    }
    // Each query comes at least 50 ms after the previous answer, including the first after
    // admission.
    std::this_thread::sleep_for(kStatusPause);
    // The number is copied so the request lambda holds a value rather than a reference into
    // `invocation`.
    const std::uint64_t number = invocation.number;
    auto status = VESK_TRY(ask(state, [number](std::uint64_t id) { return vesk_ui::message::StatusQuery{id, number}; }));
    if (!status) return failed("I couldn't observe that action - the broker did not answer the action request");
    if (const auto* refused = std::get_if<vesk_ui::Refused>(&status->answer)) {
      return failed("I couldn't observe that action - " + refused->message);
    }
    // Only the state is updated; the invocation number from admission is kept for later queries
    // and the final log.
    invocation.state = std::get<vesk_ui::Invocation>(status->answer).state;
  }
  return terminal_outcome(state, step, invocation);
}

}  // namespace vesk_agent::session
