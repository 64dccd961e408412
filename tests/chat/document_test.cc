/*
 * Checks how the chat layer reads and writes its records in an Automerge document. Most tests
 * start from seeded_document, change it through apply_to with chat actions, and read the result
 * back with the read_* functions. Others write raw values in their own transaction to reproduce
 * what a peer may have stored, such as a number where a string belongs or an order past the signed
 * 64-bit range. Table tests build a fresh document for each case and tag each failure with the
 * case name.
 */
#include <gtest/gtest.h>

#include "chat_fixture.h"

namespace chat {
namespace {

using automerge::ObjId;
using testing::apply_to;
using testing::message;
using testing::seeded_document;

// Only a boolean true claims a document. A string or integer that looks true, false, or no key at
// all does not.
TEST(ChatDocument, ClaimedOnlyWhenSeededIsTheBooleanTrue) {
  struct Case {
    const char* name;
    std::optional<automerge::ScalarValue> seeded;
    bool claimed;
  };
  const Case cases[] = {
      {"boolean true", automerge::ScalarValue(true), true},
      {"boolean false", automerge::ScalarValue(false), false},
      {"the string true", automerge::ScalarValue(std::string("true")), false},
      {"the integer 1", automerge::ScalarValue(std::int64_t{1}), false},
      {"missing", std::nullopt, false},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh, empty document, so one case's key cannot leak into the next. The
    // missing case writes nothing.
    automerge::Document doc;
    if (c.seeded) {
      auto tx = doc.transaction();
      ASSERT_TRUE(tx.put(ObjId::root(), std::string("seeded"), *c.seeded));
      tx.commit();
    }
    EXPECT_EQ(claims_document(doc), c.claimed) << c.name;
  }
}

TEST(ChatDocument, IntegersReadFromEveryNumericKindAndOtherTypesAreAbsent) {
  struct Case {
    const char* name;
    automerge::ScalarValue ts;
    std::optional<std::int64_t> read;
  };
  // A stored timestamp reads as an integer from int, uint, float or counter, clamped to the signed
  // range. UINT64_MAX and 1e30 become INT64_MAX, and -2.7 becomes -2. Strings and booleans read as
  // absent even when they spell a number.
  const Case cases[] = {
      {"int", std::int64_t{1700000000}, 1700000000},
      {"uint", automerge::Uint{1700000000}, 1700000000},
      {"uint past the signed range saturates", automerge::Uint{UINT64_MAX}, INT64_MAX},
      {"float is truncated", 1.7e9 + 0.9, 1700000000},
      {"negative float is truncated toward zero", -2.7, -2},
      {"huge float saturates", 1e30, INT64_MAX},
      {"counter", automerge::Counter{42}, 42},
      {"string", std::string("1700000000"), std::nullopt},
      {"bool", true, std::nullopt},
  };
  for (const auto& c : cases) {
    auto doc = seeded_document();
    // The message goes in through the action path, so its map sits where read_message looks. The
    // raw write below then replaces only its ts.
    apply_to(doc, message("m1", "hi"));
    {
      auto tx = doc.transaction();
      // Messages live at root.messages.<channel>, a list of message maps. m1 is the only message
      // in general, so it is index 0.
      auto messages = std::get<automerge::ObjectRef>(**doc.get(ObjId::root(), std::string("messages"))).id;
      auto list = std::get<automerge::ObjectRef>(**doc.get(messages, std::string("general"))).id;
      auto m = std::get<automerge::ObjectRef>(**doc.get(list, std::size_t{0})).id;
      ASSERT_TRUE(tx.put(m, std::string("ts"), c.ts));
      tx.commit();
    }
    auto read = read_message(doc, "general", "m1");
    ASSERT_TRUE(read) << c.name;
    EXPECT_EQ(read->ts, c.read) << c.name;
  }
}

// A field of the wrong scalar type reads as absent, not as an error, and does not hide the other
// fields of the record.
TEST(ChatDocument, WrongScalarTypesReadAsAbsent) {
  automerge::Document doc;
  {
    auto tx = doc.transaction();
    testing::put_record(doc, tx, "channels", "c1",
                        {{"name", std::int64_t{5}}, {"archived", std::string("yes")}, {"kind", std::string("voice")}});
    tx.commit();
  }
  auto channel = read_channel(doc, "c1");
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->name, std::nullopt);
  EXPECT_EQ(channel->archived, std::nullopt);
  EXPECT_EQ(channel->kind, "voice");
}

// The first category write replaces a non-map categories value with a map instead of failing.
TEST(ChatDocument, ACategoriesKeyHoldingAStringIsReplacedByAMapOnTheFirstCategoryWrite) {
  automerge::Document doc;
  {
    auto tx = doc.transaction();
    ASSERT_TRUE(tx.put(ObjId::root(), std::string("categories"), std::string("broken")));
    tx.commit();
  }
  {
    auto tx = doc.transaction();
    // CategoryFields is given w1, the name Ideas, order 3 and collapsed true; the last three come
    // back below.
    ASSERT_TRUE(write_category(doc, tx, "cat_a", CategoryFields{"w1", "Ideas", 3, true}));
    tx.commit();
  }
  auto categories = read_categories(doc);
  ASSERT_EQ(categories.size(), 1u);
  EXPECT_EQ(categories[0].id, "cat_a");
  EXPECT_EQ(categories[0].name, "Ideas");
  EXPECT_EQ(categories[0].order, 3);
  EXPECT_EQ(categories[0].collapsed, true);
}

// Each edit appends the text it replaces to history, stamped with that edit's time. So first draft
// carries 1700000100, the time of the edit that replaced it.
TEST(ChatDocument, EditingTwiceKeepsBothEarlierTextsOldestFirst) {
  auto doc = seeded_document();
  apply_to(doc, message("m1", "first draft"));
  apply_to(doc, action::EditMessage{"general", "m1", "second draft", 1700000100});
  apply_to(doc, action::EditMessage{"general", "m1", "final text", 1700000200});
  auto read = read_message(doc, "general", "m1");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->text, "final text");
  EXPECT_EQ(read->edited, true);
  ASSERT_EQ(read->history.size(), 2u);
  EXPECT_EQ(read->history[0].text, "first draft");
  EXPECT_EQ(read->history[0].ts, 1700000100);
  EXPECT_EQ(read->history[1].text, "second draft");
  EXPECT_EQ(read->history[1].ts, 1700000200);
}

