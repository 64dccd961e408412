// The discovery tools a model plans with: it never sees the catalogue, it asks for it.
//
// Four tools are offered on every turn: `list_applications`, `list_operations` and
// `describe_operation` answer from the catalogue in plain sentences; `plan` ends the conversation
// (the model planner reads that call itself). An operation id becomes nameable in a plan only once
// a discovery reply has shown it: `ListedIds` remembers those ids, and it is both the "enum" the
// plan tool's schema offers and the check applied to a submitted plan. The definitions are rebuilt
// every turn, so the enum grows as the model lists.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "planning/catalogue.h"

namespace vesk_agent::planning {

// The operation ids one planning conversation has shown the model, in plain text order. It always
// holds "none", the step whose operation cannot be named yet.
class ListedIds {
 public:
  ListedIds();

  void add(std::string id);
  bool contains(std::string_view id) const;
  const std::set<std::string, std::less<>>& ids() const { return ids_; }

 private:
  std::set<std::string, std::less<>> ids_;
};

// The most steps one plan may hold, in the document watch and in task runs alike.
inline constexpr std::size_t kMaxPlanSteps = 8;
inline constexpr std::string_view kPlanTool = "plan";

// The four tool definitions ({"name", "description", "input_schema"} each), in the order
// list_applications, list_operations, describe_operation, plan. The plan tool's operation enum is
// `listed`; its description allows at most `max_steps`.
Json tool_definitions(const ListedIds& listed, std::size_t max_steps);

// Answers one discovery call from the catalogue, adding to `listed` the ids the reply names. A
// name that is not a discovery tool gets a sentence saying so (planning goes on).
std::string run_tool(std::string_view name, const Json& input, const ActionCatalogue& catalogue, ListedIds& listed);

// {"type": "tool_result", "tool_use_id": ..., "content": ...}: a reply as the conversation carries it.
Json tool_result(std::string_view tool_use_id, std::string_view text);

}  // namespace vesk_agent::planning
