// Documents: edits, reads, conflicts, counters, text in code points, marks, history, held-back
// changes, incremental save/load and merges. Byte fixtures were written by the reference package.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "automerge/document.h"

namespace automerge {
namespace {

// Tests for the document API. Each test builds documents through transactions, then reads them
// back both directly and after another route: save and load, apply_changes, merge, fork or an
// incremental load. It then checks that values, conflicts, heads and encoded change bytes agree.
// Two small helpers turn bytes into lowercase hex and back, so that encoded changes can be
// compared with the reference fixtures as text. Two others unwrap the nested results of get into a
// scalar or an object id.
std::vector<std::uint8_t> unhex(std::string_view h) {
  std::vector<std::uint8_t> out;
  // Two hex digits are read per step; because the loop needs i + 1 < size, an odd trailing digit
  // is dropped rather than read past the end.
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}
// Each byte becomes two lowercase digits, high nibble first: 0x0f gives "0f" and 0xa0 gives "a0".
// The fixtures are lowercase, so a string comparison matches.
std::string hex(const std::vector<std::uint8_t>& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (auto x : b) {
    s += d[x >> 4];
    s += d[x & 15];
  }
  return s;
}

// The root map's id, shared by every test as the parent of the top-level keys.
const ObjId kRoot = ObjId::root();

// Reference output for actor "abc": {a: 1} at time 0, then a text "abcd".
constexpr std::string_view kPutA = "856f4a835cbdae50012200036162630101000000061503340142025602570170027f0161017f017f14017f00";
constexpr std::string_view kTextAbcd =
    "856f4a83706b7a8e0167015cbdae5090a494f4a98a4008e16b34b048de2188941227ab4420ea75348a27450361626302020000000a010402041104130715053402420456045704700200010400000104020002030000017e000302017f0174000401047f0404017f000416616263640500";

// get returns two layers: an outer result that fails on a bad object or prop, and an inner
// optional that is empty when nothing is there. Both are checked with EXPECT because gtest's
// ASSERT_* only works in functions returning void. If the value is an object rather than a scalar,
// std::get throws, and gtest reports that as a failed test.
ScalarValue scalar(const Document& d, const ObjId& obj, const Prop& p) {
  auto v = d.get(obj, p);
  EXPECT_TRUE(v.has_value());
  EXPECT_TRUE(v->has_value());
  return std::get<ScalarValue>(**v);
}

// Unlike scalar this checks nothing itself; it relies on value() and std::get throwing when the
// prop is missing or holds a scalar.
ObjId obj_at(const Document& d, const ObjId& obj, const Prop& p) { return std::get<ObjectRef>(*d.get(obj, p).value()).id; }

TEST(Changes, LocalEditsEncodeExactlyAsTheReference) {
  Document doc(ActorId::from_string("abc"));
  auto tx = doc.transaction();
  ASSERT_TRUE(tx.put(kRoot, std::string("a"), std::int64_t{1}));
  // No message and time 0, the same inputs as the fixture, so the encoded change can match it byte
  // for byte.
  auto h1 = tx.commit(std::nullopt, 0);
  ASSERT_TRUE(h1);
  // The change's stored bytes are compared whole, so any difference in column layout, compression
  // or checksum shows up here.
  EXPECT_EQ(hex(doc.get_change_by_hash(*h1)->bytes), kPutA);

  auto tx2 = doc.transaction();
  auto text = tx2.put_object(kRoot, std::string("t"), ObjType::text);
  ASSERT_TRUE(text);
  ASSERT_TRUE(tx2.splice_text(*text, 0, 0, "abcd"));
  auto h2 = tx2.commit(std::nullopt, 0);
  // The second change depends on the first, so its bytes also carry the first change's hash and
  // must match the fixture exactly.
  EXPECT_EQ(hex(doc.get_change_by_hash(*h2)->bytes), kTextAbcd);
  // Only the newest change is a head, because it depends on the first.
  EXPECT_EQ(doc.heads(), std::vector<ChangeHash>{*h2});
}

TEST(Changes, DecodesReferenceChunkMetadata) {
  // The fixture is the second change of kTextAbcd's pair, so the fields below can be traced from
  // the edits that made it.
  auto c = decode_change(unhex(kTextAbcd));
  ASSERT_TRUE(c) << c.error().display_chain();
  EXPECT_EQ(c->actor.hex(), "616263");
  // seq 2 because it is actor "abc"'s second change.
  EXPECT_EQ(c->seq, 2u);
  // The first change used op counter 1 for its single put, so this change's ops start at 2.
  EXPECT_EQ(c->start_op, 2u);
  // Five ops: the put_object that makes the text and one insert for each of the four characters.
  EXPECT_EQ(c->op_count, 5u);
  // The single dependency is the first change.
  EXPECT_EQ(c->deps.size(), 1u);
  EXPECT_EQ(c->hash.hex().substr(0, 8), "706b7a8e");  // the checksum is the hash's first bytes
  // The commit passed std::nullopt as its message.
  EXPECT_FALSE(c->message);
}

TEST(Transactions, EmptyCommitRecordsNothingAndRollbackUndoes) {
  Document doc(ActorId::from_string("x"));
  // A transaction with no operations commits to nothing, so the document's change count stays 0.
  EXPECT_FALSE(doc.transaction().commit());
  EXPECT_EQ(doc.change_count(), 0u);
  {
    auto tx = doc.transaction();
    ASSERT_TRUE(tx.put(kRoot, std::string("keep"), true));
    // This is the only change that survives to the end, as the count of 1 after the rollback
    // shows.
    tx.commit();
  }
  auto tx = doc.transaction();
  ASSERT_TRUE(tx.put(kRoot, std::string("keep"), false));
  ASSERT_TRUE(tx.put_object(kRoot, std::string("gone"), ObjType::list));
  EXPECT_EQ(std::get<bool>(scalar(doc, kRoot, std::string("keep"))), false);  // visible before commit
  // Rollback discards both the overwrite of "keep" and the new "gone" list, and no change is
  // recorded.
  tx.rollback();
  EXPECT_EQ(std::get<bool>(scalar(doc, kRoot, std::string("keep"))), true);
  // The rolled-back list leaves no key behind, not even an empty one.
  EXPECT_EQ(doc.keys(kRoot).value(), std::vector<std::string>{"keep"});
  EXPECT_EQ(doc.change_count(), 1u);
  // The next transaction reuses the rolled-back counters without clashing.
  auto tx3 = doc.transaction();
  ASSERT_TRUE(tx3.put(kRoot, std::string("n"), std::int64_t{1}));
  ASSERT_TRUE(tx3.commit());
  // Save and load after a rollback must reproduce the same heads, so no trace of the discarded ops
  // reaches the saved form.
  auto reloaded = Document::load(doc.save());
  ASSERT_TRUE(reloaded) << reloaded.error().display_chain();
  EXPECT_EQ(reloaded->heads(), doc.heads());
}

TEST(Documents, MapsListsAndEveryScalar) {
  Document doc;
  auto tx = doc.transaction();
  std::vector<std::pair<std::string, ScalarValue>> values = {
      {"null", Null{}},       {"bool", true},           {"int", std::int64_t{-5}}, {"uint", Uint{5}},
      {"f64", 2.5},           {"str", std::string("s")}, {"bytes", Bytes{0, 255}},  {"counter", Counter{3}},
      {"time", Timestamp{42}}};
  // Every scalar kind is written under its own key, so each one must round-trip separately.
  for (const auto& [k, v] : values) ASSERT_TRUE(tx.put(kRoot, k, v));
  auto list = tx.put_object(kRoot, std::string("list"), ObjType::list);
  ASSERT_TRUE(tx.insert(*list, 0, std::int64_t{1}));
  // Inserting 3 at 1 and then 2 at 1 leaves the list as [1, 2, 3].
  ASSERT_TRUE(tx.insert(*list, 1, std::int64_t{3}));
  ASSERT_TRUE(tx.insert(*list, 1, std::int64_t{2}));
  // Index 3 equals the length, so the map is appended, giving [1, 2, 3, {deep: true}].
  auto inner = tx.insert_object(*list, 3, ObjType::map);
  ASSERT_TRUE(tx.put(*inner, std::string("deep"), true));
  // Deleting index 0 leaves [2, 3, {}]; the put then overwrites the new first element, giving [20,
  // 3, {}].
  ASSERT_TRUE(tx.del(*list, std::size_t{0}));
  ASSERT_TRUE(tx.put(*list, std::size_t{0}, std::int64_t{20}));
  // The list has 3 elements here, so index 9 is beyond any valid insert position.
  EXPECT_FALSE(tx.insert(*list, 9, Null{}));  // out of bounds is an error, not a crash
  tx.commit();

  auto loaded = Document::load(doc.save());
  ASSERT_TRUE(loaded);
  // The same checks run on the edited document and on its reloaded copy.
  for (const Document* d : {&doc, &*loaded}) {
    for (const auto& [k, v] : values) EXPECT_EQ(scalar(*d, kRoot, k), v) << k;
    auto l = obj_at(*d, kRoot, std::string("list"));
    EXPECT_EQ(d->length(l).value(), 3u);
    EXPECT_EQ(std::get<std::int64_t>(scalar(*d, l, std::size_t{0})), 20);
    EXPECT_EQ(std::get<std::int64_t>(scalar(*d, l, std::size_t{1})), 3);
    // The map inserted at 3 is now at index 2 after the delete at 0.
    EXPECT_EQ(d->object_type(obj_at(*d, l, std::size_t{2})).value(), ObjType::map);
  }
}

// Operations hold four bytes of a value and keep wider numbers aside: values on either side of
// that line must come back the same however the document travels (saved and loaded, its changes
// applied elsewhere, merged, forked), and a counter must count across it. So must the changes'
// times, which the history keeps aside from the changes once one is not 0.
TEST(Documents, NumbersOfEveryWidthComeBackWhateverTheRoute) {
  // Each value lands on one side of a 32-bit or 64-bit edge, or at the extremes of its type, for
  // signed, unsigned, float, time and counter values alike.
  const std::vector<ScalarValue> values = {
      std::int64_t{0},           std::int64_t{-1},          std::int64_t{INT32_MAX},      std::int64_t{INT32_MAX} + 1,
      std::int64_t{INT32_MIN},   std::int64_t{INT32_MIN} - 1, std::int64_t{INT64_MIN},    std::int64_t{INT64_MAX},
      Uint{UINT32_MAX},          Uint{std::uint64_t{UINT32_MAX} + 1}, Uint{UINT64_MAX},  0.0,
      -1.5,                      1e300,                     Timestamp{-1},                Timestamp{1700000000000},
      Counter{INT32_MIN},        Counter{INT64_MAX},        Unknown{12, {}},              Unknown{15, {1, 2, 3}},
      true,                      std::string("x")};
  Document doc(ActorId::from_string("aa"));
  auto tx = doc.transaction();
  for (std::size_t i = 0; i < values.size(); ++i) ASSERT_TRUE(tx.put(kRoot, "v" + std::to_string(i), values[i]));
  // This counter starts at INT32_MAX; incrementing it by 1 pushes it past the 32-bit range.
  ASSERT_TRUE(tx.put(kRoot, std::string("up"), Counter{INT32_MAX}));
  // This one starts at 2^40; adding -2^41 leaves -2^40, so it crosses zero while wide.
  ASSERT_TRUE(tx.put(kRoot, std::string("down"), Counter{std::int64_t{1} << 40}));
  // Time 1 is the first non-zero time, so the history starts keeping times from this change on.
  ASSERT_TRUE(tx.commit(std::nullopt, 1));
  auto tx2 = doc.transaction();
  ASSERT_TRUE(tx2.increment(kRoot, std::string("up"), 1));
  ASSERT_TRUE(tx2.increment(kRoot, std::string("down"), -(std::int64_t{1} << 41)));
  // A time of 2^40 does not fit in 32 bits.
  ASSERT_TRUE(tx2.commit(std::nullopt, std::int64_t{1} << 40));

  auto loaded = Document::load(doc.save());
  ASSERT_TRUE(loaded) << loaded.error().display_chain();
  // Each copy is built by a different route: applied from the changes, merged from the loaded
  // copy, and forked from the merged one. A loss at any step shows up in every later copy.
  Document applied(ActorId::from_string("bb"));
  const auto changes = doc.get_changes();
  ASSERT_TRUE(applied.apply_changes(changes));
  Document merged(ActorId::from_string("cc"));
  ASSERT_TRUE(merged.merge(*loaded));
  const Document forked = merged.fork();
  for (const Document* d : std::initializer_list<const Document*>{&doc, &*loaded, &applied, &merged, &forked}) {
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(scalar(*d, kRoot, "v" + std::to_string(i)), values[i]) << i;
    EXPECT_EQ(scalar(*d, kRoot, std::string("up")), ScalarValue(Counter{std::int64_t{INT32_MAX} + 1}));
    EXPECT_EQ(scalar(*d, kRoot, std::string("down")), ScalarValue(Counter{-(std::int64_t{1} << 40)}));
    // All five copies must save to exactly the original's bytes, not just hold equal values.
    EXPECT_EQ(d->save(), doc.save());
    std::vector<std::int64_t> times;
    for (const auto& c : d->get_changes()) times.push_back(c.time);
    EXPECT_EQ(times, (std::vector<std::int64_t>{1, std::int64_t{1} << 40}));
  }
}

TEST(Documents, ConflictsResolveToTheHighestOpIdEverywhere) {
  // Two documents with no shared history: each put below gets op counter 1, so only the actor
  // bytes can order them.
  Document a(ActorId::from_string("aa")), b(ActorId::from_string("bb"));
  auto ta = a.transaction();
  ASSERT_TRUE(ta.put(kRoot, std::string("k"), std::string("from a")));
  ta.commit();
  auto tb = b.transaction();
  ASSERT_TRUE(tb.put(kRoot, std::string("k"), std::string("from b")));
  tb.commit();
  // Merging both ways gives each side the other's change, so both hold the same two-way conflict.
  ASSERT_TRUE(a.merge(b));
  ASSERT_TRUE(b.merge(a));
  for (Document* d : {&a, &b}) {
    // get_all lists the conflicting values in ascending op id, so the winner comes last.
    auto all = d->get_all(kRoot, std::string("k")).value();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].actor.hex(), "6161");  // same counter: actor bytes decide, "bb" wins
    EXPECT_EQ(std::get<std::string>(scalar(*d, kRoot, std::string("k"))), "from b");
  }
  // Both hold the same two changes, so their heads match.
  EXPECT_EQ(a.heads(), b.heads());
  // Overwriting a conflict replaces every value.
  auto t = a.transaction();
  ASSERT_TRUE(t.put(kRoot, std::string("k"), std::string("settled")));
  t.commit();
  // The new put is made after a has seen both values, so it supersedes both, and only it remains.
  EXPECT_EQ(a.get_all(kRoot, std::string("k")).value().size(), 1u);
}
TEST(Documents, MapsOfAnySizeListTheirKeysInByteOrder) {
  // Small maps keep their keys in one array and large ones in a tree: sizes on both sides of the
  // switch, keys set in a shuffled order, some concurrently on two replicas, some deleted.
  for (const std::size_t count : {1u, 31u, 32u, 33u, 300u}) {
    SCOPED_TRACE(std::to_string(count) + " keys");
    std::vector<std::string> keys;
    // 7919 and 1000 share no factor, so the keys are distinct for every count here. Odd positions
    // get a "k" prefix, for example i = 1 gives "k919" and i = 2 gives "838". Digit-only keys and
    // "k" keys then interleave in byte order.
    for (std::size_t i = 0; i < count; ++i) keys.push_back((i % 2 ? "k" : "") + std::to_string(i * 7919 % 1000));
    // Seeded with the count, so each size always shuffles the same way.
    std::mt19937 rng(static_cast<unsigned>(count));
    std::shuffle(keys.begin(), keys.end(), rng);
    Document a(ActorId::from_string("aa"));
    // b forks from the empty document, so every put made on a and on b is concurrent.
    Document b = a.fork(ActorId::from_string("bb"));
    {
      auto ta = a.transaction();
      auto tb = b.transaction();
      for (std::size_t i = 0; i < keys.size(); ++i) {
        ASSERT_TRUE(ta.put(kRoot, keys[i], std::int64_t(i)));
        if (i % 3 == 0) {
          // Every third key is also set by b, which creates a conflict on that key after the
          // merge.
          ASSERT_TRUE(tb.put(kRoot, keys[i], std::string("b")));
        }
      }
      ta.commit();
      tb.commit();
    }
    {
      auto ta = a.transaction();
      // Every fifth key is deleted on a before the merge, so the deletion covers only a's own
      // value.
      for (std::size_t i = 0; i < keys.size(); i += 5) ASSERT_TRUE(ta.del(kRoot, keys[i]));
      ta.commit();
    }
    ASSERT_TRUE(a.merge(b));
    // Deleted on a without seeing b's value: b's stays where b set one.
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (i % 5 != 0 || i % 3 == 0) expected.push_back(keys[i]);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(a.keys(kRoot).value(), expected);
    if (count > 3) {
      // keys[3] is set by both replicas and 3 is not a multiple of 5, so it holds a's integer and
      // b's string.
      EXPECT_EQ(a.get_all(kRoot, keys[3]).value().size(), 2u);
    }

    auto loaded = Document::load(a.save());
    ASSERT_TRUE(loaded) << loaded.error().display_chain();
    EXPECT_EQ(loaded->keys(kRoot).value(), expected);
    if (count > 3) {
      EXPECT_EQ(loaded->get_all(kRoot, keys[3]).value().size(), 2u);
    }
    Document applied;
    auto changes = a.get_changes();
    // Reversed, every change arrives before the ones it depends on, so apply_changes must hold
    // them back until their dependencies land.
    std::reverse(changes.begin(), changes.end());
    ASSERT_TRUE(applied.apply_changes(changes));
    EXPECT_EQ(applied.keys(kRoot).value(), expected);
    EXPECT_EQ(applied.heads(), a.heads());
  }
}

