/*
 * Parses the room's scripted answer rules into two lookup tables and serves lookups by action or
 * by application. from_json strictly parses a JSON array and checks each rule's members. It turns
 * the rule's operation id into a normalized key, or takes the application name as it is, and reads
 * the answer, timing and pending states through scripted_answer. A key already used by an earlier
 * rule is refused. Action lookups try the route-specific key first and then the any-route key;
 * both are built by key_for, so reading and lookup agree. Any cap exceeded or bad member fails the
 * whole read with a message naming the rule.
 */
#include "answer_book.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <optional>

#include "vesk/json.h"

namespace vesk_room {
namespace {

using vesk::json::Json;
namespace state = vesk_ui::state;

// A script of a few dozen rules is plenty; the caps keep a wrong file from costing much.
constexpr std::size_t kMaxRules = 10'000;
// Caps on how many pending states and produced resources a rule may list, and on the values of
// after and hold_ms (600000 ms is ten minutes).
constexpr std::size_t kMaxPending = 1'000;
constexpr std::size_t kMaxProduced = 1'000;
constexpr std::uint64_t kMaxAfter = 1'000'000;
constexpr std::uint64_t kMaxHoldMs = 600'000;

// With route 7, resource "photos.library" and action "export" the key is
// "broker:7:photos.library#export"; without a route it is "photos.library#export".
std::string key_for(std::optional<std::uint64_t> route, std::string_view resource, std::string_view action) {
  std::string key = route ? "broker:" + std::to_string(*route) + ":" : std::string();
  key += resource;
  key += '#';
  key += action;
  return key;
}

// Fails on the first member not in allowed and names it; allowed members that are missing are not
// checked here.
vesk::Result<void> only_members(const Json& object, std::initializer_list<std::string_view> allowed) {
  for (const auto& [name, value] : object.items()) {
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
      return vesk::fail("unknown member \"" + name + "\"");
    }
  }
  return {};
}

// Points into object, so the pointer is valid only while that JSON value lives; it is nullptr when
// the member is absent.
const Json* member(const Json& object, const char* name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// what labels the error, giving a message such as "\"open\" must be a string, not number".
vesk::Result<std::string> text(const Json& value, const std::string& what) {
  if (!value.is_string()) return vesk::fail(what + " must be a string, not " + vesk::json::type_name(value));
  return value.get<std::string>();
}

// An absent member gives nullopt; one that is present but not a string, null included, is an
// error.
vesk::Result<std::optional<std::string>> optional_text(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) return std::nullopt;
  return VESK_TRY(text(*it, std::string("\"") + name + "\""));
}

// Fails both when the member is absent and when it is not a string.
vesk::Result<std::string> required_text(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) return vesk::fail(std::string("\"") + name + "\" is missing");
  return text(*it, std::string("\"") + name + "\"");
}

// Gives the address of value itself, so callers can dereference it for as long as the parsed
// document lives.
vesk::Result<const Json*> object_of(const Json& value, const std::string& what) {
  if (!value.is_object()) return vesk::fail(what + " must be an object, not " + vesk::json::type_name(value));
  return &value;
}

// "RESOURCE#ACTION" or "broker:ROUTE:RESOURCE#ACTION", as a lookup key with the route number
// written plainly (so "broker:007:" and "broker:7:" are one rule).
vesk::Result<std::string> operation_key(std::string_view id) {
  std::optional<std::uint64_t> route;
  std::string_view rest = id;
  if (rest.starts_with("broker:")) {
    // Drops the 7 characters of "broker:".
    rest.remove_prefix(7);
    auto colon = rest.find(':');
    // Both a missing colon and an empty route, as in "broker::x#y", are refused.
    if (colon == std::string_view::npos || colon == 0) {
      return vesk::fail("\"" + std::string(id) + "\" has no route number: write broker:ROUTE:RESOURCE#ACTION");
    }
    std::uint64_t number = 0;
    auto digits = rest.substr(0, colon);
    // from_chars accepts digits only and must consume the whole route, so "7x" and signs fail
    // while "007" parses to 7; a number beyond 64 bits sets an error code.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec != std::errc() || end != digits.data() + digits.size()) {
      return vesk::fail("\"" + std::string(digits) + "\" is not a route number");
    }
    route = number;
    rest.remove_prefix(colon + 1);
  }
  // rfind takes the last '#', so "a#b#c" is resource "a#b" with action "c"; an empty resource or
  // action is refused.
  auto hash = rest.rfind('#');
  if (hash == std::string_view::npos || hash == 0 || hash + 1 == rest.size()) {
    return vesk::fail("\"" + std::string(id) + "\" does not name a resource and an action as RESOURCE#ACTION");
  }
  return key_for(route, rest.substr(0, hash), rest.substr(hash + 1));
}

