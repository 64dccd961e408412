/*
 * Tests the chat action layer from JSON to document. Each ChatAction variant is encoded as a
 * one-member object keyed by its variant name and decoded back to an equal value, and malformed
 * texts are refused. The decoder registered in an ActionRegistry reports errors under its kind.
 * Applying actions to a seeded document posts, edits, reacts and removes state as each action
 * says. Tests that touch a document start from seeded_document, and only tests that apply several
 * actions to one document see earlier writes.
 */
#include <gtest/gtest.h>

#include "chat_fixture.h"
#include "chat/registration.h"

namespace chat {
namespace {

using testing::apply_to;
using testing::message;
using testing::seeded_document;

// Builds one value of every ChatAction alternative in the variant's declaration order, so element
// i must hold alternative i; the first test checks the count against variant_size_v and each
// index. Adding an alternative to ChatAction without appending a sample here fails that test. The
// SendMessage sample fills every optional member so its nested forms are covered too.
std::vector<ChatAction> one_of_each_variant() {
  // The mention at start 3 with length 8 covers "@Ann Lee": "hi " takes offsets 0 to 2, and "@Ann
  // Lee" is eight characters long.
  action::SendMessage full = message("m_1", "hi @Ann Lee");
  full.parent = "m_0";
  // The blob is 64 characters of 'a', the length and digit kind the posting checks accept; the
  // checks table refuses 63 digits and non-hex characters.
  full.attachment = attachment::Video{"clip.mp4", std::string(64, 'a'), 640, 480, 1000};
  full.mentions = {Mention{"u_ann", 3, 8, false}};
  full.reference = ResourceRef{"word_processor.section", "b1", "Intro", Span{0, 5, SpanUnit::Bytes}};
  // An agent work record with a Doing state, model reasoning and a single refused step, so
  // SetAgentWork also exercises the nested variant forms of state and outcome.
  AgentWork work{work_state::Doing{"posting", "general"}, 1700000000,
                 AgentReasoning{ReasoningRoute::Model, "asked to"},
                 {AgentStep{"s1", 0, "chat.channel:general", "Post message", step_outcome::Refused{"no"}}}};
  return {
      full,
      action::EditMessage{"general", "m_1", "new", 7},
      action::DeleteMessage{"general", "m_1"},
      action::AddReaction{"general", "m_1", "👍", "u_ann"},
      action::RemoveReaction{"general", "m_1", "👍", "u_ann"},
      action::PinMessage{"general", "m_1", true},
      action::CreateChannel{"w1", "cat_1", "c_2", "design", ChannelKind::Voice},
      action::CreateCategory{"w1", "cat_2", "Later"},
      action::RenameCategory{"cat_1", "Now"},
      action::DeleteCategory{"cat_1"},
      action::SetCategoryCollapsed{"cat_1", true},
      action::ReorderChannel{"general", true},
      action::RenameChannel{"general", "town-square"},
      action::DeleteChannel{"general"},
      action::ArchiveChannel{"general", true},
      action::MarkRead{"general", "u_ann", 12},
      action::SetAgentWork{"general", "m_1", work, std::string("done")},
      action::JoinCall{"lounge", "u_ann"},
      action::LeaveCall{"lounge", "u_ann"},
      action::SetCallState{"lounge", "u_ann", true, false, true, false},
      action::SetScreenShare{"lounge", "u_ann", true},
      action::SetCallTicket{"lounge", "u_ann", "t-1"},
  };
}

// For each alternative, the JSON must be a single-key object named after the variant, and
// encode_action followed by decode_action must give back an equal action. On a failure, the
// decoder's error chain or the encoded text is printed.
TEST(ChatActionJson, EveryVariantRoundTripsUnderItsOwnName) {
  auto actions = one_of_each_variant();
  // ASSERT rather than EXPECT, because the index checks in the loop only make sense with exactly
  // one sample per alternative.
  ASSERT_EQ(actions.size(), std::variant_size_v<ChatAction>);
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const auto& action = actions[i];
    EXPECT_EQ(action.index(), i);
    auto json = to_json(action);
    ASSERT_EQ(json.size(), 1u);
    EXPECT_EQ(json.begin().key(), variant_name(action));
    // The round trip goes through the text form, so both the writer and the strict reader are
    // exercised.
    auto decoded = decode_action(encode_action(action));
    ASSERT_TRUE(decoded) << variant_name(action) << ": " << decoded.error().display_chain();
    EXPECT_EQ(*decoded, action) << encode_action(action);
  }
}

// Pins the exact JSON of the nested types in the full SendMessage sample. Attachments are tagged
// by their kind name, mentions use user/start/len/is_agent, and spans carry start, end and a unit
// name. ChannelKind is written as its enumerator name.
TEST(ChatActionJson, TheSupportingTypesHaveTheirDocumentedForms) {
  auto json = to_json(one_of_each_variant()[0]);
  const auto& send = json["SendMessage"];
  EXPECT_EQ(send["attachment"].dump(),
            R"({"Video":{"name":"clip.mp4","blob":")" + std::string(64, 'a') + R"(","w":640,"h":480,"size":1000}})");
  EXPECT_EQ(send["mentions"].dump(), R"([{"user":"u_ann","start":3,"len":8,"is_agent":false}])");
  EXPECT_EQ(send["reference"]["span"].dump(), R"({"start":0,"end":5,"unit":"Bytes"})");
  EXPECT_EQ(to_json(ChatAction(action::CreateChannel{"w", "c", "i", "n", ChannelKind::Voice}))["CreateChannel"]["kind"], "Voice");
}

// Maps raw texts to whether decode_action accepts them. The outer value must be an object with
// exactly one known variant key, and a bare string or an array is refused. Required members must
// be present with the right JSON type. A negative ts is refused, and so is a w of 4294967296,
// which is 2^32. Absent optional members read like null, unknown members are ignored, and
// duplicate keys and trailing text are refused.
TEST(ChatActionJson, DecodingTable) {
  struct Case {
    const char* text;
    bool decodes;
  };
  const Case cases[] = {
      {R"({"DeleteCategory":{"id":"cat_x"}})", true},
      {R"({"DeleteCategory":"cat_x"})", false},
      {R"({"DeleteCategory":{"id":"cat_x","extra":[1,2]}})", true},  // unknown members are ignored
      {R"({"DeleteCategory":{}})", false},
      {R"({"DeleteCategory":{"id":7}})", false},
      {R"({"EraseEverything":{}})", false},
      {R"({"DeleteCategory":{"id":"a"},"DeleteChannel":{"id":"b"}})", false},
      {R"({"SendMessage":{"channel":"c","id":"m","author":"a","ts":1,"text":"t","parent":null,"attachment":null,"mentions":[],"reference":null}})", true},
      {R"({"SendMessage":{"channel":"c","id":"m","author":"a","ts":1,"text":"t","mentions":[]}})", true},
      {R"({"SendMessage":{"channel":"c","id":"m","author":"a","ts":1,"text":"t"}})", false},  // mentions is required
      {R"({"SendMessage":{"channel":"c","id":"m","author":"a","ts":-1,"text":"t","mentions":[]}})", false},
      {R"({"SendMessage":{"channel":"c","id":"m","author":"a","ts":1,"text":"t","mentions":[],"attachment":{"Image":{"name":"a","blob":"b","w":4294967296,"h":1}}}})", false},
      {R"({"SendMessage":{"channel":"c","id":"m","author":"a","ts":1,"text":"t","mentions":[],"attachment":{"Gif":{}}}})", false},
      {R"({"CreateChannel":{"workspace":"w","category":"","id":"c","name":"n","kind":"text"}})", false},
      {R"({"ArchiveChannel":{"id":"c","archived":"yes"}})", false},
      {R"({"SetAgentWork":{"channel":"c","msg":"m","work":{"state":{"state":"taken"},"since":1,"reasoning":null,"trace":[]}}})", true},
      {R"({"SetAgentWork":{"channel":"c","msg":"m","work":{"state":{"state":"sleeping"},"since":1,"trace":[]}}})", false},
      {R"({"DeleteCategory":{"id":"a","id":"b"}})", false},  // a member given twice
      {R"([{"DeleteCategory":{"id":"a"}}])", false},
      {R"({"DeleteCategory":{"id":"a"}} trailing)", false},
  };
  // Each row decodes on its own; on an unexpected failure the message appends the error chain so
  // the reason is visible.
  for (const auto& c : cases) {
    auto decoded = decode_action(c.text);
    EXPECT_EQ(decoded.has_value(), c.decodes) << c.text << (decoded ? "" : " -> " + decoded.error().display_chain());
  }
}

// Decodes through the ActionRegistry rather than calling decode_action directly. registration()
// adds the "chat.action" kind. A bad payload yields an error carrying that kind, and its message
// names the variant that failed to read. A good payload yields a boxed action with the debug
// rendering shown.
TEST(ChatActionJson, TheRegisteredDecoderReportsTheKindAndTheReadersError) {
  vesk_actions::ActionRegistry registry;
  registration().register_actions(registry);
  auto bad = registry.decode("chat.action", R"({"DeleteCategory":"cat_x"})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, "chat.action");
  EXPECT_NE(bad.error().message.find("DeleteCategory"), std::string::npos) << bad.error().message;
  auto good = registry.decode("chat.action", R"({"RenameChannel":{"id":"general","name":"lobby"}})");
  ASSERT_TRUE(good);
  EXPECT_EQ((*good)->debug(), R"(RenameChannel { id: "general", name: "lobby" })");
  // The action does not commit itself, so the caller opens the transaction, applies through an
  // ApplyScope and commits; without the commit the rename would not be readable.
  EXPECT_FALSE((*good)->commits_itself());
  auto doc = seeded_document();
  {
    auto tx = doc.transaction();
    // The scope carries the document, the open transaction, the resource id and the action id that
    // the apply runs under.
    vesk_actions::ApplyScope scope{doc, tx, "chat.channel:general", "rename"};
    ASSERT_TRUE((*good)->apply(scope));
    tx.commit();
  }
  EXPECT_EQ(read_channel(doc, "general")->name, "lobby");
}

// Covers the posting checks for SendMessage. Each row changes a baseline message "new" bound for a
// channel that already holds a top-level "top" and its reply "reply". It then expects either
// Applied with the message readable, or NotPosted with the given refusal. Each limit is tested by
// a pair just inside and just outside it. Ids: 1 to 128 bytes with no dot. Text: up to 65536
// bytes. Image sides: 1 to 16384. Files: up to 32 MiB. Blobs: exactly 64 hex digits. Names: 1 to
// 255 bytes with no control characters. Videos may have zero sides but not zero bytes, and replies
// may only target top-level messages.
TEST(ChatPosting, ChecksTable) {
  const std::string hex(64, 'f');
  // 32 << 20 is 33554432 bytes, i.e. 32 MiB, the largest file size the table accepts.
  const std::uint64_t mib32 = std::uint64_t{32} << 20;
  struct Case {
    const char* name;
    std::function<void(action::SendMessage&)> change;
    std::optional<PostRefusal> refusal;
  };
  const Case cases[] = {
      {"a plain message", [](auto&) {}, std::nullopt},
      {"no such channel", [](auto& m) { m.channel = "nowhere"; }, PostRefusal::NoSuchChannel},
      {"id of 128 bytes", [](auto& m) { m.id = std::string(128, 'x'); }, std::nullopt},
      {"id of 129 bytes", [](auto& m) { m.id = std::string(129, 'x'); }, PostRefusal::BadMessageId},
      {"id with a dot", [](auto& m) { m.id = "m.1"; }, PostRefusal::BadMessageId},
      {"empty id", [](auto& m) { m.id = ""; }, PostRefusal::BadMessageId},
      {"id already in the channel", [](auto& m) { m.id = "top"; }, PostRefusal::DuplicateMessageId},
      {"text of 65536 bytes", [](auto& m) { m.text = std::string(65536, 'a'); }, std::nullopt},
      {"text of 65537 bytes", [](auto& m) { m.text = std::string(65537, 'a'); }, PostRefusal::TextTooLong},
      {"reply to a top-level message", [](auto& m) { m.parent = "top"; }, std::nullopt},
      {"empty parent is no parent", [](auto& m) { m.parent = ""; }, std::nullopt},
      {"reply to a reply", [](auto& m) { m.parent = "reply"; }, PostRefusal::BadParent},
      {"reply to nothing", [](auto& m) { m.parent = "gone"; }, PostRefusal::BadParent},
      {"image 16384 square", [&](auto& m) { m.attachment = attachment::Image{"a.png", hex, 16384, 16384}; }, std::nullopt},
      {"image 16385 wide", [&](auto& m) { m.attachment = attachment::Image{"a.png", hex, 16385, 10}; }, PostRefusal::BadAttachment},
      {"image 0 wide", [&](auto& m) { m.attachment = attachment::Image{"a.png", hex, 0, 10}; }, PostRefusal::BadAttachment},
      {"video 0 wide", [&](auto& m) { m.attachment = attachment::Video{"a.mp4", hex, 0, 0, 10}; }, std::nullopt},
      {"video of 0 bytes", [&](auto& m) { m.attachment = attachment::Video{"a.mp4", hex, 1, 1, 0}; }, PostRefusal::BadAttachment},
      {"file of 32 MiB", [&](auto& m) { m.attachment = attachment::File{"a.bin", hex, mib32}; }, std::nullopt},
      {"file a byte over", [&](auto& m) { m.attachment = attachment::File{"a.bin", hex, mib32 + 1}; }, PostRefusal::BadAttachment},
      {"blob of 63 digits", [&](auto& m) { m.attachment = attachment::File{"a.bin", hex.substr(1), 1}; }, PostRefusal::BadAttachment},
      {"blob not hex", [&](auto& m) { m.attachment = attachment::File{"a.bin", std::string(64, 'g'), 1}; }, PostRefusal::BadAttachment},
      {"name of 255 bytes", [&](auto& m) { m.attachment = attachment::File{std::string(255, 'n'), hex, 1}; }, std::nullopt},
      {"name of 256 bytes", [&](auto& m) { m.attachment = attachment::File{std::string(256, 'n'), hex, 1}; }, PostRefusal::BadAttachment},
      {"name with a tab", [&](auto& m) { m.attachment = attachment::File{"a\tb", hex, 1}; }, PostRefusal::BadAttachment},
      {"name with a C1 control", [&](auto& m) { m.attachment = attachment::File{"a\xC2\x85" "b", hex, 1}; }, PostRefusal::BadAttachment},
      {"empty name", [&](auto& m) { m.attachment = attachment::File{"", hex, 1}; }, PostRefusal::BadAttachment},
  };
  // Each row gets its own document, so a message posted by one row can never make a later row's id
  // a duplicate.
  for (const auto& c : cases) {
    auto doc = seeded_document();
    apply_to(doc, message("top", "question"));
    auto reply = message("reply", "answer");
    reply.parent = "top";
    apply_to(doc, reply);
    // Heads are taken after the setup posts; a refusal must leave them unchanged, which shows the
    // checks run before anything is written.
    auto heads = doc.heads();
    auto m = message("new", "hello");
    c.change(m);
    auto outcome = apply_to(doc, m);
    if (c.refusal) {
      // A refusal is returned as a NotPosted outcome rather than an error, so the comparison wraps
      // it in ApplyOutcome.
      EXPECT_EQ(outcome, ApplyOutcome(NotPosted{*c.refusal})) << c.name;
      EXPECT_EQ(doc.heads(), heads) << c.name << ": a refused message wrote something";
    } else {
      EXPECT_EQ(outcome, ApplyOutcome(Applied{})) << c.name;
      auto read = read_message(doc, m.channel, m.id);
      ASSERT_TRUE(read) << c.name;
      EXPECT_EQ(read->text, m.text) << c.name;
    }
  }
}

// Reads back a posted message and checks its stored layout. The author and ts are the values
// message() fills in, since the test does not set them. A new message starts unedited, with no
// parent, history or reactions. The image attachment is stored with kind "image" and no size, and
// the reference is kept as JSON text.
TEST(ChatPosting, APostedMessageHasTheLayoutsFields) {
  auto doc = seeded_document();
  auto m = message("m1", "hi @Ann Lee");
  m.mentions = {Mention{"u_ann", 3, 8, false}};
  m.attachment = attachment::Image{"cat.png", std::string(64, '0'), 20, 10};
  m.reference = ResourceRef{"word_processor.section", "b1", "Intro", std::nullopt};
  apply_to(doc, m);
  auto read = read_message(doc, "general", "m1");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->author, "u_ann");
  EXPECT_EQ(read->ts, 1700000000);
  EXPECT_EQ(read->edited, false);
  EXPECT_EQ(read->parent, std::nullopt);
  EXPECT_TRUE(read->history.empty());
  EXPECT_TRUE(read->reactions.empty());
  ASSERT_EQ(read->mentions.size(), 1u);
  EXPECT_EQ(read->mentions[0].user, "u_ann");
  EXPECT_EQ(read->mentions[0].start, 3);
  EXPECT_EQ(read->mentions[0].len, 8);
  EXPECT_EQ(read->mentions[0].agent, false);
  ASSERT_TRUE(read->attachment);
  EXPECT_EQ(read->attachment->kind, "image");
  EXPECT_EQ(read->attachment->w, 20);
  // The image was given width and height but no byte count, so size reads as nullopt, unlike the
  // video and file forms that carry a size.
  EXPECT_EQ(read->attachment->size, std::nullopt);
  ASSERT_TRUE(read->reference);
  // The reference is stored as a JSON string, so it is parsed strictly before reference_from_json
  // turns it back into a ResourceRef.
  auto reference = reference_from_json(*vesk::json::parse_strict(*read->reference));
  ASSERT_TRUE(reference);
  EXPECT_EQ(reference->label, "Intro");
}

// Applies a run of actions to one document and checks each effect. Reactions are kept per emoji,
// so removing the thumbs-up leaves only the other one. A new channel goes after the existing ones,
// and categories read in creation order. Leaving a call deletes the member's state, and deleting
// the only message empties the channel.
TEST(ChatActions, EachVariantChangesTheDocumentAsItSays) {
  auto doc = seeded_document();
  apply_to(doc, message("m1", "hello"));
  apply_to(doc, action::AddReaction{"general", "m1", "👍", "u_ann"});
  apply_to(doc, action::AddReaction{"general", "m1", "🎉", "u_ann"});
  apply_to(doc, action::RemoveReaction{"general", "m1", "👍", "u_ann"});
  apply_to(doc, action::PinMessage{"general", "m1", true});
  auto read = read_message(doc, "general", "m1");
  ASSERT_EQ(read->reactions.size(), 1u);
  EXPECT_EQ(read->reactions[0].emoji, "🎉");
  EXPECT_EQ(read->pinned, true);

  apply_to(doc, action::CreateChannel{"w1", "cat_1", "c_new", "design", ChannelKind::Voice});
  auto created = read_channel(doc, "c_new");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->kind, "voice");
  EXPECT_EQ(created->category, "cat_1");
  EXPECT_EQ(created->order, 2);  // after the two channels of the workspace
  apply_to(doc, action::CreateCategory{"w1", "cat_2", "Later"});
  apply_to(doc, action::RenameCategory{"cat_2", "Soon"});
  apply_to(doc, action::SetCategoryCollapsed{"cat_2", true});
  auto categories = read_categories(doc);
  ASSERT_EQ(categories.size(), 2u);
  // Index 1 because the seeded cat_1 stays first and the new category follows it.
  EXPECT_EQ(categories[1].name, "Soon");
  EXPECT_EQ(categories[1].collapsed, true);
  apply_to(doc, action::DeleteCategory{"cat_2"});
  EXPECT_EQ(read_categories(doc).size(), 1u);

