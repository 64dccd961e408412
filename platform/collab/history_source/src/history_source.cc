/*
 * Reads and writes agent run records under the document's root key, and takes runs back. Recording
 * puts a whole record map, with its list of steps, into the caller's transaction. Reading walks
 * the same map tolerantly: entries that are not maps are skipped and missing strings get defaults.
 * An undo goes through run_to_undo (nothing held back, a record exists, not already undone), then
 * changes_to_undo (the named history entries are present, then the run's attributed changes), then
 * a revert. undo_run_as_run commits that revert in one change and records the undo as a run of its
 * own in a second.
 */
#include "vesk_ui/history_source.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include <fmt/format.h>

#include "vesk/utf8.h"
#include "vesk_actions/context.h"
#include "vorel/history.h"

namespace vesk_ui::history_source {
namespace {

constexpr std::string_view kEntryPrefix = "history:";
constexpr std::string_view kRunsKey = "agent_runs";

using automerge::ObjId;
using automerge::ObjType;

std::optional<std::string> read_string(const automerge::Document& doc, const ObjId& map, const std::string& key) {
  auto v = doc.get(map, key);
  // An absent key, a failed lookup and a value that is not a string all read as nothing, so
  // callers fall back to their defaults.
  if (!v || !*v) return std::nullopt;
  if (auto* s = std::get_if<automerge::ScalarValue>(&**v))
    if (auto* str = std::get_if<std::string>(s)) return *str;
  return std::nullopt;
}

std::optional<ObjId> read_object(const automerge::Document& doc, const ObjId& obj, const automerge::Prop& prop,
                                 ObjType type) {
  auto v = doc.get(obj, prop);
  if (!v || !*v) return std::nullopt;
  auto* ref = std::get_if<automerge::ObjectRef>(&**v);
  // A value of another object type counts as missing, so a list where a map is expected is skipped
  // rather than misread.
  if (!ref || ref->type != type) return std::nullopt;
  return ref->id;
}

// A run's texts come from the instruction, a model and other participants; a byte of them that is
// not UTF-8 is stored as U+FFFD rather than failing the whole record.
vesk::Result<void> put_str(automerge::Transaction& tx, const ObjId& map, const char* key, std::string_view value) {
  return tx.put(map, std::string(key), vesk::utf8::repaired(std::string(value)));
}

vesk::Result<void> put_opt(automerge::Transaction& tx, const ObjId& map, const char* key,
                           const std::optional<std::string>& value) {
  // An absent optional writes no key at all, so a reader gets nullopt back rather than an empty
  // string.
  if (!value) return {};
  return put_str(tx, map, key, *value);
}

}  // namespace

std::string entry_id_from_hash(const automerge::ChangeHash& hash) {
  return std::string(kEntryPrefix) + hash.hex();
}

vesk::Result<automerge::ChangeHash> hash_from_entry_id(std::string_view entry_id) {
  if (!entry_id.starts_with(kEntryPrefix))
    return vesk::fail(fmt::format("\"{}\" is not a history entry id", entry_id));
  // from_hex decides whether the rest is a valid hash; its error is reported under the full entry
  // id.
  return VESK_TRY_CONTEXT(automerge::ChangeHash::from_hex(entry_id.substr(kEntryPrefix.size())),
                          fmt::format("read history entry id \"{}\"", entry_id));
}

namespace runs {

vesk::Result<std::optional<RunStamp>> record_run_with_details(automerge::Document& doc, automerge::Transaction& tx,
                                                              std::string_view actor_hex, const RunDetails& run) {
  // Checked before the id, so a run without steps returns nothing even when it also has no id.
  if (run.steps.empty()) return std::nullopt;
  if (run.run_id.empty()) return vesk::fail("record an agent run: the run has no id");
  constexpr const char* kDoing = "record an agent run";
  // A failed lookup aborts the recording, while an absent key gives an empty optional and leads to
  // a fresh map below.
  auto existing = VESK_TRY_CONTEXT(doc.get(ObjId::root(), std::string(kRunsKey)), kDoing);
  // The clock is read once, so the stamp returned and the stored recorded_at agree.
  RunStamp stamp{run.run_id, vorel::history::wall_clock_ms()};
  ObjId runs_map;
  const auto* ref = existing ? std::get_if<automerge::ObjectRef>(&*existing) : nullptr;
  if (ref != nullptr && ref->type == ObjType::map) {
    runs_map = ref->id;
  } else {
    // Nothing there yet, or something no reader can take for run records (a peer wrote a text, a
    // list, ...): a fresh map takes the key. What it replaces stays in the document's history.
    stamp.replaced_other_value = existing.has_value();
    runs_map = VESK_TRY_CONTEXT(tx.put_object(ObjId::root(), std::string(kRunsKey), ObjType::map), kDoing);
  }
  // The writes run in an immediately invoked lambda, so a failure at any step receives the kDoing
  // context in one place.
  auto write = [&]() -> vesk::Result<void> {
    // put_object at the run id puts a fresh map there, so nothing of an earlier record of the same
    // run survives.
    auto rec = VESK_TRY(tx.put_object(runs_map, run.run_id, ObjType::map));
    VESK_TRY(put_str(tx, rec, "actor", actor_hex));
    VESK_TRY(put_str(tx, rec, "instruction", run.instruction));
    VESK_TRY(put_str(tx, rec, "decision", run.decision));
    VESK_TRY(put_str(tx, rec, "run_id", run.run_id));
    VESK_TRY(put_opt(tx, rec, "assigned_by", run.assigned_by));
    VESK_TRY(put_opt(tx, rec, "undoes", run.undoes));
    VESK_TRY(tx.put(rec, std::string("recorded_at"), automerge::Timestamp{stamp.recorded_at}));
    auto steps = VESK_TRY(tx.put_object(rec, std::string("steps"), ObjType::list));
    for (std::size_t i = 0; i < run.steps.size(); ++i) {
      const auto& s = run.steps[i];
      // Steps are inserted at increasing indexes into the fresh list, which keeps their order.
      auto step = VESK_TRY(tx.insert_object(steps, i, ObjType::map));
      VESK_TRY(put_str(tx, step, "application", s.application));
      VESK_TRY(put_str(tx, step, "resource", s.resource));
      VESK_TRY(put_str(tx, step, "summary", s.summary));
      VESK_TRY(put_opt(tx, step, "before", s.before));
      VESK_TRY(put_opt(tx, step, "after", s.after));
    }
    return {};
  }();
  VESK_TRY_CONTEXT(std::move(write), kDoing);
  return stamp;
}

vesk::Result<std::vector<RecordedRun>> recorded_runs(const automerge::Document& doc) {
  std::vector<RecordedRun> out;
  auto runs_map = read_object(doc, ObjId::root(), std::string(kRunsKey), ObjType::map);
  // No map under the key, whether absent or of another type, means there are no runs rather than
  // an error.
  if (!runs_map) return out;
  auto keys = VESK_TRY(doc.keys(*runs_map));
  for (const auto& key : keys) {
    auto rec = read_object(doc, *runs_map, key, ObjType::map);
    if (!rec) continue;
    RecordedRun run;
    run.actor = read_string(doc, *rec, "actor").value_or("");
    run.details.instruction = read_string(doc, *rec, "instruction").value_or("");
    run.details.decision = read_string(doc, *rec, "decision").value_or("");
    // A record without its own run_id field takes the map key as its id.
    run.details.run_id = read_string(doc, *rec, "run_id").value_or(key);
    run.details.assigned_by = read_string(doc, *rec, "assigned_by");
    run.details.undoes = read_string(doc, *rec, "undoes");
    // recorded_at stays 0 unless a Timestamp scalar is stored.
    if (auto at = doc.get(*rec, std::string("recorded_at")); at && *at)
      if (auto* s = std::get_if<automerge::ScalarValue>(&**at))
        if (auto* t = std::get_if<automerge::Timestamp>(s)) run.recorded_at = t->millis;
    if (auto steps = read_object(doc, *rec, std::string("steps"), ObjType::list)) {
      auto n = doc.length(*steps);
      // A failed length lookup yields no steps, and entries that are not maps are skipped while
      // the others keep their order.
      for (std::size_t i = 0; n && i < *n; ++i) {
        auto step = read_object(doc, *steps, i, ObjType::map);
        if (!step) continue;
        run.details.steps.push_back(HistoryStep{read_string(doc, *step, "application").value_or(""),
                                                read_string(doc, *step, "resource").value_or(""),
                                                read_string(doc, *step, "summary").value_or(""),
                                                read_string(doc, *step, "before"), read_string(doc, *step, "after")});
      }
    }
    out.push_back(std::move(run));
  }
  return out;
}

namespace {

bool same_hex(std::string_view a, std::string_view b) {
  // Hex is compared case-insensitively, so upper and lower case spellings match; strings of
  // different lengths never match.
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

bool handles_instruction(const vesk_actions::ActionContext& context) {
  return std::ranges::any_of(context.facets, [](const vesk_actions::ActionFacet& facet) {
    return facet.key == kInstructionFacetKey && facet.value == kInstructionFacetValue;
  });
}

}  // namespace

std::optional<std::string> undone_by(const std::vector<RecordedRun>& runs, std::string_view run_id) {
  // Undo runs form a chain: the run, its undo, the undo of that (a redo), ... The run is undone
  // when the chain has an odd number of undos after it, by the first. Each run is visited once, so
  // a chain a peer wrote as a loop ends instead of going round.
  std::map<std::string_view, std::string_view> undo_of;
  for (const auto& run : runs) {
    // try_emplace keeps the first undo listed for a run and ignores any later undo of the same
    // run.
    if (run.details.undoes) undo_of.try_emplace(*run.details.undoes, run.details.run_id);
  }
  // Seeding seen with run_id ends the walk if a loop leads back to the run itself.
  std::set<std::string_view> seen{run_id};
  std::size_t undos = 0;
  // Example: if B undoes A and C undoes B, the walk counts B then C, so undos is 2 and A stands;
  // without C, undos is 1 and B is returned.
  for (auto at = undo_of.find(run_id); at != undo_of.end() && seen.insert(at->second).second;
       at = undo_of.find(at->second)) {
    ++undos;
  }
  if (undos % 2 == 0) return std::nullopt;
  // The first undo in the chain; it exists because undos is odd.
  return std::string(undo_of.find(run_id)->second);
}

std::optional<std::string> undoable_run_of(const std::optional<std::string>& message) {
  if (!message) return std::nullopt;
  auto context = vesk_actions::ActionContext::from_change_message(*message);
  // Only a message that parses to an action context with a group counts, and a change that also
  // carries the instruction facet belongs to no undoable run.
  if (!context || !context->group || handles_instruction(*context)) return std::nullopt;
  return std::move(context->group->id);
}

std::set<std::string> undone_runs(const std::vector<RecordedRun>& runs) {
  std::map<std::string_view, std::string_view> undo_of;
  for (const auto& run : runs) {
    if (run.details.undoes) undo_of.try_emplace(*run.details.undoes, run.details.run_id);
  }
  // Whether each run stands (is not undone). A run is undone exactly when its undo stands, so each
  // chain of undos is settled from its end backwards, and every run is settled once. The end of a
  // chain stands when nothing undid it; a loop a peer wrote is cut where it closes.
  std::map<std::string_view, bool> stands;
  std::vector<std::string_view> chain;
  std::set<std::string_view> on_chain;
  for (const auto& run : runs) {
    chain.clear();
    on_chain.clear();
    std::optional<bool> after_end;  // whether the settled run after the chain's end stands
    for (std::string_view at = run.details.run_id;;) {
      // A run settled by an earlier chain ends the walk, and its standing decides the runs before
      // it.
      if (auto known = stands.find(at); known != stands.end()) {
        after_end = known->second;
        break;
      }
      // Revisiting a run on this chain means a loop, and the last run pushed is treated as the
      // end. Example: in the loop A, B, A the chain is [A, B], so B stands and A does not.
      if (!on_chain.insert(at).second) break;
      chain.push_back(at);
      const auto undo = undo_of.find(at);
      if (undo == undo_of.end()) break;
      at = undo->second;
    }
    // Example: in the chain A, B, C where nothing undid C, after_end is unset and next_stands
    // starts false, so C stands, B does not and A stands.
    bool next_stands = after_end.value_or(false);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      stands[*it] = !next_stands;
      next_stands = !next_stands;
    }
  }
  std::set<std::string> out;
  for (const auto& [id, standing] : stands) {
    if (!standing) out.emplace(id);
  }
  return out;
}

std::vector<automerge::ChangeHash> run_changes(const automerge::Document& doc, std::string_view run_id,
                                               std::string_view actor_hex) {
  std::vector<automerge::ChangeHash> out;
  for (const auto& change : doc.change_infos()) {
    if (!same_hex(change.actor.hex(), actor_hex)) continue;
    // The optional equals run_id only when it holds a value that is the same text.
    if (undoable_run_of(change.message) == run_id) out.push_back(change.hash);
  }
  return out;
}

namespace {

// Changes held back for missing dependencies may be the run's own (its record among them) or
// someone's writing inside what the run made; an undo that cannot see them could take back too
// little, or bury their work. It waits until they have arrived.
vesk::Result<void> nothing_held_back(const automerge::Document& doc, std::string_view doing) {
  if (const auto missing = doc.get_missing_deps(); !missing.empty())
    return vesk::fail(fmt::format("{}: changes this document received are held back until {} change(s) they depend "
                                  "on arrive; an undo made before then could miss them, so try again once they have",
                                  doing, missing.size()));
  return {};
}

}  // namespace

vesk::Result<RecordedRun> run_to_undo(const automerge::Document& doc, std::string_view run_id) {
  const std::string doing = fmt::format("undo the agent run \"{}\"", run_id);
  VESK_TRY(nothing_held_back(doc, doing));
  auto runs = VESK_TRY_CONTEXT(recorded_runs(doc), doing);
  auto found = std::ranges::find_if(runs, [&](const RecordedRun& r) { return r.details.run_id == run_id; });
  if (found == runs.end()) return vesk::fail(fmt::format("this document has no record of the agent run \"{}\"", run_id));
  // undone_by is checked against every record, so once an undo has itself been undone the run may
  // be undone again.
  if (auto by = undone_by(runs, run_id))
    return vesk::fail(fmt::format("the agent run \"{}\" was already undone (by \"{}\")", run_id, *by));
  return std::move(*found);
}

vesk::Result<std::vector<automerge::ChangeHash>> changes_to_undo(
    const automerge::Document& doc, const RecordedRun& run, std::string_view actor_hex,
    const std::function<bool(std::string_view application)>& changed_here) {
  const std::string doing = fmt::format("undo the agent run \"{}\"", run.details.run_id);
  VESK_TRY(nothing_held_back(doc, doing));
  for (const auto& step : run.details.steps) {
    // Steps the caller says changed other documents are not checked, since their entries are not
    // expected in this one.
    if (!changed_here(step.application)) continue;
    for (const auto& entry : {step.before, step.after}) {
      if (!entry) continue;
      // A malformed entry id fails the undo rather than being skipped.
      auto hash = VESK_TRY_CONTEXT(hash_from_entry_id(*entry), doing);
      if (!doc.has_change(hash))
        return vesk::fail(fmt::format("{}: its record names the history entry \"{}\", which this document lacks",
                                      doing, *entry));
    }
  }
  return run_changes(doc, run.details.run_id, actor_hex);
}

bool changed_elsewhere(const automerge::Document& doc, const RecordedRun& run) {
  return std::ranges::any_of(run.details.steps, [&](const HistoryStep& step) {
    // A step without an after entry, or with one that does not parse, does not count as changed
    // elsewhere.
    if (!step.after) return false;
    auto hash = hash_from_entry_id(*step.after);
    return hash && !doc.has_change(*hash);
  });
}

vesk::Result<automerge::RevertReport> undo_run(automerge::Document& doc, automerge::Transaction& tx,
                                               std::string_view run_id) {
  const auto run = VESK_TRY(run_to_undo(doc, run_id));
  // The record's own actor is passed, so only that actor's changes are reverted, and every step is
  // treated as changed here.
  const auto changes = VESK_TRY(changes_to_undo(doc, run, run.actor, [](std::string_view) { return true; }));
  const std::string doing = fmt::format("undo the agent run \"{}\"", run_id);
  if (changes.empty()) return vesk::fail(fmt::format("{}: this document holds none of its changes", doing));
  return VESK_TRY_CONTEXT(tx.revert(changes), doing);
}

vesk::Result<automerge::RevertReport> undo_run_as_run(automerge::Document& doc, std::string_view run_id,
                                                      const UndoAuthor& author) {
  // Names the first of the current heads, or nothing for an empty document; when there are several
  // heads, only one of them is named.
  const std::optional<std::string> before =
      doc.heads().empty() ? std::nullopt : std::optional(entry_id_from_hash(doc.heads().front()));
  vesk_actions::ActionContext context;
  context.action_label = "Undo agent run";
  // The undo's changes carry the undo id as their group, so run_changes can find them later when
  // this undo is undone in turn.
  context.group = vesk_actions::ActionGroup{author.undo_id, "", "agent-run"};
  automerge::RevertReport report;
  {
    auto tx = doc.transaction();
    auto reverted = undo_run(doc, tx, run_id);
    if (!reverted) {
      // Rolling back leaves the document unwritten when the undo is refused.
      tx.rollback();
      return vesk::fail(std::move(reverted.error()));
    }
    report = std::move(*reverted);
    vorel::history::commit_stamped_with_message(tx, context.change_message());
  }
  const std::string run(run_id);
  // undoes names the run taken back, which is the link undone_by and undone_runs follow.
  RunDetails details{"undo " + run, author.decision, author.undo_id, std::nullopt, {}, run};
  if (!report.empty()) {
    // The after entry is read from the heads once the revert has been committed.
    details.steps.push_back(
        {author.application, author.resource, "undo run " + run, before, entry_id_from_hash(doc.heads().front())});
  } else {
    // An empty report still records the undo run, with before and after naming the same entry.
    details.steps.push_back(
        {author.application, author.resource, "undo run " + run + " (nothing left to take back)", before, before});
  }
  auto tx = doc.transaction();
  // steps always holds one entry here, so recording writes a stamp unless it fails.
  auto stamp = record_run_with_details(doc, tx, author.actor_hex, details);
  if (!stamp) {
    // Only this second transaction is rolled back; the revert was committed above and stays.
    tx.rollback();
    return vesk::fail(std::move(stamp.error()));
  }
  vorel::history::commit_stamped(tx);
  return report;
}

}  // namespace runs
}  // namespace vesk_ui::history_source