// Accepts only the unfinished forms; a progress value is kept as its JSON text, so {"progress":
// 0.5} stores "0.5".
vesk::Result<vesk_ui::InvocationState> pending_state(const Json& value) {
  if (value == "queued") return state::Queued{};
  if (value == "running") return state::Running{};
  if (value.is_object() && value.size() == 1 && value.contains("progress")) {
    return state::Progress{value["progress"].dump()};
  }
  return vesk::fail("a pending state is \"queued\", \"running\" or {\"progress\": VALUE}, not " + value.dump());
}

// A missing output stays nullopt, and a missing produced leaves the list empty.
vesk::Result<vesk_ui::state::Completed> completion(const Json& body) {
  VESK_TRY(only_members(body, {"output", "produced"}));
  state::Completed completed;
  completed.output = VESK_TRY(optional_text(body, "output"));
  const Json* produced = member(body, "produced");
  if (produced == nullptr) return completed;
  if (!produced->is_array()) return vesk::fail("\"produced\" must be an array");
  if (produced->size() > kMaxProduced) {
    return vesk::fail("\"produced\" lists " + std::to_string(produced->size()) + " resources; at most " +
                      std::to_string(kMaxProduced));
  }
  for (std::size_t i = 0; i < produced->size(); ++i) {
    const std::string where = "produced resource " + std::to_string(i + 1);
    const Json& resource = *VESK_TRY(object_of((*produced)[i], where));
    VESK_TRY_CONTEXT(only_members(resource, {"id", "kind"}), where);
    vesk_ui::ProducedResource out;
    out.id = VESK_TRY_CONTEXT(required_text(resource, "id"), where);
    // A missing kind becomes the empty string.
    out.kind = VESK_TRY_CONTEXT(optional_text(resource, "kind"), where).value_or("");
    completed.produced.push_back(std::move(out));
  }
  return completed;
}

vesk::Result<ScriptedAnswer::End> answer_end(const Json& answer) {
  // The string "never" is checked before the object form; any other string fails the shape check.
  if (answer == "never") return ScriptedAnswer::Never{};
  if (!answer.is_object() || answer.size() != 1) {
    return vesk::fail("\"answer\" is \"never\" or an object with one of refuse, complete, fail, cancel");
  }
  // The one member, read through the object's own iterator: the proxy items() returns does not
  // outlive this statement, so nothing may refer into it afterwards.
  const auto member = answer.begin();
  const std::string kind = member.key();
  const Json& value = member.value();
  // The body must be an object even for complete, so {"complete": {}} is the shortest form.
  const Json& body = *VESK_TRY(object_of(value, "\"" + kind + "\""));
  if (kind == "refuse") {
    VESK_TRY(only_members(body, {"message"}));
    return ScriptedAnswer::Refuse{VESK_TRY(required_text(body, "message"))};
  }
  if (kind == "complete") return VESK_TRY(completion(body));
  if (kind == "fail") {
    VESK_TRY(only_members(body, {"code", "message"}));
    return state::Failed{{VESK_TRY(required_text(body, "code")), VESK_TRY(required_text(body, "message"))}};
  }
  if (kind == "cancel") {
    VESK_TRY(only_members(body, {"reason"}));
    // An absent reason becomes the empty string.
    return state::Cancelled{VESK_TRY(optional_text(body, "reason")).value_or("")};
  }
  return vesk::fail("unknown answer \"" + kind + "\": refuse, complete, fail, cancel or \"never\"");
}

