// Merging takes the other document's recorded changes straight across. These tests hold it to
// what applying the same changes as chunks gives: the same history, the same saved bytes, the
// same chunk for every change (a chunk kept as it came stays byte for byte what came), and the
// held-back changes with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "automerge/document.h"
#include "hostile_cases.h"

namespace automerge {
namespace {

using Bytes = std::vector<std::uint8_t>;
const ObjId kRoot = ObjId::root();

void commit_put(Document& d, const std::string& key, ScalarValue v) {
  auto tx = d.transaction();
  ASSERT_TRUE(tx.put(kRoot, key, std::move(v)));
  tx.commit(std::nullopt, 1000);
}

// A history of its own, so that a merge has to fit the other's actors and strings among ours.
Document holder() {
  Document d(ActorId::from_string("zz-holder"));
  commit_put(d, "a", std::string("mine"));
  commit_put(d, "kept", std::int64_t{7});
  return d;
}

Bytes concat(const std::vector<Change>& changes) {
  Bytes out;
  for (const auto& c : changes) out.insert(out.end(), c.bytes.begin(), c.bytes.end());
  return out;
}

// Everything a merge must agree on with applying the same changes.
void expect_same_document(const Document& merged, const Document& applied) {
  EXPECT_EQ(merged.heads(), applied.heads());
  EXPECT_EQ(merged.save(), applied.save());
  EXPECT_EQ(merged.get_missing_deps(), applied.get_missing_deps());
  const auto a = merged.get_changes({}), b = applied.get_changes({});
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE("change " + std::to_string(i));
    EXPECT_EQ(a[i].hash, b[i].hash);
    EXPECT_EQ(a[i].bytes, b[i].bytes);
  }
}

// Changes accepted in a form of their own (padded numbers, runs of one, a delete naming nothing,
// ...) are kept as their chunks: a document that merges them saves bytes that load, with each such
// chunk as it came and its hash as received.
TEST(Merge, ChangesKeptAsReceivedCrossUnchanged) {
  for (const auto& row : hostile_cases::hostile_rows()) {
    if (row.reference != hostile_cases::Verdict::accepted) continue;
    SCOPED_TRACE(std::string(row.name) + ": " + row.story);
    Document received(ActorId::from_string("receiver"));
    ASSERT_TRUE(received.load_incremental(row.bytes));
    const auto received_changes = received.get_changes({});

    Document merged = holder();
    ASSERT_TRUE(merged.merge(received));
    Document applied = holder();
    ASSERT_TRUE(applied.load_incremental(row.bytes));
    expect_same_document(merged, applied);

    for (const auto& c : received_changes) {
      auto ours = merged.get_change_by_hash(c.hash);
      ASSERT_TRUE(ours) << c.hash.hex();
      EXPECT_EQ(ours->bytes, c.bytes);
    }
    auto reloaded = Document::load(merged.save());
    ASSERT_TRUE(reloaded) << reloaded.error().display_chain();
    EXPECT_EQ(reloaded->heads(), merged.heads());
    EXPECT_EQ(reloaded->save(), merged.save());
    EXPECT_EQ(reloaded->keys(kRoot).value(), merged.keys(kRoot).value());
    // Merging the same document again brings nothing.
    const Bytes before = merged.save();
    ASSERT_TRUE(merged.merge(received));
    EXPECT_EQ(merged.save(), before);
  }
}

// Three replicas edit a text, a list and conflicting keys, exchanging some of their changes as
// they go; one of them ends up with everything.
struct Replicas {
  std::vector<Document> docs;
  ObjId text, list;
};

Replicas edited_concurrently(int rounds) {
  Replicas r;
  r.docs.emplace_back(ActorId::from_string("m-second"));
  {
    auto tx = r.docs[0].transaction();
    r.text = *tx.put_object(kRoot, std::string("text"), ObjType::text);
    r.list = *tx.put_object(kRoot, std::string("list"), ObjType::list);
    tx.commit(std::string("start"), 5);
  }
  r.docs.push_back(r.docs[0].fork(ActorId::from_string("b-first")));
  r.docs.push_back(r.docs[0].fork(ActorId::from_string("y-third")));
  for (int i = 0; i < rounds; ++i)
    for (std::size_t k = 0; k < r.docs.size(); ++k) {
      Document& d = r.docs[k];
      auto tx = d.transaction();
      const std::size_t len = d.length(r.text).value();
      const std::size_t pos = (i * 7 + k) % (len + 1);
      EXPECT_TRUE(tx.splice_text(r.text, pos, len - pos >= 2 && i % 3 == 0 ? 2 : 0, "x\xc3\xa9"));
      EXPECT_TRUE(tx.insert(r.list, 0, std::int64_t{i}));
      EXPECT_TRUE(tx.put(kRoot, "key" + std::to_string(i % 4), std::string("v") + std::to_string(k)));
      if (i % 5 == 0) { EXPECT_TRUE(tx.put(kRoot, "bytes", Bytes{std::uint8_t(i), std::uint8_t(k)})); }
      tx.commit(i % 2 ? std::optional<std::string>("round " + std::to_string(i)) : std::nullopt, 1000 + i);
      // Now and then one replica hears from the next.
      if ((i + k) % 3 == 0) { EXPECT_TRUE(r.docs[(k + 1) % r.docs.size()].merge(d)); }
    }
  for (std::size_t k = 1; k < r.docs.size(); ++k) EXPECT_TRUE(r.docs[0].merge(r.docs[k]));
  return r;
}

TEST(Merge, ManyChangesMergeAsTheyApply) {
  Replicas r = edited_concurrently(40);
  const Document& everything = r.docs[0];
  for (std::size_t k = 1; k < r.docs.size(); ++k) {
    SCOPED_TRACE("into replica " + std::to_string(k));
    Document merged = r.docs[k].fork(ActorId::from_string("merged"));
    Document applied(ActorId::from_string("merged"));
    ASSERT_TRUE(applied.apply_changes(r.docs[k].get_changes({})));
    expect_same_document(merged, applied);
    ASSERT_TRUE(merged.merge(everything));
    ASSERT_TRUE(applied.apply_changes(everything.get_changes(r.docs[k].heads())));
    expect_same_document(merged, applied);
    EXPECT_EQ(merged.text(r.text).value(), everything.text(r.text).value());
    EXPECT_EQ(merged.list_values(r.list).value(), everything.list_values(r.list).value());
    const auto keys = everything.keys(kRoot).value();
    ASSERT_EQ(merged.keys(kRoot).value(), keys);
    for (const auto& key : keys) {
      SCOPED_TRACE(key);
      auto a = merged.get_all(kRoot, key).value(), b = everything.get_all(kRoot, key).value();
      ASSERT_EQ(a.size(), b.size());
      for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].value, b[i].value);
    }
  }
  // Into an empty document, and as a fork: the same document as loading its save.
  Document empty(ActorId::from_string("empty"));
  ASSERT_TRUE(empty.merge(everything));
  auto loaded = Document::load(everything.save());
  ASSERT_TRUE(loaded);
  {
    SCOPED_TRACE("merged into an empty document");
    expect_same_document(empty, *loaded);
  }
  {
    SCOPED_TRACE("forked");
    expect_same_document(everything.fork(), *loaded);
  }
  // A fork at earlier heads holds just their history.
  const auto early = r.docs[1].heads();
  auto at = everything.fork_at(early);
  ASSERT_TRUE(at);
  Document from_changes(ActorId::from_string("other"));
  std::vector<Change> history;
  for (auto& c : everything.get_changes({}))
    if (r.docs[1].has_change(c.hash)) history.push_back(std::move(c));
  ASSERT_TRUE(from_changes.apply_changes(history));
  SCOPED_TRACE("forked at earlier heads");
  expect_same_document(*at, from_changes);
}

