/*
 * Tests the chat catalogue: the resource tree offered to a viewer, the actions on each node and
 * what those actions build. Helpers find a node by id anywhere in the tree, bind JSON arguments to
 * an action's parameters, and return the built kind and payload. The offered actions depend on the
 * document's flags and on the viewer's call state. Built payloads decode and apply cleanly.
 * find_mentions locates @-mentions by case-folded name.
 */
#include <gtest/gtest.h>

#include "chat/catalogue.h"
#include "chat/operation.h"
#include "chat_fixture.h"
#include "vesk_actions/params.h"

namespace chat {
namespace {

using testing::apply_to;
using testing::message;
using testing::seeded_document;
using vesk_actions::Resource;

// Depth-first over each node and then its children; returns the first match in tree order, or
// nullptr.
const Resource* find(const std::vector<Resource>& resources, std::string_view id) {
  for (const auto& r : resources) {
    if (r.id == id) return &r;
    if (const auto* child = find(r.children, id)) return child;
  }
  return nullptr;
}

std::vector<std::string> action_ids(const Resource& r) {
  std::vector<std::string> ids;
  for (const auto& a : r.actions) ids.push_back(a.id);
  return ids;
}

// When the id is missing it records a non-fatal failure and returns a static empty spec, so the
// calling test keeps running.
const vesk_actions::ActionSpec& action_of(const Resource& r, std::string_view id) {
  for (const auto& a : r.actions) {
    if (a.id == id) return a;
  }
  ADD_FAILURE() << "no action " << id << " on " << r.id;
  static vesk_actions::ActionSpec none;
  return none;
}

// Binds `args` and runs the builder; the encoded kind and the JSON it carries.
std::pair<std::string, vesk::json::Json> build(const vesk_actions::ActionSpec& spec, vesk::json::Json args = vesk::json::Json::object()) {
  // Binding fails when the arguments do not fit the spec's parameters; that failure, or a build
  // that is not encoded, adds a test failure and returns an empty pair.
  auto bound = vesk_actions::ActionArgs::bind_json(spec.parameters, args);
  EXPECT_TRUE(bound) << (bound ? "" : bound.error().display());
  if (!bound) return {};
  auto built = spec.build(*bound);
  EXPECT_TRUE(built.is_encoded()) << built.debug();
  if (!built.is_encoded()) return {};
  // The payload text is parsed strictly so tests can index members and compare dumps.
  return {built.encoded_value().kind, *vesk::json::parse_strict(built.encoded_value().json)};
}

// The clock always returns the same value, so every message built through this view gets a
// predictable ts.
ChatView view(std::string person = "u_claude") { return ChatView{std::move(person), [] { return std::uint64_t{1700000123}; }}; }

// The workspace lists its channels before its categories, and channel actions come in a fixed
// order with fixed labels. delete is destructive and archive is not. The post parameter is named
// "value". The people root lists each person with only an open action, which builds OpenPerson.
TEST(ChatCatalogue, TreeInBuildOrderWithLabels) {
  auto doc = seeded_document();
  auto resources = catalogue(doc, view());
  ASSERT_EQ(resources.size(), 2u);
  const Resource& workspace = resources[0];
  EXPECT_EQ(workspace.id, "chat.workspace:w1");
  EXPECT_EQ(workspace.kind, "chat.workspace");
  EXPECT_EQ(workspace.label, "Workspace");
  EXPECT_EQ(action_ids(workspace), (std::vector<std::string>{"open", "new-channel", "new-category"}));
  std::vector<std::string> children;
  for (const auto& c : workspace.children) children.push_back(c.id);
  EXPECT_EQ(children, (std::vector<std::string>{"chat.channel:general", "chat.channel:lounge", "chat.category:cat_1"}));

  const Resource& general = workspace.children[0];
  EXPECT_EQ(general.kind, "chat.channel");
  EXPECT_EQ(general.label, "general");
  EXPECT_EQ(action_ids(general),
            (std::vector<std::string>{"open", "post", "attach", "rename", "archive", "mark-read", "delete"}));
  std::vector<std::string> labels;
  for (const auto& a : general.actions) labels.push_back(a.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Open conversation", "Post message", "Attach file", "Rename channel",
                                              "Archive channel", "Mark as read", "Delete channel"}));
  EXPECT_TRUE(action_of(general, "delete").is_destructive);
  EXPECT_FALSE(action_of(general, "archive").is_destructive);
  const auto& post = action_of(general, "post");
  ASSERT_EQ(post.parameters.size(), 1u);
  EXPECT_EQ(post.parameters[0].name, "value");
  EXPECT_EQ(post.parameters[0].description, "Message");
  EXPECT_EQ(post.parameters[0].placeholder, "type a message…");
  const auto& attach = action_of(general, "attach");
  ASSERT_EQ(attach.parameters.size(), 1u);
  EXPECT_FALSE(attach.parameters[0].required);
  EXPECT_EQ(attach.parameters[0].example, "/var/workspace/report.pdf");

