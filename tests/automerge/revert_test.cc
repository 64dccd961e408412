// Taking back a set of changes in one new change, and taking that back in turn.
//
// Each case is a short history of a base writer, an "agent" whose changes are reverted and other
// writers editing before and after it, played twice: once whole, then reverted; once without the
// agent's changes. The two documents must read the same (apart from what the revert reports as
// kept), and reverting the revert must bring back what the first held. The other writers' edits
// find their places by content, so that they land in the same place in both plays; none types
// just before where the agent deleted, since what comes back lands after what is present there.
//
// The random histories are seeded; a failure names its seed. VESK_REVERT_SEEDS="first:count" runs
// other seeds, for hunting with many more of them than the normal run takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "automerge/document.h"

namespace automerge {
namespace {

const ObjId kRoot = ObjId::root();
const ActorId kBase = ActorId::from_string("base");
const ActorId kAgent = ActorId::from_string("agent");
const ActorId kOther = ActorId::from_string("other");
const ActorId kUndoer = ActorId::from_string("undoer");

// ---- what a reader sees, as one text ----

std::string scalar_text(const ScalarValue& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Null>) return "null";
        else if constexpr (std::is_same_v<T, bool>) return x ? "true" : "false";
        else if constexpr (std::is_same_v<T, std::int64_t>) return std::to_string(x);
        else if constexpr (std::is_same_v<T, std::string>) return "\"" + x + "\"";
        else if constexpr (std::is_same_v<T, Counter>) return "counter " + std::to_string(x.value);
        else return "other";
      },
      v);
}

std::string visible(const Document& d, const ObjId& obj);

std::string value_text(const Document& d, const Value& v) {
  if (const auto* o = std::get_if<ObjectRef>(&v)) return visible(d, o->id);
  return scalar_text(std::get<ScalarValue>(v));
}

std::string visible(const Document& d, const ObjId& obj) {
  std::string out;
  switch (d.object_type(obj).value()) {
    case ObjType::map:
      out = "{";
      for (const auto& key : d.keys(obj).value_or(std::vector<std::string>{})) out += key + ": " + value_text(d, *d.get(obj, key).value()) + ", ";
      return out + "}";
    case ObjType::list:
      out = "[";
      for (const auto& v : d.list_values(obj).value_or(std::vector<Value>{})) out += value_text(d, v) + ", ";
      return out + "]";
    case ObjType::text:
      out = "'" + d.text(obj).value() + "'";
      for (const auto& m : d.marks(obj).value_or(std::vector<Mark>{}))
        out += " " + m.name + "=" + scalar_text(m.value) + "@" + std::to_string(m.start) + ".." + std::to_string(m.end);
      return out;
  }
  return out;
}

std::string visible(const Document& d) { return visible(d, kRoot); }

// ---- histories ----

struct Step {
  const ActorId* who;
  std::function<void(Transaction&, const Document&)> edit;
};

struct Played {
  Document doc{kBase};
  std::vector<ChangeHash> agent;
};

// Plays the steps, each as one change; the agent's only when `with_agent`.
Played play(const std::vector<Step>& steps, bool with_agent) {
  Played p;
  for (const auto& step : steps) {
    if (*step.who == kAgent && !with_agent) continue;
    p.doc.set_actor(*step.who);
    auto tx = p.doc.transaction();
    step.edit(tx, p.doc);
    auto hash = tx.commit();
    if (hash && *step.who == kAgent) p.agent.push_back(*hash);
  }
  return p;
}

// Reverts `changes` as the undoer, in one change; its hash (none when nothing was written).
std::optional<ChangeHash> revert(Document& doc, std::span<const ChangeHash> changes, RevertReport* report = nullptr) {
  doc.set_actor(kUndoer);
  auto tx = doc.transaction();
  auto out = tx.revert(changes);
  EXPECT_TRUE(out) << out.error().message();
  if (out && report) *report = *out;
  return tx.commit();
}

ObjId at(const Document& d, std::initializer_list<Prop> path) {
  std::vector<Prop> p(path);
  return d.object_at(p).value();
}
std::size_t find(const Document& d, const ObjId& text, std::string_view what) {
  const auto pos = d.text(text).value().find(what);
  EXPECT_NE(pos, std::string::npos) << what;
  return pos;
}
// The index of the list element holding `value`.
std::size_t index_of(const Document& d, const ObjId& list, std::int64_t value) {
  const auto values = d.list_values(list).value();
  for (std::size_t i = 0; i < values.size(); ++i)
    if (values[i] == Value(ScalarValue(value))) return i;
  ADD_FAILURE() << "no element " << value;
  return 0;
}

