/*
 * Undoes a recorded agent run in every held document it touched. undo_targets reads the run's
 * record from the own replica and collects its changes there, for the own application and for any
 * unknown ones. Then, for each other known application in step order, it collects the changes in
 * the matching peer replica under the actor derived from the recorder's. revert_in turns one
 * target into a single stamped, attributed reverting change. undo_run_everywhere drives both,
 * sending each change and adding one step per changed document to the current run.
 */
#include "session/run_undo.h"

#include <algorithm>

#include "adapters/app_adapter.h"
#include "automerge/transaction.h"
#include "session/agent_run.h"
#include "session/carry_out.h"
#include "session/local_edit.h"
#include "vesk/log.h"
#include "vesk_ui/history_source.h"
#include "vorel/history.h"

namespace vesk_agent::session {
namespace {

namespace runs = vesk_ui::history_source::runs;
constexpr const char* kTarget = "vesk_agent::session";

// Whether `application` is one the agent knows to keep a document of its own, other than `own`'s.
bool another_application(std::string_view application, std::string_view own) {
  // The own application never counts as another one, whatever the adapter table holds.
  if (application == own) return false;
  return std::ranges::any_of(adapters::adapter_table(),
                             [&](const adapters::AppAdapter& adapter) { return adapter.short_name == application; });
}

// The other applications the run's steps name, in the order of their first step.
std::vector<std::string> other_applications(const runs::RecordedRun& run, std::string_view own) {
  std::vector<std::string> out;
  for (const auto& step : run.details.steps) {
    // The find keeps the list free of duplicates, so each application is looked up once however
    // many steps name it.
    if (another_application(step.application, own) && std::ranges::find(out, step.application) == out.end())
      out.push_back(step.application);
  }
  return out;
}

}  // namespace

std::expected<std::vector<UndoTarget>, std::string> undo_targets(adapters::Replicas& replicas, std::string_view run_id) {
  auto* own = replicas.own();
  if (own == nullptr) return std::unexpected("there is no document to take it back in");
  auto run = runs::run_to_undo(own->document(), run_id);
  if (!run) return std::unexpected(run.error().display_chain());
  const auto recorded_by = automerge::ActorId::from_hex(run->actor);
  // The recorded actor must parse, since the peer actors searched below are derived from it.
  if (!recorded_by) return std::unexpected("the record of that run names no actor that could have made it");

  const std::string own_application = own->adapter().short_name;
  std::vector<UndoTarget> targets;
  // The own document holds the steps of its own application, and of any the agent does not know.
  auto here = runs::changes_to_undo(own->document(), *run, run->actor, [&](std::string_view application) {
    return !another_application(application, own_application);
  });
  if (!here) return std::unexpected(here.error().display_chain());
  // A document with none of the run's changes adds no target. That alone is not a refusal.
  if (!here->empty()) targets.push_back({own, std::move(*here)});

  for (const auto& application : other_applications(*run, own_application)) {
    auto held = replicas.peers().find(application);
    if (held == replicas.peers().end()) {
      // A peer not held here is logged and skipped. Only an empty target list overall refuses the
      // undo.
      vesk::log::event(spdlog::level::warn, kTarget, "the run to undo also changed a document not held here",
                       {vesk::log::field("run_id", std::string(run_id)), vesk::log::field("application", application)});
      continue;
    }
    // In a peer document, the run's changes are those of the actor derived from the recorder's
    // actor for that application, not those of the recorder's own actor.
    const std::string actor = adapters::peer_actor_of(*recorded_by, application).hex();
    auto there = runs::changes_to_undo(held->second.document(), *run, actor,
                                       [&](std::string_view step_application) { return step_application == application; });
    // A lookup error in any document refuses the whole undo before anything is written.
    if (!there) return std::unexpected(there.error().display_chain());
    if (!there->empty()) targets.push_back({&held->second, std::move(*there)});
  }
  if (targets.empty()) return std::unexpected("none of the documents here holds anything that run changed");
  return targets;
}

std::expected<Reverted, std::string> revert_in(const UndoTarget& target) {
  auto& replica = *target.replica;
  auto& document = replica.document();
  // The actor is set before the transaction opens, so the reverting change is made under this
  // replica's actor.
  document.set_actor(replica.actor());
  automerge::Transaction tx = document.transaction();
  auto report = tx.revert(target.changes);
  if (!report) {
    tx.rollback();
    return std::unexpected(report.error().display_chain());
  }
  // When none of the run's changes still shows, nothing is pending. The transaction is rolled back
  // and the report is returned with an empty change.
  if (tx.pending_ops() == 0) {
    tx.rollback();
    return Reverted{{}, std::move(*report)};
  }
  std::optional<std::string> message;
  if (replica.attribution()) message = replica.attribution()->change_message();
  vorel::history::commit_stamped_with_message(tx, std::move(message));
  return Reverted{replica.save_incremental(), std::move(*report)};
}

vesk::Result<OperationOutcome> undo_run_everywhere(WatchState& state, std::string_view run_id,
                                                   const std::string& resource_label, const std::string& action_label) {
  using vesk::log::field;
  auto targets = undo_targets(state.replicas, run_id);
  if (!targets) {
    vesk::log::event(spdlog::level::warn, kTarget, "refused: " + targets.error(), {field("run_id", std::string(run_id))});
    return operation_outcome::Failed{"I couldn't do that - " + targets.error()};
  }
  // Named before the first change goes out: whatever of the undo is made, its record says what it undid.
  if (state.current_run) state.current_run->details.undoes = std::string(run_id);
  bool changed = false;
  for (const auto& target : *targets) {
    auto& replica = *target.replica;
    // The attribution is set on each replica before reverting, because revert_in reads it for the
    // commit message.
    if (state.current_run) replica.set_attribution(attribution_of(*state.current_run, state.config));
    // This entry and the one read after the revert bracket the step recorded for this document.
    const auto before = latest_history_entry(replica.document());
    auto reverted = revert_in(target);
    // Failed is returned here; changes already sent for earlier targets remain sent.
    if (!reverted) {
      vesk::log::event(spdlog::level::warn, kTarget, "refused: " + reverted.error(), {field("run_id", std::string(run_id))});
      return operation_outcome::Failed{"I couldn't do that - " + reverted.error()};
    }
    // Targets where nothing showed are skipped without a step, so changed stays false only if
    // every target came out empty.
    if (reverted->change.empty()) continue;
    send_replica_change(state, replica, std::move(reverted->change));
    changed = true;
    vesk::log::event(spdlog::level::info, kTarget, "took back an agent run",
                     {field("run_id", std::string(run_id)), field("application", replica.adapter().short_name),
                      field("kept", static_cast<std::uint64_t>(reverted->report.kept.size()))});
    if (state.current_run) {
      state.current_run->details.steps.push_back(
          {replica.adapter().short_name, resource_label, action_label, before, latest_history_entry(replica.document())});
    }
  }
  // When every target yields an empty change, the undo is reported as failed and no pause is
  // taken.
  if (!changed) return operation_outcome::Failed{"that didn't change anything"};
  // The pace pause runs once for the whole undo, not once per document.
  pause_for_pace(state.config);
  return operation_outcome::Succeeded{};
}

}  // namespace vesk_agent::session
