// History entry ids, agent-run records and the fewest-change text splice of vesk_ui.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "fixture.h"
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
                        {"word-processor", "Open document", "remove 1 block(s)", "history:ab", "history:cd"}}};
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
  runs::RunDetails empty{"x", "y", "agent-run:b2", std::nullopt, {}};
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
                       {{"word-processor", "Open \xc0 document", "splice text (+3 -0)", std::nullopt, std::nullopt}}};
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
  const runs::RunDetails run{"i", "d", "agent-run:b9", std::nullopt, {{"a", "b", "c", {}, {}}}};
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