TEST(Documents, ManyConcurrentValuesOfAnElementInAnyArrivalOrder) {
  // Forty replicas set the same list element (after different numbers of other edits, so their
  // counters differ and overlap); one more saw only the first half and overwrites just those.
  Document base(ActorId::from_string("base"));
  ObjId list;
  {
    auto t = base.transaction();
    // Base's first three ops, put_object and two inserts, take counters 1 to 3.
    list = *t.put_object(kRoot, std::string("list"), ObjType::list);
    ASSERT_TRUE(t.insert(list, 0, std::string("first")));
    ASSERT_TRUE(t.insert(list, 1, std::string("second")));
    t.commit(std::nullopt, 1);
  }
  std::vector<Document> replicas;
  for (int i = 0; i < 40; ++i) {
    // 7 and 40 share no factor, so the forty names r0 to r39 are distinct. They are handed out in
    // a different order from i, so actor order does not follow creation order.
    Document r = base.fork(ActorId::from_string("r" + std::to_string((i * 7) % 40)));
    auto t = r.transaction();
    // i % 5 extra puts, from zero to four, push the list put's counter to 4 + i % 5. Counters
    // therefore run from 4 to 8, and several replicas share each one.
    for (int k = 0; k < i % 5; ++k) ASSERT_TRUE(t.put(kRoot, std::string("pad"), std::int64_t{k}));
    ASSERT_TRUE(t.put(list, std::size_t{0}, std::int64_t{i}));
    t.commit(std::nullopt, 2);
    replicas.push_back(std::move(r));
  }
  Document partial = base.fork(ActorId::from_string("partial"));
  // partial sees only replicas 0 to 19, so its overwrite supersedes just their values.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(partial.merge(replicas[i]));
  {
    auto t = partial.transaction();
    ASSERT_TRUE(t.put(list, std::size_t{0}, std::string("over half")));
    t.commit(std::nullopt, 3);
  }
  // partial's changes already include base and the first twenty replicas' edits. Appending every
  // replica's own changes repeats those twenty, so apply_changes must ignore duplicates.
  std::vector<Change> changes = partial.get_changes();
  for (auto& r : replicas) {
    auto own = r.get_changes(base.heads());
    changes.insert(changes.end(), own.begin(), own.end());
  }

  std::optional<std::vector<ValueWithId>> first_seen;
  std::mt19937 rng(3);
  for (int round = 0; round < 4; ++round) {
    Document d;
    ASSERT_TRUE(d.apply_changes(changes));
    auto all = d.get_all(list, std::size_t{0}).value();
    ASSERT_EQ(all.size(), 21u);  // twenty not overwritten and the overwrite
    // The values must be sorted by counter, with ties broken by actor.
    for (std::size_t k = 1; k < all.size(); ++k)
      EXPECT_TRUE(all[k - 1].counter < all[k].counter || (all[k - 1].counter == all[k].counter && all[k - 1].actor < all[k].actor));
    // The visible value is the one with the highest op id, the last in get_all's order.
    EXPECT_EQ(d.get(list, std::size_t{0}).value(), std::optional<Value>(all.back().value));
    EXPECT_EQ(d.list_values(list).value().front(), all.back().value);
    // Concurrent sets of one element replace its value and never add elements.
    EXPECT_EQ(d.length(list).value(), 2u);
    // The first round fixes the expected order; later rounds apply the same changes shuffled, and
    // each must produce an identical conflict list.
    if (!first_seen) {
      first_seen = all;
    } else {
      ASSERT_EQ(all.size(), first_seen->size());
      for (std::size_t k = 0; k < all.size(); ++k) {
        EXPECT_EQ(all[k].actor, (*first_seen)[k].actor);
        EXPECT_EQ(all[k].value, (*first_seen)[k].value);
      }
    }
    auto reloaded = Document::load(d.save()).value();
    EXPECT_EQ(reloaded.get_all(list, std::size_t{0}).value().size(), 21u);
    // The shuffle comes after the checks, so round 0 uses the changes in their built order.
    std::shuffle(changes.begin(), changes.end(), rng);
  }
}