TEST(ChatDocument, AnEditKeepsTheUnchangedTextSoConcurrentInsertionsSurvive) {
  auto doc = seeded_document();
  apply_to(doc, message("m1", "hello world"));
  // The fork is taken before the edit, so the peer still sees hello world.
  auto peer = doc.fork(automerge::ActorId::from_string("peer"));
  apply_to(doc, action::EditMessage{"general", "m1", "hello brave world", 1700000100});
  {
    // The peer types at the end meanwhile; a whole-text replacement would lose this.
    auto tx = peer.transaction();
    auto messages = std::get<automerge::ObjectRef>(**peer.get(ObjId::root(), std::string("messages"))).id;
    auto list = std::get<automerge::ObjectRef>(**peer.get(messages, std::string("general"))).id;
    auto m = std::get<automerge::ObjectRef>(**peer.get(list, std::size_t{0})).id;
    auto text = std::get<automerge::ObjectRef>(**peer.get(m, std::string("text"))).id;
    // Index 11 is the end of hello world, so the peer appends after the last character it saw. The
    // merged text keeps that character after world.
    ASSERT_TRUE(tx.splice_text(text, 11, 0, "!"));
    tx.commit();
  }
  ASSERT_TRUE(doc.merge(peer));
  EXPECT_EQ(read_message(doc, "general", "m1")->text, "hello brave world!");
}

// An attachment map with a path member is read with that path as the attachment's content,
// alongside kind and size.
TEST(ChatDocument, AnAttachmentStoredWithAPathIsReadWithThatPath) {
  auto doc = seeded_document();
  apply_to(doc, message("m1", "see file"));
  {
    auto tx = doc.transaction();
    auto messages = std::get<automerge::ObjectRef>(**doc.get(ObjId::root(), std::string("messages"))).id;
    auto list = std::get<automerge::ObjectRef>(**doc.get(messages, std::string("general"))).id;
    auto m = std::get<automerge::ObjectRef>(**doc.get(list, std::size_t{0})).id;
    auto att = *tx.put_object(m, std::string("attachment"), automerge::ObjType::map);
    ASSERT_TRUE(tx.put(att, std::string("kind"), std::string("file")));
    ASSERT_TRUE(tx.put(att, std::string("name"), std::string("report.pdf")));
    ASSERT_TRUE(tx.put(att, std::string("path"), std::string("/srv/files/report.pdf")));
    ASSERT_TRUE(tx.put(att, std::string("size"), std::int64_t{1234}));
    tx.commit();
  }
  auto read = read_message(doc, "general", "m1");
  ASSERT_TRUE(read && read->attachment);
  EXPECT_EQ(read->attachment->content, "/srv/files/report.pdf");
  EXPECT_EQ(read->attachment->kind, "file");
  EXPECT_EQ(read->attachment->size, 1234);
}

