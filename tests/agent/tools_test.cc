// The discovery tools: their definitions as the model receives them, and the replies they give from
// a catalogue, with what each reply adds to the ids a plan may name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "planning/tools.h"

namespace vesk_agent::planning {
namespace {

using vesk_actions::ActionParam;
using vesk_actions::ParamKind;

// Reads the golden file in binary so the comparison is byte for byte. A missing file is reported,
// but an empty string is still returned, so the caller's comparison fails as well instead of the
// test stopping.
std::string read_golden(const std::string& name) {
  std::ifstream in(std::string(VESK_AGENT_GOLDEN_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << "golden file " << name;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Sets only the fields the tests vary. The resource label is derived as "Label of " plus the id,
// which is why the expected replies show "Label of files.home".
CatalogueEntry entry(std::string application, std::string resource_id, std::string action_id,
                     std::string action_label, std::string resource_kind = "files.entry") {
  CatalogueEntry e;
  e.application = std::move(application);
  e.resource_id = std::move(resource_id);
  e.action_id = std::move(action_id);
  e.action_label = std::move(action_label);
  e.resource_kind = std::move(resource_kind);
  e.resource_label = "Label of " + e.resource_id;
  return e;
}

CatalogueEntry with_params(CatalogueEntry e, std::size_t count) {
  // The parameters are p0, p1, … as required Text with description "d"; the listing tests only
  // count them ("takes 2 structured arguments").
  for (std::size_t i = 0; i < count; ++i) e.parameters.emplace_back("p" + std::to_string(i), ParamKind::Text, true, "d");
  return e;
}

CatalogueEntry from_broker(CatalogueEntry e, std::uint64_t route) {
  // A broker source changes how the id is written, e.g. route 7 turns files.home#list into
  // "broker:7:files.home#list".
  e.source = BrokerSource{route};
  return e;
}

// Copies the ids in the set's own iteration order. Every expectation below is written sorted, e.g.
// {"a#x", "b#x", "none"}.
std::vector<std::string> ids(const ListedIds& listed) { return {listed.ids().begin(), listed.ids().end()}; }

TEST(ToolDefinitions, TheFirstTurnOffersOnlyNone) {
  ListedIds listed;
  EXPECT_EQ(ids(listed), std::vector<std::string>{"none"});
  const Json definitions = tool_definitions(listed, kMaxPlanSteps);
  // dump(2) ends without a newline while the golden file ends with one, hence the appended "\n".
  EXPECT_EQ(definitions.dump(2) + "\n", read_golden("tool_definitions_first_turn.json"));
  // Index 3 is the fourth definition, the plan tool; before any listing, its step schema allows
  // only "none" as an operation.
  EXPECT_EQ(definitions[3]["input_schema"]["properties"]["steps"]["items"]["properties"]["operation"]["enum"],
            Json::array({"none"}));
}

TEST(ToolDefinitions, AListingGrowsThePlanEnumInPlainTextOrder) {
  ListedIds listed;
  // The third argument names applications; the second holds resource notes, empty here.
  const ActionCatalogue catalogue({from_broker(entry("so.vesk.files", "files.home", "list", "list it"), 7),
                                   entry("word-processor", "doc", "insert-table", "Insert table"),
                                   entry("chat", "chat.app", "open", "open the conversation", "applications.app")},
                                  {}, {"word-processor"});
  // Listing with no filters puts every shown id into `listed`, and the plan enum is built from
  // `listed`.
  run_tool("list_operations", Json::object(), catalogue, listed);
  // The order is plain text order, not catalogue order: "broker:…" < "chat…" < "doc…" < "none".
  EXPECT_EQ(ids(listed),
            (std::vector<std::string>{"broker:7:files.home#list", "chat.app#open", "doc#insert-table", "none"}));
  const Json definitions = tool_definitions(listed, kMaxPlanSteps);
  EXPECT_EQ(definitions.dump(2) + "\n", read_golden("tool_definitions_after_listing.json"));
  // The step limit is the caller's.
  EXPECT_NE(tool_definitions(listed, 3)[3]["description"].get<std::string>().find("and at most 3."),
            std::string::npos);
}

TEST(ToolResult, TheBlockAConversationCarries) {
  // The reply is wrapped in the block the conversation carries back, keyed by the model's tool-use
  // id.
  EXPECT_EQ(tool_result("toolu_1", "Nothing matches kind=x.").dump(),
            R"({"type":"tool_result","tool_use_id":"toolu_1","content":"Nothing matches kind=x."})");
}

TEST(RunTool, ANameThatIsNoDiscoveryToolIsAnsweredAndAddsNothing) {
  const ActionCatalogue catalogue({entry("chat", "c", "x", "do x")}, {}, {});
  // Names match exactly: a different case ("List_operations") or an empty name gets the same
  // refusal, and `listed` keeps only "none".
  for (const char* name : {"plan", "list_everything", "", "List_operations"}) {
    ListedIds listed;
    EXPECT_EQ(run_tool(name, Json::object(), catalogue, listed), std::string("There is no tool called ") + name + ".");
    EXPECT_EQ(ids(listed), std::vector<std::string>{"none"}) << name;
  }
}

TEST(ListApplications, EveryApplicationWithItsStateAndOpener) {
  auto photos_opener = entry("photos", "photos.app", "open", "open the photo editor", "applications.app");
  // A content binding whose third member is true makes the opener's line say to leave its argument
  // null.
  photos_opener.content_binding = vesk_actions::ContentBinding{"content", "The content to open it onto", true};
  const ActionCatalogue catalogue(
      {from_broker(entry("so.vesk.files", "files.home", "list", "list it"), 2),
       entry("word-processor", "doc", "bold", "Bold", "word_processor.document"),
       entry("word-processor", "doc", "italic", "Italic", "word_processor.document"),
       entry("chat", "app.chat", "open", "open the conversation", "applications.app"), photos_opener,
       entry("so.vesk.files", "app.mail", "open", "open mail")},
      {}, {"word-processor"});
  ListedIds listed;
  // Applications come in order of their names in parentheses. Openers of kind applications.app
  // count for nothing in "exporting N operations", while mail's opener of kind files.entry counts
  // toward so.vesk.files' 2. Applications with operations are pointed to list_operations instead
  // of having those operations listed.
  EXPECT_EQ(
      run_tool("list_applications", Json::object(), catalogue, listed),
      "the conversation (chat) \u2014 not open, exporting 0 operations. None of what it can do is here to be named "
      "yet \u2014 opening it is what puts its operations on the list: `app.chat#open`.\n"
      "the photo editor (photos) \u2014 not open, exporting 0 operations. None of what it can do is here to be named "
      "yet \u2014 opening it is what puts its operations on the list: `photos.app#open`, which opens onto the content "
      "this room already denotes. Leave its argument null: that content is filled in from what is here.\n"
      "so.vesk.files (so.vesk.files) \u2014 open, exporting 2 operations; ask `list_operations` with "
      "application=\"so.vesk.files\" for them. Nothing is open in it, so none of what it can do is here to be named "
      "yet \u2014 opening it is what puts its operations on the list: `app.mail#open`.\n"
      "the word processor (word-processor) \u2014 open, exporting 2 operations; ask `list_operations` with "
      "application=\"word-processor\" for them.\n");
  // Only the openers the reply names are added; word-processor's bold and italic stay unlisted
  // until list_operations is asked.
  EXPECT_EQ(ids(listed), (std::vector<std::string>{"app.chat#open", "app.mail#open", "none", "photos.app#open"}));
}

TEST(ListApplications, PluralsAndApplicationsThatCannotBeOpened) {
  // chat is named in the third argument though it has no entries, so it shows as "open, exporting
  // 0"; photos and the word processor appear without any entries.
  const ActionCatalogue catalogue({entry("so.vesk.one", "one", "x", "do x"), entry("so.vesk.two", "two", "x", "do x"),
                                   entry("so.vesk.two", "two", "y", "do y")},
                                  {}, {"chat"});
  ListedIds listed;
  const std::string reply = run_tool("list_applications", Json::object(), catalogue, listed);
  // The count agrees in number ("1 operation", "2 operations"); an application that is not open
  // and has no opener gets "no opening it from here".
  EXPECT_EQ(reply,
            "the conversation (chat) \u2014 open, exporting 0 operations.\n"
            "the photo editor (photos) \u2014 not open, exporting 0 operations, and there is no opening it from here.\n"
            "so.vesk.one (so.vesk.one) \u2014 open, exporting 1 operation; ask `list_operations` with "
            "application=\"so.vesk.one\" for them.\n"
            "so.vesk.two (so.vesk.two) \u2014 open, exporting 2 operations; ask `list_operations` with "
            "application=\"so.vesk.two\" for them.\n"
            "the word processor (word-processor) \u2014 not open, exporting 0 operations, and there is no opening it "
            "from here.\n");
  // No openers were named, so nothing beyond "none" becomes plannable.
  EXPECT_EQ(ids(listed), std::vector<std::string>{"none"});
}

TEST(ListOperations, GroupedByResourceWithTheirMarks) {
  auto unavailable = with_params(entry("so.vesk.files", "files.home", "copy", "copy it"), 1);
  unavailable.availability = vesk_actions::Unavailable{"busy", "The folder is being copied."};
  auto produced = with_params(entry("so.vesk.files", "files.trash", "fill", "fill it"), 2);
  produced.content_binding = vesk_actions::ContentBinding{"content", "what to fill", true};
  auto words = with_params(entry("so.vesk.files", "files.trash", "label", "label it"), 1);
  words.content_binding = vesk_actions::ContentBinding{"content", "not produced", false};
  const ActionCatalogue catalogue(
      {from_broker(entry("so.vesk.files", "files.home", "list", "list it"), 4), unavailable, produced,
       with_params(entry("so.vesk.files", "files.home", "move", "move it"), 2), words},
      {}, {});
  ListedIds listed;
  // Entries stay in catalogue order. A new group, opened by a blank line, starts whenever the
  // resource changes, so files.home and files.trash each appear twice. Fill's produced binding
  // replaces its argument count, while label's binding with false still shows the count of 1.
  EXPECT_EQ(run_tool("list_operations", Json::object(), catalogue, listed),
            "\nfiles.home \u2014 Label of files.home (files.entry)\n"
            "  broker:4:files.home#list \u2014 list it\n"
            "  files.home#copy \u2014 copy it; currently unavailable: The folder is being copied.; takes 1 structured "
            "argument (ask `describe_operation` for the schema)\n"
            "\nfiles.trash \u2014 Label of files.trash (files.entry)\n"
            "  files.trash#fill \u2014 fill it; takes what an earlier step produced, not words\n"
            "\nfiles.home \u2014 Label of files.home (files.entry)\n"
            "  files.home#move \u2014 move it; takes 2 structured arguments (ask `describe_operation` for the schema)\n"
            "\nfiles.trash \u2014 Label of files.trash (files.entry)\n"
            "  files.trash#label \u2014 label it; takes 1 structured argument (ask `describe_operation` for the "
            "schema)\n");
  // `listed` is sorted and so does not follow the reply's order.
  EXPECT_EQ(ids(listed), (std::vector<std::string>{"broker:4:files.home#list", "files.home#copy", "files.home#move",
                                                   "files.trash#fill", "files.trash#label", "none"}));
}

TEST(ListOperations, FiltersCombineAndSearchMatchesEveryWordAnywhere) {
  auto noted = entry("so.vesk.files", "files.home", "sync", "Synchronise");
  noted.note = "Uses the NETWORK quota.";
  const ActionCatalogue catalogue(
      {entry("so.vesk.files", "files.home", "list", "List the Folder"),
       entry("so.vesk.files", "files.pics", "list", "List pictures", "files.album"),
       entry("word-processor", "doc", "list", "Turn into a list", "files.entry"),
       entry("word-processor", "doc.s1", "outline", "Toggle outline", "word_processor.section"), noted,
       entry("chat", "ch\u00c9", "x", "\u00c9COUTER la musique")},
      {}, {});
  struct Case {
    Json input;
    std::vector<std::string> listed;  // empty: nothing matches
    std::string nothing;              // the reply when nothing matches
  };
  // A kind filter of files.entry also catches chat's entry, which has the default kind. Search
  // words are split on any whitespace, and each must occur somewhere as a case-insensitive
  // substring, so "pict" finds "List pictures". A non-object input carries no filters, so it lists
  // everything.
  const Case cases[] = {
      {Json{{"kind", "files.entry"}, {"application", "so.vesk.files"}}, {"files.home#list", "files.home#sync"}, ""},
      {Json{{"kind", "files.entry"}}, {"ch\u00c9#x", "doc#list", "files.home#list", "files.home#sync"}, ""},
      {Json{{"resource", "doc"}}, {"doc#list"}, ""},
      {Json{{"application", "word-processor"}, {"resource", "doc.s1"}}, {"doc.s1#outline"}, ""},
      {Json{{"search", "folder LIST"}}, {"files.home#list"}, ""},
      {Json{{"search", "  list\tpict "}}, {"files.pics#list"}, ""},
      {Json{{"search", "list"}}, {"doc#list", "files.home#list", "files.pics#list"}, ""},
      // The note, the kind and the operation id are searched too.
      {Json{{"search", "network quota"}}, {"files.home#sync"}, ""},
      {Json{{"search", "word_processor.section"}}, {"doc.s1#outline"}, ""},
      {Json{{"search", "files.home#sy"}}, {"files.home#sync"}, ""},
      // Lower-casing is Unicode's, on both sides.
      {Json{{"search", "\u00e9couter"}}, {"ch\u00c9#x"}, ""},
      {Json{{"search", "\u00c9COUTER"}}, {"ch\u00c9#x"}, ""},
      // A filter that is not a string is no filter; an unknown member is ignored.
      {Json{{"kind", 3}, {"resource", nullptr}, {"colour", "red"}, {"application", "chat"}}, {"ch\u00c9#x"}, ""},
      {Json::array({"kind"}), {"ch\u00c9#x", "doc#list", "doc.s1#outline", "files.home#list", "files.home#sync",
                               "files.pics#list"}, ""},
      {Json{{"kind", "files.album"}, {"application", "chat"}}, {}, "Nothing matches application=chat, kind=files.album."},
      {Json{{"search", "Folder Pictures"}}, {}, "Nothing matches search=folder pictures."},
      {Json{{"search", "x"}, {"kind", "k"}, {"resource", "r"}, {"application", "a"}},
       {},
       "Nothing matches application=a, resource=r, kind=k, search=x."},
  };
  for (const auto& c : cases) {
    ListedIds listed;
    const std::string reply = run_tool("list_operations", c.input, catalogue, listed);
    auto expected = c.listed;
    // "none" is in `listed` from the start, and `listed` iterates sorted, so the expectation is
    // built the same way.
    expected.push_back("none");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids(listed), expected) << c.input.dump() << "\n" << reply;
    // The reply text is checked only when nothing matches; listing text is covered by
    // GroupedByResourceWithTheirMarks.
    if (c.listed.empty()) {
      EXPECT_EQ(reply, c.nothing) << c.input.dump();
    }
  }
}

TEST(ListOperations, AnEmptyRoomSaysItExportsNothing) {
  ListedIds listed;
  // An empty catalogue gets its own wording rather than "Nothing matches" followed by an empty
  // filter list.
  EXPECT_EQ(run_tool("list_operations", Json::object(), ActionCatalogue({}, {}, {}), listed),
            "Nothing matches anything \u2014 this room exports nothing the agent may perform.");
}

TEST(ListOperations, SixtyAreListedAndTheRestCounted) {
  struct Case {
    std::size_t entries;
    std::optional<std::size_t> more;  // the count of the closing line, when there is one
  };
  // Cases sit on both sides of the 60 cap: 59 and 60 have no closing line, while 61 and 75 report
  // 1 and 15 left over.
  for (const Case& c : {Case{59, std::nullopt}, Case{60, std::nullopt}, Case{61, 1}, Case{75, 15}}) {
    std::vector<CatalogueEntry> entries;
    for (std::size_t i = 0; i < c.entries; ++i) {
      // Zero-padded so that plain text order is catalogue order.
      char action[24];
      // Gives a000 to a074; a060 is the 61st entry and so is never shown.
      std::snprintf(action, sizeof action, "a%03zu", i);
      entries.push_back(entry("chat", "r", action, "do it"));
    }
    const ActionCatalogue catalogue(std::move(entries), {}, {});
    ListedIds listed;
    const std::string reply = run_tool("list_operations", Json::object(), catalogue, listed);
    const std::size_t shown = std::min<std::size_t>(c.entries, 60);
    // The +1 is "none", which is always present.
    EXPECT_EQ(listed.ids().size(), shown + 1) << c.entries;
    // The last shown id is a059 when 60 are shown, and a058 when only 59 entries exist.
    EXPECT_TRUE(listed.contains("r#a" + std::string(shown == 60 ? "059" : "058"))) << c.entries;
    EXPECT_FALSE(listed.contains("r#a060")) << c.entries;
    EXPECT_EQ(reply.find("r#a060"), std::string::npos) << c.entries;
    const std::string last_listed = "  r#a" + std::string(shown == 60 ? "059" : "058") + " \u2014 do it\n";
    if (c.more) {
      EXPECT_TRUE(reply.ends_with(last_listed + "\n\u2026 and " + std::to_string(*c.more) +
                                  " more not listed. Ask again with a narrower application=, kind=, resource= or "
                                  "search= to reach them \u2014 they are not out of reach, only out of this reply.\n"))
          << c.entries << "\n" << reply.substr(reply.size() - 300);
    } else {
      EXPECT_TRUE(reply.ends_with(last_listed)) << c.entries;
    }
  }
}

TEST(DescribeOperation, EverythingTheApplicationSaysAboutOneOperation) {
  auto full = from_broker(entry("so.vesk.files", "files.trash", "empty", "empty the trash"), 5);
  // The to: line uses resource_label ("Trash"), while the closing about lines use the
  // ResourceNote's label ("The trash").
  full.resource_label = "Trash";
  full.note = "Cannot be undone.";
  full.availability = vesk_actions::Unavailable{"busy", "The trash is being emptied."};
  full.contract = vesk_actions::Contract{}
                      .with_permission(vesk_actions::contract::Permission::Admin)
                      .with_risk(vesk_actions::contract::Risk::Destructive)
                      .with_confirmation(vesk_actions::contract::Confirmation::phrase("empty \"it\""))
                      .with_retry(vesk_actions::contract::Retry::RetryWithInvocationId)
                      .with_reversible(true)
                      .with_execution(vesk_actions::contract::Execution::streaming(true, Json{{"type", "string"}}))
                      .with_result(vesk_actions::contract::ResultKind::json(Json{{"type", "object"}}));
  full.parameters = {
      ActionParam("days", ParamKind::Integer, true, "How old").with_schema(Json{{"minimum", 1}, {"maximum", 30}}),
      ActionParam("mode", ParamKind::Text, false, "How").with_choices({"fast", "safe"}),
  };
  auto produced = entry("so.vesk.files", "files.trash", "fill", "fill the trash");
  produced.resource_label = "Trash";
  produced.parameters = {ActionParam("value", ParamKind::Resource, true, "The content")};
  produced.content_binding = vesk_actions::ContentBinding{"content", "what to fill", true};
  auto plain = entry("so.vesk.files", "files.home", "list", "list it");
  // Only the first note for a resource is used, which is what the "Never shown." line checks;
  // files.home's note has no lines and adds nothing.
  const ActionCatalogue catalogue(
      {full, produced, plain},
      {ResourceNote{"files.home", "files.entry", "Home", {}},
       ResourceNote{"files.trash", "files.entry", "The trash", {"Emptied every night.", "Holds 30 days."}},
       ResourceNote{"files.trash", "files.entry", "A second note", {"Never shown."}}},
      {});
  struct Case {
    const char* operation;
    std::string reply;
  };
  // The broker entry is found only by its prefixed id; the bare "files.trash#empty" and "none"
  // both get "Nothing matches the operation …".
  const Case cases[] = {
      {"broker:5:files.trash#empty",
       "broker:5:files.trash#empty\n"
       "  does: empty the trash\n"
       "  to: Trash (files.entry)\n"
       "  in: so.vesk.files\n"
       "  the application says: Cannot be undone.\n"
       "  availability: unavailable (busy) \u2014 The trash is being emptied.\n"
       "  contract: permission=Admin; risk=Destructive; confirmation=Phrase { phrase: \"empty \\\"it\\\"\" }; "
       "retry=RetryWithInvocationId; reversible=true; execution=Streaming { cancellable: true, item_schema: "
       "{\"type\":\"string\"} }; result=Json { schema: {\"type\":\"object\"} }\n"
       "  structured arguments:\n"
       "    days: integer (required) \u2014 How old; constraints: {\"minimum\":1,\"maximum\":30}\n"
       "    mode: text (optional) \u2014 How; choices: fast, safe\n"
       "  Pass one JSON object containing exactly the parameters above.\n"
       "  about The trash: Emptied every night.\n"
       "  about The trash: Holds 30 days.\n"},
      {"files.trash#fill",
       "files.trash#fill\n"
       "  does: fill the trash\n"
       "  to: Trash (files.entry)\n"
       "  in: so.vesk.files\n"
       "  availability: available\n"
       "  contract: permission=Write; risk=Low; confirmation=None; retry=AtMostOnce; reversible=false; "
       "execution=Immediate; result=None\n"
       "  structured arguments:\n"
       "    value: resource (required) \u2014 The content\n"
       "  arguments: produced content, not words. It must be bound from the prior step.\n"
       "  about The trash: Emptied every night.\n"
       "  about The trash: Holds 30 days.\n"},
      {"files.home#list",
       "files.home#list\n"
       "  does: list it\n"
       "  to: Label of files.home (files.entry)\n"
       "  in: so.vesk.files\n"
       "  availability: available\n"
       "  contract: permission=Write; risk=Low; confirmation=None; retry=AtMostOnce; reversible=false; "
       "execution=Immediate; result=None\n"
       "  arguments: none. Pass {}.\n"},
      {"files.trash#empty", "Nothing matches the operation files.trash#empty."},
      {"none", "Nothing matches the operation none."},
  };
  for (const auto& c : cases) {
    ListedIds listed;
    EXPECT_EQ(run_tool("describe_operation", Json{{"operation", c.operation}}, catalogue, listed), c.reply);
    // Describing only reads the catalogue; it never makes an id plannable.
    EXPECT_EQ(ids(listed), std::vector<std::string>{"none"}) << "describing names nothing new";
  }
}

TEST(DescribeOperation, AnOperationThatIsNotATextIsAskedFor) {
  const ActionCatalogue catalogue({entry("chat", "c", "x", "do x")}, {}, {});
  // A number, a null, an array, a missing member, a bare string and a differently named member all
  // get the same request for an `operation` text.
  for (const Json& input : {Json{{"operation", 3}}, Json::object(), Json{{"operation", nullptr}},
                            Json{{"operation", Json::array({"c#x"})}}, Json("c#x"), Json{{"id", "c#x"}}}) {
    ListedIds listed;
    EXPECT_EQ(run_tool("describe_operation", input, catalogue, listed), "describe_operation needs an `operation`.")
        << input.dump();
  }
}

TEST(ListedIdsSet, StartsWithNoneAndKeepsEachIdOnce) {
  ListedIds listed;
  listed.add("b#x");
  listed.add("a#x");
  listed.add("b#x");
  // Adding an id already present, including the initial "none", changes nothing.
  listed.add("none");
  EXPECT_EQ(ids(listed), (std::vector<std::string>{"a#x", "b#x", "none"}));
  EXPECT_TRUE(listed.contains("a#x"));
  // contains matches whole ids only; a prefix such as "a#" is not found.
  EXPECT_FALSE(listed.contains("a#"));
}

}  // namespace
}  // namespace vesk_agent::planning