Step base_document() {
  return {&kBase, [](Transaction& tx, const Document&) {
            ASSERT_TRUE(tx.put(kRoot, std::string("title"), std::string("Notes")));
            ASSERT_TRUE(tx.put(kRoot, std::string("clicks"), Counter{10}));
            auto text = tx.put_object(kRoot, std::string("text"), ObjType::text).value();
            ASSERT_TRUE(tx.splice_text(text, 0, 0, "hello brave new world"));
            ASSERT_TRUE(tx.mark(text, 0, 5, "bold", true, Expand::after));
            auto list = tx.put_object(kRoot, std::string("list"), ObjType::list).value();
            for (std::int64_t i = 0; i < 6; ++i) ASSERT_TRUE(tx.insert(list, std::size_t(i), i * 10));
          }};
}

struct Case {
  const char* name;
  std::vector<Step> steps;
};

std::vector<Case> cases() {
  auto text = [](const Document& d) { return at(d, {std::string("text")}); };
  auto list = [](const Document& d) { return at(d, {std::string("list")}); };
  return {
      {"map keys: set over a value, created, deleted; others before and after",
       {base_document(),
        {&kOther, [](Transaction& tx, const Document&) { ASSERT_TRUE(tx.put(kRoot, std::string("owner"), std::string("ann"))); }},
        {&kAgent, [](Transaction& tx, const Document&) {
           ASSERT_TRUE(tx.put(kRoot, std::string("title"), std::string("Agent notes")));
           ASSERT_TRUE(tx.put(kRoot, std::string("fresh"), std::int64_t{1}));
           ASSERT_TRUE(tx.del(kRoot, std::string("owner")));
           ASSERT_TRUE(tx.put(kRoot, std::string("later"), std::int64_t{5}));
         }},
        {&kOther, [](Transaction& tx, const Document&) { ASSERT_TRUE(tx.put(kRoot, std::string("later"), std::int64_t{6})); }},
        {&kAgent, [](Transaction& tx, const Document&) { ASSERT_TRUE(tx.put(kRoot, std::string("title"), std::string("Agent notes 2"))); }}}},
      {"list elements inserted, deleted and set, with others inserting next to them",
       {base_document(),
        {&kAgent, [list](Transaction& tx, const Document& d) {
           const auto l = list(d);
           ASSERT_TRUE(tx.insert(l, index_of(d, l, 20) + 1, std::int64_t{25}));
           ASSERT_TRUE(tx.del(l, index_of(d, l, 30)));
           ASSERT_TRUE(tx.del(l, index_of(d, l, 40)));
           ASSERT_TRUE(tx.put(l, index_of(d, l, 0), std::int64_t{-1}));
         }},
        {&kOther, [list](Transaction& tx, const Document& d) {
           const auto l = list(d);
           ASSERT_TRUE(tx.insert(l, index_of(d, l, 50) + 1, std::int64_t{55}));
           ASSERT_TRUE(tx.insert(l, 0, std::int64_t{-5}));
         }},
        {&kAgent, [list](Transaction& tx, const Document& d) {
           const auto l = list(d);
           ASSERT_TRUE(tx.insert(l, d.length(l).value(), std::int64_t{99}));
           ASSERT_TRUE(tx.del(l, index_of(d, l, 10)));
         }}}},
      {"text typed and deleted, with others typing inside and beside it",
       {base_document(),
        {&kOther, [text](Transaction& tx, const Document& d) { ASSERT_TRUE(tx.splice_text(text(d), find(d, text(d), "world"), 0, "big ")); }},
        {&kAgent, [text](Transaction& tx, const Document& d) {
           const auto t = text(d);
           ASSERT_TRUE(tx.splice_text(t, find(d, t, "brave "), 6, ""));
           ASSERT_TRUE(tx.splice_text(t, find(d, t, "new"), 3, "old"));
           ASSERT_TRUE(tx.splice_text(t, d.length(t).value(), 0, "!!"));
         }},
        {&kOther, [text](Transaction& tx, const Document& d) {
           const auto t = text(d);
           ASSERT_TRUE(tx.splice_text(t, find(d, t, "world"), 0, "wide "));
           ASSERT_TRUE(tx.splice_text(t, 0, 0, "> "));
           ASSERT_TRUE(tx.splice_text(t, find(d, t, "hello") + 2, 1, "L"));
         }}}},
      {"marks added over and removed from others' marks, others marking after",
       {base_document(),
        {&kOther, [text](Transaction& tx, const Document& d) {
           const auto t = text(d);
           ASSERT_TRUE(tx.mark(t, find(d, t, "new"), find(d, t, "new") + 3, "colour", std::string("red"), Expand::none));
         }},
        {&kAgent, [text](Transaction& tx, const Document& d) {
           const auto t = text(d);
           ASSERT_TRUE(tx.mark(t, 2, find(d, t, "world"), "colour", std::string("blue"), Expand::both));
           ASSERT_TRUE(tx.unmark(t, 1, 3, "bold", Expand::none));
           ASSERT_TRUE(tx.mark(t, find(d, t, "world"), d.length(t).value(), "italic", true, Expand::after));
         }},
        {&kOther, [text](Transaction& tx, const Document& d) {
           const auto t = text(d);
           ASSERT_TRUE(tx.mark(t, 0, 2, "italic", true, Expand::none));
           ASSERT_TRUE(tx.splice_text(t, find(d, t, "world") + 2, 0, "-"));
         }}}},
      {"counters incremented, others incrementing before and after",
       {base_document(),
        {&kOther, [](Transaction& tx, const Document&) { ASSERT_TRUE(tx.increment(kRoot, std::string("clicks"), 3)); }},
        {&kAgent, [list](Transaction& tx, const Document& d) {
           ASSERT_TRUE(tx.increment(kRoot, std::string("clicks"), 7));
           ASSERT_TRUE(tx.put(kRoot, std::string("mine"), Counter{1}));
           ASSERT_TRUE(tx.increment(kRoot, std::string("mine"), 4));
           ASSERT_TRUE(tx.insert(list(d), 0, Counter{2}));
         }},
        {&kOther, [](Transaction& tx, const Document&) { ASSERT_TRUE(tx.increment(kRoot, std::string("clicks"), -1)); }},
        // A counter they added to and then deleted comes back without what they added.
        {&kAgent, [](Transaction& tx, const Document&) {
           ASSERT_TRUE(tx.increment(kRoot, std::string("clicks"), 100));
           ASSERT_TRUE(tx.del(kRoot, std::string("clicks")));
         }}}},
      {"nested objects created, and others' objects deleted and replaced",
       {base_document(),
        {&kOther, [](Transaction& tx, const Document&) {
           auto info = tx.put_object(kRoot, std::string("info"), ObjType::map).value();
           ASSERT_TRUE(tx.put(info, std::string("kind"), std::string("memo")));
           auto tags = tx.put_object(info, std::string("tags"), ObjType::list).value();
           ASSERT_TRUE(tx.insert(tags, 0, std::string("a")));
           auto body = tx.put_object(info, std::string("body"), ObjType::text).value();
           ASSERT_TRUE(tx.splice_text(body, 0, 0, "memo body"));
           ASSERT_TRUE(tx.mark(body, 0, 4, "em", true, Expand::none));
           ASSERT_TRUE(tx.mark(body, 2, 6, "em", std::string("x"), Expand::both));
           ASSERT_TRUE(tx.mark(body, 0, 1, "em", true, Expand::none));
         }},
        // The text that comes back has the others' marks, not the agent's.
        {&kAgent, [](Transaction& tx, const Document& d) {
           ASSERT_TRUE(tx.mark(at(d, {std::string("info"), std::string("body")}), 3, 8, "em", std::string("agent"), Expand::none));
         }},
        {&kAgent, [list](Transaction& tx, const Document& d) {
           auto table = tx.put_object(kRoot, std::string("table"), ObjType::map).value();
           auto rows = tx.put_object(table, std::string("rows"), ObjType::list).value();
           auto row = tx.insert_object(rows, 0, ObjType::map).value();
           ASSERT_TRUE(tx.put(row, std::string("cell"), std::string("x")));
           auto cell_text = tx.put_object(row, std::string("note"), ObjType::text).value();
           ASSERT_TRUE(tx.splice_text(cell_text, 0, 0, "agent"));
           ASSERT_TRUE(tx.put(kRoot, std::string("info"), std::string("flattened")));
           auto in_list = tx.insert_object(list(d), 1, ObjType::list).value();
           ASSERT_TRUE(tx.insert(in_list, 0, std::int64_t{7}));
           ASSERT_TRUE(tx.del(list(d), std::size_t{0}));
         }},
        {&kOther, [](Transaction& tx, const Document&) { ASSERT_TRUE(tx.put(kRoot, std::string("after"), true)); }}}},
  };
}