// Deleting a channel removes its record, its message list, the call state in it and its draft.
// Other channels and their drafts are left alone.
TEST(ChatDocument, RemovingAChannelDeletesItsRecordMessagesCallStateAndDraft) {
  auto doc = seeded_document();
  apply_to(doc, message("m1", "hi", "lounge"));
  // Joining puts u_ann's call state in lounge so its removal can be checked.
  apply_to(doc, action::JoinCall{"lounge", "u_ann"});
  ASSERT_TRUE(read_call_state(doc, "lounge", "u_ann"));
  {
    auto tx = doc.transaction();
    testing::put_record(doc, tx, "drafts", "lounge", {{"text", std::string("unsent")}});
    testing::put_record(doc, tx, "drafts", "general", {{"text", std::string("kept")}});
    tx.commit();
  }
  apply_to(doc, action::DeleteChannel{"lounge"});
  EXPECT_FALSE(read_channel(doc, "lounge"));
  EXPECT_TRUE(read_channel(doc, "general"));
  EXPECT_TRUE(read_messages(doc, "lounge").empty());
  EXPECT_FALSE(read_call_state(doc, "lounge", "u_ann"));
  auto drafts = std::get<automerge::ObjectRef>(**doc.get(ObjId::root(), std::string("drafts"))).id;
  // Drafts are keyed by channel id; only general's draft remains.
  EXPECT_EQ(*doc.keys(drafts), std::vector<std::string>{"general"});
}

// Moving up or down exchanges order values with the adjacent sibling. At either end, or for an id
// with no channel, nothing changes, and apply_to still expects the action to succeed.
TEST(ChatDocument, ReorderingSwapsOrderWithTheNeighbourAndStopsAtTheEnds) {
  struct Case {
    const char* name;
    std::string id;
    bool up;
    std::int64_t general, lounge;
  };
  const Case cases[] = {
      {"lounge up swaps with general", "lounge", true, 1, 0},
      {"general down swaps with lounge", "general", false, 1, 0},
      {"general up is already first", "general", true, 0, 1},
      {"lounge down is already last", "lounge", false, 0, 1},
      {"a missing channel changes nothing", "nowhere", true, 0, 1},
  };
  for (const auto& c : cases) {
    auto doc = seeded_document();
    apply_to(doc, action::ReorderChannel{c.id, c.up});
    EXPECT_EQ(read_channel(doc, "general")->order, c.general) << c.name;
    EXPECT_EQ(read_channel(doc, "lounge")->order, c.lounge) << c.name;
  }
}