TEST(Documents, CountersAddConcurrentIncrements) {
  Document a(ActorId::from_string("a"));
  auto t = a.transaction();
  ASSERT_TRUE(t.put(kRoot, std::string("n"), Counter{10}));
  t.commit();
  // b forks after the counter exists, so both increments target the same counter.
  Document b = a.fork(ActorId::from_string("b"));
  auto ta = a.transaction();
  ASSERT_TRUE(ta.increment(kRoot, std::string("n"), 5));
  ta.commit();
  auto tb = b.transaction();
  ASSERT_TRUE(tb.increment(kRoot, std::string("n"), -3));
  // Incrementing a key that holds nothing fails, and the transaction still commits b's other
  // increment.
  EXPECT_FALSE(tb.increment(kRoot, std::string("missing"), 1));
  tb.commit();
  ASSERT_TRUE(a.merge(b));
  // Concurrent increments add rather than conflict: 10 + 5 - 3 = 12.
  EXPECT_EQ(std::get<Counter>(scalar(a, kRoot, std::string("n"))).value, 12);
  auto reloaded = Document::load(a.save());
  EXPECT_EQ(std::get<Counter>(scalar(*reloaded, kRoot, std::string("n"))).value, 12);
}

TEST(Text, PositionsCountCodePoints) {
  Document doc;
  auto tx = doc.transaction();
  auto t = *tx.put_object(kRoot, std::string("t"), ObjType::text);
  ASSERT_TRUE(tx.splice_text(t, 0, 0, "a😀e\xcc\x81z"));  // a, emoji, e + combining acute, z
  // The combining accent is its own code point, so the count is 5, not 4.
  EXPECT_EQ(doc.length(t).value(), 5u);
  // This replaces position 1, the emoji, with one four-byte code point.
  ASSERT_TRUE(tx.splice_text(t, 1, 1, "𝄞"));
  // Deleting position 4, the z, leaves four code points.
  ASSERT_TRUE(tx.splice_text(t, 4, 1, ""));
  // With four code points, deleting 2 from position 4 runs past the end.
  EXPECT_FALSE(tx.splice_text(t, 4, 2, "x"));  // past the end
  EXPECT_FALSE(tx.splice_text(t, 0, 0, "\xff"));  // not UTF-8
  tx.commit();
  EXPECT_EQ(doc.text(t).value(), "a𝄞e\xcc\x81");
  // Reading one text position yields that code point as a string of its UTF-8 bytes.
  EXPECT_EQ(std::get<std::string>(scalar(doc, t, std::size_t{1})), "𝄞");
}

