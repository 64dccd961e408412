/*
 * Reads a task scenario from JSON into a TaskScript and plays it through TaskBroker. from_json
 * checks each envelope and run strictly and hands the operations to AnswerBook. TaskBroker gives
 * the envelopes to the first agent, answers task action requests through a ScriptedBroker, and
 * remembers which run each invocation belongs to. It also counts cancellation-status queries per
 * scripted run to decide when a run reads as cancelled or goes silent. Cancel requests are looked
 * up through the invocation memory so that a run's silence rule can apply to them.
 */
#include "task_script.h"

#include <algorithm>
#include <initializer_list>
#include <limits>

#include "vesk/json.h"
#include "vesk/log.h"

namespace vesk_room {
namespace {

using vesk::json::Json;
namespace message = vesk_ui::message;

// A scenario of a few dozen envelopes and runs is plenty; the caps keep a wrong file from costing much.
constexpr std::size_t kMaxEnvelopes = 10'000;
constexpr std::size_t kMaxRuns = 10'000;

std::string quoted_name(std::string_view name) { return "\"" + std::string(name) + "\""; }

// Any member not in allowed fails, naming the first one met; absent members are not checked here.
vesk::Result<void> only_members(const Json& object, std::initializer_list<std::string_view> allowed) {
  for (const auto& [name, value] : object.items()) {
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
      return vesk::fail("unknown member " + quoted_name(name));
    }
  }
  return {};
}

const Json* member(const Json& object, std::string_view name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

vesk::Result<std::string> required_text(const Json& object, std::string_view name) {
  const Json* value = member(object, name);
  if (value == nullptr) return vesk::fail(quoted_name(name) + " is missing");
  if (!value->is_string()) {
    return vesk::fail(quoted_name(name) + " must be a string, not " + vesk::json::type_name(*value));
  }
  return value->get<std::string>();
}

// Only an unsigned JSON number passes; anything else, or a number above max, fails with the same
// message.
vesk::Result<std::uint64_t> unsigned_number(const Json& value, std::string_view name, std::uint64_t max) {
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > max) {
    return vesk::fail(quoted_name(name) + " must be a whole number from 0 to " + std::to_string(max));
  }
  return value.get<std::uint64_t>();
}

vesk::Result<std::optional<std::uint64_t>> optional_count(const Json& object, std::string_view name) {
  const Json* value = member(object, name);
  if (value == nullptr) return std::nullopt;
  auto n = VESK_TRY(unsigned_number(*value, name, std::numeric_limits<std::uint64_t>::max()));
  // Query counts start at 1, so 0 is refused rather than taken to mean from the start.
  if (n == 0) return vesk::fail(quoted_name(name) + " counts queries from 1");
  return n;
}

// One of the words `words`, as its index; `fallback` when the member is absent.
vesk::Result<std::size_t> choice(const Json& object, std::string_view name, std::initializer_list<std::string_view> words,
                                 std::size_t fallback) {
  const Json* value = member(object, name);
  if (value == nullptr) return fallback;
  if (value->is_string()) {
    const auto text = value->get<std::string>();
    // The word's position is the result: for admission, "silent" gives 1, which read_run casts to
    // Admission::Silent.
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words.begin()[i] == text) return i;
    }
  }
  // A non-string or unknown word fails with the allowed words listed, such as must be one of
  // "answered", "silent".
  std::string allowed;
  for (auto word : words) allowed += (allowed.empty() ? "" : ", ") + quoted_name(word);
  return vesk::fail(quoted_name(name) + " must be one of " + allowed);
}

// The context the broker mints for a task: it names the task as its group and asks for its title.
std::string binding_context(const std::string& id, const std::string& title) {
  Json context = Json::object();
  context["action_label"] = title;
  context["group"] = Json{{"id", id}, {"label", title}, {"kind", "task"}};
  return context.dump();
}

