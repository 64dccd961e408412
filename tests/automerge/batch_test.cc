// Batches of changes apply all or nothing: when one change of a load, merge, incremental load or
// apply fails, the document is exactly as it was (saved bytes, heads, held-back changes, missing
// deps) and goes on as if the batch had never come. The failing changes decode well and fail only
// when applied; a small writer in the test encodes them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "automerge/document.h"
#include "change_rows.h"

namespace automerge {
namespace {

using detail::Action;
using detail::ChangeData;
using detail::OpRow;
using detail::RowId;

const ObjId kRoot = ObjId::root();
const ActorId kA = ActorId::from_string("aa");

// Writes one change. Ids name actors by their place in the change's actor table: the author is
// 0, the others follow in the order given (the reference writes them sorted by bytes).
class ChangeWriter {
 public:
  ChangeWriter(std::string author, std::uint64_t seq, std::uint64_t start_op, std::vector<ChangeHash> deps,
               std::vector<std::string> others = {}) {
    c_.actors.push_back(ActorId::from_string(author));
    for (const auto& o : others) c_.actors.push_back(ActorId::from_string(o));
    c_.meta.seq = seq;
    c_.meta.start_op = start_op;
    c_.meta.time = 1000;
    std::sort(deps.begin(), deps.end());
    c_.meta.deps = std::move(deps);
  }
  ChangeWriter& put(RowId obj, std::string key, ScalarValue v, std::vector<RowId> pred = {}) {
    OpRow row;
    row.obj = obj;
    row.key_is_string = true;
    row.key = std::move(key);
    row.value = std::move(v);
    row.pred = std::move(pred);
    c_.ops.push_back(std::move(row));
    return *this;
  }
  // Sets the insert flag of the last operation written, which only sequence operations use.
  ChangeWriter& flagged_insert() {
    c_.ops.back().insert = true;
    return *this;
  }
  ChangeWriter& del_element(RowId list, RowId elem, std::vector<RowId> pred) {
    OpRow row;
    row.obj = list;
    row.elem = elem;
    row.action = Action::del;
    row.pred = std::move(pred);
    c_.ops.push_back(std::move(row));
    return *this;
  }
  Change finish() {
    detail::encode_change(c_);
    return decode_change(c_.meta.bytes).value();
  }