  const Resource& category = workspace.children[2];
  EXPECT_EQ(category.label, "Projects");
  EXPECT_EQ(action_ids(category), (std::vector<std::string>{"open", "rename", "collapse", "delete"}));
  EXPECT_TRUE(action_of(category, "delete").is_destructive);

  const Resource& people = resources[1];
  EXPECT_EQ(people.id, "chat.people");
  EXPECT_EQ(people.label, "People");
  ASSERT_EQ(people.children.size(), 2u);
  EXPECT_EQ(people.children[0].id, "chat.person:u_ann");
  EXPECT_EQ(people.children[0].label, "Ann Lee");
  EXPECT_EQ(action_ids(people.children[0]), std::vector<std::string>{"open"});
  EXPECT_EQ(build(people.children[0].actions[0]).second.dump(), R"({"OpenPerson":{"user":"u_ann"}})");
}

// Archiving and collapsing swap the offered action: archive becomes unarchive and collapse becomes
// expand. Each of these builds its action with the flag set back to false.
TEST(ChatCatalogue, FlagsChooseTheOfferedAction) {
  auto doc = seeded_document();
  apply_to(doc, action::ArchiveChannel{"general", true});
  apply_to(doc, action::SetCategoryCollapsed{"cat_1", true});
  auto resources = catalogue(doc, view());
  const Resource* general = find(resources, "chat.channel:general");
  ASSERT_TRUE(general);
  EXPECT_EQ(action_of(*general, "unarchive").label, "Unarchive channel");
  for (const auto& a : general->actions) EXPECT_NE(a.id, "archive");
  EXPECT_EQ(build(action_of(*general, "unarchive")).second.dump(), R"({"ArchiveChannel":{"id":"general","archived":false}})");
  const Resource* category = find(resources, "chat.category:cat_1");
  EXPECT_EQ(action_of(*category, "expand").label, "Expand category");
  EXPECT_EQ(build(action_of(*category, "expand")).second.dump(), R"({"SetCategoryCollapsed":{"id":"cat_1","collapsed":false}})");
}

// A call node exists only for a voice channel. A viewer without call state is offered join. Once
// the viewer has state, leave appears, plus one toggle per flag named for the flip it performs, so
// a muted viewer gets unmute.
TEST(ChatCatalogue, CallActionsFollowTheViewersCallState) {
  auto doc = seeded_document();
  auto without = catalogue(doc, view());
  const Resource* call = find(without, "chat.call:lounge");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->label, "Call: lounge");
  EXPECT_EQ(action_ids(*call), (std::vector<std::string>{"open", "join"}));
  EXPECT_EQ(find(without, "chat.call:general"), nullptr);  // text channels have no call

  // Gives u_claude call state with only muted set: talking false, muted true, deafened false,
  // audio_only false.
  apply_to(doc, action::SetCallState{"lounge", "u_claude", false, true, false, false});
  auto with = catalogue(doc, view());
  call = find(with, "chat.call:lounge");
  EXPECT_EQ(action_ids(*call), (std::vector<std::string>{"open", "leave", "unmute", "deafen", "audio-only"}));
  // Each flips its one flag and keeps the others.
  EXPECT_EQ(build(action_of(*call, "unmute")).second["SetCallState"].dump(),
            R"({"channel":"lounge","user":"u_claude","talking":false,"muted":false,"deafened":false,"audio_only":false})");
  EXPECT_EQ(build(action_of(*call, "audio-only")).second["SetCallState"].dump(),
            R"({"channel":"lounge","user":"u_claude","talking":false,"muted":true,"deafened":false,"audio_only":true})");
}

