/*
 * Reads and writes ActionContext records, the attribution carried with a change, both as JSON and
 * as a trailer line inside a change message. Each nested record may be given as an object with
 * named members or as an array in a fixed order, and every reader reports the record it failed on.
 * change_message writes a folded headline, a blank line and the trailer with the compact JSON;
 * from_change_message finds that trailer again and parses it through the bounded text reader.
 */
#include "vesk_actions/context.h"

#include <array>

#include <fmt/format.h>

#include "vesk/json.h"

namespace vesk_actions::context {
namespace {

// Marks the line holding the record; it is matched only at the start of a line after the headline.
constexpr std::string_view kTrailer = "vesk-action-context: ";

// The members of one record in their listed order, read from an object by name or from an array by
// position.
template <std::size_t N>
vesk::Result<std::array<const Json*, N>> members(const Json& json, const std::array<const char*, N>& names,
                                                 const char* record) {
  // Example: an app record ["a", "App"] gives id "a" and label "App"; an array of any other length
  // fails. In the object form a missing name yields nullptr, leaving each caller to decide whether
  // the member is required.
  std::array<const Json*, N> out{};
  if (json.is_array()) {
    if (json.size() != N) {
      return vesk::fail(fmt::format("{} given as an array needs {} values, not {}", record, N, json.size()));
    }
    for (std::size_t i = 0; i < N; ++i) out[i] = &json[i];
    return out;
  }
  if (!json.is_object()) return vesk::fail(fmt::format("{} must be an object or an array", record));
  for (std::size_t i = 0; i < N; ++i) {
    auto it = json.find(names[i]);
    out[i] = it == json.end() ? nullptr : &*it;
  }
  return out;
}

vesk::Result<std::string> required_text(const Json* value, const char* record, const char* name) {
  // A null member is not treated as missing; it fails below as not being a string.
  if (value == nullptr) return vesk::fail(fmt::format("{} is missing `{}`", record, name));
  if (!value->is_string()) return vesk::fail(fmt::format("{}.{} must be a string", record, name));
  return value->get<std::string>();
}

vesk::Result<std::optional<std::string>> optional_text(const Json* value, const char* name) {
  // Absent and null both mean the field is unset.
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return vesk::fail(fmt::format("`{}` must be a string", name));
  return std::optional<std::string>(value->get<std::string>());
}

// Reads a record of N required text fields into `fill`.
template <std::size_t N, typename Fill>
vesk::Result<void> read_texts(const Json& json, const std::array<const char*, N>& names, const char* record,
                              Fill fill) {
  auto m = VESK_TRY(members(json, names, record));
  std::array<std::string, N> texts;
  for (std::size_t i = 0; i < N; ++i) {
    auto t = VESK_TRY(required_text((m)[i], record, names[i]));
    texts[i] = std::move(t);
  }
  // The fill runs only after every field read as text, so a failure leaves the target record
  // untouched.
  fill(texts);
  return {};
}

template <typename T, std::size_t N, typename Fill>
vesk::Result<std::optional<T>> optional_record(const Json* value, const std::array<const char*, N>& names,
                                               const char* record, Fill fill) {
  // An absent or null record is unset; a present one must have every field.
  if (value == nullptr || value->is_null()) return std::optional<T>();
  T out;
  VESK_TRY(read_texts(*value, names, record, [&](auto& texts) { fill(out, texts); }));
  return std::optional<T>(std::move(out));
}

vesk::Result<std::vector<ActionFacet>> read_facets(const Json* value) {
  std::vector<ActionFacet> facets;
  // Absent or null facets read as an empty list; the first malformed facet fails the whole list.
  if (value == nullptr || value->is_null()) return facets;
  if (!value->is_array()) return vesk::fail("`facets` must be an array");
  for (const auto& item : *value) {
    ActionFacet facet;
    VESK_TRY(read_texts(item, std::array<const char*, 2>{"key", "value"}, "a facet", [&](auto& texts) {
      facet.key = std::move(texts[0]);
      facet.value = std::move(texts[1]);
    }));
    facets.push_back(std::move(facet));
  }
  return facets;
}

}  // namespace

vesk::Result<ActionContext> ActionContext::from_json(const Json& json) {
  // The structured binding below takes these members by position, so this order and that binding
  // must change together; the whole context given as an array needs exactly these six values in
  // this order.
  static constexpr std::array<const char*, 6> kNames = {"action_label", "app", "resource", "purpose", "group", "facets"};
  auto m = VESK_TRY_CONTEXT(members(json, kNames, "the action context"), "read the action context");
  const auto& [label, app, resource, purpose, group, facets] = m;

  ActionContext out;
  out.action_label = VESK_TRY_CONTEXT(optional_text(label, "action_label"), "read the action context");

  out.app = VESK_TRY_CONTEXT(optional_record<ActionApp>(app, std::array<const char*, 2>{"id", "label"}, "app",
                                                        [](ActionApp& a, auto& t) {
                                                          a.id = std::move(t[0]);
                                                          a.label = std::move(t[1]);
                                                        }),
                             "read the action context");

  out.resource = VESK_TRY_CONTEXT(
      optional_record<ActionResource>(resource, std::array<const char*, 3>{"id", "kind", "label"}, "resource",
                                      [](ActionResource& r, auto& t) {
                                        r.id = std::move(t[0]);
                                        r.kind = std::move(t[1]);
                                        r.label = std::move(t[2]);
                                      }),
      "read the action context");

  out.purpose = VESK_TRY_CONTEXT(optional_text(purpose, "purpose"), "read the action context");

  out.group = VESK_TRY_CONTEXT(optional_record<ActionGroup>(group, std::array<const char*, 3>{"id", "label", "kind"},
                                                            "group",
                                                            [](ActionGroup& g, auto& t) {
                                                              g.id = std::move(t[0]);
                                                              g.label = std::move(t[1]);
                                                              g.kind = std::move(t[2]);
                                                            }),
                               "read the action context");

  out.facets = VESK_TRY_CONTEXT(read_facets(facets), "read the action context");
  return out;
}

vesk::Result<ActionContext> ActionContext::from_json_text(std::string_view text) {
  // A context is a small record; these bounds leave room for many facets and nothing more.
  auto json = VESK_TRY_CONTEXT(vesk::json::parse_strict(text, {.max_bytes = 1 << 20, .max_depth = 64, .max_values = 1 << 16}),
                               "read the action context");
  return from_json(json);
}

// Unset optional members are left out while facets are always written, possibly empty; from_json
// reads both back the same way, since absent means unset.
Json ActionContext::to_json() const {
  Json out = Json::object();
  if (action_label) out["action_label"] = *action_label;
  if (app) out["app"] = Json{{"id", app->id}, {"label", app->label}};
  if (resource) out["resource"] = Json{{"id", resource->id}, {"kind", resource->kind}, {"label", resource->label}};
  if (purpose) out["purpose"] = *purpose;
  if (group) out["group"] = Json{{"id", group->id}, {"label", group->label}, {"kind", group->kind}};
  Json list = Json::array();
  for (const auto& f : facets) list.push_back(Json{{"key", f.key}, {"value", f.value}});
  out["facets"] = std::move(list);
  return out;
}

std::string ActionContext::change_message() const {
  // Example: label "Rename" with group kind "task" and id "42" gives the headline "Rename (task
  // 42)"; without a label the headline starts "Attributed change".
  std::string headline = action_label.value_or("Attributed change");
  if (group) headline += fmt::format(" ({} {})", group->kind, group->id);
  // Line breaks inside the headline would make the trailer ambiguous; fold them to spaces.
  for (char& c : headline) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  // dump(-1) keeps the record on one line, and the replace handler substitutes invalid UTF-8
  // instead of throwing.
  return headline + "\n\n" + std::string(kTrailer) +
         to_json().dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<ActionContext> ActionContext::from_change_message(std::string_view message) {
  // The record is a line after the headline that begins with the trailer. JSON text never holds a
  // raw line break and the headline has its line breaks folded, so no text inside the record or the
  // headline can pose as that line.
  auto headline_end = message.find('\n');
  // A message without any line break is a bare headline and carries no record.
  if (headline_end == std::string_view::npos) return std::nullopt;
  // Skipping the headline means a headline that happens to begin with the trailer is never read as
  // the record.
  message.remove_prefix(headline_end + 1);
  while (!message.empty()) {
    auto end = message.find('\n');
    auto line = message.substr(0, end);
    if (line.starts_with(kTrailer)) {
      auto read = from_json_text(line.substr(kTrailer.size()));
      // The first trailer line decides: a malformed record there ends the search with no context
      // rather than looking for a later one.
      if (!read) return std::nullopt;
      return std::move(*read);
    }
    // The last line has no line break after it, so the scan ends there.
    if (end == std::string_view::npos) break;
    message.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace vesk_actions::context
