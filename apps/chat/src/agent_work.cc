/*
 * Encodes and decodes the agent's work record (its state, a since value, optional reasoning and a
 * trace of steps) as JSON objects, and renders states and outcomes for debugging. States and step
 * outcomes are internally tagged: a "state" or "outcome" member names the kind, and only that
 * kind's own extra members are written or required. Kind names come from arrays indexed by variant
 * position, so each array must follow the order of its variant's alternatives. The *_from_kind
 * functions build a value from an already separated kind name and return nullopt when the kind is
 * unknown. The *_from_json readers instead return errors naming the field at fault.
 */
#include "chat/agent_work.h"

#include "json_values.h"
#include "vesk/log.h"

namespace chat {
namespace {

// A member of a stored record, read in the chat's wording.
template <typename T>
vesk::Result<T> member(const Json& object, std::string_view name) {
  // Reads one named member through JsonValues, so a missing or mistyped member fails with
  // JsonValues' error wording.
  return json_fields::member<JsonValues, T>(object, name);
}

}  // namespace

std::string_view state_name(const AgentWorkState& state) {
  // Indexed by state.index(). If the AgentWorkState alternatives are reordered without reordering
  // this array, states get the wrong names on the wire.
  static constexpr std::string_view names[] = {"taken", "waiting", "doing", "done", "refused"};
  return names[state.index()];
}

std::string_view outcome_name(const AgentStepOutcome& outcome) {
  // Indexed by outcome.index(), under the same rule as the state names.
  static constexpr std::string_view names[] = {"asked", "applied", "no_change", "refused"};
  return names[outcome.index()];
}

// Every route other than Model is named "floor".
std::string_view route_name(ReasoningRoute route) { return route == ReasoningRoute::Model ? "model" : "floor"; }

Json to_json(const AgentWorkState& state) {
  Json out = Json::object();
  out["state"] = std::string(state_name(state));
  // Only the held alternative's members are added: Waiting adds app, Doing adds did and about, and
  // Done adds did. Taken and Refused write only the state name. For example, Doing{"x", "y"}
  // becomes {"state":"doing","did":"x","about":"y"}.
  if (const auto* waiting = std::get_if<work_state::Waiting>(&state)) out["app"] = waiting->app;
  if (const auto* doing = std::get_if<work_state::Doing>(&state)) {
    out["did"] = doing->did;
    out["about"] = doing->about;
  }
  if (const auto* done = std::get_if<work_state::Done>(&state)) out["did"] = done->did;
  return out;
}

Json to_json(const AgentStepOutcome& outcome) {
  Json out = Json::object();
  out["outcome"] = std::string(outcome_name(outcome));
  // Only Refused adds a why member.
  if (const auto* refused = std::get_if<step_outcome::Refused>(&outcome)) out["why"] = refused->why;
  return out;
}

Json to_json(const AgentReasoning& reasoning) {
  Json out = Json::object();
  out["route"] = std::string(route_name(reasoning.route));
  out["why"] = reasoning.why;
  return out;
}

Json to_json(const AgentStep& step) {
  Json out = Json::object();
  out["id"] = step.id;
  out["sequence"] = step.sequence;
  out["resource"] = step.resource;
  out["label"] = step.label;
  out["outcome"] = to_json(step.outcome);
  return out;
}

Json to_json(const AgentWork& work) {
  Json out = Json::object();
  out["state"] = to_json(work.state);
  out["since"] = work.since;
  // A missing reasoning is written as an explicit JSON null rather than being left out.
  out["reasoning"] = work.reasoning ? to_json(*work.reasoning) : Json(nullptr);
  Json trace = Json::array();
  // Steps keep their order in the array, so the trace reads back in the same order.
  for (const auto& step : work.trace) trace.push_back(to_json(step));
  out["trace"] = std::move(trace);
  return out;
}

Json to_json(const StoredAgentTransition& transition) {
  Json out = Json::object();
  out["state"] = to_json(transition.state);
  out["since"] = transition.since;
  return out;
}

// Takes the parts already split out, and ignores any part a kind does not use; for example, app is
// dropped for "doing". An unknown kind yields nullopt, not an error.
std::optional<AgentWorkState> state_from_kind(std::string_view kind, std::string app, std::string did,
                                              std::string about) {
  if (kind == "taken") return work_state::Taken{};
  if (kind == "waiting") return work_state::Waiting{std::move(app)};
  if (kind == "doing") return work_state::Doing{std::move(did), std::move(about)};
  if (kind == "done") return work_state::Done{std::move(did)};
  if (kind == "refused") return work_state::Refused{};
  return std::nullopt;
}

std::optional<AgentStepOutcome> outcome_from_kind(std::string_view kind, std::string why) {
  if (kind == "asked") return step_outcome::Asked{};
  if (kind == "applied") return step_outcome::Applied{};
  if (kind == "no_change") return step_outcome::NoChange{};
  if (kind == "refused") return step_outcome::Refused{std::move(why)};
  return std::nullopt;
}

vesk::Result<AgentWorkState> work_state_from_json(const Json& json) {
  // Fails unless json is an object. The state member is read first, then only the members its kind
  // needs, so a "waiting" object without app fails.
  const Json& object = *VESK_TRY(json_fields::object<JsonValues>(json, "internally tagged enum AgentWorkState"));
  auto kind = VESK_TRY(member<std::string>(object, "state"));
  if (kind == "taken") return work_state::Taken{};
  if (kind == "refused") return work_state::Refused{};
  if (kind == "waiting") return work_state::Waiting{VESK_TRY(member<std::string>(object, "app"))};
  if (kind == "done") return work_state::Done{VESK_TRY(member<std::string>(object, "did"))};
  if (kind == "doing") {
    // did is read before about, so when both are missing the error names did.
    auto did = VESK_TRY(member<std::string>(object, "did"));
    return work_state::Doing{std::move(did), VESK_TRY(member<std::string>(object, "about"))};
  }
  return vesk::fail("unknown variant `" + kind + "`, expected one of `taken`, `waiting`, `doing`, `done`, `refused`");
}

vesk::Result<AgentStepOutcome> step_outcome_from_json(const Json& json) {
  const Json& object = *VESK_TRY(json_fields::object<JsonValues>(json, "internally tagged enum AgentStepOutcome"));
  auto kind = VESK_TRY(member<std::string>(object, "outcome"));
  if (kind == "asked") return step_outcome::Asked{};
  if (kind == "applied") return step_outcome::Applied{};
  if (kind == "no_change") return step_outcome::NoChange{};
  // Only "refused" requires a why member.
  if (kind == "refused") return step_outcome::Refused{VESK_TRY(member<std::string>(object, "why"))};
  return vesk::fail("unknown variant `" + kind + "`, expected one of `asked`, `applied`, `no_change`, `refused`");
}

vesk::Result<AgentReasoning> reasoning_from_json(const Json& json) {
  const Json& object = *VESK_TRY(json_fields::object<JsonValues>(json, "struct AgentReasoning"));
  auto route = VESK_TRY(member<std::string>(object, "route"));
  AgentReasoning reasoning;
  // Route names are lowercase and match route_name; any other string is rejected with the field
  // named.
  if (route == "model") reasoning.route = ReasoningRoute::Model;
  else if (route == "floor") reasoning.route = ReasoningRoute::Floor;
  else return vesk::fail("field `route`: unknown variant `" + route + "`, expected `model` or `floor`");
  reasoning.why = VESK_TRY(member<std::string>(object, "why"));
  return reasoning;
}

vesk::Result<AgentStep> step_from_json(const Json& json) {
  const Json& object = *VESK_TRY(json_fields::object<JsonValues>(json, "struct AgentStep"));
  AgentStep step;
  step.id = VESK_TRY(member<std::string>(object, "id"));
  // sequence is read as an unsigned 64-bit number, while since below is signed.
  step.sequence = VESK_TRY(member<std::uint64_t>(object, "sequence"));
  step.resource = VESK_TRY(member<std::string>(object, "resource"));
  step.label = VESK_TRY(member<std::string>(object, "label"));
  // outcome is looked up with present and checked here, so errors from decoding it can carry the
  // "field `outcome`" context.
  const Json* outcome = json_fields::present<JsonValues>(object, "outcome");
  if (!outcome) return vesk::fail("missing field `outcome`");
  step.outcome = VESK_TRY_CONTEXT(step_outcome_from_json(*outcome), "field `outcome`");
  return step;
}

vesk::Result<AgentWork> work_from_json(const Json& json) {
  const Json& object = *VESK_TRY(json_fields::object<JsonValues>(json, "struct AgentWork"));
  AgentWork work;
  const Json* state = json_fields::present<JsonValues>(object, "state");
  if (!state) return vesk::fail("missing field `state`");
  work.state = VESK_TRY_CONTEXT(work_state_from_json(*state), "field `state`");
  work.since = VESK_TRY(member<std::int64_t>(object, "since"));
  // reasoning is optional: when present finds no member, work.reasoning stays empty.
  if (const Json* reasoning = json_fields::present<JsonValues>(object, "reasoning")) {
    work.reasoning = VESK_TRY_CONTEXT(reasoning_from_json(*reasoning), "field `reasoning`");
  }
  const Json* trace = json_fields::present<JsonValues>(object, "trace");
  if (!trace) return vesk::fail("missing field `trace`");
  // trace must be present and be an array, even when it has no steps. An element's error is
  // prefixed with its index, for example "field `trace`: element 2".
  if (!trace->is_array()) return vesk::fail("field `trace`: invalid type: " + std::string(vesk::json::type_name(*trace)) + ", expected a sequence");
  for (std::size_t i = 0; i < trace->size(); ++i) {
    work.trace.push_back(VESK_TRY_CONTEXT(step_from_json((*trace)[i]), "field `trace`: element " + std::to_string(i)));
  }
  return work;
}

vesk::Result<StoredAgentTransition> transition_from_json(const Json& json) {
  const Json& object = *VESK_TRY(json_fields::object<JsonValues>(json, "struct StoredAgentTransition"));
  // A transition holds only a state and a since value, with the same state format as AgentWork.
  const Json* state = json_fields::present<JsonValues>(object, "state");
  if (!state) return vesk::fail("missing field `state`");
  StoredAgentTransition transition;
  transition.state = VESK_TRY_CONTEXT(work_state_from_json(*state), "field `state`");
  transition.since = VESK_TRY(member<std::int64_t>(object, "since"));
  return transition;
}

std::string debug_render(const AgentWorkState& state) {
  return std::visit(
      [](const auto& s) -> std::string {
        using S = std::decay_t<decltype(s)>;
        // Text members are quoted with vesk::log::quoted. The final else covers Refused, the one
        // state left.
        if constexpr (std::is_same_v<S, work_state::Taken>) return "Taken";
        else if constexpr (std::is_same_v<S, work_state::Waiting>) return "Waiting { app: " + vesk::log::quoted(s.app) + " }";
        else if constexpr (std::is_same_v<S, work_state::Doing>)
          return "Doing { did: " + vesk::log::quoted(s.did) + ", about: " + vesk::log::quoted(s.about) + " }";
        else if constexpr (std::is_same_v<S, work_state::Done>) return "Done { did: " + vesk::log::quoted(s.did) + " }";
        else return "Refused";
      },
      state);
}

std::string debug_render(const AgentStepOutcome& outcome) {
  // Refused is handled first because it alone carries text. The names array still keeps a slot for
  // it, so index() stays aligned with the other names.
  if (const auto* refused = std::get_if<step_outcome::Refused>(&outcome)) return "Refused { why: " + vesk::log::quoted(refused->why) + " }";
  static constexpr const char* names[] = {"Asked", "Applied", "NoChange", "Refused"};
  return names[outcome.index()];
}

}  // namespace chat
