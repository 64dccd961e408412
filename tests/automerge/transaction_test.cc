// One transaction is open on a document at a time: one begun while another is open makes no
// edits and closes nothing, and changes from elsewhere wait until the open one is finished. A
// value a saved document could not hold is refused and writes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "automerge/document.h"

namespace automerge {
namespace {

const ObjId kRoot = ObjId::root();

std::optional<std::int64_t> int_at(const Document& d, const std::string& key) {
  auto v = d.get(kRoot, key);
  if (!v || !*v) return std::nullopt;
  return std::get<std::int64_t>(std::get<ScalarValue>(**v));
}

// Each of these values would be written into a save that no reader (ours or the reference)
// loads: the edit fails, the transaction records nothing, and the document still saves and loads.
TEST(Transactions, ValuesASaveCouldNotHoldAreRefused) {
  const std::vector<std::pair<const char*, ScalarValue>> refused = {
      {"a string that is not UTF-8", std::string("a\xff")},
      {"an unknown type with a known type code", Unknown{7, {1}}},
      {"an unknown type code past four bits", Unknown{200, {1}}},
  };
  for (const auto& [what, value] : refused) {
    Document doc;
    auto list = [&] {
      auto tx = doc.transaction();
      auto l = tx.put_object(kRoot, std::string("list"), ObjType::list);
      auto t = tx.put_object(kRoot, std::string("text"), ObjType::text);
      EXPECT_TRUE(l && t && tx.splice_text(*t, 0, 0, "ab"));
      tx.commit();
      return *l;
    }();
    const auto text = std::get<ObjectRef>(*doc.get(kRoot, std::string("text")).value()).id;
    const auto before = doc.save();
    auto tx = doc.transaction();
    EXPECT_FALSE(tx.put(kRoot, std::string("k"), value)) << what;
    EXPECT_FALSE(tx.insert(list, 0, value)) << what;
    EXPECT_FALSE(tx.mark(text, 0, 1, "m", value, Expand::none)) << what;
    EXPECT_EQ(tx.pending_ops(), 0u) << what;
    EXPECT_FALSE(tx.commit()) << what;
    EXPECT_EQ(doc.save(), before) << what;
    EXPECT_TRUE(Document::load(doc.save())) << what;
  }
}

TEST(Transactions, ASecondOneWhileOneIsOpenEditsNothing) {
  Document d(ActorId::from_string("aa"));
  auto first = d.transaction();
  ASSERT_TRUE(first.put(kRoot, std::string("a"), std::int64_t{1}));
  {
    auto second = d.transaction();
    EXPECT_FALSE(second.put(kRoot, std::string("b"), std::int64_t{2}));
    EXPECT_FALSE(second.insert(kRoot, 0, std::int64_t{3}));
    EXPECT_EQ(second.pending_ops(), 0u);
    EXPECT_EQ(second.commit(), std::nullopt);
    second.rollback();
    // Its end, whichever way, leaves the open one open.
  }
  auto late = d.transaction();
  EXPECT_FALSE(late.put(kRoot, std::string("c"), std::int64_t{4}));
  ASSERT_TRUE(first.put(kRoot, std::string("d"), std::int64_t{5}));
  EXPECT_EQ(first.pending_ops(), 2u);
  EXPECT_EQ(d.get(kRoot, std::string("b")).value(), std::nullopt);
  const auto hash = first.commit();
  ASSERT_TRUE(hash);
  EXPECT_EQ(d.heads(), std::vector<ChangeHash>{*hash});
  EXPECT_EQ(d.get_change_by_hash(*hash)->op_count, 2u);
  EXPECT_EQ(int_at(d, "a"), 1);
  EXPECT_EQ(int_at(d, "d"), 5);
  // One begun while the first was open stays closed after the first is done.
  EXPECT_FALSE(late.put(kRoot, std::string("c"), std::int64_t{4}));
  // Once it is finished, the next one is open; a moved transaction carries its openness along.
  auto next = d.transaction();
  auto taken = std::move(next);
  EXPECT_FALSE(next.put(kRoot, std::string("e"), std::int64_t{6}));
  ASSERT_TRUE(taken.put(kRoot, std::string("e"), std::int64_t{6}));
  taken.rollback();
  EXPECT_EQ(d.get(kRoot, std::string("e")).value(), std::nullopt);
  auto after = d.transaction();
  ASSERT_TRUE(after.put(kRoot, std::string("f"), std::int64_t{7}));
  ASSERT_TRUE(after.commit());
  EXPECT_EQ(d.change_count(), 2u);
  auto loaded = Document::load(d.save());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->keys(kRoot).value(), (std::vector<std::string>{"a", "d", "f"}));
}

TEST(Transactions, ChangesFromElsewhereWaitForTheOpenOne) {
  Document other(ActorId::from_string("bb"));
  {
    auto tx = other.transaction();
    ASSERT_TRUE(tx.put(kRoot, std::string("theirs"), std::int64_t{9}));
  }
  const auto theirs = other.get_changes({});
  struct Case {
    const char* name;
    std::function<bool(Document&)> bring;  // whether it was taken in
  };
  const std::vector<Case> cases = {
      {"load_incremental", [&](Document& d) { return d.load_incremental(other.save()).has_value(); }},
      {"apply_changes", [&](Document& d) { return d.apply_changes(theirs).has_value(); }},
      {"merge", [&](Document& d) { return d.merge(other).has_value(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Document d(ActorId::from_string("aa"));
    {
      auto tx = d.transaction();
      ASSERT_TRUE(tx.put(kRoot, std::string("mine"), std::int64_t{1}));
      EXPECT_FALSE(c.bring(d));
      EXPECT_FALSE(d.has_change(other.heads()[0]));
      EXPECT_EQ(d.get(kRoot, std::string("theirs")).value(), std::nullopt);
      // The open transaction goes on unharmed.
      ASSERT_TRUE(tx.put(kRoot, std::string("more"), std::int64_t{2}));
      ASSERT_TRUE(tx.commit());
    }
    EXPECT_TRUE(c.bring(d));
    EXPECT_EQ(int_at(d, "theirs"), 9);
    EXPECT_EQ(int_at(d, "more"), 2);
    EXPECT_EQ(d.heads().size(), 2u);
  }
}

}  // namespace
}  // namespace automerge