 private:
  ChangeData c_;
};

std::vector<std::uint8_t> concat(const std::vector<Change>& changes) {
  std::vector<std::uint8_t> out;
  for (const auto& c : changes) out.insert(out.end(), c.bytes.begin(), c.bytes.end());
  return out;
}

ChangeHash commit_put(Document& d, const std::string& key, ScalarValue v, std::int64_t time) {
  auto tx = d.transaction();
  EXPECT_TRUE(tx.put(kRoot, key, std::move(v)));
  return *tx.commit(std::nullopt, time);
}

// The document every case starts from, made the same way each time: actor "aa" writes a title, a
// list of three numbers and a counter in three changes (ops 1-2, 3-5, 6).
Document base() {
  Document d(kA);
  {
    auto tx = d.transaction();
    EXPECT_TRUE(tx.put(kRoot, std::string("title"), std::string("hello")));
    EXPECT_TRUE(tx.put_object(kRoot, std::string("list"), ObjType::list));  // 2@aa
    tx.commit(std::nullopt, 1);
  }
  {
    auto tx = d.transaction();
    auto list = ObjId{2, kA};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(tx.insert(list, i, std::int64_t(i)));  // 3@aa 4@aa 5@aa
    tx.commit(std::nullopt, 2);
  }
  commit_put(d, "n", Counter{1}, 3);  // 6@aa
  return d;
}

// Changes of "bb" made on top of the base document: a chain, each on the one before.
std::vector<Change> chain_of_bb(std::size_t n) {
  Document d = base();
  d.set_actor(ActorId::from_string("bb"));
  for (std::size_t i = 0; i < n; ++i) commit_put(d, "bb" + std::to_string(i), std::int64_t(i), 10 + std::int64_t(i));
  auto all = d.get_changes(base().heads());
  return all;
}

// Changes that decode but fail when applied, each on top of the base document.
Change op_on_missing_object() {
  return ChangeWriter("cc", 1, 7, base().heads()).put(RowId{99, 0}, "x", std::int64_t{1}).finish();
}
Change seq_gap() { return ChangeWriter("aa", 5, 7, base().heads()).put(RowId{}, "x", std::int64_t{1}).finish(); }
Change reused_counters() { return ChangeWriter("aa", 4, 6, base().heads()).put(RowId{}, "x", std::int64_t{1}).finish(); }
Change delete_of_missing_element() {
  return ChangeWriter("cc", 1, 7, base().heads(), {"aa"}).del_element(RowId{2, 1}, RowId{77, 1}, {RowId{77, 1}}).finish();
}

// The base document and one change of "cc" on it.
Document other_of_cc() {
  Document other = base();
  other.set_actor(ActorId::from_string("cc"));
  commit_put(other, "fine", std::int64_t{1}, 20);
  return other;
}

// What a document shows of itself, to compare before and after.
struct Snapshot {
  std::vector<std::uint8_t> saved;
  std::vector<ChangeHash> heads, missing;
  std::size_t changes = 0;
  std::vector<ActorId> actors;
  bool operator==(const Snapshot&) const = default;
};
Snapshot snapshot(const Document& d) { return {d.save(), d.heads(), d.get_missing_deps(), d.change_count(), d.actors()}; }

struct BatchCase {
  std::string name;
  // Brings the document to the state the batch meets (held-back changes, say).
  std::function<void(Document&)> setup;
  // The batch; must fail.
  std::function<vesk::Result<void>(Document&)> batch;
  // What comes later (the missing deps, say); must succeed on both documents.
  std::function<void(Document&)> later;
};

vesk::Result<void> load_incremental(Document& d, const std::vector<Change>& changes) {
  auto r = d.load_incremental(concat(changes));
  if (!r) return vesk::fail(r.error());
  return {};
}

TEST(Batches, AFailingChangeLeavesTheDocumentAsItWas) {
  const auto bb = chain_of_bb(4);
  const auto nothing = [](Document&) {};
  std::vector<BatchCase> cases = {
      {"good then an op on a missing object", nothing,
       [&](Document& d) { return load_incremental(d, {bb[0], bb[1], op_on_missing_object()}); },
       [&](Document& d) { ASSERT_TRUE(load_incremental(d, {bb[0], bb[1]})); }},
      {"several good then a sequence gap, in one incremental load", nothing,
       [&](Document& d) { return load_incremental(d, {bb[0], bb[1], bb[2], bb[3], seq_gap()}); },
       [&](Document& d) { ASSERT_TRUE(load_incremental(d, bb)); }},
      {"good then reused counters, applied as changes", nothing,
       [&](Document& d) { return d.apply_changes(std::vector<Change>{bb[0], reused_counters()}); },
       [&](Document& d) { ASSERT_TRUE(d.apply_changes(bb)); }},
      {"a delete of a missing element after good ones", nothing,
       [&](Document& d) { return load_incremental(d, {bb[0], bb[1], delete_of_missing_element()}); },
       [&](Document& d) { ASSERT_TRUE(load_incremental(d, {bb[1], bb[0]})); }},
      {"held back; the batch brings their dep, then fails",
       [&](Document& d) { ASSERT_TRUE(load_incremental(d, {bb[2], bb[3]})); },
       [&](Document& d) { return load_incremental(d, {bb[0], bb[1], op_on_missing_object()}); },
       [&](Document& d) { ASSERT_TRUE(load_incremental(d, {bb[1], bb[0]})); }},
      {"held back; an unrelated batch fails",
       [&](Document& d) { ASSERT_TRUE(load_incremental(d, {bb[3], bb[1]})); },
       [&](Document& d) { return load_incremental(d, {delete_of_missing_element()}); },
       [&](Document& d) { ASSERT_TRUE(load_incremental(d, {bb[2], bb[0]})); }},
      {"a failing change that waited for the batch's good one",
       [&](Document& d) { ASSERT_TRUE(load_incremental(d, {bb[1]})); },
       [&](Document& d) {
         auto bad = ChangeWriter("cc", 1, 9, {bb[1].hash}).put(RowId{99, 0}, "x", std::int64_t{1}).finish();
         return load_incremental(d, {bad, bb[0]});
       },
       [&](Document& d) { ASSERT_TRUE(load_incremental(d, {bb[0]})); }},
      {"a merged document whose actor clashes with ours",
       [&](Document& d) { commit_put(d, "ours", std::int64_t{3}, 22); },
       [&](Document& d) {
         // Another replica went on with our actor id: its "aa" change 4 is not ours.
         Document other = base();
         other.set_actor(ActorId::from_string("bb"));
         commit_put(other, "from other", std::int64_t{1}, 20);
         other.set_actor(kA);
         commit_put(other, "clash", std::int64_t{2}, 21);
         return d.merge(other);
       },
       [&](Document& d) { ASSERT_TRUE(load_incremental(d, {bb[0]})); }},
      {"a loaded document, some of whose changes carry a message",
       [&](Document& d) {
         // Recorded by a load: what a change carries besides sits apart from the change, found
         // by its place in the history, which the failed batch grew and gave back.
         for (std::int64_t i = 0; i < 4; ++i) {
           auto tx = d.transaction();
           EXPECT_TRUE(tx.put(kRoot, "m" + std::to_string(i), i));
           tx.commit(i % 2 ? std::optional<std::string>("note " + std::to_string(i)) : std::nullopt, 5 + i);
         }
         d = Document::load(d.save()).value();
         d.set_actor(kA);
       },
       [&](Document& d) {
         Document noting = base();
         noting.set_actor(ActorId::from_string("dd"));
         {
           auto tx = noting.transaction();
           EXPECT_TRUE(tx.put(kRoot, std::string("dd"), std::int64_t{1}));
           tx.commit(std::string("a note of the failed batch"), 24);
         }
         return load_incremental(d, {noting.get_changes(base().heads()).at(0), bb[0], op_on_missing_object()});
       },
       [&](Document& d) {
         ASSERT_TRUE(load_incremental(d, {bb[0], bb[1]}));
         auto tx = d.transaction();
         EXPECT_TRUE(tx.put(kRoot, std::string("later"), std::int64_t{1}));
         tx.commit(std::string("a later note"), 25);
         std::vector<std::string> notes;
         for (const auto& info : d.change_infos())
           if (info.message) notes.push_back(*info.message);
         EXPECT_EQ(notes, (std::vector<std::string>{"note 1", "note 3", "a later note"}));
       }},
      {"an incremental load holding a document chunk, then a bad change", nothing,
       [&](Document& d) {
         auto bytes = concat({bb[0], bb[1]});
         auto saved = other_of_cc().save();
         bytes.insert(bytes.end(), saved.begin(), saved.end());
         auto bad = seq_gap();
         bytes.insert(bytes.end(), bad.bytes.begin(), bad.bytes.end());
         auto r = d.load_incremental(bytes);
         if (!r) return vesk::Result<void>(vesk::fail(r.error()));
         return vesk::Result<void>();
       },
       // A document chunk alone goes in as the changes it holds.
       [&](Document& d) {
         ASSERT_EQ(d.load_incremental(other_of_cc().save()).value(), 1u);
         ASSERT_TRUE(d.has_change(other_of_cc().heads()[0]));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Document failed = base(), untouched = base();
    c.setup(failed);
    c.setup(untouched);
    const Snapshot before = snapshot(failed);
    ASSERT_EQ(before, snapshot(untouched));
    auto r = c.batch(failed);
    ASSERT_FALSE(r) << "the batch was expected to fail";
    EXPECT_EQ(snapshot(failed), before);
    EXPECT_EQ(snapshot(failed), snapshot(untouched));
    // Both go on the same way: what was held back applies when its deps come, and new edits get
    // the same ids and hashes.
    c.later(failed);
    c.later(untouched);
    for (Document* d : {&failed, &untouched}) commit_put(*d, "after", std::string("more"), 30);
    EXPECT_EQ(snapshot(failed), snapshot(untouched));
    EXPECT_EQ(failed.get_all(kRoot, std::string("after")).value().size(), 1u);
    auto reloaded = Document::load(failed.save());
    ASSERT_TRUE(reloaded) << reloaded.error().display_chain();
    EXPECT_EQ(reloaded->heads(), failed.heads());
  }
}

TEST(Batches, HeldBackChangesSurviveAFailureAndApplyLater) {
  const auto bb = chain_of_bb(3);
  Document d = base();
  ASSERT_TRUE(load_incremental(d, {bb[2], bb[1]}));
  EXPECT_EQ(d.get_missing_deps(), std::vector<ChangeHash>{bb[0].hash});
  // The batch brings the missing dep, which wakes both held changes, then fails at its end.
  ASSERT_FALSE(load_incremental(d, {bb[0], op_on_missing_object()}));
  EXPECT_FALSE(d.has_change(bb[0].hash));
  EXPECT_FALSE(d.has_change(bb[1].hash));
  EXPECT_EQ(d.get_missing_deps(), std::vector<ChangeHash>{bb[0].hash});
  EXPECT_EQ(d.get(kRoot, std::string("bb1")).value(), std::nullopt);
  // The held changes kept their chunks: once the dep arrives they apply and hand out the same
  // bytes they came with.
  ASSERT_EQ(d.load_incremental(bb[0].bytes).value(), 3u);
  EXPECT_EQ(d.heads(), std::vector<ChangeHash>{bb[2].hash});
  EXPECT_TRUE(d.get_missing_deps().empty());
  EXPECT_EQ(d.get_change_by_hash(bb[1].hash)->bytes, bb[1].bytes);
  EXPECT_EQ(std::get<std::int64_t>(std::get<ScalarValue>(*d.get(kRoot, std::string("bb2")).value())), 2);
}

TEST(Batches, FailedBatchLeavesNoTraceOfItsValues) {
  // The failing batch overwrote values, deleted an element and incremented the counter before
  // failing: every read is as before.
  Document d = base();
  const auto heads = d.heads();
  auto good = ChangeWriter("bb", 1, 7, heads, {"aa"})
                  .put(RowId{}, "title", std::string("changed"), {RowId{1, 1}})
                  .del_element(RowId{2, 1}, RowId{4, 1}, {RowId{4, 1}})
                  .finish();
  ChangeData inc;
  inc.actors = {ActorId::from_string("bb"), kA};
  inc.meta.seq = 2;
  inc.meta.start_op = 9;
  inc.meta.deps = {good.hash};
  OpRow row;
  row.key_is_string = true;
  row.key = "n";
  row.action = Action::inc;
  row.value = std::int64_t{41};
  row.pred = {RowId{6, 1}};
  inc.ops.push_back(row);
  detail::encode_change(inc);
  auto increment = decode_change(inc.meta.bytes).value();
  auto bad = ChangeWriter("bb", 3, 10, {increment.hash}).put(RowId{99, 0}, "x", std::int64_t{1}).finish();
  ASSERT_FALSE(d.apply_changes(std::vector<Change>{good, increment, bad}));
  auto list = ObjId{2, kA};
  EXPECT_EQ(std::get<std::string>(std::get<ScalarValue>(*d.get(kRoot, std::string("title")).value())), "hello");
  EXPECT_EQ(d.get_all(kRoot, std::string("title")).value().size(), 1u);
  EXPECT_EQ(d.length(list).value(), 3u);
  EXPECT_EQ(std::get<Counter>(std::get<ScalarValue>(*d.get(kRoot, std::string("n")).value())).value, 1);
  EXPECT_EQ(d.heads(), heads);
  // Without the bad change the same batch applies.
  ASSERT_TRUE(d.apply_changes(std::vector<Change>{good, increment}));
  EXPECT_EQ(std::get<Counter>(std::get<ScalarValue>(*d.get(kRoot, std::string("n")).value())).value, 42);
  EXPECT_EQ(d.length(list).value(), 2u);
}

}  // namespace
}  // namespace automerge

namespace automerge {
namespace {

// ---- what a change names that the document lacks: the reference's verdicts ----

enum class Verdict { accepted, refused };

struct HistoryRow {
  const char* name;
  const char* story;
  std::vector<Change> changes;  // loaded together, in this order
  Verdict reference;            // what the reference package does with them
  const char* our_error;        // for a refusal: a piece of our message
  std::vector<std::string> keys;  // for an acceptance: the root's keys afterwards
};

const RowId kRootRow{};
Change cc_puts(const std::string& key) { return ChangeWriter("cc", 1, 1, {}).put(kRootRow, key, std::int64_t{1}).finish(); }
Change ee_puts(const std::string& key) { return ChangeWriter("ee", 1, 1, {}).put(kRootRow, key, std::int64_t{1}).finish(); }

// Histories of a few changes by "aa", "cc" and "ee", each with one thing a change names that the
// document does not hold where the change says. The verdicts were taken from the reference
// package; the interop test writes the rows out (VESK_HOSTILE_DUMP) and checks them there again,
// with the reference's state beside ours and our save loaded by the reference.
std::vector<HistoryRow> history_rows() {
  const Change cc = cc_puts("x"), ee = ee_puts("n");
  const Change cc_a = cc_puts("a"), ee_a = ee_puts("a");
  const Change aa_y = ChangeWriter("aa", 1, 1, {}).put(kRootRow, "y", std::int64_t{1}).finish();
  const Change aa_a = ChangeWriter("aa", 1, 1, {}).put(kRootRow, "a", std::int64_t{1}).finish();
  const Change aa_a_flagged = ChangeWriter("aa", 1, 1, {}).put(kRootRow, "a", std::int64_t{1}).flagged_insert().finish();
  auto on = [](std::vector<Change> deps) {
    std::vector<ChangeHash> out;
    for (const auto& d : deps) out.push_back(d.hash);
    return out;
  };
  return {
      {"pred_absent_counter_of_known_actor", "a put names 5@cc as its predecessor; cc made only op 1",
       {cc, ChangeWriter("aa", 1, 1, on({cc}), {"cc"}).put(kRootRow, "a", std::int64_t{1}, {RowId{5, 1}}).finish()},
       Verdict::accepted, nullptr, {"a", "x"}},
      {"pred_absent_own_counter", "aa's second change names its own op 3, which never existed",
       {aa_y, ChangeWriter("aa", 2, 5, on({aa_y})).put(kRootRow, "a", std::int64_t{1}, {RowId{3, 0}}).finish()},
       Verdict::accepted, nullptr, {"a", "y"}},
      {"pred_absent_later_in_the_load", "a put names 5@cc, whose author's change comes after it in the same load",
       {ChangeWriter("aa", 1, 1, {}, {"cc"}).put(kRootRow, "a", std::int64_t{1}, {RowId{5, 1}}).finish(), cc},
       Verdict::accepted, nullptr, {"a", "x"}},
      {"pred_on_another_key", "a put on key a names cc's put on key x: x is overwritten all the same",
       {cc, ChangeWriter("aa", 1, 1, on({cc}), {"cc"}).put(kRootRow, "a", std::int64_t{1}, {RowId{1, 1}}).finish()},
       Verdict::accepted, nullptr, {"a"}},
      {"pred_own_on_another_key", "aa's put on key a names its own put on key y",
       {aa_y, ChangeWriter("aa", 2, 2, on({aa_y})).put(kRootRow, "a", std::int64_t{1}, {RowId{1, 0}}).finish()},
       Verdict::accepted, nullptr, {"a"}},
      {"pred_of_unknown_actor", "a put names 1@ee, an actor that made no change",
       {ChangeWriter("aa", 1, 1, {}, {"ee"}).put(kRootRow, "a", std::int64_t{1}, {RowId{1, 1}}).finish()},
       Verdict::refused, "names actor 6565, which has made no change", {}},
      {"unused_unknown_actor", "the actor table lists ee, which no operation uses and which made no change",
       {ChangeWriter("aa", 1, 1, {}, {"ee"}).put(kRootRow, "a", std::int64_t{1}).finish()},
       Verdict::refused, "names actor 6565, which has made no change", {}},
      {"unsorted_with_unknown_actor", "the actor table lists ee before cc; cc made a change, ee none",
       {cc_a, ChangeWriter("aa", 1, 1, on({cc_a}), {"ee", "cc"}).put(kRootRow, "a", std::int64_t{1}, {RowId{1, 2}}).finish()},
       Verdict::refused, "names actor 6565, which has made no change", {}},
      {"unused_known_actor", "the actor table lists cc, which made a change but no operation here uses",
       {cc, ChangeWriter("aa", 1, 1, on({cc}), {"cc"}).put(kRootRow, "a", std::int64_t{1}).finish()},
       Verdict::accepted, nullptr, {"a", "x"}},
      {"unsorted_known_actors", "the actor table lists ee before cc, both authors of a put this one overwrites",
       {cc_a, ee_a,
        ChangeWriter("aa", 1, 1, on({cc_a, ee_a}), {"ee", "cc"}).put(kRootRow, "a", std::int64_t{2}, {RowId{1, 2}, RowId{1, 1}}).finish()},
       Verdict::accepted, nullptr, {"a"}},
      {"author_again_in_its_table", "the author also listed among the other actors",
       {ChangeWriter("aa", 1, 1, {}, {"aa"}).put(kRootRow, "a", std::int64_t{1}).finish()}, Verdict::accepted, nullptr, {"a"}},
      {"insert_flag_on_map_put", "a put on a map key with the insert flag set", {aa_a_flagged}, Verdict::accepted, nullptr, {"a"}},
      {"insert_flag_on_map_put_overwritten", "a flagged put overwritten by a later one",
       {aa_a_flagged, ChangeWriter("aa", 2, 2, on({aa_a_flagged})).put(kRootRow, "a", std::int64_t{2}, {RowId{1, 0}}).finish()},
       Verdict::accepted, nullptr, {"a"}},
      {"insert_flag_on_map_put_overwriting", "a flagged put overwriting an earlier put",
       {aa_a, ChangeWriter("aa", 2, 2, on({aa_a})).put(kRootRow, "a", std::int64_t{2}, {RowId{1, 0}}).flagged_insert().finish()},
       Verdict::accepted, nullptr, {"a"}},
      {"with_unrelated_author", "a put and an unrelated change of ee: the verdicts above are about what is named",
       {ee, aa_a}, Verdict::accepted, nullptr, {"a", "n"}},
  };
}

TEST(Batches, WhatAChangeNamesThatTheDocumentLacks) {
  Document holder_base(ActorId::from_string("holder"));
  commit_put(holder_base, "kept", std::int64_t{7}, 1);
  const auto base_state = holder_base.save();
  const char* dump = std::getenv("VESK_HOSTILE_DUMP");
  for (const auto& row : history_rows()) {
    SCOPED_TRACE(std::string(row.name) + ": " + row.story);
    const auto bytes = concat(row.changes);
    if (dump) {
      std::filesystem::create_directories(dump);
      std::ofstream(std::string(dump) + "/" + row.name + (row.reference == Verdict::accepted ? ".accepted" : ".refused"),
                    std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    auto loaded = Document::load(bytes);
    Document holder = *Document::load(base_state);
    if (row.reference == Verdict::refused) {
      ASSERT_FALSE(loaded);
      EXPECT_NE(loaded.error().display_chain().find(row.our_error), std::string::npos) << loaded.error().display_chain();
      EXPECT_FALSE(holder.load_incremental(bytes));
      EXPECT_EQ(holder.save(), base_state);
      EXPECT_EQ(holder.actors().size(), 1u);
      continue;
    }
    ASSERT_TRUE(loaded) << loaded.error().display_chain();
    EXPECT_EQ(*loaded->keys(kRoot), row.keys);
    // Whatever is accepted saves to bytes that load again to the same document, here and after
    // a merge into a history of its own.
    auto again = Document::load(loaded->save());
    ASSERT_TRUE(again) << again.error().display_chain();
    EXPECT_EQ(again->heads(), loaded->heads());
    EXPECT_EQ(*again->keys(kRoot), row.keys);
    EXPECT_EQ(again->save(), loaded->save());
    ASSERT_TRUE(holder.merge(*loaded));
    auto merged = Document::load(holder.save());
    ASSERT_TRUE(merged) << merged.error().display_chain();
    EXPECT_EQ(merged->heads(), holder.heads());
    EXPECT_EQ(merged->keys(kRoot)->size(), row.keys.size() + 1);
  }
}

// An actor a change names must have made a change by the end of the batch that applies it: one
// whose change is held back (its deps missing) does not count, one whose change arrives with the
// batch that releases the naming change does. (The reference's verdicts, both ways.)
TEST(Batches, AnActorNamedMustHaveMadeAChangeByTheEndOfTheBatch) {
  const Change missing = cc_puts("first");
  const Change cc_held = ChangeWriter("cc", 2, 2, {missing.hash}).put(kRootRow, "x", std::int64_t{1}).finish();
  const Change naming = ChangeWriter("aa", 1, 1, {}, {"cc"}).put(kRootRow, "a", std::int64_t{1}, {RowId{9, 1}}).finish();

  Document d(ActorId::from_string("holder"));
  ASSERT_TRUE(d.load_incremental(cc_held.bytes));
  const Snapshot before = snapshot(d);
  auto refused = d.load_incremental(naming.bytes);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().display_chain().find("change " + naming.hash.hex() + " names actor 6363"), std::string::npos)
      << refused.error().display_chain();
  EXPECT_EQ(snapshot(d), before);

  // Held back until cc's changes arrive, in the same batch as them: accepted.
  const Change naming_later =
      ChangeWriter("aa", 1, 1, {cc_held.hash}, {"cc"}).put(kRootRow, "a", std::int64_t{1}, {RowId{9, 1}}).finish();
  ASSERT_TRUE(d.load_incremental(naming_later.bytes));
  EXPECT_EQ(d.get_missing_deps(), std::vector<ChangeHash>{missing.hash});
  ASSERT_TRUE(d.load_incremental(missing.bytes));
  EXPECT_EQ(*d.keys(kRoot), (std::vector<std::string>{"a", "first", "x"}));
  auto again = Document::load(d.save());
  ASSERT_TRUE(again) << again.error().display_chain();
  EXPECT_EQ(again->heads(), d.heads());
}

// Counters are 32 bits wide in every reader: a local edit after an operation numbered 2^32-1 has
// no counter left and is refused, leaving a document that still saves and loads; the edit that
// takes the last counter is kept.
TEST(Batches, LocalEditsStopAtTheLastCounter) {
  struct Case {
    std::uint64_t start_op;
    bool edit_fits;
  };
  for (const Case& c : {Case{0xfffffffeu, true}, Case{0xffffffffu, false}}) {
    SCOPED_TRACE(c.start_op);
    Document d(ActorId::from_string("bb"));
    const Change high = ChangeWriter("aa", 1, c.start_op, {}).put(kRootRow, "high", std::int64_t{1}).finish();
    ASSERT_TRUE(d.load_incremental(high.bytes));
    auto tx = d.transaction();
    auto put = tx.put(kRoot, std::string("local"), std::int64_t{2});
    if (c.edit_fits) {
      ASSERT_TRUE(put) << put.error().display_chain();
      tx.commit(std::nullopt, 2);
    } else {
      ASSERT_FALSE(put);
      EXPECT_NE(put.error().display_chain().find("no operation counter is left"), std::string::npos) << put.error().display_chain();
      tx.rollback();
    }
    auto again = Document::load(d.save());
    ASSERT_TRUE(again) << again.error().display_chain();
    EXPECT_EQ(again->heads(), d.heads());
    const std::vector<std::string> keys = c.edit_fits ? std::vector<std::string>{"high", "local"} : std::vector<std::string>{"high"};
    EXPECT_EQ(*again->keys(kRoot), keys);
  }
}

}  // namespace
}  // namespace automerge
