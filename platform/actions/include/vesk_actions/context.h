// ActionContext: the attribution record of work done on someone's behalf.
//
// It says what was asked for (action label, purpose), by which application about which resource,
// as part of which group of work (a task, an agent run), with free-form facets. Task leases carry it
// as JSON and commits carry it in their message, so any reader of the history can tell which work
// a change belongs to.
//
// JSON form: an object with "action_label", "app" {"id", "label"}, "resource" {"id", "kind",
// "label"}, "purpose", "group" {"id", "label", "kind"} and "facets" [{"key", "value"}]. When
// reading, unknown members are ignored, a member given twice is an error, and every object may
// instead be an array of its values in that order. The six top-level members are optional (absent
// or null); the members of the nested objects are required strings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk/error.h"

namespace vesk_actions {

using Json = nlohmann::ordered_json;

namespace context {

struct ActionApp {
  std::string id;
  std::string label;
  bool operator==(const ActionApp&) const = default;
};

struct ActionResource {
  std::string id;
  std::string kind;
  std::string label;
  bool operator==(const ActionResource&) const = default;
};

struct ActionGroup {
  std::string id;
  std::string label;
  std::string kind;
  bool operator==(const ActionGroup&) const = default;
};

struct ActionFacet {
  std::string key;
  std::string value;
  bool operator==(const ActionFacet&) const = default;
};

struct ActionContext {
  std::optional<std::string> action_label;
  std::optional<ActionApp> app;
  std::optional<ActionResource> resource;
  std::optional<std::string> purpose;
  std::optional<ActionGroup> group;
  std::vector<ActionFacet> facets;

  ActionContext& with_facet(std::string key, std::string value) & {
    facets.push_back({std::move(key), std::move(value)});
    return *this;
  }
  ActionContext with_facet(std::string key, std::string value) && {
    facets.push_back({std::move(key), std::move(value)});
    return std::move(*this);
  }

  // Reads a parsed value. Cannot see duplicate members (the parser has already merged them); use
  // `from_json_text` for text from outside.
  static vesk::Result<ActionContext> from_json(const Json& json);
  // Reads JSON text (at most 1 MiB, nesting at most 64 deep), refusing duplicate members.
  static vesk::Result<ActionContext> from_json_text(std::string_view text);
  // The object form; absent members are left out, "facets" is always written.
  Json to_json() const;

  // The commit message that attributes a change to this context: a first line a person reads (the
  // action label, and the group when there is one), a blank line, then the line
  // "vesk-action-context: " followed by the compact JSON form, which `from_change_message` reads
  // back.
  std::string change_message() const;
  // The context recorded in a change message, or nothing when it carries none (or an unreadable
  // one).
  static std::optional<ActionContext> from_change_message(std::string_view message);

  bool operator==(const ActionContext&) const = default;
};

}  // namespace context

using context::ActionApp;
using context::ActionContext;
using context::ActionFacet;
using context::ActionGroup;
using context::ActionResource;

}  // namespace vesk_actions
