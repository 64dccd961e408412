// History entry ids, agent-run records and the fewest-change text splice of vesk_ui.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "fixture.h"
#include "vesk_actions/context.h"
#include "vesk_ui/history_source.h"
#include "vesk_ui/text_splice.h"

namespace vesk_ui {
namespace {

using vorel::testing::new_doc;

TEST(HistorySource, EntryIdsRoundTrip) {
  auto doc = new_doc();
  auto hash = doc.heads()[0];
  auto id = history_source::entry_id_from_hash(hash);
  EXPECT_EQ(id, "history:" + hash.hex());
  EXPECT_EQ(history_source::hash_from_entry_id(id).value(), hash);
  EXPECT_FALSE(history_source::hash_from_entry_id(hash.hex()).has_value());
  EXPECT_FALSE(history_source::hash_from_entry_id("history:zz").has_value());
}

TEST(HistorySource, RunRecordsAreStoredInTheDocument) {
  auto doc = new_doc("agent");
  runs::RunDetails run{"turn it into a table", "planned by keywords", "agent-run:b1", std::string("626f62"),
                       {{"word-processor", "Open document", "splice text (+3 -0)", std::nullopt, "history:ab"},
                        {"word-processor", "Open document", "remove 1 block(s)", "history:ab", "history:cd"}},
                       std::nullopt};
  {
    auto tx = doc.transaction();
    auto stamp = runs::record_run_with_details(doc, tx, doc.actor().hex(), run);
    ASSERT_TRUE(stamp.has_value()) << stamp.error().display_chain();
    ASSERT_TRUE(stamp->has_value());
    EXPECT_EQ((*stamp)->run_id, "agent-run:b1");
    EXPECT_GT((*stamp)->recorded_at, 0);
    ASSERT_TRUE(vorel::history::commit_stamped(tx).has_value());
  }
  auto loaded = automerge::Document::load(doc.save());
  ASSERT_TRUE(loaded.has_value());
  auto recorded = runs::recorded_runs(*loaded);
  ASSERT_TRUE(recorded.has_value());
  ASSERT_EQ(recorded->size(), 1u);
  EXPECT_EQ((*recorded)[0].details, run);
  EXPECT_EQ((*recorded)[0].actor, doc.actor().hex());
  // The document is still a rich-text document with its body untouched.
  EXPECT_TRUE(vorel::testing::view(*loaded).body.empty());

  // A run without steps records nothing.
  auto tx = doc.transaction();
  runs::RunDetails empty{"x", "y", "agent-run:b2", std::nullopt, {}, std::nullopt};
  auto none = runs::record_run_with_details(doc, tx, "00", empty);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(tx.pending_ops(), 0u);
  tx.rollback();
}

// A decision quoting a model's or a peer's broken bytes is recorded with U+FFFD in their place,
// rather than failing the record (which used to end the agent).
TEST(HistorySource, TextsThatAreNotUtf8AreRecordedRepaired) {
  auto doc = new_doc("agent");
  runs::RunDetails run{"make it caf\xe9", "the call failed: last read: '\"\xff'", "agent-run:b3", std::nullopt,
                       {{"word-processor", "Open \xc0 document", "splice text (+3 -0)", std::nullopt, std::nullopt}},
                       std::nullopt};
  auto tx = doc.transaction();
  auto stamp = runs::record_run_with_details(doc, tx, doc.actor().hex(), run);
  ASSERT_TRUE(stamp.has_value()) << stamp.error().display_chain();
  ASSERT_TRUE(vorel::history::commit_stamped(tx).has_value());
  auto recorded = runs::recorded_runs(doc);
  ASSERT_TRUE(recorded.has_value());
  ASSERT_EQ(recorded->size(), 1u);
  EXPECT_EQ((*recorded)[0].details.instruction, "make it caf\uFFFD");
  EXPECT_EQ((*recorded)[0].details.decision, "the call failed: last read: '\"\uFFFD'");
  EXPECT_EQ((*recorded)[0].details.steps.at(0).resource, "Open \uFFFD document");
}

// A peer may write anything under the root key. Whatever is not a map is replaced by one holding the
// run, so runs stay recorded; the stamp says a value was replaced, and an existing map is kept.
TEST(HistorySource, ARunsKeyThatIsNotAMapIsReplacedByTheRecord) {
  using automerge::ObjId;
  using automerge::ObjType;
  struct Case {
    const char* name;
    std::function<void(automerge::Transaction&)> write;
    bool replaced;
  };
  const runs::RunDetails run{"i", "d", "agent-run:b9", std::nullopt, {{"a", "b", "c", {}, {}}}, std::nullopt};
  const std::vector<Case> cases = {
      {"a text", [](auto& tx) { ASSERT_TRUE(tx.put(ObjId::root(), std::string("agent_runs"), std::string("x"))); },
       true},
      {"a number", [](auto& tx) { ASSERT_TRUE(tx.put(ObjId::root(), std::string("agent_runs"), std::int64_t{7})); },
       true},
      {"a list", [](auto& tx) { ASSERT_TRUE(tx.put_object(ObjId::root(), std::string("agent_runs"), ObjType::list)); },
       true},
      {"a text object",
       [](auto& tx) { ASSERT_TRUE(tx.put_object(ObjId::root(), std::string("agent_runs"), ObjType::text)); }, true},
      {"a map with another run",
       [](auto& tx) {
         auto map = tx.put_object(ObjId::root(), std::string("agent_runs"), ObjType::map);
         ASSERT_TRUE(map);
         ASSERT_TRUE(tx.put_object(*map, std::string("agent-run:other"), ObjType::map));
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    automerge::Document doc;
    {
      auto tx = doc.transaction();
      c.write(tx);
      tx.commit();
    }
    auto tx = doc.transaction();
    auto stamp = runs::record_run_with_details(doc, tx, "00", run);
    ASSERT_TRUE(stamp.has_value()) << stamp.error().display_chain();
    ASSERT_TRUE(stamp->has_value());
    EXPECT_EQ((*stamp)->replaced_other_value, c.replaced);
    tx.commit();
    auto recorded = runs::recorded_runs(doc);
    ASSERT_TRUE(recorded.has_value());
    std::vector<std::string> ids;
    for (const auto& r : *recorded) ids.push_back(r.details.run_id);
    std::sort(ids.begin(), ids.end());
    const std::vector<std::string> expected =
        c.replaced ? std::vector<std::string>{"agent-run:b9"} : std::vector<std::string>{"agent-run:b9", "agent-run:other"};
    EXPECT_EQ(ids, expected);
  }
}

// A document with a text "hello" a person wrote, an agent run (by actor "a1") that appended
// " world" and set a root key, its instruction handling (a key of its own, marked as such), and
// the run's record; then the person types "!" at the end.
struct RunFixture {
  automerge::Document doc{automerge::ActorId::from_string("b0")};
  automerge::ObjId text;
  std::string run_id = "agent-run:blk-1";

  RunFixture() {
    {
      auto tx = doc.transaction();
      text = tx.put_object(automerge::ObjId::root(), std::string("text"), automerge::ObjType::text).value();
      EXPECT_TRUE(tx.splice_text(text, 0, 0, "hello"));
      tx.commit();
    }
    const std::string before = history_source::entry_id_from_hash(doc.heads()[0]);
    doc.set_actor(automerge::ActorId::from_string("a1"));
    vesk_actions::ActionContext context;
    context.group = vesk_actions::ActionGroup{run_id, "", "agent-run"};
    {
      auto tx = doc.transaction();
      EXPECT_TRUE(tx.splice_text(text, 5, 0, " world"));
      EXPECT_TRUE(tx.put(automerge::ObjId::root(), std::string("status"), std::string("done")));
      vorel::history::commit_stamped_with_message(tx, context.change_message());
    }
    const std::string after = history_source::entry_id_from_hash(doc.heads()[0]);
    {
      auto tx = doc.transaction();
      EXPECT_TRUE(tx.put(automerge::ObjId::root(), std::string("instruction"), std::string("answered")));
      auto marked = context;
      marked.with_facet(std::string(runs::kInstructionFacetKey), std::string(runs::kInstructionFacetValue));
      vorel::history::commit_stamped_with_message(tx, marked.change_message());
    }
    record({"insert a word", "planned by keywords", run_id, std::nullopt,
            {{"word-processor", "Open document", "splice text (+6 -0)", before, after}}, std::nullopt});
    doc.set_actor(automerge::ActorId::from_string("b0"));
    {
      auto tx = doc.transaction();
      EXPECT_TRUE(tx.splice_text(text, 11, 0, "!"));
      tx.commit();
    }
    doc.set_actor(automerge::ActorId::from_string("a1"));
  }

  void record(const runs::RunDetails& run) {
    auto tx = doc.transaction();
    auto stamp = runs::record_run_with_details(doc, tx, automerge::ActorId::from_string("a1").hex(), run);
    EXPECT_TRUE(stamp && *stamp);
    tx.commit();
  }

  std::optional<std::string> str(const char* key) const {
    auto v = doc.get(automerge::ObjId::root(), std::string(key));
    if (!v || !*v) return std::nullopt;
    return std::get<std::string>(std::get<automerge::ScalarValue>(**v));
  }
};

// Undoing a run takes back its stamped changes only: the person's typing and the handling of the
// instruction stay. The undo, stamped as a run of its own and recorded as its undo, can be undone.
TEST(HistorySource, UndoingARunTakesBackItsChangesOnlyAndCanBeUndone) {
  RunFixture f;
  vesk_actions::ActionContext undo_context;
  undo_context.group = vesk_actions::ActionGroup{"agent-run:blk-2", "", "agent-run"};
  {
    auto tx = f.doc.transaction();
    auto report = runs::undo_run(f.doc, tx, f.run_id);
    ASSERT_TRUE(report) << report.error().display_chain();
    EXPECT_FALSE(report->empty());
    EXPECT_TRUE(report->kept.empty());
    vorel::history::commit_stamped_with_message(tx, undo_context.change_message());
  }
  EXPECT_EQ(f.doc.text(f.text).value(), "hello!");
  EXPECT_EQ(f.str("status"), std::nullopt);
  EXPECT_EQ(f.str("instruction"), "answered");

  const std::string undo_after = history_source::entry_id_from_hash(f.doc.heads()[0]);
  runs::RunDetails undo{"undo the last run", "planned by keywords", "agent-run:blk-2", std::nullopt,
                        {{"word-processor", "Open document", "undo", std::nullopt, undo_after}}, f.run_id};
  f.record(undo);
  EXPECT_EQ(runs::undone_by(runs::recorded_runs(f.doc).value(), f.run_id), "agent-run:blk-2");

  {
    auto tx = f.doc.transaction();
    auto report = runs::undo_run(f.doc, tx, "agent-run:blk-2");
    ASSERT_TRUE(report) << report.error().display_chain();
    tx.commit();
  }
  EXPECT_EQ(f.doc.text(f.text).value(), "hello world!");
  EXPECT_EQ(f.str("status"), "done");
}

// A replica of `doc` that received every change but `missing`: what depends on it is held back.
automerge::Document replica_without(const automerge::Document& doc, const automerge::ChangeHash& missing,
                                    std::string_view actor) {
  automerge::Document replica(automerge::ActorId::from_string(actor));
  auto changes = doc.get_changes();
  std::erase_if(changes, [&](const automerge::Change& c) { return c.hash == missing; });
  EXPECT_TRUE(replica.apply_changes(changes));
  return replica;
}

// Refusals write nothing and say why.
TEST(HistorySource, AnUndoThatCannotBeMadeIsRefusedWithNothingWritten) {
  struct Case {
    const char* name;
    std::function<void(RunFixture&)> prepare;
    std::string run;
    std::string says;
  };
  const std::string missing = "history:" + std::string(64, 'a');
  const std::vector<Case> cases = {
      {"a run of another document", [](RunFixture&) {}, "agent-run:elsewhere", "no record of the agent run"},
      {"a record naming changes the document lacks",
       [&](RunFixture& f) {
         f.record({"x", "y", "agent-run:blk-9", std::nullopt, {{"word-processor", "Open document", "z", {}, missing}}, std::nullopt});
       },
       "agent-run:blk-9", "which this document lacks"},
      {"a record whose changes are not in the document",
       [](RunFixture& f) {
         f.record({"x", "y", "agent-run:blk-8", std::nullopt, {{"word-processor", "Open document", "z", {}, {}}}, std::nullopt});
       },
       "agent-run:blk-8", "holds none of its changes"},
      {"a run undone already",
       [](RunFixture& f) {
         f.record({"undo", "y", "agent-run:blk-2", std::nullopt, {{"word-processor", "Open document", "z", {}, {}}},
                   f.run_id});
       },
       "agent-run:blk-1", "was already undone (by \"agent-run:blk-2\")"},
      {"an empty run id", [](RunFixture&) {}, "", "no record of the agent run"},
      // The run's changes and its record wait for the person's first change, which has not come.
      {"the run's changes held back for a missing dependency",
       [](RunFixture& f) { f.doc = replica_without(f.doc, f.doc.get_changes().front().hash, "a1"); }, "agent-run:blk-1",
       "held back until 1 change(s) they depend on arrive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture f;
    c.prepare(f);
    const auto heads = f.doc.heads();
    const auto saved = f.doc.save();
    auto tx = f.doc.transaction();
    auto report = runs::undo_run(f.doc, tx, c.run);
    ASSERT_FALSE(report);
    EXPECT_NE(report.error().display_chain().find(c.says), std::string::npos) << report.error().display_chain();
    EXPECT_EQ(tx.pending_ops(), 0u);
    tx.rollback();
    EXPECT_EQ(f.doc.heads(), heads);
    EXPECT_EQ(f.doc.save(), saved);
  }
}

// A run that also changed another application's document: its steps there name history entries of
// that document, which this one lacks. Taking the run back in this document checks only the steps
// that changed it; the undo that knows of no other document refuses, naming what is missing.
TEST(HistorySource, StepsOfAnotherDocumentAreCheckedOnlyWhereTheyBelong) {
  RunFixture f;
  const std::string elsewhere = "history:" + std::string(64, 'c');
  auto recorded = [&] {
    auto found = runs::run_to_undo(f.doc, f.run_id);
    EXPECT_TRUE(found) << found.error().display_chain();
    return found.value_or(runs::RecordedRun{});
  };
  EXPECT_FALSE(runs::changed_elsewhere(f.doc, recorded()));
  const auto own_changes = runs::changes_to_undo(f.doc, recorded(), recorded().actor, [](std::string_view) { return true; });
  ASSERT_TRUE(own_changes);
  ASSERT_EQ(own_changes->size(), 1u);

  auto run = recorded();
  run.details.steps.push_back({"chat", "general", "post message", std::nullopt, elsewhere});
  f.record(run.details);
  EXPECT_TRUE(runs::changed_elsewhere(f.doc, recorded()));
  auto here = runs::changes_to_undo(f.doc, recorded(), recorded().actor,
                                    [](std::string_view application) { return application != "chat"; });
  ASSERT_TRUE(here) << here.error().display_chain();
  EXPECT_EQ(*here, *own_changes);
  // Changes of another actor are not the run's, whatever their message says.
  auto other_actor = runs::changes_to_undo(f.doc, recorded(), automerge::ActorId::from_string("b0").hex(),
                                           [](std::string_view application) { return application != "chat"; });
  ASSERT_TRUE(other_actor);
  EXPECT_TRUE(other_actor->empty());

  const auto heads = f.doc.heads();
  auto tx = f.doc.transaction();
  auto refused = runs::undo_run(f.doc, tx, f.run_id);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().display_chain().find(elsewhere + "\", which this document lacks"), std::string::npos)
      << refused.error().display_chain();
  tx.rollback();
  EXPECT_EQ(f.doc.heads(), heads);
}

// A person wrote inside a text the run made, after a change of a third participant that has not
// reached this replica yet: the writing is held back with it. An undo made now would remove the
// text with nobody's writing in it as far as the replica knows, and the writing would land in a
// removed text when it arrives. So the undo waits; once everything is there it keeps the text.
TEST(HistorySource, AnUndoWaitsForWritingInsideTheRunThatIsHeldBack) {
  using automerge::ObjId;
  using automerge::ObjType;
  automerge::Document doc(automerge::ActorId::from_string("b0"));
  {
    auto tx = doc.transaction();
    ASSERT_TRUE(tx.put(ObjId::root(), std::string("title"), std::string("plan")));
    tx.commit();
  }
  const std::string run_id = "agent-run:notes-1";
  doc.set_actor(automerge::ActorId::from_string("a1"));
  vesk_actions::ActionContext context;
  context.group = vesk_actions::ActionGroup{run_id, "", "agent-run"};
  ObjId notes;
  {
    auto tx = doc.transaction();
    notes = tx.put_object(ObjId::root(), std::string("notes"), ObjType::text).value();
    ASSERT_TRUE(tx.splice_text(notes, 0, 0, "agent notes"));
    vorel::history::commit_stamped_with_message(tx, context.change_message());
  }
  {
    auto tx = doc.transaction();
    const std::string after = history_source::entry_id_from_hash(doc.heads()[0]);
    ASSERT_TRUE(runs::record_run_with_details(
        doc, tx, doc.actor().hex(),
        {"write notes", "planned by keywords", run_id, std::nullopt, {{"word-processor", "Notes", "notes", {}, after}}, std::nullopt}));
    tx.commit();
  }
  // A third participant's change, then the person's writing inside the notes, which depends on it.
  doc.set_actor(automerge::ActorId::from_string("c0"));
  {
    auto tx = doc.transaction();
    ASSERT_TRUE(tx.put(ObjId::root(), std::string("title"), std::string("the plan")));
    tx.commit();
  }
  const automerge::ChangeHash third = doc.heads()[0];
  doc.set_actor(automerge::ActorId::from_string("b0"));
  {
    auto tx = doc.transaction();
    ASSERT_TRUE(tx.splice_text(notes, 11, 0, " and mine"));
    tx.commit();
  }

  automerge::Document replica = replica_without(doc, third, "a1");
  ASSERT_EQ(replica.text(notes).value(), "agent notes");  // the writing is held back
  const auto saved = replica.save();
  {
    auto tx = replica.transaction();
    auto report = runs::undo_run(replica, tx, run_id);
    ASSERT_FALSE(report);
    EXPECT_NE(report.error().display_chain().find("try again once they have"), std::string::npos)
        << report.error().display_chain();
    EXPECT_EQ(tx.pending_ops(), 0u);
    tx.rollback();
  }
  EXPECT_EQ(replica.save(), saved);

  // The missing change arrives: the writing with it, and the undo now keeps the text it is in.
  ASSERT_TRUE(replica.apply_changes(std::vector<automerge::Change>{doc.get_change_by_hash(third).value()}));
  ASSERT_EQ(replica.text(notes).value(), "agent notes and mine");
  auto tx = replica.transaction();
  auto report = runs::undo_run(replica, tx, run_id);
  ASSERT_TRUE(report) << report.error().display_chain();
  tx.commit();
  ASSERT_EQ(report->kept.size(), 1u);
  EXPECT_EQ(report->kept[0].object, notes);
  EXPECT_EQ(replica.text(notes).value(), "agent notes and mine");
}

// Undo, redo, undo again: which undo stands. A chain a peer wrote as a loop still ends.
TEST(HistorySource, WhichUndoStandsFollowsTheChainOfUndos) {
  auto run = [](const char* id, std::optional<std::string> undoes) {
    runs::RecordedRun r;
    r.details.run_id = id;
    r.details.undoes = std::move(undoes);
    return r;
  };
  struct Case {
    const char* name;
    std::vector<runs::RecordedRun> runs;
    std::optional<std::string> undone_by;
  };
  const std::vector<Case> cases = {
      {"never undone", {run("a", {}), run("b", {})}, std::nullopt},
      {"undone", {run("a", {}), run("u", "a")}, "u"},
      {"undone and redone", {run("a", {}), run("u", "a"), run("r", "u")}, std::nullopt},
      {"undone, redone, undone again", {run("a", {}), run("u", "a"), run("r", "u"), run("u2", "r")}, "u"},
      {"a loop of undos", {run("a", "u"), run("u", "a")}, "u"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runs::undone_by(c.runs, "a"), c.undone_by);
    // The whole-record pass agrees with the walk from one run.
    EXPECT_EQ(runs::undone_runs(c.runs).contains("a"), c.undone_by.has_value());
  }
}

TEST(SpliceTextDiffed, OneSpliceForTheMiddle) {
  struct Case {
    const char* from;
    const char* to;
    bool changed;
  };
  const Case cases[] = {
      {"hello world", "hello brave world", true},
      {"hello world", "hello world", false},
      {"", "new", true},
      {"gone", "", true},
      {"aaa", "aa", true},      // suffix must not overlap the prefix
      {"abcabc", "abc", true},
      {"héllo", "hällo", true},  // differs inside a multi-byte code point's bytes
      {"日本語", "日本人語", true},
  };
  for (const auto& c : cases) {
    automerge::Document doc;
    automerge::ObjId text;
    {
      auto tx = doc.transaction();
      text = *tx.put_object(automerge::ObjId::root(), std::string("t"), automerge::ObjType::text);
      ASSERT_TRUE(tx.splice_text(text, 0, 0, c.from));
      tx.commit();
    }
    auto tx = doc.transaction();
    auto changed = doc::splice_text_diffed(doc, tx, text, c.to);
    ASSERT_TRUE(changed.has_value()) << c.from;
    EXPECT_EQ(*changed, c.changed) << c.from;
    EXPECT_EQ(doc.text(text).value(), c.to) << c.from;
    tx.commit();
  }
}

TEST(SpliceTextDiffed, KeepsUnchangedCharactersAndTheirMarks) {
  automerge::Document doc;
  automerge::ObjId text;
  {
    auto tx = doc.transaction();
    text = *tx.put_object(automerge::ObjId::root(), std::string("t"), automerge::ObjType::text);
    ASSERT_TRUE(tx.splice_text(text, 0, 0, "bold plain"));
    ASSERT_TRUE(tx.mark(text, 0, 4, "bold", true, automerge::Expand::none));
    tx.commit();
  }
  auto tx = doc.transaction();
  ASSERT_TRUE(doc::splice_text_diffed(doc, tx, text, "bold, plain").value());
  // Only the inserted comma is new: one insertion, nothing deleted.
  EXPECT_EQ(tx.pending_ops(), 1u);
  tx.commit();
  EXPECT_EQ(doc.marks(text).value(), (std::vector<automerge::Mark>{{"bold", true, 0, 4}}));
  auto tx2 = doc.transaction();
  EXPECT_FALSE(doc::splice_text_diffed(doc, tx2, text, "bad \xff").has_value());
  EXPECT_EQ(tx2.pending_ops(), 0u);
  tx2.rollback();
}

}  // namespace
}  // namespace vesk_ui