vesk::Result<ScriptedAnswer> scripted_answer(const Json& rule) {
  ScriptedAnswer out;
  const Json* answer = member(rule, "answer");
  if (answer == nullptr) return vesk::fail("\"answer\" is missing");
  out.end = VESK_TRY(answer_end(*answer));
  // These two flags decide which of the other members a rule may have.
  const bool refusal = std::holds_alternative<ScriptedAnswer::Refuse>(out.end);
  const bool never = std::holds_alternative<ScriptedAnswer::Never>(out.end);

  if (const Json* after = member(rule, "after")) {
    // after is refused for refuse and never; pending is refused only for refuse.
    if (refusal || never) return vesk::fail("\"after\" has no meaning for a request that is refused or never ends");
    // is_number_unsigned rejects negative and fractional numbers, and values above kMaxAfter are
    // refused.
    if (!after->is_number_unsigned() || after->get<std::uint64_t>() > kMaxAfter) {
      return vesk::fail("\"after\" must be a whole number from 0 to " + std::to_string(kMaxAfter));
    }
    out.after = after->get<std::uint64_t>();
  }
  if (const Json* hold = member(rule, "hold_ms")) {
    if (!hold->is_number_unsigned() || hold->get<std::uint64_t>() > kMaxHoldMs) {
      return vesk::fail("\"hold_ms\" must be a whole number from 0 to " + std::to_string(kMaxHoldMs));
    }
    out.hold = std::chrono::milliseconds(hold->get<std::uint64_t>());
  }
  if (const Json* pending = member(rule, "pending")) {
    if (refusal) return vesk::fail("\"pending\" has no meaning for a request that is refused");
    if (!pending->is_array() || pending->empty() || pending->size() > kMaxPending) {
      return vesk::fail("\"pending\" must be a list of 1 to " + std::to_string(kMaxPending) + " states");
    }
    for (const Json& s : *pending) out.pending.push_back(VESK_TRY(pending_state(s)));
  } else {
    // Without pending, the list holds a single Running state, which keeps it non-empty.
    out.pending.push_back(state::Running{});
  }
  return out;
}

}  // namespace

vesk::Result<AnswerBook> AnswerBook::from_json(std::string_view json_text) {
  auto document = VESK_TRY_CONTEXT(vesk::json::parse_strict(json_text), "read the answers as JSON");
  if (!document.is_array()) return vesk::fail("the answers must be a JSON array of rules");
  if (document.size() > kMaxRules) {
    return vesk::fail("the answers hold " + std::to_string(document.size()) + " rules; at most " +
                      std::to_string(kMaxRules));
  }
  AnswerBook book;
  for (std::size_t i = 0; i < document.size(); ++i) {
    std::string where = "rule " + std::to_string(i + 1);
    const Json& rule = *VESK_TRY_CONTEXT(object_of(document[i], "a rule"), where);
    VESK_TRY_CONTEXT(only_members(rule, {"operation", "open", "answer", "after", "pending", "hold_ms"}), where);
    const Json* operation = member(rule, "operation");
    const Json* open = member(rule, "open");
    // Exactly one of operation and open: having both or neither fails.
    if ((operation == nullptr) == (open == nullptr)) {
      return vesk::fail(where + ": a rule names either an \"operation\" or the application to \"open\"");
    }
    // Operation keys and application names live in separate maps, so the same string may appear in
    // both.
    auto& table = operation ? book.by_operation_ : book.by_application_;
    // Operation ids are normalized, so "broker:007:" and "broker:7:" collide as duplicates; names
    // given to open are used exactly as written.
    std::string key = operation ? VESK_TRY_CONTEXT(operation_key(VESK_TRY_CONTEXT(text(*operation, "\"operation\""), where)), where)
                                : VESK_TRY_CONTEXT(text(*open, "\"open\""), where);
    where += " (" + key + ")";
    // Only an open key can be empty here, since operation_key always has a resource and an action.
    if (key.empty()) return vesk::fail(where + ": the application to open is empty");
    auto answer = VESK_TRY_CONTEXT(scripted_answer(rule), where);
    // emplace keeps the first entry, so a second rule for the same key is an error instead of an
    // override.
    if (!table.emplace(key, std::move(answer)).second) {
      return vesk::fail(where + ": an earlier rule already answers it");
    }
  }
  return book;
}

const ScriptedAnswer* AnswerBook::for_action(std::uint64_t route_number, std::string_view resource,
                                             std::string_view action) const {
  // A rule for this exact route wins over one for any route.
  if (auto it = by_operation_.find(key_for(route_number, resource, action)); it != by_operation_.end()) {
    return &it->second;
  }
  // Otherwise the any-route rule is used; the result is nullptr when neither exists.
  auto it = by_operation_.find(key_for(std::nullopt, resource, action));
  return it == by_operation_.end() ? nullptr : &it->second;
}

const ScriptedAnswer* AnswerBook::for_opening(std::string_view application) const {
  // The application name must match exactly; the transparent comparator lets a string_view be
  // looked up without building a string.
  auto it = by_application_.find(application);
  return it == by_application_.end() ? nullptr : &it->second;
}

}  // namespace vesk_room
