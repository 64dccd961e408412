/*
 * Builds the action catalogue the agent would have for one document, then either prints that
 * catalogue or runs the keyword planner on an instruction against it. Both public commands start
 * with build_catalogue. It reads the optional broker provider records and loads the document. It
 * then finds the adapter that claims the document, takes the permissions a default-named agent
 * would have for that adapter's package, and builds the catalogue from that single open document.
 * catalogue prints each entry through entry_json or returns the text of the list_operations tool.
 * plan prints each resolved step through step_line and ends with a fixed status line.
 */
#include "planning_commands.h"

#include <variant>
#include <vector>

#include "adapters/app_adapter.h"
#include "agent_config.h"
#include "cli.h"
#include "commands.h"
#include "planning/catalogue.h"
#include "planning/keywords.h"
#include "planning/model_planner.h"
#include "planning/tools.h"
#include "read_file.h"
#include "vesk/lower_case.h"
#include "vesk/white_space.h"
#include "vesk_ui/catalogue_json.h"

namespace vesk::doc {
namespace {

using vesk_agent::planning::ActionCatalogue;
using vesk_agent::planning::Json;

// Reads the whole broker file within the catalogue JSON size cap, then parses the provider records
// from it; a parse error gets the file name as context.
vesk::Result<std::vector<vesk_ui::ProviderRecord>> read_broker_catalogue(const std::string& file) {
  const auto text = VESK_TRY(read_file(file, FileLimit{vesk_ui::kMaxCatalogueJsonBytes, "a broker catalogue"}));
  return VESK_TRY_CONTEXT(vesk_ui::providers_from_json(text), file);
}

// The catalogue the agent would build for the document in `file`, as the agent launched for the
// application that claims it would be allowed to see it.
vesk::Result<ActionCatalogue> build_catalogue(const std::string& file, const std::optional<std::string>& broker_file) {
  std::vector<vesk_ui::ProviderRecord> providers;
  // Without a broker file, providers stays empty, so the catalogue holds only what the document's
  // own adapter offers.
  if (broker_file) providers = VESK_TRY(read_broker_catalogue(*broker_file));
  const auto document = VESK_TRY(load_file(file));
  // claim gives nullptr when no adapter accepts the document, and that case becomes an error
  // naming the file.
  const auto* adapter = vesk_agent::adapters::claim(document);
  if (adapter == nullptr) return vesk::fail(file + ": no app the agent speaks to claims this document");
  // A default-constructed Cli supplies the agent's default name, so the permissions are those of
  // an agent launched with no options.
  const vesk_agent::Cli defaults;
  const auto permissions = vesk_agent::agent_permissions(defaults.name, adapter->package_id);
  // A one-element array: the catalogue is built from exactly this document, opened under the
  // adapter that claimed it.
  const vesk_agent::planning::OpenDocument open[] = {{adapter, &document}};
  return ActionCatalogue::build(open, permissions, providers);
}

// Every key is always written; content_binding is null when the entry has none, so a reader never
// has to deal with a missing key.
Json entry_json(const vesk_agent::planning::CatalogueEntry& entry) {
  Json out = Json::object();
  out["operation"] = entry.operation_id();
  out["application"] = entry.application;
  out["resource_id"] = entry.resource_id;
  out["resource_kind"] = entry.resource_kind;
  out["resource_label"] = entry.resource_label;
  out["action_id"] = entry.action_id;
  out["action_label"] = entry.action_label;
  Json parameters = Json::array();
  for (const auto& parameter : entry.parameters) parameters.push_back(vesk_actions::params::to_json(parameter));
  out["parameters"] = std::move(parameters);
  if (entry.content_binding) {
    Json binding = Json::object();
    binding["name"] = entry.content_binding->name;
    binding["description"] = entry.content_binding->description;
    binding["from_previous_step"] = entry.content_binding->from_previous_step;
    out["content_binding"] = std::move(binding);
  } else {
    out["content_binding"] = nullptr;
  }
  return out;
}

std::string step_line(const vesk_agent::planning::ResolvedStep& step) {
  // A TextStep prints as "text: " and its text; every other step is read as an OperationStep.
  if (const auto* text = std::get_if<vesk_agent::planning::TextStep>(&step)) return "text: " + text->text;
  const auto& operation = std::get<vesk_agent::planning::OperationStep>(step);
  // A dump with indent -1 keeps the argument object on one line, so each step stays a single
  // output line; invalid UTF-8 in strings is replaced instead of throwing.
  return operation.operation_id + " " + operation.arguments.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

vesk::Result<std::string> catalogue(const std::string& file, const std::optional<std::string>& broker_file,
                                    bool as_json) {
  const auto catalogue = VESK_TRY(build_catalogue(file, broker_file));
  if (as_json) {
    Json entries = Json::array();
    for (const auto& entry : catalogue.entries()) entries.push_back(entry_json(entry));
    // The entries are indented by two spaces, and the replace handler stops invalid UTF-8 in any
    // field from aborting the dump.
    return entries.dump(2, ' ', false, Json::error_handler_t::replace);
  }
  // listed is local and is never read after the call; only the text the tool returns is given
  // back.
  vesk_agent::planning::ListedIds listed;
  // An empty argument object runs list_operations with no filter.
  return vesk_agent::planning::run_tool("list_operations", Json::object(), catalogue, listed);
}

vesk::Result<std::string> plan(const std::string& file, const std::string& instruction,
                               const std::optional<std::string>& broker_file) {
  const auto catalogue = VESK_TRY(build_catalogue(file, broker_file));
  // As the agent reads an instruction from its paragraph: trimmed and lower-cased.
  const std::string lowered = vesk::lowercase(vesk::trim_white_space(instruction));
  std::string out;
  // Steps come out in the planner's order, each ending with a newline, so the status line follows
  // the last step.
  for (const auto& step : vesk_agent::planning::keywords::plan_instruction(lowered, catalogue)) {
    out += step_line(step) + "\n";
  }
  // The keyword vocabulary decides here as it does in an agent run without a model.
  const vesk_agent::planning::DecisionStatus status =
      vesk_agent::planning::decision_status::NotByModel{vesk_agent::planning::unavailable::SwitchedOff{}};
  // The status is always NotByModel with SwitchedOff, because this command never consults a model;
  // the status line has no trailing newline.
  out += "status: " + vesk_agent::planning::describe(status);
  return out;
}

}  // namespace vesk::doc
