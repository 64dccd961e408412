/*
 * Lists the agent runs recorded in a document as tab-separated lines, and undoes one run into a
 * new file. runs loads the document, reads its run records, sorts them newest first and writes one
 * line per run. Helpers format the times and turn line-breaking characters into spaces. undo_run
 * sets the actor before undoing, so the undo change is authored by it. It records the undo as a
 * run of its own with a clock-based id, writes the saved document, and then reports each object
 * that was reverted or kept.
 */
#include "run_commands.h"

#include <algorithm>
#include <ctime>

#include <fmt/format.h>

#include "commands.h"
#include "vesk_ui/history_source.h"
#include "vorel/history.h"

namespace vesk::doc {
namespace {

namespace history = vesk_ui::history_source;
namespace records = vesk_ui::history_source::runs;

// Milliseconds are truncated to whole seconds, so 61500 ms formats with minute 01 and second 01.
std::string utc_time(std::int64_t millis) {
  const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm parts{};
  // When gmtime_r cannot convert the time, the raw millisecond count is printed instead.
  if (gmtime_r(&seconds, &parts) == nullptr) return std::to_string(millis);
  // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", parts.tm_year + 1900L, parts.tm_mon + 1, parts.tm_mday,
                     parts.tm_hour, parts.tm_min, parts.tm_sec);
}

// A field of a line: tabs and line breaks a peer wrote would cut the line, so they become spaces.
std::string field(std::string_view text) {
  std::string out(text);
  std::ranges::replace_if(out, [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return out;
}

// Each listed kind has its own plural phrase; any other value falls through to the generic
// "edits".
std::string_view kind_name(automerge::RevertKind kind) {
  using automerge::RevertKind;
  switch (kind) {
    case RevertKind::element_removed: return "elements removed";
    case RevertKind::element_restored: return "elements restored";
    case RevertKind::key_removed: return "keys removed";
    case RevertKind::value_restored: return "values restored";
    case RevertKind::mark_restored: return "marks restored";
    case RevertKind::counter_restored: return "counters restored";
    case RevertKind::object_removed: return "objects removed";
  }
  return "edits";
}

}  // namespace

vesk::Result<std::string> runs(const std::string& file) {
  auto doc = VESK_TRY(load_file(file));
  auto recorded = VESK_TRY_CONTEXT(records::recorded_runs(doc), "read the run records of " + file);
  // Newest recorded_at first, with ties broken by run id in descending order, so the listing does
  // not depend on the order records were read.
  std::ranges::sort(recorded, [](const auto& a, const auto& b) {
    return a.recorded_at != b.recorded_at ? a.recorded_at > b.recorded_at : a.details.run_id > b.details.run_id;
  });
  // The header has no trailing newline; each run line begins with "\n", so the output never ends
  // with a newline.
  std::string out = "run_id\tactor\ttime\tinstruction\tdecision\tsteps\tundone_by";
  for (const auto& run : recorded) {
    std::string steps;
    for (const auto& step : run.details.steps) {
      // Steps are joined with "; " as "application: summary".
      if (!steps.empty()) steps += "; ";
      steps += step.application + ": " + step.summary;
    }
    // Every free-text field goes through field so the columns stay aligned; undone_by searches the
    // full record list and gives "-" when no undo run took this run back.
    out += fmt::format("\n{}\t{}\t{}\t{}\t{}\t{}\t{}", field(run.details.run_id), field(run.actor),
                       utc_time(run.recorded_at), field(run.details.instruction), field(run.details.decision),
                       field(steps), field(records::undone_by(recorded, run.details.run_id).value_or("-")));
  }
  return out;
}

vesk::Result<std::string> undo_run(const std::string& file, const std::string& run_id, const std::string& out,
                                   const std::optional<std::string>& actor_hex) {
  auto doc = VESK_TRY(load_file(file));
  const automerge::ActorId actor = actor_hex ? VESK_TRY_CONTEXT(automerge::ActorId::from_hex(*actor_hex), "read --actor")
                                             : automerge::ActorId::random();
  // The actor is set before the undo so that the undo change is written under it.
  doc.set_actor(actor);
  const std::string undo_id = fmt::format("undo-run:{}", vorel::history::wall_clock_ms());
  // If the undo fails, VESK_TRY returns before write_file, so nothing is written to out.
  const auto report = VESK_TRY(
      records::undo_run_as_run(doc, run_id, {undo_id, actor.hex(), "vesk-doc", file, "undone with vesk-doc"}));
  VESK_TRY(write_file(out, doc.save()));

  std::string printed = fmt::format("undid {} as {}", run_id, undo_id);
  // One line per reverted object: its id, how many edits were reverted and their kind.
  for (const auto& edit : report.reverted)
    printed += fmt::format("\nreverted\t{}\t{} {}", edit.object.to_string(), edit.count, kind_name(edit.kind));
  // Kept objects stay in place because others wrote inside them; each line names the object's type
  // and its parent.
  for (const auto& kept : report.kept)
    printed += fmt::format("\nkept\t{}\t{} inside {}, written in by others", kept.object.to_string(),
                           automerge::to_string(kept.type), kept.parent.to_string());
  return printed;
}

}  // namespace vesk::doc