TEST(Text, ConcurrentInsertsConvergeAndInterleaveNothing) {
  Document a(ActorId::from_string("a"));
  auto t0 = a.transaction();
  auto t = *t0.put_object(kRoot, std::string("t"), ObjType::text);
  ASSERT_TRUE(t0.splice_text(t, 0, 0, "[]"));
  t0.commit();
  // b forks after "[]", so both inserts below target the same position between the brackets.
  Document b = a.fork(ActorId::from_string("b"));
  auto ta = a.transaction();
  ASSERT_TRUE(ta.splice_text(t, 1, 0, "hello"));
  ta.commit();
  auto tb = b.transaction();
  ASSERT_TRUE(tb.splice_text(t, 1, 0, "world"));
  tb.commit();
  ASSERT_TRUE(a.merge(b));
  ASSERT_TRUE(b.merge(a));
  auto text = a.text(t).value();
  EXPECT_EQ(text, b.text(t).value());
  // Either order is allowed, but each inserted run stays contiguous, and both replicas agree.
  EXPECT_TRUE(text == "[helloworld]" || text == "[worldhello]") << text;
}

TEST(Marks, ExpandDecidesWhetherEdgeTypingTakesTheMark) {
  struct Case {
    Expand expand;
    std::string text;
    std::size_t start, end;
  };
  // "abcd" with [1,3) marked; "X" typed at 3 and "Y" at 1, as the reference reports it.
  std::vector<Case> cases = {{Expand::none, "aYbcXd", 2, 4}, {Expand::before, "aYbcXd", 1, 4}, {Expand::after, "aYbcXd", 2, 5}, {Expand::both, "aYbcXd", 1, 5}};
  for (const auto& c : cases) {
    Document doc(ActorId::from_string("m"));
    auto tx = doc.transaction();
    auto t = *tx.put_object(kRoot, std::string("t"), ObjType::text);
    ASSERT_TRUE(tx.splice_text(t, 0, 0, "abcd"));
    ASSERT_TRUE(tx.mark(t, 1, 3, "b", std::string("v"), c.expand));
    // X goes in first, at index 3, the mark's end, before the Y insert shifts positions.
    ASSERT_TRUE(tx.splice_text(t, 3, 0, "X"));
    ASSERT_TRUE(tx.splice_text(t, 1, 0, "Y"));
    tx.commit();
    EXPECT_EQ(doc.text(t).value(), c.text);
    EXPECT_EQ(doc.marks(t).value(), (std::vector<Mark>{{"b", std::string("v"), c.start, c.end}})) << int(c.expand);
  }
}