  apply_to(doc, action::RenameChannel{"general", "lobby"});
  apply_to(doc, action::ArchiveChannel{"general", true});
  EXPECT_EQ(read_channel(doc, "general")->name, "lobby");
  EXPECT_EQ(read_channel(doc, "general")->archived, true);

  // The four flags are talking, muted, deafened and audio_only in that order, as the read-back
  // checks below confirm.
  apply_to(doc, action::SetCallState{"lounge", "u_ann", true, true, false, true});
  apply_to(doc, action::SetScreenShare{"lounge", "u_ann", true});
  apply_to(doc, action::SetCallTicket{"lounge", "u_ann", "ticket-9"});
  auto call = read_call_state(doc, "lounge", "u_ann");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->talking, true);
  EXPECT_EQ(call->muted, true);
  EXPECT_EQ(call->deafened, false);
  EXPECT_EQ(call->audio_only, true);
  EXPECT_EQ(call->sharing, true);
  EXPECT_EQ(call->ticket, "ticket-9");
  apply_to(doc, action::LeaveCall{"lounge", "u_ann"});
  // After LeaveCall no state remains for the member, so the reader returns an empty result rather
  // than a state with cleared flags.
  EXPECT_FALSE(read_call_state(doc, "lounge", "u_ann"));

  apply_to(doc, action::DeleteMessage{"general", "m1"});
  EXPECT_TRUE(read_messages(doc, "general").empty());
}