TEST(Revert, TheResultReadsAsIfTheChangesNeverHappenedAndTheRedoBringsThemBack) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    Played with = play(c.steps, true);
    const Played without = play(c.steps, false);
    const std::string before = visible(with.doc);
    RevertReport report;
    const auto undo = revert(with.doc, with.agent, &report);
    ASSERT_TRUE(undo);
    EXPECT_TRUE(report.kept.empty());
    EXPECT_FALSE(report.empty());
    EXPECT_EQ(visible(with.doc), visible(without.doc));
    // What is saved reads the same after a load.
    EXPECT_EQ(visible(Document::load(with.doc.save()).value()), visible(without.doc));

    const std::vector<ChangeHash> undone{*undo};
    ASSERT_TRUE(revert(with.doc, undone));
    EXPECT_EQ(visible(with.doc), before);
  }
}

// A text that comes back is a copy, its marks with the expand behaviour they had: typing at their
// edges afterwards marks the same characters as in the history without the agent.
TEST(Revert, MarksOfATextThatComesBackExpandAsBefore) {
  std::vector<Step> steps{
      {&kBase, [](Transaction& tx, const Document&) {
         auto note = tx.put_object(kRoot, std::string("note"), ObjType::text).value();
         ASSERT_TRUE(tx.splice_text(note, 0, 0, "abcdefgh"));
         ASSERT_TRUE(tx.mark(note, 2, 4, "bold", true, Expand::both));
         ASSERT_TRUE(tx.mark(note, 5, 7, "link", std::string("x"), Expand::none));
       }},
      {&kAgent, [](Transaction& tx, const Document&) { ASSERT_TRUE(tx.del(kRoot, std::string("note"))); }}};
  Played with = play(steps, true);
  Played without = play(steps, false);
  ASSERT_TRUE(revert(with.doc, with.agent));
  for (Document* d : {&with.doc, &without.doc}) {
    d->set_actor(kOther);
    auto tx = d->transaction();
    const auto note = at(*d, {std::string("note")});
    for (std::size_t pos : {7u, 5u, 4u, 2u}) ASSERT_TRUE(tx.splice_text(note, pos, 0, "_"));
    tx.commit();
  }
  EXPECT_EQ(visible(with.doc), visible(without.doc));
}