TEST(Marks, ListedByNameThenPositionWhateverOrderTheyWereSetIn) {
  struct Set {
    std::size_t start, end;
    std::string name;
    ScalarValue value;
  };
  struct Case {
    const char* what;
    std::vector<Set> set;
    std::vector<Mark> listed;
  };
  // Over "abcdefghijklmnop"; the listed orders are what the reference reports for the same edits.
  const std::vector<Case> cases = {
      {"names in reverse", {{0, 5, "z", true}, {2, 8, "a", true}, {1, 3, "m", true}},
       {{"a", true, 2, 8}, {"m", true, 1, 3}, {"z", true, 0, 5}}},
      {"one name, spans set out of order", {{10, 12, "b", true}, {0, 3, "b", true}, {5, 7, "b", true}},
       {{"b", true, 0, 3}, {"b", true, 5, 7}, {"b", true, 10, 12}}},
      {"a later name starting earlier", {{5, 9, "bold", true}, {0, 3, "italic", true}, {1, 2, "bold", true}, {2, 7, "comment", std::string("hi")}},
       {{"bold", true, 1, 2}, {"bold", true, 5, 9}, {"comment", std::string("hi"), 2, 7}, {"italic", true, 0, 3}}},
      {"UTF-8 byte order of names", {{0, 3, "\xef\xbc\x81", true}, {1, 3, "\xf0\x9f\x98\x80", true}, {2, 4, "\xee\x80\x80", std::int64_t{1}}, {0, 2, "B", true}, {0, 1, "a", true}},
       {{"B", true, 0, 2}, {"a", true, 0, 1}, {"\xee\x80\x80", std::int64_t{1}, 2, 4}, {"\xef\xbc\x81", true, 0, 3}, {"\xf0\x9f\x98\x80", true, 1, 3}}},
  };
  for (const auto& c : cases) {
    Document doc(ActorId::from_string("m"));
    auto tx = doc.transaction();
    auto t = *tx.put_object(kRoot, std::string("t"), ObjType::text);
    ASSERT_TRUE(tx.splice_text(t, 0, 0, "abcdefghijklmnop"));
    for (const auto& s : c.set) ASSERT_TRUE(tx.mark(t, s.start, s.end, s.name, s.value, Expand::none));
    tx.commit();
    EXPECT_EQ(doc.marks(t).value(), c.listed) << c.what;
  }
}