// A second JoinCall for the same member does not add a second entry to the member list, and the
// state it leaves has every flag false.
TEST(ChatActions, JoiningACallTwiceLeavesOneStateWithEveryFlagFalse) {
  auto doc = seeded_document();
  apply_to(doc, action::JoinCall{"lounge", "u_ann"});
  apply_to(doc, action::JoinCall{"lounge", "u_ann"});
  EXPECT_EQ(read_call_members(doc, "lounge"), std::vector<std::string>{"u_ann"});
  auto call = read_call_state(doc, "lounge", "u_ann");
  ASSERT_TRUE(call);
  for (auto flag : {call->talking, call->muted, call->deafened, call->audio_only}) EXPECT_EQ(flag, false);
}

// Each action names a target that is absent, a text channel where a call needs a voice channel, or
// an edge position for reordering. Such actions still report Applied but must write nothing, so
// the document heads stay the same. Every action runs on its own fresh document.
TEST(ChatActions, ActionsOnMissingTargetsChangeNothing) {
  const std::vector<ChatAction> actions = {
      action::EditMessage{"general", "nope", "x", 1},  action::DeleteMessage{"general", "nope"},
      action::AddReaction{"general", "nope", "x", "u"}, action::PinMessage{"nowhere", "nope", true},
      action::RenameChannel{"nowhere", "x"},           action::ArchiveChannel{"nowhere", true},
      action::RenameCategory{"nowhere", "x"},          action::SetCategoryCollapsed{"nowhere", true},
      action::DeleteChannel{"nowhere"},                action::ReorderChannel{"nowhere", false},
      action::SetScreenShare{"lounge", "nobody", true}, action::SetCallTicket{"lounge", "nobody", "t"},
      action::LeaveCall{"lounge", "nobody"},
      action::SetAgentWork{"general", "nope", AgentWork{work_state::Taken{}, 1, std::nullopt, {}}, std::nullopt},
      // Read marks and calls need their channel; calls need a voice channel.
      action::MarkRead{"nowhere", "u_ann", 3},
      action::JoinCall{"nowhere", "u_ann"},
      action::JoinCall{"general", "u_ann"},
      action::SetCallState{"general", "u_ann", true, false, false, false},
      action::SetCallState{"nowhere", "u_ann", true, false, false, false},
      // The first channel cannot move up, the last cannot move down.
      action::ReorderChannel{"general", true},
      action::ReorderChannel{"lounge", false},
  };
  for (const auto& action : actions) {
    auto doc = seeded_document();
    auto heads = doc.heads();
    // Applied rather than a refusal: unlike the posting checks, these actions treat a missing
    // target as a no-op and not as an error.
    EXPECT_EQ(apply_to(doc, action), ApplyOutcome(Applied{})) << debug_render(action);
    EXPECT_EQ(doc.heads(), heads) << debug_render(action);
  }
}

}  // namespace
}  // namespace chat