// Someone wrote inside objects the agent made: they stay as they are, are reported, and what the
// agent did elsewhere is still reverted.
TEST(Revert, ObjectsOthersWroteInsideAreKeptAndReported) {
  std::vector<Step> steps{
      base_document(),
      {&kAgent, [](Transaction& tx, const Document&) {
         auto table = tx.put_object(kRoot, std::string("table"), ObjType::map).value();
         auto rows = tx.put_object(table, std::string("rows"), ObjType::list).value();
         auto row = tx.insert_object(rows, 0, ObjType::map).value();
         ASSERT_TRUE(tx.put(row, std::string("cell"), std::string("x")));
         auto other = tx.put_object(table, std::string("caption"), ObjType::text).value();
         ASSERT_TRUE(tx.splice_text(other, 0, 0, "cap"));
         ASSERT_TRUE(tx.put(kRoot, std::string("title"), std::string("Agent")));
       }},
      {&kOther, [](Transaction& tx, const Document& d) {
         ASSERT_TRUE(tx.put(at(d, {std::string("table"), std::string("rows"), std::size_t{0}}), std::string("typed"), std::int64_t{1}));
       }}};
  Played p = play(steps, true);
  const auto table = at(p.doc, {std::string("table")});
  const auto rows = at(p.doc, {std::string("table"), std::string("rows")});
  const auto row = at(p.doc, {std::string("table"), std::string("rows"), std::size_t{0}});
  const std::string table_before = visible(p.doc, table);
  RevertReport report;
  ASSERT_TRUE(revert(p.doc, p.agent, &report));
  const std::vector<KeptObject> kept{{table, ObjType::map, kRoot}, {rows, ObjType::list, table}, {row, ObjType::map, rows}};
  EXPECT_EQ(report.kept, kept);
  EXPECT_EQ(visible(p.doc, at(p.doc, {std::string("table")})), table_before);
  EXPECT_EQ(*p.doc.get(kRoot, std::string("title")).value(), Value(ScalarValue(std::string("Notes"))));
  const std::vector<RevertedEdit> reverted{{kRoot, RevertKind::value_restored, 1}};
  EXPECT_EQ(report.reverted, reverted);
}

