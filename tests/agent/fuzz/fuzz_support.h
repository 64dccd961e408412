// What the agent's fuzz targets share: a broker catalogue to plan against, and the check that a
// text meant for a log, a reply or a run record is UTF-8 and can be written as JSON.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "agent_config.h"
#include "planning/catalogue.h"
#include "vesk/json.h"
#include "vesk/utf8.h"
#include "vesk_ui/broker_messages.h"

namespace vesk_agent::fuzzing {

[[noreturn]] inline void violated(const char* target, const char* what) {
  std::fprintf(stderr, "%s: %s\n", target, what);
  std::abort();
}

// Everything past the boundary is UTF-8: the strict writer (which throws on anything else) must
// accept it.
inline void expect_utf8(const char* target, std::string_view text) {
  if (!vesk::utf8::valid(text)) violated(target, "a text past the boundary is not UTF-8");
}

inline void expect_writable(const char* target, const vesk::json::Json& value) {
  try {
    (void)value.dump();
  } catch (const std::exception&) {
    violated(target, "a value past the boundary cannot be written as JSON");
  }
}

inline vesk_ui::permissions::PermissionContext agent_permissions() {
  return vesk_agent::agent_permissions("Claude", "so.vesk.word-processor");
}

// One live provider of two actions with a parameter schema and a result schema.
inline std::vector<vesk_ui::ProviderRecord> broker_providers() {
  vesk_ui::PublishedAction list;
  list.resource_id = "files.home";
  list.action_id = "list";
  list.resource_kind = "files.entry";
  list.resource_label = "Home folder";
  list.action_label = "list the folder";
  list.contract.result = vesk_ui::result::Json{R"({"type":"array","items":{"type":"string"}})"};
  vesk_ui::Parameter depth;
  depth.name = "depth";
  depth.kind = vesk_ui::ParameterKind::Integer;
  depth.description = "How many levels";
  depth.constraints_json = R"({"minimum":1,"maximum":4})";
  list.parameters.push_back(depth);
  vesk_ui::PublishedAction empty = list;
  empty.resource_id = "files.trash";
  empty.action_id = "empty";
  empty.resource_label = "Trash";
  empty.action_label = "empty the trash";
  empty.parameters.clear();
  vesk_ui::ProviderRecord provider;
  provider.application = "so.vesk.files";
  provider.actions = {list, empty};
  provider.route_number = 7;
  provider.live = true;
  return {provider};
}

}  // namespace vesk_agent::fuzzing
