// Planning a task: which broker-published operations carry a task's title out, as task steps.
//
// A task is unattended and may only reach what the broker publishes and the agent's permissions
// admit, so its catalogue holds the broker's entries alone, and every planned step must be an
// operation the broker runs without asking a person to confirm it. The model plans first when the
// envelope allows it; when it cannot, the keyword vocabulary decides the title as one clause. Every
// refusal is a fixed sentence the run reports as its failure.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "planning/catalogue.h"
#include "planning/model_planner.h"
#include "vesk_ui/broker_messages.h"
#include "vesk_ui/permissions.h"

namespace vesk_agent::session {

// One operation of a task, as the broker is asked to run it.
struct TaskStep {
  std::uint64_t route = 0;
  std::string application;
  std::string resource_id;
  std::string resource_kind;
  std::string resource_label;
  std::string action_id;
  std::string action_label;
  // Checked against the operation's parameters, or left as given when the step consumes produced
  // content (the content is only known once the step before has finished).
  planning::Json arguments = planning::Json::object();
  bool consumes_produced_content = false;
};

// The broker's live, permitted entries, and nothing else.
planning::ActionCatalogue task_catalogue(const vesk_ui::permissions::PermissionContext& permissions,
                                         std::span<const vesk_ui::ProviderRecord> broker_providers);

// A step from a chosen entry, or the sentence saying why a task cannot invoke it.
std::expected<TaskStep, std::string> build_task_step(const planning::CatalogueEntry& entry, planning::Json arguments);

// The steps for `title`, in order, or the sentence saying why none can be planned. An empty list
// means nothing permitted can do it.
std::expected<std::vector<TaskStep>, std::string> plan_task(const planning::ModelSetup& setup,
                                                            const vesk_model_gateway::Gateway& gateway,
                                                            std::string_view title,
                                                            const planning::ActionCatalogue& catalogue,
                                                            bool use_model);

}  // namespace vesk_agent::session