// A blank name falls back to a default: spaces, an absent value and a no-break space all count as
// blank. Surrounding spaces are trimmed from a real name. Ids start with c_ or cat_. Each built
// action is applied, so the seeded two channels and one category grow to five and three.
TEST(ChatCatalogue, NewChannelAndCategoryFallBackToDefaultNamesWhenBlank) {
  auto doc = seeded_document();
  auto resources = catalogue(doc, view());
  const Resource& workspace = resources[0];
  struct Case {
    const char* action;
    vesk::json::Json args;
    const char* variant;
    const char* name;
    const char* id_prefix;
  };
  const Case cases[] = {
      {"new-channel", {{"value", "   "}}, "CreateChannel", "new-channel", "c_"},
      {"new-channel", vesk::json::Json::object(), "CreateChannel", "new-channel", "c_"},
      {"new-channel", {{"value", "  design  "}}, "CreateChannel", "design", "c_"},
      {"new-category", {{"value", "\u00a0"}}, "CreateCategory", "New Category", "cat_"},
      {"new-category", {{"value", "Later"}}, "CreateCategory", "Later", "cat_"},
  };
  for (const auto& c : cases) {
    auto [kind, json] = build(action_of(workspace, c.action), c.args);
    EXPECT_EQ(kind, "chat.action");
    const auto& fields = json[c.variant];
    EXPECT_EQ(fields["name"], c.name) << c.action << " " << c.args.dump();
    EXPECT_EQ(fields["workspace"], "w1");
    EXPECT_TRUE(fields["id"].get<std::string>().starts_with(c.id_prefix));
    auto decoded = action_from_json(json);
    ASSERT_TRUE(decoded);
    apply_to(doc, *decoded);
  }
  EXPECT_EQ(read_channels(doc).size(), 5u);
  EXPECT_EQ(read_categories(doc).size(), 3u);
}

// Ids are m_ plus 36 characters and differ between two builds at the same clock value. Both
// messages take the clock's ts, the viewer as author and the node's channel.
TEST(ChatCatalogue, TwoPostsInOneSecondGetFreshIdsAndTheSameTime) {
  auto doc = seeded_document();
  auto resources = catalogue(doc, view());
  const auto& post = action_of(*find(resources, "chat.channel:general"), "post");
  auto first = build(post, {{"value", "one"}}).second["SendMessage"];
  auto second = build(post, {{"value", "two"}}).second["SendMessage"];
  EXPECT_NE(first["id"], second["id"]);
  EXPECT_TRUE(first["id"].get<std::string>().starts_with("m_"));
  EXPECT_EQ(first["id"].get<std::string>().size(), 2u + 36u);
  EXPECT_EQ(first["ts"], 1700000123u);
  EXPECT_EQ(second["ts"], 1700000123u);
  EXPECT_EQ(first["author"], "u_claude");
  EXPECT_EQ(first["channel"], "general");
  // Built messages pass the posting checks.
  for (const auto& built : {first, second}) {
    vesk::json::Json action = {{"SendMessage", built}};
    EXPECT_EQ(apply_to(doc, *action_from_json(action)), ApplyOutcome(Applied{}));
  }
  EXPECT_EQ(read_messages(doc, "general").size(), 2u);
}