// What the report says was done, kind by kind and object by object.
TEST(Revert, TheReportCountsWhatWasTakenBack) {
  std::vector<Step> steps{
      base_document(),
      {&kAgent, [](Transaction& tx, const Document& d) {
         const auto text = at(d, {std::string("text")});
         ASSERT_TRUE(tx.splice_text(text, 0, 5, "howdy"));
         ASSERT_TRUE(tx.mark(text, 6, 11, "bold", true, Expand::none));
         ASSERT_TRUE(tx.put(kRoot, std::string("k"), std::int64_t{1}));
         ASSERT_TRUE(tx.increment(kRoot, std::string("clicks"), 2));
         ASSERT_TRUE(tx.put_object(kRoot, std::string("m"), ObjType::map));
       }},
      // The agent's "k" is overwritten since: it stays.
      {&kOther, [](Transaction& tx, const Document&) { ASSERT_TRUE(tx.put(kRoot, std::string("k"), std::int64_t{2})); }}};
  Played p = play(steps, true);
  const auto text = at(p.doc, {std::string("text")});
  const auto m = at(p.doc, {std::string("m")});
  RevertReport report;
  ASSERT_TRUE(revert(p.doc, p.agent, &report));
  const std::vector<RevertedEdit> reverted{
      {text, RevertKind::element_removed, 5},  {kRoot, RevertKind::key_removed, 1},
      {m, RevertKind::object_removed, 1},      {text, RevertKind::element_restored, 5},
      {kRoot, RevertKind::counter_restored, 1}, {text, RevertKind::mark_restored, 1}};
  EXPECT_EQ(report.reverted, reverted);
  EXPECT_EQ(*p.doc.get(kRoot, std::string("k")).value(), Value(ScalarValue(std::int64_t{2})));
  EXPECT_EQ(visible(p.doc, text), "'hello brave new world' bold=true@0..5");
}

// A value the agent overwrote that another writer overwrote too, concurrently, does not come back:
// in the history without the agent, the other's value is the one that shows.
TEST(Revert, AValueOthersAlsoOverwroteStaysGone) {
  Document doc(kBase);
  {
    auto tx = doc.transaction();
    ASSERT_TRUE(tx.put(kRoot, std::string("k"), std::int64_t{0}));
    tx.commit();
  }
  Document agent = doc.fork(kAgent), other = doc.fork(kOther);
  std::vector<ChangeHash> mine;
  {
    auto tx = agent.transaction();
    ASSERT_TRUE(tx.put(kRoot, std::string("k"), std::int64_t{1}));
    mine.push_back(*tx.commit());
  }
  {
    auto tx = other.transaction();
    ASSERT_TRUE(tx.put(kRoot, std::string("k"), std::int64_t{2}));
    tx.commit();
  }
  ASSERT_TRUE(agent.merge(other));
  ASSERT_EQ(agent.get_all(kRoot, std::string("k")).value().size(), 2u);
  ASSERT_TRUE(revert(agent, mine));
  const auto left = agent.get_all(kRoot, std::string("k")).value();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].value, Value(ScalarValue(std::int64_t{2})));
}

