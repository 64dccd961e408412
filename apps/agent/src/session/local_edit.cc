/*
 * Applies one word-processor action to the own replica as an edit the room can watch. It announces
 * a Started activity and moves the caret to the end of the target block, then edits the replica.
 * On a change it broadcasts the change, marks any inserted text and places the caret after it, and
 * reports Finished; with no change it reports FinishedWithoutChange, and on failure it reports
 * Failed on the same activity. Changes are also appended to the current run's history steps, and
 * every edit that reaches the replica ends with the configured pace pause.
 */
#include "session/local_edit.h"

#include <thread>

#include "session/replica_edit.h"
#include "vesk/characters.h"
#include "vesk/json.h"
#include "vesk/log.h"
#include "vesk_actions/outcome.h"
#include "word_processor/action_json.h"
#include "word_processor/registration.h"

namespace vesk_agent::session {
namespace {

constexpr const char* kSession = "vesk_agent::session";
constexpr const char* kApply = "vesk_agent::apply";
constexpr const char* kCaretList = "wp_block";

// A document without a record is labelled "Open document".
std::string resource_label(const AgentConfig& config) { return config.record.value_or("Open document"); }

vesk_ui::notice::Activity activity_record(const WatchState& state, const std::string& invocation,
                                          const std::string& summary) {
  vesk_ui::notice::Activity activity;
  activity.invocation = invocation;
  activity.action = "word-processor.edit";
  activity.action_label = "Word Processor";
  activity.application_label = "Word Processor";
  activity.application = state.config.app;
  activity.actor = state.config.name;
  // Without a record the resource id is empty.
  activity.resource_id = state.config.record.value_or("");
  activity.resource_kind = "word-processor.document";
  activity.resource_label = resource_label(state.config);
  activity.summary = summary;
  // Attribution is attached only while a run is active.
  if (state.current_run) activity.attribution_json = vesk::json::to_text(attribution_of(*state.current_run, state.config).to_json());
  activity.phase = vesk_ui::notice::phase::Started{};
  activity.target = vesk_ui::notice::target::None{};
  return activity;
}

void send_notice(WatchState& state, vesk_ui::RoomNotice notice) {
  state.link.send(vesk_ui::message::Notice{std::move(notice)});
}

void send_caret(WatchState& state, const std::string& block, std::uint64_t offset) {
  send_notice(state, vesk_ui::notice::Caret{{kCaretList, block}, offset});
}

// Where the caret goes before the edit: the end of the target block, as its stored text measures
// it; 0 when the block cannot be found.
std::uint64_t end_of_block(const WatchState& state, const std::string& block_id) {
  const auto* own = state.replicas.own();
  if (own == nullptr) return 0;
  auto view = own->materialize();
  if (!view) return 0;
  for (const auto& block : view->body) {
    if (block.id == block_id) return block.text.size();
  }
  return 0;
}

void record_history_step(WatchState& state, const std::optional<std::string>& before, const std::string& summary) {
  // Steps are recorded only inside a run.
  if (!state.current_run) return;
  auto after = latest_history_entry(state.replicas.own()->document());
  // An unchanged latest history entry means the edit left nothing new to record.
  if (after == before) return;
  state.current_run->details.steps.push_back(
      {state.config.app, resource_label(state.config), summary, before, std::move(after)});
}

}  // namespace

std::string step_summary(const word_processor::WordProcessorAction& action) {
  // For example, inserting "abc" while deleting 2 gives "splice text (+3 -2)".
  if (const auto* splice = std::get_if<word_processor::wp::SpliceText>(&action)) {
    return "splice text (+" + std::to_string(vesk::count_characters(splice->ins)) + " -" +
           std::to_string(splice->del) + ")";
  }
  if (const auto* remove = std::get_if<word_processor::wp::RemoveBlocks>(&action)) {
    return "remove " + std::to_string(remove->blocks.size()) + " block(s)";
  }
  // Every other action is summarized by its variant name.
  return word_processor::variant_name(action);
}

void pause_for_pace(const AgentConfig& config) {
  const auto pace = config.pace.to_steady_saturating();
  // A zero or negative pace skips the sleep.
  if (pace > std::chrono::steady_clock::duration::zero()) std::this_thread::sleep_for(pace);
}

vesk::Result<LocalEditOutcome> apply_local_edit(WatchState& state, const std::string& target_block,
                                                word_processor::WordProcessorAction action) {
  using vesk::log::field;
  const std::string summary = step_summary(action);
  // One invocation id per edit, so every phase notice of this activity shares it.
  auto activity = activity_record(state, vesk_actions::outcome::InvocationId::fresh().to_string(), summary);
  send_notice(state, activity);
  send_caret(state, target_block, end_of_block(state, target_block));

  // The room was told an edit started; whatever happens now, it is told how the edit ended.
  auto failed = [&](std::string error) -> vesk::Result<LocalEditOutcome> {
    // The same activity is sent again with its phase changed, so the room can match the end to the
    // start.
    activity.phase = vesk_ui::notice::phase::Failed{{"edit_failed", "The edit could not be applied"}};
    send_notice(state, activity);
    return vesk::fail(std::move(error));
  };
  auto* own = state.replicas.own();
  if (own == nullptr) return failed("no document yet");
  const auto history_before = latest_history_entry(own->document());
  const auto* splice = std::get_if<word_processor::wp::SpliceText>(&action);
  // The splice is copied here because the action is moved into applicable() on the next step.
  const std::optional<word_processor::wp::SpliceText> spliced = splice ? std::optional(*splice) : std::nullopt;

  auto applicable = word_processor::applicable(std::move(action));
  auto edited = edit_replica(*own, *applicable, "", "");
  if (!edited) return failed("apply " + applicable->debug() + ": " + edited.error());
  const ReplicaEdit& edit = *edited;
  // This only warns; the edit still counts and goes on to be broadcast.
  if (edit.committed_by_action) {
    vesk::log::event(spdlog::level::warn, kApply,
                     "this action closed its own transaction before the commit could be stamped, so its change "
                     "carries no wall clock",
                     {field("action", applicable->debug())});
  }

  LocalEditOutcome outcome = LocalEditOutcome::Unchanged;
  if (edit.changed()) {
    // Only the change this edit produced is sent, not the whole document.
    state.link.send(vesk_ui::message::DocumentState{true, edit.change});
    if (spliced && !spliced->ins.empty()) {
      // For example, at 10 with ins "abc", the end is 13: the range 10–13 is marked, then the
      // caret stands at 13.
      const std::uint64_t end = spliced->at + vesk::count_characters(spliced->ins);
      send_notice(state, vesk_ui::notice::CaretRange{{kCaretList, target_block}, spliced->at, end});
      send_caret(state, target_block, end);
    }
    activity.phase = vesk_ui::notice::phase::Finished{};
    send_notice(state, activity);
    vesk::log::event(spdlog::level::info, kSession, "applied " + summary, {field("block", target_block)});
    record_history_step(state, history_before, summary);
    outcome = LocalEditOutcome::Changed;
  } else {
    // No change is not an error: the room is told and Unchanged is returned.
    activity.phase = vesk_ui::notice::phase::FinishedWithoutChange{{"no_change", "The operation made no change"}};
    send_notice(state, activity);
    vesk::log::event(spdlog::level::warn, kSession, summary + " changed nothing", {field("block", target_block)});
  }
  // The pause follows both changed and unchanged edits, but not failures, which return earlier.
  pause_for_pace(state.config);
  return outcome;
}

}  // namespace vesk_agent::session