// The count is 2 because the reply c is left out; the user is the viewer passed to catalogue, not
// the default.
TEST(ChatCatalogue, MarkReadCountsTopLevelMessagesForTheViewer) {
  auto doc = seeded_document();
  apply_to(doc, message("a", "one"));
  apply_to(doc, message("b", "two"));
  auto reply = message("c", "re");
  reply.parent = "a";
  apply_to(doc, reply);
  auto resources = catalogue(doc, view("u_ann"));
  auto json = build(action_of(*find(resources, "chat.channel:general"), "mark-read")).second;
  EXPECT_EQ(json.dump(), R"({"MarkRead":{"channel":"general","user":"u_ann","count":2}})");
}

// Attach builds a "chat.operation" instead of a "chat.action", carrying the channel and the given
// path for ImportAttachment.
TEST(ChatCatalogue, AttachIsAnOperationOfTheChatApplication) {
  auto doc = seeded_document();
  auto resources = catalogue(doc, view());
  auto [kind, json] = build(action_of(*find(resources, "chat.channel:general"), "attach"), {{"value", "/tmp/a.pdf"}});
  EXPECT_EQ(kind, "chat.operation");
  EXPECT_EQ(json.dump(), R"({"ImportAttachment":{"channel":"general","path":"/tmp/a.pdf"}})");
  auto operation = operation_from_json(json);
  ASSERT_TRUE(operation);
  EXPECT_EQ(*operation, ChatOperation(operation::ImportAttachment{"general", "/tmp/a.pdf"}));
}

// Matching folds case, so ZOË and STRASSE match. The longer name wins, so "Ann Lee" beats "Ann". A
// name must end at a boundary, so "@Anna" matches nobody. An at sign inside a word, as in a mail
// address, starts no mention. Offsets count characters of the original text, so after "é " the
// mention starts at 2. The last field copies the person's agent flag.
TEST(ChatMentions, AtSignFollowedByAPersonsName) {
  const std::vector<Person> people = {
      {"u_ann", "Ann", {}, {}, {}, false},
      {"u_annlee", "Ann Lee", {}, {}, {}, false},
      {"u_claude", "Claude", {}, {}, {}, true},
      {"u_zoe", "Zoë", {}, {}, {}, false},
      {"u_strasse", "Straße", {}, {}, {}, false},
      {"u_stras", "Stras", {}, {}, {}, false},
      {"u_fish", "fish", {}, {}, {}, false},
      {"u_mail", "a@b", {}, {}, {}, false},
  };
  struct Case {
    const char* text;
    std::vector<Mention> mentions;
  };
  const Case cases[] = {
      {"hi @claude", {{"u_claude", 3, 7, true}}},
      {"@Ann Lee and @ann", {{"u_annlee", 0, 8, false}, {"u_ann", 13, 4, false}}},
      {"@Anna is someone else", {}},
      {"mail ann@example.com", {}},
      {"@ZOË, look", {{"u_zoe", 0, 4, false}}},
      {"é @Claude.", {{"u_claude", 2, 7, true}}},
      {"@", {}},
      {"no at sign", {}},
      // Names whose folding changes their length: offsets and lengths count the text's own characters.
      {"@Straße, hi", {{"u_strasse", 0, 7, false}}},
      {"@STRASSE!", {{"u_strasse", 0, 8, false}}},
      {"hi @\xEF\xAC\x81sh", {{"u_fish", 3, 4, false}}},  // the ligature "fi" as one character
      {"@Straß", {}},  // "Stras" would end inside the folding of ß
      {"@stras.", {{"u_stras", 0, 6, false}}},
      {"@@Claude", {{"u_claude", 1, 7, true}}},
      {"@a@b", {}},  // a mention ends at the next at sign
      {"@Claude@Ann", {{"u_claude", 0, 7, true}, {"u_ann", 7, 4, false}}},
  };
  for (const auto& c : cases) EXPECT_EQ(find_mentions(c.text, people), c.mentions) << c.text;
  // A text up to the posting limit is searched; a longer one cannot be posted and names nobody.
  const std::string longest = "@Claude" + std::string(kMaxMessageTextBytes - 7, ' ');
  EXPECT_EQ(find_mentions(longest, people), (std::vector<Mention>{{"u_claude", 0, 7, true}}));
  EXPECT_TRUE(find_mentions(longest + " ", people).empty());
}

}  // namespace
}  // namespace chat
