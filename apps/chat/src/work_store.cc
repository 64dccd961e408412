// The stored form of agent-work records: a message's `work` map, with the state, reasoning and each
// step kept as JSON texts (and read from the older form without them). Withdrawn reasoning and
// steps are kept with `present` false so that a concurrent writer's entries are not lost.
#include <algorithm>
#include <set>

#include "chat/document.h"
#include "values.h"
#include "vesk_ui/text_splice.h"

namespace chat {

using namespace values;

namespace {

// Yields nothing both when the text is missing and when it is not strict JSON, so each caller can
// fall back to the older fields in either case.
std::optional<vesk::json::Json> parsed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto json = vesk::json::parse_strict(*text);
  if (!json) return std::nullopt;
  return std::move(*json);
}

// Prefers the JSON `transition` text. A text that is missing, that does not parse, or that parses
// but does not decode as a transition all fall through to the older form.
std::optional<StoredAgentTransition> read_transition(const Document& d, const ObjId& work) {
  if (auto json = parsed(text_at(d, work, "transition"))) {
    if (auto transition = transition_from_json(*json)) return *transition;
  }
  // The older form: a `state` map with its kind and fields, `since` beside it.
  auto state = map_at(d, work, std::string("state"));
  if (!state) return std::nullopt;
  auto kind = text_at(d, *state, "kind");
  // `since` is read from the work map itself, not from `state`, and the older form is rejected
  // unless both it and `kind` are present.
  auto since = int_at(d, work, "since");
  if (!kind || !since) return std::nullopt;
  // Missing `app`, `did` and `about` are passed as empty strings, so state_from_kind alone decides
  // whether this kind can be built without them.
  auto value = state_from_kind(*kind, text_at(d, *state, "app").value_or(""), text_at(d, *state, "did").value_or(""),
                               text_at(d, *state, "about").value_or(""));
  if (!value) return std::nullopt;
  return StoredAgentTransition{std::move(*value), *since};
}

std::optional<AgentReasoning> read_reasoning(const Document& d, const ObjId& work) {
  auto map = map_at(d, work, std::string("reasoning"));
  // Only a stored boolean true counts. A missing flag, a non-boolean, or false all mean withdrawn,
  // even if an old reasoning text is still beside it.
  if (!map || bool_at(d, *map, "present") != true) return std::nullopt;
  if (auto json = parsed(text_at(d, *map, "reasoning"))) {
    if (auto reasoning = reasoning_from_json(*json)) return *reasoning;
  }
  auto route = text_at(d, *map, "route");
  auto why = text_at(d, *map, "why");
  if (!route || !why) return std::nullopt;
  // The older form knows two routes; any other route text gives no reasoning rather than a guess.
  if (*route == "model") return AgentReasoning{ReasoningRoute::Model, *why};
  if (*route == "floor") return AgentReasoning{ReasoningRoute::Floor, *why};
  return std::nullopt;
}

// Older documents keyed steps by an eight-digit number.
std::string step_id_of(const std::string& key) {
  // "00000042" becomes "legacy_step_00000042"; "0042" (wrong length) and "0000004a" (not all
  // digits) are kept as they are.
  bool legacy = key.size() == 8 && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
  return legacy ? "legacy_step_" + key : key;
}

std::optional<AgentStep> read_step(const Document& d, const std::string& key, const ObjId& map) {
  if (bool_at(d, map, "present") != true) return std::nullopt;
  auto sequence = int_at(d, map, "sequence");
  auto resource = text_at(d, map, "resource");
  auto label = text_at(d, map, "label");
  auto outcome_text = text_at(d, map, "outcome");
  // Negative sequences are rejected here, so the unsigned cast when the step is built cannot wrap.
  if (!sequence || *sequence < 0 || !resource || !label || !outcome_text) return std::nullopt;
  std::optional<AgentStepOutcome> outcome;
  // A text that parses as JSON but is not a valid outcome leaves the outcome empty; only a
  // non-JSON text is read as an older kind with its `why`.
  if (auto json = parsed(outcome_text)) {
    if (auto read = step_outcome_from_json(*json)) outcome = *read;
  } else {
    outcome = outcome_from_kind(*outcome_text, text_at(d, map, "why").value_or(""));
  }
  // A malformed outcome text leaves the step out.
  if (!outcome) return std::nullopt;
  return AgentStep{step_id_of(key), static_cast<std::uint64_t>(*sequence), *resource, *label, std::move(*outcome)};
}

// Entries that are not maps, or whose step does not read (including withdrawn ones), are skipped.
// The stable sort keeps key order among steps with equal sequences.
std::vector<AgentStep> read_trace(const Document& d, const ObjId& work) {
  std::vector<AgentStep> steps;
  auto trace = map_at(d, work, std::string("trace"));
  if (!trace) return steps;
  auto keys = d.keys(*trace);
  if (!keys) return steps;
  for (const auto& key : *keys) {
    auto map = map_at(d, *trace, key);
    if (!map) continue;
    if (auto step = read_step(d, key, *map)) steps.push_back(std::move(*step));
  }
  std::stable_sort(steps.begin(), steps.end(), [](const AgentStep& a, const AgentStep& b) { return a.sequence < b.sequence; });
  return steps;
}

}  // namespace

