/*
 * Turns a task title into task steps limited to broker-published operations that need no
 * confirmation. task_catalogue narrows the full catalogue to broker entries. plan_task asks the
 * model when allowed and resolves each planned step against that catalogue. When the model is not
 * allowed or fails, the keyword vocabulary chooses a single action. Both paths finish in
 * build_task_step, which refuses local or confirming entries and checks arguments unless the step
 * consumes produced content.
 */
#include "session/task_plan.h"

#include <fmt/format.h>

#include "planning/keywords.h"
#include "planning/resolve.h"
#include "vesk/log.h"

namespace vesk_agent::session {
namespace {

using planning::CatalogueEntry;
using planning::Json;
using Steps = std::expected<std::vector<TaskStep>, std::string>;

// Any confirmation other than None counts, whatever its details.
bool asks_for_confirmation(const CatalogueEntry& entry) {
  return !std::holds_alternative<vesk_actions::contract::Confirmation::None>(entry.contract.confirmation.value);
}

// One step from a keyword verdict; `prefix` says which planner refused.
Steps from_keywords(std::string_view title, const planning::ActionCatalogue& catalogue, std::string_view prefix) {
  // The whole title is decided as one clause, so this path yields at most one step.
  auto verdict = planning::keywords::decide_clause(title, catalogue);
  if (auto* chosen = std::get_if<planning::keywords::Chosen>(&verdict)) {
    auto step = build_task_step(*chosen->entry, std::move(chosen->arguments));
    if (!step) return std::unexpected(std::move(step.error()));
    return std::vector<TaskStep>{std::move(*step)};
  }
  // The Chosen branch cannot be reached here because Chosen returned above. It yields Nothing only
  // so that every alternative produces a Refusal.
  auto refusal = std::visit(
      [](auto&& r) -> planning::keywords::Refusal {
        if constexpr (std::is_same_v<std::decay_t<decltype(r)>, planning::keywords::Chosen>) {
          return planning::keywords::Nothing{};
        } else {
          return r;
        }
      },
      verdict);
  // Example: with the rules-only prefix the text reads "Rules-only planner could not choose an
  // action: " followed by the refusal's debug text.
  return std::unexpected(fmt::format("{}: {}", prefix, planning::keywords::debug(refusal)));
}

// The model's plan step by step; the first step a task cannot take refuses the whole plan.
Steps from_model_plan(const planning::ModelPlan& plan, std::string_view title, const planning::ActionCatalogue& catalogue) {
  std::vector<TaskStep> steps;
  steps.reserve(plan.steps.size());
  // Steps resolve in order, and the first failure discards those already built, so a plan is
  // accepted whole or not at all.
  for (const auto& planned : plan.steps) {
    auto resolved = planning::resolve_step(planned.operation, planned.arguments, title, catalogue);
    if (!resolved) return std::unexpected("Model selected an unavailable action: " + planning::debug(resolved.error()));
    const auto* operation = std::get_if<planning::OperationStep>(&*resolved);
    // Any resolved step that is not an operation refuses the plan.
    if (operation == nullptr) return std::unexpected("Model task plans must name broker-published actions");
    // Checked on the resolver's entry. build_task_step checks again on the entry looked up below.
    if (asks_for_confirmation(operation->entry)) {
      return std::unexpected("An unattended task cannot satisfy an interactive confirmation");
    }
    // Looked up again by id so the step is built from the catalogue's own entry. An id the
    // catalogue no longer holds refuses the plan.
    const CatalogueEntry* entry = catalogue.find(operation->operation_id);
    if (entry == nullptr) return std::unexpected("The planned action is no longer published");
    auto step = build_task_step(*entry, operation->arguments);
    if (!step) return std::unexpected(std::move(step.error()));
    steps.push_back(std::move(*step));
  }
  return steps;
}

}  // namespace

planning::ActionCatalogue task_catalogue(const vesk_ui::permissions::PermissionContext& permissions,
                                         std::span<const vesk_ui::ProviderRecord> broker_providers) {
  // Built without open documents, so only the synthetic openers come alongside the broker's
  // entries; a task can open nothing itself, so they are left out.
  auto full = planning::ActionCatalogue::build({}, permissions, broker_providers);
  // Copies every broker entry in catalogue order.
  std::vector<CatalogueEntry> entries;
  for (const auto& entry : full.entries()) {
    if (entry.is_broker()) entries.push_back(entry);
  }
  return planning::ActionCatalogue(std::move(entries), {}, {});
}

std::expected<TaskStep, std::string> build_task_step(const CatalogueEntry& entry, Json arguments) {
  const auto* broker = std::get_if<planning::BrokerSource>(&entry.source);
  // Only entries whose source is the broker carry a route to send to.
  if (broker == nullptr) return std::unexpected("Tasks cannot invoke a local-only action");
  if (asks_for_confirmation(entry)) return std::unexpected("Tasks cannot invoke an action requiring human confirmation");
  // Arguments start as an empty object here and are overwritten after the checks.
  TaskStep step{broker->route,        entry.application, entry.resource_id, entry.resource_kind, entry.resource_label,
                entry.action_id,      entry.action_label, Json::object(),    false};
  // A consuming step skips binding because its input is only known after the previous step. Its
  // given arguments are stored unchecked.
  if (entry.takes_produced_content()) {
    step.consumes_produced_content = true;
  } else if (auto bound = vesk_actions::ActionArgs::bind_json(entry.parameters, arguments); !bound) {
    return std::unexpected("The planned action arguments are invalid: " + bound.error().display());
  }
  step.arguments = std::move(arguments);
  return step;
}

Steps plan_task(const planning::ModelSetup& setup, const vesk_model_gateway::Gateway& gateway, std::string_view title,
                const planning::ActionCatalogue& catalogue, bool use_model) {
  if (!use_model) return from_keywords(title, catalogue, "Rules-only planner could not choose an action");
  auto plan = planning::plan_with_model(setup, gateway, title, {}, catalogue, planning::kMaxPlanSteps);
  // A model plan that is refused is returned as is. Only a failure to obtain a plan falls back to
  // keywords.
  if (plan) return from_model_plan(*plan, title, catalogue);
  vesk::log::event(spdlog::level::info, "vesk_agent::session", "model unavailable; using rules-only task planning",
                   {vesk::log::field("reason", planning::text(plan.error()))});
  return from_keywords(title, catalogue, "Model fallback could not choose an action");
}

}  // namespace vesk_agent::session