// A value the agent set concurrently with another writer's, undone and redone: the redo writes the
// agent's value anew, and a new value would win whichever won before; the same value shows again,
// and both values are there, as before the undo. Whose value wins is set by the ids: the agent's
// when its counter is the higher (it wrote something else first in the same change), the other's
// when the counters tie (its actor sorts after).
TEST(Revert, UndoThenRedoOfAValueSetBesideAnotherShowsTheSameWinner) {
  struct Case {
    const char* name;
    bool agent_wins;
    bool in_list;
  };
  const Case cases[] = {
      {"a key, the agent's value winning", true, false},
      {"a key, the other's value winning", false, false},
      {"a list element, the agent's value winning", true, true},
      {"a list element, the other's value winning", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc(kBase);
    ObjId list;
    {
      auto tx = doc.transaction();
      ASSERT_TRUE(tx.put(kRoot, std::string("k"), std::int64_t{0}));
      list = tx.put_object(kRoot, std::string("list"), ObjType::list).value();
      ASSERT_TRUE(tx.insert(list, 0, std::int64_t{0}));
      tx.commit();
    }
    auto set = [&](Transaction& tx, std::int64_t v) {
      return c.in_list ? tx.put(list, std::size_t{0}, v) : tx.put(kRoot, std::string("k"), v);
    };
    Document agent = doc.fork(kAgent), other = doc.fork(kOther);
    std::vector<ChangeHash> mine;
    {
      auto tx = agent.transaction();
      if (c.agent_wins) {
        ASSERT_TRUE(tx.put(kRoot, std::string("note"), std::string("first")));
      }
      ASSERT_TRUE(set(tx, 1));
      mine.push_back(*tx.commit());
    }
    {
      auto tx = other.transaction();
      ASSERT_TRUE(set(tx, 2));
      tx.commit();
    }
    ASSERT_TRUE(agent.merge(other));
    auto reading = [&](const std::string& shown, bool note) {
      return "{k: " + (c.in_list ? std::string("0") : shown) + ", list: [" + (c.in_list ? shown : std::string("0")) +
             ", ], " + (note ? "note: \"first\", " : "") + "}";
    };
    const std::string before = visible(agent);
    ASSERT_EQ(before, reading(c.agent_wins ? "1" : "2", c.agent_wins));
    const auto undo = revert(agent, mine);
    ASSERT_TRUE(undo);
    EXPECT_EQ(visible(agent), reading("2", false));
    ASSERT_TRUE(revert(agent, std::vector<ChangeHash>{*undo}));
    EXPECT_EQ(visible(agent), before);
    const auto values = c.in_list ? agent.get_all(list, std::size_t{0}).value() : agent.get_all(kRoot, std::string("k")).value();
    EXPECT_EQ(values.size(), 2u);
    EXPECT_EQ(visible(Document::load(agent.save()).value()), before);
  }
}

// Refused: nothing is written, the transaction's own edits stay, and it still commits.
TEST(Revert, SetsItCannotRevertAreRefusedAndWriteNothing) {
  Document doc(kAgent);
  std::vector<ChangeHash> hashes;
  for (std::int64_t i = 0; i < 2; ++i) {
    auto tx = doc.transaction();
    ASSERT_TRUE(tx.put(kRoot, std::string("k"), i));
    hashes.push_back(*tx.commit());
  }
  // A document holding only the second change, which waits for the first.
  Document waiting(kOther);
  const auto second = doc.get_change_by_hash(hashes[1]).value();
  ASSERT_TRUE(waiting.apply_changes(std::vector<Change>{second}));
  ASSERT_EQ(waiting.get_missing_deps(), std::vector<ChangeHash>{hashes[0]});
  Document elsewhere(kOther);
  {
    auto tx = elsewhere.transaction();
    ASSERT_TRUE(tx.put(kRoot, std::string("x"), std::int64_t{1}));
    tx.commit();
  }
  const ChangeHash foreign = elsewhere.heads()[0];

  struct Refusal {
    const char* what;
    Document* doc;
    std::vector<ChangeHash> set;
    const char* says;
  };
  const std::vector<Refusal> refusals{
      {"an empty set", &doc, {}, "no changes"},
      {"a change of another document", &doc, {foreign}, "does not hold change"},
      {"one known change and one unknown", &doc, {hashes[0], foreign}, "does not hold change"},
      {"a change held back for its dependencies", &waiting, {hashes[1]}, "held back"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.what);
    Document& d = *r.doc;
    const auto saved = d.save();
    const auto heads = d.heads();
    auto tx = d.transaction();
    ASSERT_TRUE(tx.put(kRoot, std::string("own"), std::int64_t{7}));
    auto out = tx.revert(r.set);
    ASSERT_FALSE(out);
    EXPECT_NE(out.error().display_chain().find(r.says), std::string::npos) << out.error().display_chain();
    EXPECT_EQ(tx.pending_ops(), 1u);
    tx.rollback();
    EXPECT_EQ(d.save(), saved);
    EXPECT_EQ(d.heads(), heads);
  }
  // A revert in a transaction that has edits of its own keeps them, and sees them as later work.
  auto tx = doc.transaction();
  ASSERT_TRUE(tx.put(kRoot, std::string("own"), std::int64_t{7}));
  ASSERT_TRUE(tx.revert(std::vector<ChangeHash>{hashes[1]}));
  tx.commit();
  EXPECT_EQ(visible(doc), "{k: 0, own: 7, }");
}

// ---- random histories ----

// One random edit of `d` in `tx`: keys, list elements, text, marks, counters and nested objects.
void random_edit(std::mt19937& rng, Transaction& tx, const Document& d) {
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  const auto text = at(d, {std::string("text")});
  const auto list = at(d, {std::string("list")});
  const std::size_t text_len = d.length(text).value(), list_len = d.length(list).value();
  const std::string keys[] = {"a", "b", "c", "n"};
  const std::string& key = keys[pick(4)];
  switch (pick(10)) {
    case 0:
      ASSERT_TRUE(tx.put(kRoot, key, std::int64_t(pick(100))));
      break;
    case 1:
      ASSERT_TRUE(tx.del(kRoot, key));
      break;
    case 2: {
      const std::size_t pos = pick(text_len + 1);
      const std::size_t del = std::min(pick(4), text_len - pos);
      ASSERT_TRUE(tx.splice_text(text, pos, del, std::string(pick(4), char('a' + pick(26)))));
      break;
    }
    case 3:
      if (text_len > 0) {
        const std::size_t start = pick(text_len), end = start + 1 + pick(text_len - start);
        const char* names[] = {"bold", "link"};
        const Expand expands[] = {Expand::none, Expand::before, Expand::after, Expand::both};
        if (pick(3) == 0) {
          ASSERT_TRUE(tx.unmark(text, start, end, names[pick(2)], expands[pick(4)]));
        } else {
          ASSERT_TRUE(tx.mark(text, start, end, names[pick(2)], std::int64_t(pick(3)), expands[pick(4)]));
        }
      }
      break;
    case 4:
      ASSERT_TRUE(tx.insert(list, pick(list_len + 1), std::int64_t(pick(100))));
      break;
    case 5:
      if (list_len > 0) {
        ASSERT_TRUE(tx.del(list, pick(list_len)));
      }
      break;
    case 6:
      if (list_len > 0) {
        ASSERT_TRUE(tx.put(list, pick(list_len), std::int64_t(pick(100))));
      }
      break;
    case 7:
      ASSERT_TRUE(tx.increment(kRoot, std::string("clicks"), std::int64_t(pick(9)) - 4));
      break;
    case 8: {
      // A nested object, or a write inside one someone made.
      auto existing = d.get(kRoot, key).value();
      if (existing && is_object(*existing) && std::get<ObjectRef>(*existing).type == ObjType::map) {
        ASSERT_TRUE(tx.put(std::get<ObjectRef>(*existing).id, std::string("x") + std::to_string(pick(3)), std::int64_t(pick(9))));
      } else {
        auto m = tx.put_object(kRoot, key, ObjType::map).value();
        ASSERT_TRUE(tx.put(m, std::string("x0"), std::int64_t(pick(9))));
        auto inner = tx.put_object(m, std::string("t"), ObjType::text).value();
        ASSERT_TRUE(tx.splice_text(inner, 0, 0, "in"));
      }
      break;
    }
    case 9: {
      auto obj = tx.insert_object(list, pick(list_len + 1), ObjType::list).value();
      ASSERT_TRUE(tx.insert(obj, 0, std::int64_t(pick(9))));
      break;
    }
  }
}

// The seeds a random test runs: 60 from 1 unless VESK_REVERT_SEEDS says otherwise.
std::pair<unsigned, unsigned> seeds_to_run() {
  const char* env = std::getenv("VESK_REVERT_SEEDS");
  if (!env) return {1, 60};
  const std::string text(env);
  const auto colon = text.find(':');
  if (colon == std::string::npos) return {static_cast<unsigned>(std::stoul(text)), 1};
  return {static_cast<unsigned>(std::stoul(text.substr(0, colon))), static_cast<unsigned>(std::stoul(text.substr(colon + 1)))};
}

// Random documents; the agent's changes interleaved with others' at random; reverted, then the
// revert reverted: the redo reads exactly as the document read before the revert. The first
// revert must leave no character, element or key of the agent's that nobody else touched.
TEST(Revert, RevertingTheRevertRestoresTheStateBeforeIt) {
  int redone = 0, changed = 0;
  const auto [first, count] = seeds_to_run();
  for (unsigned seed = first; seed < first + count; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    Played p;
    p.doc.set_actor(kBase);
    {
      auto tx = p.doc.transaction();
      base_document().edit(tx, p.doc);
      tx.commit();
    }
    const ActorId* writers[] = {&kAgent, &kOther, &kBase};
    const int steps = 4 + static_cast<int>(rng() % 16);
    for (int i = 0; i < steps; ++i) {
      const ActorId& who = *writers[rng() % 3];
      p.doc.set_actor(who);
      auto tx = p.doc.transaction();
      const int edits = 1 + static_cast<int>(rng() % 4);
      for (int k = 0; k < edits; ++k) random_edit(rng, tx, p.doc);
      auto h = tx.commit();
      if (h && who == kAgent) p.agent.push_back(*h);
    }
    if (p.agent.empty()) continue;
    const std::string before = visible(p.doc);
    const auto undo = revert(p.doc, p.agent);
    if (!undo) continue;  // nothing of theirs showed any more
    ASSERT_TRUE(Document::load(p.doc.save()));
    changed += visible(p.doc) != before;
    ASSERT_TRUE(revert(p.doc, std::vector<ChangeHash>{*undo}));
    EXPECT_EQ(visible(p.doc), before);
    EXPECT_EQ(visible(Document::load(p.doc.save()).value()), before);
    ++redone;
  }
  // Most histories leave something of the agent's to take back: the property was put to work.
  EXPECT_GT(redone, static_cast<int>(count) * 2 / 3);
  EXPECT_GT(changed, static_cast<int>(count) * 2 / 3);
}

// What a reader sees with every concurrent value: those of a key or element, each read as
// `visible` does, sorted. A value that comes back has a new id, so it may now win a conflict it
// lost; which values are there is what a revert keeps.
std::string with_conflicts(const Document& d, const ObjId& obj) {
  auto values_at = [&](const Prop& prop) {
    std::vector<std::string> all;
    const auto values = d.get_all(obj, prop).value();
    for (const auto& v : values) {
      if (const auto* o = std::get_if<ObjectRef>(&v.value))
        all.push_back(with_conflicts(d, o->id));
      else
        all.push_back(scalar_text(std::get<ScalarValue>(v.value)));
    }
    std::sort(all.begin(), all.end());
    std::string out;
    for (const auto& s : all) out += s + " | ";
    return out;
  };
  std::string out;
  switch (d.object_type(obj).value()) {
    case ObjType::map:
      out = "{";
      for (const auto& key : d.keys(obj).value_or(std::vector<std::string>{})) out += key + ": " + values_at(key) + ", ";
      return out + "}";
    case ObjType::list:
      out = "[";
      for (std::size_t i = 0; i < d.length(obj).value(); ++i) out += values_at(i) + ", ";
      return out + "]";
    case ObjType::text:
      return visible(d, obj);
  }
  return out;
}

// The same with the writers on replicas of their own, merging each other's work now and then, so
// that the agent's changes are concurrent with others' as well as before and after them.
TEST(Revert, RevertingTheRevertRestoresTheStateBeforeItUnderConcurrentEdits) {
  int redone = 0;
  const auto [first, count] = seeds_to_run();
  for (unsigned seed = first; seed < first + count; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::vector<Document> replicas;
    replicas.emplace_back(kBase);
    {
      auto tx = replicas[0].transaction();
      base_document().edit(tx, replicas[0]);
      tx.commit();
    }
    replicas.push_back(replicas[0].fork(kAgent));
    replicas.push_back(replicas[0].fork(kOther));
    std::vector<ChangeHash> agent;
    const int steps = 6 + static_cast<int>(rng() % 16);
    for (int i = 0; i < steps; ++i) {
      const std::size_t w = rng() % 3;
      if (rng() % 3 == 0) { ASSERT_TRUE(replicas[w].merge(replicas[rng() % 3])); }
      auto tx = replicas[w].transaction();
      const int edits = 1 + static_cast<int>(rng() % 3);
      for (int k = 0; k < edits; ++k) random_edit(rng, tx, replicas[w]);
      auto h = tx.commit();
      if (h && w == 1) agent.push_back(*h);
    }
    Document doc = replicas[0].fork(kUndoer);
    ASSERT_TRUE(doc.merge(replicas[1]));
    ASSERT_TRUE(doc.merge(replicas[2]));
    if (agent.empty()) continue;
    const std::string before = with_conflicts(doc, kRoot);
    const auto undo = revert(doc, agent);
    if (!undo) continue;
    ASSERT_TRUE(revert(doc, std::vector<ChangeHash>{*undo}));
    EXPECT_EQ(with_conflicts(doc, kRoot), before);
    ++redone;
  }
  EXPECT_GT(redone, static_cast<int>(count) * 2 / 3);
}

}  // namespace
}  // namespace automerge