vesk::Result<vesk_ui::TaskEnvelope> read_envelope(const Json& value) {
  if (!value.is_object()) return vesk::fail(std::string("must be an object, not ") + vesk::json::type_name(value));
  VESK_TRY(only_members(value, {"id", "title", "lease", "run_id", "version", "use_model", "action_context",
                                "action_context_text"}));
  vesk_ui::TaskEnvelope envelope;
  envelope.id = VESK_TRY(required_text(value, "id"));
  envelope.title = VESK_TRY(required_text(value, "title"));
  envelope.lease = VESK_TRY(required_text(value, "lease"));
  const Json* run_id = member(value, "run_id");
  if (run_id == nullptr) return vesk::fail("\"run_id\" is missing");
  // run_id is required, but any unsigned value is accepted, 0 included.
  envelope.run_id = VESK_TRY(unsigned_number(*run_id, "run_id", std::numeric_limits<std::uint64_t>::max()));
  envelope.version = 1;
  if (const Json* version = member(value, "version")) {
    // The range check up to 65,535 comes first, so the cast to 16 bits cannot truncate.
    envelope.version = static_cast<std::uint16_t>(VESK_TRY(unsigned_number(*version, "version", 65'535)));
  }
  if (const Json* use_model = member(value, "use_model")) {
    if (!use_model->is_boolean()) return vesk::fail("\"use_model\" must be true or false");
    envelope.use_model = use_model->get<bool>();
  }
  const Json* context = member(value, "action_context");
  const Json* context_text = member(value, "action_context_text");
  // The two context forms exclude each other; with neither given, the task-binding context is
  // built from the id and title.
  if (context != nullptr && context_text != nullptr) {
    return vesk::fail("give \"action_context\" or \"action_context_text\", not both");
  }
  if (context != nullptr) {
    envelope.action_context_json = context->dump();
  } else if (context_text != nullptr) {
    // required_text here rejects an action_context_text that is not a string, and the text is kept
    // unparsed.
    envelope.action_context_json = VESK_TRY(required_text(value, "action_context_text"));
  } else {
    envelope.action_context_json = binding_context(envelope.id, envelope.title);
  }
  return envelope;
}

vesk::Result<std::pair<std::uint64_t, RunScript>> read_run(const Json& value) {
  if (!value.is_object()) return vesk::fail(std::string("must be an object, not ") + vesk::json::type_name(value));
  VESK_TRY(only_members(value, {"run_id", "cancelled_from", "silent_from", "admission", "cancel_requests"}));
  const Json* run_id = member(value, "run_id");
  if (run_id == nullptr) return vesk::fail("\"run_id\" is missing");
  const auto id = VESK_TRY(unsigned_number(*run_id, "run_id", std::numeric_limits<std::uint64_t>::max()));
  RunScript run;
  run.cancelled_from = VESK_TRY(optional_count(value, "cancelled_from"));
  run.silent_from = VESK_TRY(optional_count(value, "silent_from"));
  // The enum order Answered, Silent, AfterAnother must match the order of the words given to
  // choice.
  run.admission = static_cast<RunScript::Admission>(
      VESK_TRY(choice(value, "admission", {"answered", "silent", "after_another"}, 0)));
  // Index 1 is "silent"; an absent member means answered.
  run.cancel_requests_silent = VESK_TRY(choice(value, "cancel_requests", {"answered", "silent"}, 0)) == 1;
  return std::pair{id, run};
}

// A failure goes into problem, but the list pointer is returned even then, so the caller has to
// check problem before using it. An absent member gives null and leaves problem untouched.
const Json* list_member(const Json& root, std::string_view name, std::size_t max, vesk::Result<void>& problem) {
  const Json* list = member(root, name);
  if (list == nullptr) return nullptr;
  if (!list->is_array()) {
    problem = vesk::fail(quoted_name(name) + " must be an array, not " + vesk::json::type_name(*list));
  } else if (list->size() > max) {
    problem = vesk::fail(quoted_name(name) + " holds more than " + std::to_string(max) + " items");
  }
  return list;
}

void log_answer(const char* request, std::uint64_t request_id, const std::string& answer) {
  vesk::log::event(spdlog::level::info, "vesk_room", "answered as the broker",
                   {vesk::log::field("request", request), vesk::log::field("request_id", request_id),
                    vesk::log::field("answer", answer)});
}

}  // namespace

vesk::Result<TaskScript> TaskScript::from_json(std::string_view json_text) {
  const Json root = VESK_TRY(vesk::json::parse_strict(json_text));
  if (!root.is_object()) return vesk::fail(std::string("the scenario must be an object, not ") + vesk::json::type_name(root));
  VESK_TRY(only_members(root, {"envelopes", "operations", "runs"}));

  TaskScript script;
  // problem starts as success and is only ever set to a failure, so both list reads can share it;
  // after the first failure, from_json has already returned.
  vesk::Result<void> problem;
  const Json* envelopes = list_member(root, "envelopes", kMaxEnvelopes, problem);
  VESK_TRY(problem);
  if (envelopes != nullptr) {
    for (std::size_t i = 0; i < envelopes->size(); ++i) {
      // Errors name the envelope by its 1-based position.
      script.envelopes.push_back(VESK_TRY_CONTEXT(read_envelope((*envelopes)[i]), "envelope " + std::to_string(i + 1)));
    }
  }
  const Json* runs = list_member(root, "runs", kMaxRuns, problem);
  VESK_TRY(problem);
  if (runs != nullptr) {
    for (std::size_t i = 0; i < runs->size(); ++i) {
      auto [id, run] = VESK_TRY_CONTEXT(read_run((*runs)[i]), "run " + std::to_string(i + 1));
      // A run id given twice fails instead of one run replacing the other.
      if (!script.runs.emplace(id, run).second) {
        return vesk::fail("run " + std::to_string(i + 1) + ": run id " + std::to_string(id) + " is given twice");
      }
    }
  }
  if (const Json* operations = member(root, "operations")) {
    // The operations member is dumped back to text and read by AnswerBook's own parser, so its
    // errors come under the "operations" context.
    script.operations = VESK_TRY_CONTEXT(AnswerBook::from_json(operations->dump()), "\"operations\"");
  }
  return script;
}

TaskBroker::TaskBroker(TaskScript script)
    : envelopes_(std::move(script.envelopes)),
      runs_(std::move(script.runs)),
      operations_(std::move(script.operations)) {}

const RunScript* TaskBroker::run_script(std::uint64_t run_id) const {
  auto it = runs_.find(run_id);
  return it == runs_.end() ? nullptr : &it->second;
}

std::vector<vesk_ui::CollabEvent> TaskBroker::welcome(const std::string& participant_kind) {
  // A participant that is not an agent does not use up the envelopes; only the first agent gets
  // them, and later agents get none.
  if (handed_out_ || participant_kind != "agent") return {};
  handed_out_ = true;
  std::vector<vesk_ui::CollabEvent> events;
  events.reserve(envelopes_.size());
  for (const auto& envelope : envelopes_) {
    vesk::log::event(spdlog::level::info, "vesk_room", "handed out a task envelope",
                     {vesk::log::field("run_id", envelope.run_id), vesk::log::field("title", envelope.title)});
    events.emplace_back(envelope);
  }
  return events;
}

std::optional<std::vector<vesk_ui::CollabEvent>> TaskBroker::admit(const message::TaskActionRequest& request) {
  // What was asked, arguments included, so whoever runs the room sees what content was passed on.
  vesk::log::event(spdlog::level::info, "vesk_room", "task action requested",
                   {vesk::log::field("run_id", request.run_id),
                    vesk::log::field("operation", request.resource_id + "#" + request.action_id),
                    vesk::log::field("arguments", request.arguments_json)});
  const RunScript* run = run_script(request.run_id);
  // A silent run gives an empty list of events rather than std::nullopt, so no answer comes back
  // for it.
  if (run != nullptr && run->admission == RunScript::Admission::Silent) {
    log_answer("TaskActionRequest", request.request_id, "nothing (silent)");
    return std::vector<vesk_ui::CollabEvent>{};
  }
  auto answered = operations_.answer(request);
  if (!answered) return std::nullopt;
  // Each admitted invocation is tied to the request's run, so a later cancel request for that
  // number can find the run's cancel rule; refusals are skipped.
  for (const auto& event : *answered) {
    const auto* admission = event.as<vesk_ui::TaskActionAnswer>();
    const auto* invocation = admission ? std::get_if<vesk_ui::Invocation>(&admission->answer) : nullptr;
    if (invocation == nullptr) continue;
    run_of_invocation_[invocation->number] = request.run_id;
    // Invocation numbers only grow, so erasing the first entry drops the oldest mapping and keeps
    // the map within ScriptedBroker's cap.
    if (run_of_invocation_.size() > ScriptedBroker::kMaxInvocations) run_of_invocation_.erase(run_of_invocation_.begin());
  }
  if (run != nullptr && run->admission == RunScript::Admission::AfterAnother) {
    // An answer to an older request arrives first; taking it would fail the run with its message.
    const std::uint64_t other = request.request_id == 0 ? 1 : request.request_id - 1;
    answered->insert(answered->begin(),
                     vesk_ui::TaskActionAnswer{other, vesk_ui::Refused{"an answer to another request"}});
  }
  return answered;
}

std::vector<vesk_ui::CollabEvent> TaskBroker::cancellation_status(const message::CancellationStatusQuery& query) {
  const RunScript* run = run_script(query.run_id);
  bool cancelled = false;
  if (run != nullptr) {
    // Counted only for scripted runs, so queries for made-up run ids cost the room nothing.
    auto& seen = status_queries_[query.run_id];
    // The count stops at the largest value instead of wrapping to 0.
    if (seen != std::numeric_limits<std::uint64_t>::max()) ++seen;
    // Silence is checked before cancellation: with cancelled_from 2 and silent_from 3, the first
    // query answers not cancelled, the second cancelled, and the third and every later one
    // nothing.
    if (run->silent_from && seen >= *run->silent_from) {
      log_answer("CancellationStatusQuery", query.request_id, "nothing (silent)");
      return {};
    }
    cancelled = run->cancelled_from && seen >= *run->cancelled_from;
  }
  // A run with no script is always answered not cancelled.
  log_answer("CancellationStatusQuery", query.request_id, cancelled ? "cancelled" : "not cancelled");
  return {vesk_ui::CancellationStatusAnswer{query.request_id, cancelled}};
}

std::optional<std::vector<vesk_ui::CollabEvent>> TaskBroker::answer(const vesk_ui::Message& request) {
  if (const auto* task_request = std::get_if<message::TaskActionRequest>(&request)) return admit(*task_request);
  if (const auto* query = std::get_if<message::CancellationStatusQuery>(&request)) return cancellation_status(*query);
  if (const auto* cancel = std::get_if<message::CancelRequest>(&request)) {
    // An invocation not in run_of_invocation_, because it is unknown or was dropped past the cap,
    // finds no run and goes on to the book.
    auto it = run_of_invocation_.find(cancel->invocation);
    const RunScript* run = it == run_of_invocation_.end() ? nullptr : run_script(it->second);
    if (run != nullptr && run->cancel_requests_silent) {
      log_answer("CancelRequest", cancel->request_id, "nothing (silent)");
      return std::vector<vesk_ui::CollabEvent>{};
    }
  }
  // Everything else, including cancel requests not silenced above, is answered by the
  // ScriptedBroker.
  return operations_.answer(request);
}

}  // namespace vesk_room
