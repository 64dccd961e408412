/*
 * Builds the record of one agent task run and the attribution contexts its actions carry, and
 * reads document history to find who assigned the task. start_agent_run derives the run id from
 * the instruction block id, and attribution_of uses that id as the action group, so all actions of
 * one run share it. instruction_attribution_of adds one more facet to the same context. The two
 * history readers scan versions newest first and skip schema genesis versions.
 */
#include "session/agent_run.h"

#include <algorithm>
#include <cctype>
#include <ranges>

#include "vorel/history.h"

namespace vesk_agent::session {
namespace {

// "AB12" and "ab12" count as the same actor; strings of different lengths are never equal.
bool same_hex(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

AgentRun start_agent_run(std::string instruction, std::string decision, const std::string& block_id,
                         std::optional<std::string> assigned_by) {
  AgentRun run;
  run.details.instruction = std::move(instruction);
  run.details.decision = std::move(decision);
  // Block "b7" gives run id "agent-run:b7", which attribution_of then uses as the group id.
  run.details.run_id = "agent-run:" + block_id;
  run.details.assigned_by = std::move(assigned_by);
  run.instruction_block = block_id;
  return run;
}

vesk_actions::ActionContext attribution_of(const AgentRun& run, const AgentConfig& config) {
  vesk_actions::ActionContext context;
  context.action_label = "Agent task";
  context.app = vesk_actions::ActionApp{config.app, "Agent"};
  // Without a configured record, the resource id is the fixed text "active document".
  context.resource = vesk_actions::ActionResource{config.record.value_or("active document"), "document", ""};
  context.group = vesk_actions::ActionGroup{run.details.run_id, "", "agent-run"};
  // The assigned-by facet is present only when the run recorded an assigner.
  if (run.details.assigned_by) context.facets.push_back({"assigned-by", *run.details.assigned_by});
  return context;
}

vesk_actions::ActionContext instruction_attribution_of(const AgentRun& run, const AgentConfig& config) {
  namespace runs = vesk_ui::history_source::runs;
  return attribution_of(run, config)
      .with_facet(std::string(runs::kInstructionFacetKey), std::string(runs::kInstructionFacetValue));
}

std::optional<std::string> assigned_by(const automerge::Document& document, const automerge::ActorId& own_actor) {
  const auto versions = vorel::history::versions(document);
  const std::string own = own_actor.hex();
  // Walking newest first and skipping genesis and this actor's own versions yields the most recent
  // other writer's hex id, or nothing when only this actor has written.
  for (const auto& version : std::views::reverse(versions)) {
    if (vorel::history::is_schema_genesis(version)) continue;
    std::string actor = version.actor.hex();
    if (same_hex(actor, own)) continue;
    return actor;
  }
  return std::nullopt;
}

std::optional<std::string> latest_history_entry(const automerge::Document& document) {
  const auto versions = vorel::history::versions(document);
  for (const auto& version : std::views::reverse(versions)) {
    if (!vorel::history::is_schema_genesis(version)) {
      // The newest non-genesis version's hash becomes the entry id.
      return vesk_ui::history_source::entry_id_from_hash(version.hash);
    }
  }
  return std::nullopt;
}

}  // namespace vesk_agent::session