// The other's held-back changes come along: afterwards both wait for the same deps, and the
// change that brings them wakes what was carried across.
TEST(Merge, HeldBackChangesComeAlong) {
  Replicas r = edited_concurrently(6);
  const auto all = r.docs[0].get_changes({});
  ASSERT_GT(all.size(), 6u);
  Document gappy(ActorId::from_string("gappy"));
  const std::vector<Change> first_three(all.begin(), all.begin() + 3);
  const std::vector<Change> rest(all.begin() + 4, all.end());
  ASSERT_TRUE(gappy.apply_changes(first_three));
  ASSERT_TRUE(gappy.load_incremental(concat(rest)));
  ASSERT_FALSE(gappy.get_missing_deps().empty());

  for (bool own_history : {false, true}) {
    SCOPED_TRACE(own_history ? "into a history of its own" : "into an empty document");
    Document merged = own_history ? holder() : Document(ActorId::from_string("merged"));
    Document applied = own_history ? holder() : Document(ActorId::from_string("merged"));
    ASSERT_TRUE(merged.merge(gappy));
    ASSERT_TRUE(applied.apply_changes(first_three));
    ASSERT_TRUE(applied.load_incremental(concat(rest)));
    expect_same_document(merged, applied);
    EXPECT_EQ(merged.get_missing_deps(), gappy.get_missing_deps());
    for (const auto& c : rest) EXPECT_EQ(merged.has_change(c.hash), gappy.has_change(c.hash));
    ASSERT_EQ(merged.load_incremental(all[3].bytes).value(), applied.load_incremental(all[3].bytes).value());
    EXPECT_TRUE(merged.get_missing_deps().empty());
    expect_same_document(merged, applied);
    for (const auto& c : all) EXPECT_TRUE(merged.has_change(c.hash));
  }
}

}  // namespace
}  // namespace automerge