TEST(Marks, UnmarkSplitsASpan) {
  Document doc;
  auto tx = doc.transaction();
  auto t = *tx.put_object(kRoot, std::string("t"), ObjType::text);
  ASSERT_TRUE(tx.splice_text(t, 0, 0, "abcd"));
  ASSERT_TRUE(tx.mark(t, 0, 4, "bold", true, Expand::none));
  // Clearing [1,2) from a [0,4) mark leaves two spans with the same name and value.
  ASSERT_TRUE(tx.unmark(t, 1, 2, "bold", Expand::none));
  tx.commit();
  EXPECT_EQ(doc.marks(t).value(), (std::vector<Mark>{{"bold", true, 0, 1}, {"bold", true, 2, 4}}));
}

TEST(History, HeldBackChangesWaitForTheirDependencies) {
  Document a(ActorId::from_string("a"));
  std::vector<Change> made;
  for (int i = 0; i < 3; ++i) {
    auto tx = a.transaction();
    ASSERT_TRUE(tx.put(kRoot, std::string("k"), std::int64_t{i}));
    // Each commit carries a message and a distinct time, 1000 + i, which the checks below read
    // back.
    tx.commit(std::string("edit ") + std::to_string(i), 1000 + i);
  }
  made = a.get_changes();
  ASSERT_EQ(made.size(), 3u);
  // Each change depends only on the change before it.
  EXPECT_EQ(made[1].deps, std::vector<ChangeHash>{made[0].hash});
  EXPECT_EQ(made[2].message, "edit 2");
  EXPECT_EQ(made[2].time, 1002);

  Document b;
  // The third change arrives alone; its dependency is missing, so it is held back, and the call
  // still succeeds.
  ASSERT_TRUE(b.apply_changes(std::span(made).subspan(2)));
  ASSERT_TRUE(b.apply_changes(std::span(made).subspan(1, 1)));
  // Held-back changes are not counted.
  EXPECT_EQ(b.change_count(), 0u);
  // Only the first change is reported missing, because the second is already held and needs only
  // the first.
  EXPECT_EQ(b.get_missing_deps(), std::vector<ChangeHash>{made[0].hash});
  // A single change's bytes are a valid incremental load; landing the first change releases the
  // two held after it.
  auto n = b.load_incremental(made[0].bytes);
  ASSERT_TRUE(n);
  EXPECT_EQ(b.change_count(), 3u);
  EXPECT_TRUE(b.get_missing_deps().empty());
  EXPECT_EQ(b.heads(), a.heads());
  EXPECT_EQ(std::get<std::int64_t>(scalar(b, kRoot, std::string("k"))), 2);
  // Changes since given heads; and a fork at an earlier point in history.
  auto since = a.get_changes(std::vector<ChangeHash>{made[0].hash});
  EXPECT_EQ(since.size(), 2u);
  // Forking at the second change's hash rebuilds the document as it was then, when k held 1.
  auto old = a.fork_at(std::vector<ChangeHash>{made[1].hash});
  ASSERT_TRUE(old);
  EXPECT_EQ(std::get<std::int64_t>(scalar(*old, kRoot, std::string("k"))), 1);
}