// Work without a readable transition is absent altogether; reasoning and trace may still be empty.
std::optional<AgentWork> read_agent_work(const Document& d, const ObjId& message) {
  auto work = map_at(d, message, std::string("work"));
  if (!work) return std::nullopt;
  auto transition = read_transition(d, *work);
  if (!transition) return std::nullopt;
  return AgentWork{std::move(transition->state), transition->since, read_reasoning(d, *work), read_trace(d, *work)};
}

// A message that cannot be found ends with success and no writes. The transition, reasoning, trace
// and text are then written in that order, and the first failed write returns its error.
vesk::Result<void> set_agent_work(Document& document, Transaction& tx, std::string_view channel, std::string_view id,
                                  const AgentWork& work, const std::optional<std::string>& say) {
  auto slot = find_message(document, channel, id);
  if (!slot) return {};
  auto map = VESK_TRY(ensure_map(document, tx, slot->message, "work"));
  VESK_TRY(put_text_if_changed(document, tx, map, "transition",
                               to_json(StoredAgentTransition{work.state, work.since}).dump()));

  auto reasoning = VESK_TRY(ensure_map(document, tx, map, "reasoning"));
  // Without reasoning only the flag goes false; the old reasoning text stays, and the reader
  // ignores it.
  VESK_TRY(put_bool_if_changed(document, tx, reasoning, "present", work.reasoning.has_value()));
  if (work.reasoning) VESK_TRY(put_text_if_changed(document, tx, reasoning, "reasoning", to_json(*work.reasoning).dump()));

  auto trace = VESK_TRY(ensure_map(document, tx, map, "trace"));
  std::set<std::string> kept;
  for (const AgentStep& step : work.trace) {
    // A step read from an older document is written back under its old key.
    std::string key = step.id;
    // The 12 characters are "legacy_step_". For "legacy_step_00000042", the old key "00000042" is
    // reused only when it maps back to this id and an entry already exists under it; otherwise the
    // id itself becomes the key.
    if (key.starts_with("legacy_step_") && step_id_of(key.substr(12)) == key && map_at(document, trace, key.substr(12))) {
      key = key.substr(12);
    }
    // Each key written is recorded, so the pass below withdraws every other stored entry.
    kept.insert(key);
    auto entry = VESK_TRY(ensure_map(document, tx, trace, key));
    VESK_TRY(put_bool_if_changed(document, tx, entry, "present", true));
    // The store holds signed integers, so sequences above INT64_MAX are clamped to it rather than
    // wrapping to a negative number that the reader would reject.
    VESK_TRY(put_int_if_changed(document, tx, entry, "sequence",
                                step.sequence > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX
                                                                                      : static_cast<std::int64_t>(step.sequence)));
    VESK_TRY(put_text_if_changed(document, tx, entry, "resource", step.resource));
    VESK_TRY(put_text_if_changed(document, tx, entry, "label", step.label));
    VESK_TRY(put_text_if_changed(document, tx, entry, "outcome", to_json(step.outcome).dump()));
  }
  // Stored steps the new trace no longer holds are withdrawn, not deleted.
  for (const auto& key : VESK_TRY(document.keys(trace))) {
    if (kept.contains(key)) continue;
    // Keys whose value is not a map are left untouched.
    if (auto entry = map_at(document, trace, key)) VESK_TRY(put_bool_if_changed(document, tx, *entry, "present", false));
  }

  // Without `say` the message text is not touched.
  if (!say) return {};
  auto text_id = text_id_at(document, slot->message, "text");
  // When `text` holds no text object, a new empty one is put there before the say is spliced in as
  // a diff against its content.
  if (!text_id) text_id = VESK_TRY_CONTEXT(tx.put_object(slot->message, std::string("text"), automerge::ObjType::text), "text");
  VESK_TRY_CONTEXT(vesk_ui::doc::splice_text_diffed(document, tx, *text_id, *say), "text");
  return {};
}

}  // namespace chat
