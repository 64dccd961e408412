// History entries and agent-run records of a shared document.
//
// A history entry id names one recorded change ("history:" followed by its hash in hex). An agent
// run record keeps, in the document itself, what an agent was asked, what it decided and which
// history entries its edits produced, so every participant can show the run beside the history.
// Records live under the root key `agent_runs`: a map run id -> { actor, instruction, decision,
// run_id, assigned_by (when known), undoes (the run it took back, for an undo run), recorded_at,
// steps (list of { application, resource, summary, before, after }) }.
//
// The changes of a run are the ones its actor committed with the run's attribution (the run id as
// the group of the action context in the change message). Those that only handled the instruction
// paragraph (answering it, removing it) carry the instruction facet as well and are not part of
// what an undo takes back: an instruction that came back would be acted on again.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "automerge/document.h"
#include "automerge/revert.h"
#include "automerge/transaction.h"
#include "automerge/types.h"
#include "vesk/error.h"

namespace vesk_ui::history_source {

std::string entry_id_from_hash(const automerge::ChangeHash& hash);
// The hash back from an entry id; an error for anything else.
vesk::Result<automerge::ChangeHash> hash_from_entry_id(std::string_view entry_id);

namespace runs {

// One edit of a run: which application and resource it touched, a short summary, and the history
// entries before and after it.
struct HistoryStep {
  std::string application;
  std::string resource;
  std::string summary;
  std::optional<std::string> before;
  std::optional<std::string> after;
  bool operator==(const HistoryStep&) const = default;
};

struct RunDetails {
  std::string instruction;
  std::string decision;
  std::string run_id;
  std::optional<std::string> assigned_by;
  std::vector<HistoryStep> steps;
  // For an undo run: the run it took back.
  std::optional<std::string> undoes;
  bool operator==(const RunDetails&) const = default;
};

// What recording wrote: the run's key and the wall-clock time it carries.
struct RunStamp {
  std::string run_id;
  std::int64_t recorded_at = 0;  // milliseconds since the epoch
  // The root key held something other than a map, which the new record map replaced.
  bool replaced_other_value = false;
};

struct RecordedRun {
  std::string actor;  // hex
  std::int64_t recorded_at = 0;
  RunDetails details;
};

// Writes the run record inside the open transaction `tx` of `doc` (replacing an earlier record
// of the same run id). Nothing is written, and no stamp returned, for a run without steps. When
// the root key holds something other than a map (a peer's stray value), a new map replaces it, so
// a broken key never stops runs from being recorded; the stamp says so. The caller commits `tx`
// (history::commit_stamped).
vesk::Result<std::optional<RunStamp>> record_run_with_details(automerge::Document& doc, automerge::Transaction& tx,
                                                              std::string_view actor_hex, const RunDetails& run);

// Every run record in the document, by run id. Malformed records are skipped.
vesk::Result<std::vector<RecordedRun>> recorded_runs(const automerge::Document& doc);

// The facet (key and value of the action context) on the changes of a run that only handled its
// instruction paragraph.
inline constexpr std::string_view kInstructionFacetKey = "part";
inline constexpr std::string_view kInstructionFacetValue = "instruction";

// The undo run that took `run_id` back and still stands (was not itself taken back), among
// `runs`; nothing when the run's effects are in place.
std::optional<std::string> undone_by(const std::vector<RecordedRun>& runs, std::string_view run_id);

// The ids of the runs among `runs` that were undone (by an undo that still stands), found in one
// pass over the chains of undos.
std::set<std::string> undone_runs(const std::vector<RecordedRun>& runs);

// The run a change with `message` belongs to, when it is one of the changes an undo of that run
// takes back (it carries the run's attribution and does not only handle the instruction paragraph).
std::optional<std::string> undoable_run_of(const std::optional<std::string>& message);

// The changes of `run` in `doc`, in causal order: committed by `actor_hex` with the run's
// attribution, leaving out those that only handled the instruction paragraph.
std::vector<automerge::ChangeHash> run_changes(const automerge::Document& doc, std::string_view run_id,
                                               std::string_view actor_hex);

// The record of `run_id` in `doc`, when an undo may take that run back: refused while the document
// holds changes back for missing dependencies (they could be the run's, or written inside what it
// made), when the document has no record of it, or when it was undone already (by an undo that
// still stands).
vesk::Result<RecordedRun> run_to_undo(const automerge::Document& doc, std::string_view run_id);

// The changes an undo of `run` takes back in `doc`, in causal order: the ones `actor_hex` committed
// there with the run's attribution. A run may have changed several documents (its steps name the
// application of each), so `changed_here` says which of its steps, by application, changed this
// one: their history entries must be in the document, else the undo is refused; so is one while
// the document holds changes back for missing dependencies. Empty when the document holds none of
// the run's changes.
vesk::Result<std::vector<automerge::ChangeHash>> changes_to_undo(
    const automerge::Document& doc, const RecordedRun& run, std::string_view actor_hex,
    const std::function<bool(std::string_view application)>& changed_here);

// Whether one of the run's steps changed another document than `doc` (the history entry it ended
// with is not in this one), so that an undo may have something to take back there.
bool changed_elsewhere(const automerge::Document& doc, const RecordedRun& run);

// Takes back, inside the open transaction `tx` of `doc`, what the recorded run `run_id` did to
// this document, which is taken to be the only one the run changed. Refused, with nothing written,
// while the document holds changes back for missing dependencies, when it has no record of that run, when
// the run was already undone, when the record names history entries the document lacks, or when
// the document holds none of the run's changes. The caller commits `tx` (with the undo run's
// attribution, so the undo can be undone in turn).
vesk::Result<automerge::RevertReport> undo_run(automerge::Document& doc, automerge::Transaction& tx,
                                               std::string_view run_id);

// Who takes a run back outside an agent (a person's tool, the application holding the document),
// and how the undo is written down as a run of its own, so that it is listed and can be taken back
// in turn.
struct UndoAuthor {
  std::string undo_id;      // the undo run's own id
  std::string actor_hex;    // the actor of its changes, which must be the document's actor
  std::string application;  // named in the undo run's step
  std::string resource;     // named in the undo run's step
  std::string decision;     // the undo run's decision, as it is shown beside the run
};

// Takes back the recorded run `run_id` in one change (committed with the undo run's attribution),
// then records the undo run in a second change. Refused, with nothing written, for the reasons
// undo_run gives. The report says what was reverted and what was kept.
vesk::Result<automerge::RevertReport> undo_run_as_run(automerge::Document& doc, std::string_view run_id,
                                                      const UndoAuthor& author);

}  // namespace runs
}  // namespace vesk_ui::history_source

namespace vesk_ui {
namespace runs = history_source::runs;
}  // namespace vesk_ui
