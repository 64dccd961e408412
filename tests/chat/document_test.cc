#include <gtest/gtest.h>

#include "chat_fixture.h"

namespace chat {
namespace {

using automerge::ObjId;
using testing::apply_to;
using testing::message;
using testing::seeded_document;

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
    apply_to(doc, message("m1", "hi"));
    {
      auto tx = doc.transaction();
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

TEST(ChatDocument, ACategoriesKeyHoldingAStringIsReplacedByAMapOnTheFirstCategoryWrite) {
  automerge::Document doc;
  {
    auto tx = doc.transaction();
    ASSERT_TRUE(tx.put(ObjId::root(), std::string("categories"), std::string("broken")));
    tx.commit();
  }
  {
    auto tx = doc.transaction();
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
  auto peer = doc.fork(automerge::ActorId::from_string("peer"));
  apply_to(doc, action::EditMessage{"general", "m1", "hello brave world", 1700000100});
  {
    // The peer types at the end meanwhile; a whole-text replacement would lose this.
    auto tx = peer.transaction();
    auto messages = std::get<automerge::ObjectRef>(**peer.get(ObjId::root(), std::string("messages"))).id;
    auto list = std::get<automerge::ObjectRef>(**peer.get(messages, std::string("general"))).id;
    auto m = std::get<automerge::ObjectRef>(**peer.get(list, std::size_t{0})).id;
    auto text = std::get<automerge::ObjectRef>(**peer.get(m, std::string("text"))).id;
    ASSERT_TRUE(tx.splice_text(text, 11, 0, "!"));
    tx.commit();
  }
  ASSERT_TRUE(doc.merge(peer));
  EXPECT_EQ(read_message(doc, "general", "m1")->text, "hello brave world!");
}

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

TEST(ChatDocument, RemovingAChannelDeletesItsRecordMessagesCallStateAndDraft) {
  auto doc = seeded_document();
  apply_to(doc, message("m1", "hi"));
  apply_to(doc, action::JoinCall{"general", "u_ann"});
  {
    auto tx = doc.transaction();
    testing::put_record(doc, tx, "drafts", "general", {{"text", std::string("unsent")}});
    testing::put_record(doc, tx, "drafts", "lounge", {{"text", std::string("kept")}});
    tx.commit();
  }
  apply_to(doc, action::DeleteChannel{"general"});
  EXPECT_FALSE(read_channel(doc, "general"));
  EXPECT_TRUE(read_channel(doc, "lounge"));
  EXPECT_TRUE(read_messages(doc, "general").empty());
  EXPECT_FALSE(read_call_state(doc, "general", "u_ann"));
  auto drafts = std::get<automerge::ObjectRef>(**doc.get(ObjId::root(), std::string("drafts"))).id;
  EXPECT_EQ(*doc.keys(drafts), std::vector<std::string>{"lounge"});
}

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

TEST(ChatDocument, ReadCountIsWrittenOnlyWhenItDiffers) {
  auto doc = seeded_document();
  apply_to(doc, action::MarkRead{"general", "u_ann", 3});
  EXPECT_EQ(read_read_count(doc, "u_ann", "general"), 3);
  auto changes = doc.change_count();
  apply_to(doc, action::MarkRead{"general", "u_ann", 3});
  EXPECT_EQ(doc.change_count(), changes);
  apply_to(doc, action::MarkRead{"general", "u_ann", 4});
  EXPECT_EQ(read_read_count(doc, "u_ann", "general"), 4);
}

}  // namespace
}  // namespace chat