TEST(History, IncrementalSaveHandsOutEachChangeOnce) {
  Document a;
  auto t1 = a.transaction();
  ASSERT_TRUE(t1.put(kRoot, std::string("x"), std::int64_t{1}));
  t1.commit();
  auto first = a.save_incremental();
  // The first call hands out every change made so far.
  EXPECT_FALSE(first.empty());
  // A second call with no new commits returns nothing, because each change is handed out once.
  EXPECT_TRUE(a.save_incremental().empty());
  auto t2 = a.transaction();
  ASSERT_TRUE(t2.put(kRoot, std::string("y"), std::int64_t{2}));
  ASSERT_TRUE(t2.put(kRoot, std::string("z"), std::int64_t{3}));
  t2.commit();
  auto second = a.save_incremental();
  Document b;
  EXPECT_EQ(b.load_incremental(first).value(), 1u);
  EXPECT_EQ(b.load_incremental(second).value(), 2u);
  // Loading the same bytes again adds nothing.
  EXPECT_EQ(b.load_incremental(second).value(), 0u);  // already have it
  EXPECT_EQ(b.heads(), a.heads());
}

TEST(History, LoadedDocumentsGiveBackTheChangesThatWereMade) {
  // Edits of every kind a loaded document rebuilds from its stored operations: text inserts and
  // deletions, overwrites, counters and increments, messages and times.
  Document a(ActorId::from_string("aa"));
  ObjId text;
  {
    auto t = a.transaction();
    text = *t.put_object(kRoot, std::string("text"), ObjType::text);
    ASSERT_TRUE(t.splice_text(text, 0, 0, "hello"));
    ASSERT_TRUE(t.put(kRoot, std::string("n"), Counter{1}));
    t.commit(std::string("first"), 1000);
  }
  // b forks after the first change, so its edits below are concurrent with a's second change.
  Document b = a.fork(ActorId::from_string("bb"));
  {
    auto t = a.transaction();
    // Deleting three characters at 1 ("ell") and inserting "ippé" turns "hello" into "hippéo".
    ASSERT_TRUE(t.splice_text(text, 1, 3, "ipp\xc3\xa9"));
    ASSERT_TRUE(t.increment(kRoot, std::string("n"), 4));
    t.commit(std::string("second"), 2000);
  }
  {
    auto t = b.transaction();
    ASSERT_TRUE(t.splice_text(text, 5, 0, " world"));
    ASSERT_TRUE(t.put(kRoot, std::string("k"), Bytes{1, 2}));
    t.commit();
  }
  // loaded is saved from a alone, so it holds a's two changes and none of b's.
  auto loaded = Document::load(a.save());
  ASSERT_TRUE(loaded);
  auto made = a.get_changes(), back = loaded->get_changes();
  ASSERT_EQ(back.size(), made.size());
  for (std::size_t i = 0; i < made.size(); ++i) {
    // Changes rebuilt from the stored operations must re-encode to the original bytes, which also
    // keeps their hashes.
    EXPECT_EQ(hex(back[i].bytes), hex(made[i].bytes)) << i;
    EXPECT_EQ(back[i].message, made[i].message);
    EXPECT_EQ(back[i].time, made[i].time);
  }
  EXPECT_EQ(loaded->text(text).value(), "hipp\xc3\xa9o");
  // 1 + 4 = 5.
  EXPECT_EQ(std::get<Counter>(scalar(*loaded, kRoot, std::string("n"))).value, 5);
  // The loaded document goes on editing from where the original was.
  {
    auto t = loaded->transaction();
    ASSERT_TRUE(t.increment(kRoot, std::string("n"), 1));
    // This replaces the first character, so the rebuilt document's own op counters and text
    // positions must continue from the original's.
    ASSERT_TRUE(t.splice_text(text, 0, 1, "H"));
    t.commit();
  }
  EXPECT_EQ(loaded->text(text).value(), "Hipp\xc3\xa9o");
  EXPECT_EQ(std::get<Counter>(scalar(*loaded, kRoot, std::string("n"))).value, 6);

  // A document chunk that follows another is merged into it.
  auto both = a.save();
  auto other = b.save();
  // The two saved chunks are concatenated, a's first; both contain the shared first change.
  both.insert(both.end(), other.begin(), other.end());
  auto merged = Document::load(both);
  ASSERT_TRUE(merged);
  ASSERT_TRUE(a.merge(b));
  // Loading both chunks must give the same heads as merging b into a.
  EXPECT_EQ(merged->heads(), a.heads());
  EXPECT_EQ(merged->text(text).value(), a.text(text).value());
  EXPECT_EQ(std::get<Bytes>(scalar(*merged, kRoot, std::string("k"))), (Bytes{1, 2}));

  // What the history says of each change without encoding it is what get_changes says, for
  // changes made, loaded, merged and made after a load alike.
  for (const Document* d : {&a, &*loaded, &*merged}) {
    // change_infos describes each change without encoding it. It is compared field by field with
    // get_changes, including for changes made after a load.
    const auto full = d->get_changes();
    const auto infos = d->change_infos();
    ASSERT_EQ(infos.size(), full.size());
    for (std::size_t i = 0; i < full.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(infos[i].hash, full[i].hash);
      EXPECT_EQ(infos[i].actor, full[i].actor);
      EXPECT_EQ(infos[i].seq, full[i].seq);
      EXPECT_EQ(infos[i].time, full[i].time);
      EXPECT_EQ(infos[i].message, full[i].message);
    }
  }
}