// Channel and category orders as peers leave them: any number, equal orders among siblings. The
// channels of one workspace and category are listed as they show (by order, equal orders by id).
TEST(ChatDocument, OrdersAsPeersStoreThemTable) {
  // Orders past the signed range read as kMax, so expected values near the top are written from
  // it.
  constexpr std::int64_t kMax = INT64_MAX;
  using Order = automerge::ScalarValue;
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Order>> channels;  // of workspace w2, category k
    ChatAction action;
    std::vector<std::string> shown;  // the channels of w2 / k afterwards, as they show
    std::vector<std::pair<std::string, std::int64_t>> orders;  // orders read afterwards
  };
  const Order huge_float = 1e30;
  // 2^63 is one past INT64_MAX and is stored unsigned; it reads as kMax.
  const Order two_to_63 = automerge::Uint{std::uint64_t{1} << 63};
  // Worked cases: 1e30 and 2^63 both read as kMax, so a new channel after them gets kMax rather
  // than a wrapped value that would sort first. With orders 3 and 7.9, the float reads as 7 and
  // the new channel gets 8. The equal-order cases leave `orders` empty because only the shown
  // sequence is fixed; in the no-room case d keeps 4. When a and b both read as kMax, moving b up
  // lowers b to kMax-1 instead of raising a past the top.
  const Case cases[] = {
      {"a new channel after an order of 1e30 goes last, not first",
       {{"a", std::int64_t{0}}, {"b", huge_float}},
       action::CreateChannel{"w2", "k", "c_new", "n", ChannelKind::Text},
       {"a", "b", "c_new"},
       {{"c_new", kMax}}},
      {"a new channel after an unsigned 2^63 goes last, not first",
       {{"a", two_to_63}, {"b", std::int64_t{-4}}},
       action::CreateChannel{"w2", "k", "c_new", "n", ChannelKind::Text},
       {"b", "a", "c_new"},
       {{"c_new", kMax}}},
      {"a new channel after ordinary orders takes the next one",
       {{"a", std::int64_t{3}}, {"b", 7.9}},
       action::CreateChannel{"w2", "k", "c_new", "n", ChannelKind::Text},
       {"a", "b", "c_new"},
       {{"c_new", 8}}},
      {"distinct orders: the two exchange them",
       {{"a", std::int64_t{0}}, {"b", std::int64_t{1}}, {"c", std::int64_t{2}}},
       action::ReorderChannel{"c", true},
       {"a", "c", "b"},
       {{"a", 0}, {"b", 2}, {"c", 1}}},
      {"three equal orders: up moves one place",
       {{"a", std::int64_t{5}}, {"b", std::int64_t{5}}, {"c", std::int64_t{5}}},
       action::ReorderChannel{"c", true},
       {"a", "c", "b"},
       {}},
      {"three equal orders: down moves one place",
       {{"a", std::int64_t{5}}, {"b", std::int64_t{5}}, {"c", std::int64_t{5}}},
       action::ReorderChannel{"a", false},
       {"b", "a", "c"},
       {}},
      {"equal orders with no room between their neighbours",
       {{"d", std::int64_t{4}}, {"a", std::int64_t{5}}, {"b", std::int64_t{5}}, {"c", std::int64_t{5}}, {"e", std::int64_t{6}}},
       action::ReorderChannel{"c", true},
       {"d", "a", "c", "b", "e"},
       {{"d", 4}}},
      {"an exchange that would jump past an equal order",
       {{"c", std::int64_t{1}}, {"a", std::int64_t{5}}, {"b", std::int64_t{5}}},
       action::ReorderChannel{"c", false},
       {"a", "c", "b"},
       {}},
      {"equal orders at the largest integer do not wrap",
       {{"a", huge_float}, {"b", two_to_63}},
       action::ReorderChannel{"b", true},
       {"b", "a"},
       {{"a", kMax}, {"b", kMax - 1}}},
  };
  // Each case adds its channels to workspace w2, category k, in one raw change before the action
  // runs.
  for (const auto& c : cases) {
    auto doc = seeded_document();
    {
      auto tx = doc.transaction();
      for (const auto& [id, order] : c.channels) {
        testing::put_record(doc, tx, "channels", id,
                            {{"workspace", std::string("w2")}, {"category", std::string("k")}, {"order", order}});
      }
      tx.commit();
    }
    apply_to(doc, c.action);
    std::vector<Channel> siblings;
    for (auto& channel : read_channels(doc)) {
      if (channel.workspace == "w2") siblings.push_back(std::move(channel));
    }
    // Sorted by order with a missing order read as 0, and ties broken by id.
    std::stable_sort(siblings.begin(), siblings.end(), [](const Channel& a, const Channel& b) {
      auto x = a.order.value_or(0), y = b.order.value_or(0);
      return x != y ? x < y : a.id < b.id;
    });
    std::vector<std::string> shown;
    for (const auto& channel : siblings) shown.push_back(channel.id);
    EXPECT_EQ(shown, c.shown) << c.name;
    // Only the orders the case names are checked.
    for (const auto& [id, order] : c.orders) EXPECT_EQ(read_channel(doc, id)->order, order) << c.name << ": " << id;
    // The channels of the other workspace keep their orders.
    EXPECT_EQ(read_channel(doc, "general")->order, 0) << c.name;
    EXPECT_EQ(read_channel(doc, "lounge")->order, 1) << c.name;
  }
}

// A category order of 1e30 reads as INT64_MAX, so the next order cannot exceed it. The new
// category gets INT64_MAX rather than a wrapped negative.
TEST(ChatDocument, ANewCategoryAfterAHugeOrderGoesLast) {
  auto doc = seeded_document();
  {
    auto tx = doc.transaction();
    testing::put_record(doc, tx, "categories", "cat_big", {{"workspace", std::string("w1")}, {"order", 1e30}});
    tx.commit();
  }
  apply_to(doc, action::CreateCategory{"w1", "cat_new", "Later"});
  auto categories = read_categories(doc);
  auto created = std::find_if(categories.begin(), categories.end(), [](const Category& c) { return c.id == "cat_new"; });
  ASSERT_NE(created, categories.end());
  EXPECT_EQ(created->order, INT64_MAX);
}

TEST(ChatDocument, ReadCountIsWrittenOnlyWhenItDiffers) {
  auto doc = seeded_document();
  apply_to(doc, action::MarkRead{"general", "u_ann", 3});
  EXPECT_EQ(read_read_count(doc, "u_ann", "general"), 3);
  // apply_to commits even when nothing was written. An unchanged count shows that repeating the
  // mark with the same count added no change.
  auto changes = doc.change_count();
  apply_to(doc, action::MarkRead{"general", "u_ann", 3});
  EXPECT_EQ(doc.change_count(), changes);
  apply_to(doc, action::MarkRead{"general", "u_ann", 4});
  EXPECT_EQ(read_read_count(doc, "u_ann", "general"), 4);
}

}  // namespace
}  // namespace chat