TEST(History, ActorsOfAnyBytes) {
  // The actor bytes include 0x00 and 0xff, so the actor cannot be handled as a text string.
  Document doc(ActorId(std::vector<std::uint8_t>{0, 0xff, 0x10}));
  auto tx = doc.transaction();
  ASSERT_TRUE(tx.put(kRoot, std::string("k"), true));
  tx.commit();
  Document named(ActorId::from_string("Claude"));
  ASSERT_TRUE(named.merge(doc));
  auto t2 = named.transaction();
  ASSERT_TRUE(t2.put(kRoot, std::string("k"), false));
  t2.commit();
  auto loaded = Document::load(named.save());
  ASSERT_TRUE(loaded);
  auto actors = loaded->actors();
  // Both actors survive save and load with their exact bytes.
  ASSERT_EQ(actors.size(), 2u);
  EXPECT_EQ(actors[0].hex(), "00ff10");
  EXPECT_EQ(actors[1].hex(), "436c61756465");
}

// A caller may load with limits of its own: what the defaults take is then refused, with the
// limit named, and an incremental load refused that way changes nothing.
TEST(History, LoadsTakeTheCallersLimits) {
  Document d(ActorId::from_string("writer"));
  {
    auto tx = d.transaction();
    auto list = *tx.put_object(kRoot, std::string("l"), ObjType::list);
    // 3000 inserts, 4000 text characters and the two put_objects make 7002 operations, more than
    // the 5000 allowed by few_ops.
    for (std::size_t i = 0; i < 3000; ++i) ASSERT_TRUE(tx.insert(list, i, std::int64_t(i % 7)));
    auto text = *tx.put_object(kRoot, std::string("t"), ObjType::text);
    ASSERT_TRUE(tx.splice_text(text, 0, 0, std::string(4000, 'q')));
    tx.commit();
  }
  // With empty heads, save_after returns every change, so the limits are tested on change chunks
  // as well as on a whole document.
  const auto changes = d.save_after({});
  const auto saved = d.save();
  const LoadLimits few_ops{.max_inflated_bytes = std::size_t(1) << 20, .max_operations = 5000};
  // 64 bytes is far below what this document inflates to, while the operation cap of 2^24 stays
  // out of the way.
  const LoadLimits little_inflated{.max_inflated_bytes = 64, .max_operations = std::uint64_t(1) << 24};
  struct Case {
    const char* what;
    // A reference is enough here, because changes and saved outlive the loop.
    const std::vector<std::uint8_t>& bytes;
    LoadLimits limits;
    const char* error;
  };
  for (const Case& c : {Case{"changes, few operations", changes, few_ops, "operations in one load"},
                        Case{"document, few operations", saved, few_ops, "operations in one load"},
                        Case{"document, little to inflate", saved, little_inflated, "inflate"}}) {
    SCOPED_TRACE(c.what);
    // The default limits accept the same bytes, so each refusal below comes from the caller's
    // limit alone.
    ASSERT_TRUE(Document::load(c.bytes));
    auto refused = Document::load(c.bytes, c.limits);
    ASSERT_FALSE(refused);
    // The error chain must name the limit that refused the load.
    EXPECT_NE(refused.error().display_chain().find(c.error), std::string::npos) << refused.error().display_chain();

    Document holder(ActorId::from_string("holder"));
    auto tx = holder.transaction();
    ASSERT_TRUE(tx.put(kRoot, std::string("kept"), true));
    tx.commit();
    const auto before = holder.save();
    // A refused incremental load must leave the holder's saved bytes and change count exactly as
    // they were.
    ASSERT_FALSE(holder.load_incremental(c.bytes, c.limits));
    EXPECT_EQ(holder.save(), before);
    EXPECT_EQ(holder.change_count(), 1u);
    // The same bytes load under the default limits, which shows the refusal left nothing behind
    // that would block them.
    ASSERT_TRUE(holder.load_incremental(c.bytes));
    EXPECT_EQ(holder.length(*holder.object_at(std::vector<Prop>{std::string("l")})).value(), 3000u);
  }
}

}  // namespace
}  // namespace automerge
