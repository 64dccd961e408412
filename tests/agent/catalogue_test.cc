// The action catalogue built from real documents and broker records: what is admitted, in which
// order, how broker records read, the openers of applications that are not open, resource notes,
// and the application list the discovery tools show.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "adapters/app_adapter.h"
#include "agent_config.h"
#include "planning/catalogue.h"
#include "vesk_actions/door.h"
#include "vorel/markdown.h"

namespace vesk_agent::planning {
namespace {

using vesk_actions::contract::Permission;
namespace permissions = vesk_ui::permissions;

// The package id that the permission grants below name.
const std::string kWordProcessor = "so.vesk.word-processor";

// Uses a fixed actor. A creation failure is recorded through EXPECT so that its error chain is
// shown.
automerge::Document markdown_document(std::string_view text) {
  auto doc = vorel::markdown::create_document(text, automerge::ActorId::from_string("alice"));
  EXPECT_TRUE(doc) << doc.error().display_chain();
  return std::move(*doc);
}

// Finds a built-in adapter row by short name, and throws when the name is not in the table.
const adapters::AppAdapter& adapter(std::string_view short_name) {
  for (const auto& row : adapters::adapter_table()) {
    if (row.short_name == short_name) return row;
  }
  throw std::logic_error("no adapter " + std::string(short_name));
}

// The agent's own grant. The cases show it admits broker records from None through Write, and
// local entries whose required level is at most 2.
permissions::PermissionContext invited() { return agent_permissions("Claude", kWordProcessor); }
// Claude holds the owner role on the word processor. The cases show this admits every broker level
// through Admin, and local entries up to level 4.
permissions::PermissionContext owner() {
  return permissions::PermissionContext::from_capabilities({{"Claude"}}, {{"Claude", kWordProcessor, "owner"}});
}

// A minimal broker record whose labels derive from the ids. For example, ("files.trash", "empty")
// gives "Label of files.trash" and "do empty", which later assertions check.
vesk_ui::PublishedAction published(std::string resource_id, std::string action_id,
                                   vesk_ui::Permission permission = vesk_ui::Permission::Write) {
  vesk_ui::PublishedAction action;
  action.resource_id = std::move(resource_id);
  action.action_id = std::move(action_id);
  action.resource_kind = "files.entry";
  action.resource_label = "Label of " + action.resource_id;
  action.action_label = "do " + action.action_id;
  action.contract.permission = permission;
  return action;
}

// Operation ids in catalogue order.
std::vector<std::string> ids_of(const ActionCatalogue& catalogue) {
  std::vector<std::string> ids;
  for (const auto& entry : catalogue.entries()) ids.push_back(entry.operation_id());
  return ids;
}

// The ids the word processor's survey of `doc` yields, in survey order, whose permission the
// "invited" grant admits (levels up to Write).
std::vector<std::string> surveyed_ids(const automerge::Document& doc, int highest_level) {
  auto registry = adapters::action_registry(adapter("word-processor"), {}, doc);
  std::vector<std::string> ids;
  for (const auto& action : vesk_actions::door::survey(registry)) {
    // Keeps an action only when its permission's required level is at most highest_level. The
    // tests expect the catalogue to admit exactly these local ids for the matching grant.
    if (vesk_actions::contract::required_level(action.contract.permission) <= highest_level) {
      ids.push_back(action.resource_id + "#" + action.action_id);
    }
  }
  return ids;
}

// One word-processor document is open and there is no broker. The entries are the survey at level
// 2, then openers for chat and photos only, because the word processor is already open. Every one
// of them is local.
TEST(ActionCatalogueBuild, LocalEntriesInSurveyOrderThenOpenersOfTheApplicationsNotOpen) {
  const auto doc = markdown_document("# Notes\n\nFirst paragraph.\n\n- one\n- two\n");
  const OpenDocument open[] = {{&adapter("word-processor"), &doc}};
  const auto catalogue = ActionCatalogue::build(open, invited(), {});

  auto expected = surveyed_ids(doc, 2);
  ASSERT_FALSE(expected.empty());
  expected.push_back("chat.app#open");
  expected.push_back("photos.app#open");
  EXPECT_EQ(ids_of(catalogue), expected);
  EXPECT_EQ(catalogue.open_applications(), std::vector<std::string>{"word-processor"});
  for (const auto& entry : catalogue.entries()) {
    EXPECT_TRUE(std::holds_alternative<LocalSource>(entry.source)) << entry.operation_id();
  }

  // An opener has resource id "<name>.app", action "open" and kind "applications.app". It has a
  // fixed label and note, no parameters and no availability refusal, and a Write, low-risk,
  // at-most-once, irreversible contract.
  const CatalogueEntry* photos = catalogue.find("photos.app#open");
  ASSERT_NE(photos, nullptr);
  EXPECT_EQ(photos->application, "photos");
  EXPECT_EQ(photos->resource_kind, "applications.app");
  EXPECT_EQ(photos->action_label, "open the photo editor");
  EXPECT_EQ(photos->note,
            "the photo editor is not open in this room, so none of what it can do is here to be named yet. Opening it "
            "is what puts its own operations on this list.");
  EXPECT_EQ(photos->opener(), "photos");
  const auto expected_contract = vesk_actions::Contract{}
                                     .with_permission(Permission::Write)
                                     .with_risk(vesk_actions::contract::Risk::Low)
                                     .with_retry(vesk_actions::contract::Retry::AtMostOnce)
                                     .with_reversible(false);
  EXPECT_EQ(photos->contract, expected_contract);
  EXPECT_FALSE(photos->availability);
  EXPECT_TRUE(photos->parameters.empty());
  // Nothing under the agent's caret can be opened onto.
  EXPECT_FALSE(photos->content_binding);
  // Each application gets its own label in its opener.
  EXPECT_EQ(catalogue.find("chat.app#open")->action_label, "open the conversation");
}

// Six broker records, one per permission level, are checked against four permission contexts.
TEST(ActionCatalogueBuild, WhatThePermissionContextAdmits) {
  const auto doc = markdown_document("Some text.\n");
  const OpenDocument open[] = {{&adapter("word-processor"), &doc}};
  std::vector<vesk_ui::PublishedAction> levels;
  for (auto permission : {vesk_ui::Permission::None, vesk_ui::Permission::Read, vesk_ui::Permission::Comment,
                          vesk_ui::Permission::Write, vesk_ui::Permission::Invite, vesk_ui::Permission::Admin}) {
    // The enum's integer values give the ids level0 to level5, in the order None to Admin.
    levels.push_back(published("files.home", "level" + std::to_string(static_cast<int>(permission)), permission));
  }
  // A provider with route 3 that is live; the route appears in each id as the "broker:3:" prefix.
  const vesk_ui::ProviderRecord providers[] = {{"so.vesk.files", levels, 3, true}};

  struct Case {
    const char* who;
    permissions::PermissionContext context;
    std::vector<std::string> broker_ids;  // the broker entries admitted
    int local_level;                      // -1: no local entry at all
  };
  // An empty context admits nothing, and so does a grant for someone else; neither gets local
  // entries or openers. The agent's grant admits levels 0 to 3, and an owner admits all six.
  const Case cases[] = {
      {"a context that admits nothing", permissions::PermissionContext{}, {}, -1},
      {"the agent's own grant",
       invited(),
       {"broker:3:files.home#level0", "broker:3:files.home#level1", "broker:3:files.home#level2",
        "broker:3:files.home#level3"},
       2},
      {"an owner",
       owner(),
       {"broker:3:files.home#level0", "broker:3:files.home#level1", "broker:3:files.home#level2",
        "broker:3:files.home#level3", "broker:3:files.home#level4", "broker:3:files.home#level5"},
       4},
      {"a grant for someone the process does not act as",
       permissions::PermissionContext::from_capabilities({{"Claude"}}, {{"Mallory", kWordProcessor, "owner"}}),
       {},
       -1},
  };
  // The expected order is broker entries first, then the local survey, then the openers.
  for (const auto& c : cases) {
    const auto catalogue = ActionCatalogue::build(open, c.context, providers);
    std::vector<std::string> expected = c.broker_ids;
    if (c.local_level >= 0) {
      for (auto& id : surveyed_ids(doc, c.local_level)) expected.push_back(id);
      expected.push_back("chat.app#open");
      expected.push_back("photos.app#open");
    }
    EXPECT_EQ(ids_of(catalogue), expected) << c.who;
  }
}

// The mail provider's live flag is false, so it contributes nothing. The files provider's records
// are converted field by field into catalogue terms.
TEST(ActionCatalogueBuild, BrokerRecordsOfLiveProvidersOnly) {
  auto rich = published("files.trash", "empty", vesk_ui::Permission::Comment);
  rich.unavailable = vesk_ui::Outcome{"busy", "The trash is being emptied."};
  // The result schema text "not json" does not parse, so the converted result kind holds null. The
  // streaming schema text does parse and becomes Json.
  rich.contract = vesk_ui::Contract{vesk_ui::Permission::Comment, vesk_ui::Risk::Destructive,
                                    vesk_ui::confirmation::Phrase{"empty it"}, vesk_ui::Retry::RetryWithInvocationId,
                                    true, vesk_ui::execution::Streaming{true, R"({"type":"string"})"},
                                    vesk_ui::result::Json{"not json"}};
  // Schemas arrive as text. "{bad" is no JSON and leaves the second parameter without a schema,
  // while its choices still come through.
  rich.parameters = {vesk_ui::Parameter{"days", vesk_ui::ParameterKind::Integer, true, "How old", {}, R"({"minimum":1})"},
                     vesk_ui::Parameter{"mode", vesk_ui::ParameterKind::Text, false, "How", {"fast", "safe"}, "{bad"}};
  rich.note = "Cannot be undone.";
  rich.content_binding = vesk_ui::ContentBinding{"The content to empty", true};
  const vesk_ui::ProviderRecord providers[] = {
      {"so.vesk.mail", {published("mail.inbox", "sort")}, 4, false},
      {"so.vesk.files", {published("files.home", "list"), rich}, 9, true},
  };
  // With nothing open, all three built-in applications get openers after the broker entries, in
  // the order word-processor, chat, photos.
  const auto catalogue = ActionCatalogue::build({}, invited(), providers);
  EXPECT_EQ(ids_of(catalogue), (std::vector<std::string>{"broker:9:files.home#list", "broker:9:files.trash#empty",
                                                         "word-processor.app#open", "chat.app#open",
                                                         "photos.app#open"}));
  EXPECT_TRUE(catalogue.open_applications().empty());

  const CatalogueEntry* entry = catalogue.find("broker:9:files.trash#empty");
  ASSERT_NE(entry, nullptr);
  // The source keeps the provider's route, 9.
  EXPECT_EQ(entry->source, EntrySource(BrokerSource{9}));
  EXPECT_EQ(entry->application, "so.vesk.files");
  EXPECT_EQ(entry->resource_kind, "files.entry");
  EXPECT_EQ(entry->resource_label, "Label of files.trash");
  EXPECT_EQ(entry->action_label, "do empty");
  EXPECT_EQ(entry->availability, (vesk_actions::Unavailable{"busy", "The trash is being emptied."}));
  const auto expected_contract =
      vesk_actions::Contract{}
          .with_permission(Permission::Comment)
          .with_risk(vesk_actions::contract::Risk::Destructive)
          .with_confirmation(vesk_actions::contract::Confirmation::phrase("empty it"))
          .with_retry(vesk_actions::contract::Retry::RetryWithInvocationId)
          .with_reversible(true)
          .with_execution(vesk_actions::contract::Execution::streaming(true, Json{{"type", "string"}}))
          .with_result(vesk_actions::contract::ResultKind::json(nullptr));
  EXPECT_EQ(entry->contract, expected_contract);
  ASSERT_EQ(entry->parameters.size(), 2u);
  EXPECT_EQ(entry->parameters[0].name, "days");
  EXPECT_EQ(entry->parameters[0].kind, vesk_actions::ParamKind::Integer);
  EXPECT_TRUE(entry->parameters[0].required);
  EXPECT_EQ(entry->parameters[0].schema, (Json{{"minimum", 1}}));
  EXPECT_EQ(entry->parameters[1].choices, (std::vector<std::string>{"fast", "safe"}));
  EXPECT_FALSE(entry->parameters[1].schema) << "constraints that are not JSON constrain nothing";
  EXPECT_EQ(entry->note, "Cannot be undone.");
  ASSERT_TRUE(entry->content_binding);
  EXPECT_EQ(entry->content_binding->description, "The content to empty");
  EXPECT_TRUE(entry->takes_produced_content());
}

// A peer's schemas are read with the catalogue's depth limit: one nested past it constrains nothing
// (100,000 deep used to be read and copied recursively, which ended the agent), one at the limit
// is kept as it was published.
TEST(ActionCatalogueBuild, SchemasNestedPastTheLimitConstrainNothing) {
  // One string nests 100,000 levels deep and the other 64 levels. The test treats 64 as within the
  // limit.
  const std::string too_deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string at_limit = std::string(64, '[') + std::string(64, ']');
  auto action = published("files.home", "list");
  action.contract.execution = vesk_ui::execution::Streaming{true, too_deep};
  action.contract.result = vesk_ui::result::Json{too_deep};
  action.parameters = {vesk_ui::Parameter{"depth", vesk_ui::ParameterKind::Array, true, "Levels", {}, too_deep},
                       vesk_ui::Parameter{"path", vesk_ui::ParameterKind::Array, true, "Where", {}, at_limit}};
  const vesk_ui::ProviderRecord providers[] = {{"so.vesk.files", {action}, 9, true}};
  const auto catalogue = ActionCatalogue::build({}, invited(), providers);
  const CatalogueEntry* entry = catalogue.find("broker:9:files.home#list");
  ASSERT_NE(entry, nullptr);
  // Over-deep result and streaming schemas become null, while the kind and the other streaming
  // field are kept.
  EXPECT_EQ(entry->contract.result, vesk_actions::contract::ResultKind::json(nullptr));
  EXPECT_EQ(entry->contract.execution, vesk_actions::contract::Execution::streaming(true, nullptr));
  ASSERT_EQ(entry->parameters.size(), 2u);
  EXPECT_FALSE(entry->parameters[0].schema);
  ASSERT_TRUE(entry->parameters[1].schema);
  // The schema at the limit survives as published: its dump reproduces the exact bracket text.
  EXPECT_EQ(entry->parameters[1].schema->dump(), at_limit);
}

// When a live provider publishes the same resource and action as a local entry, only the broker
// form remains, and the local one is dropped.
TEST(ActionCatalogueBuild, ALocalOperationTheBrokerAlsoPublishesIsListedOnceUnderItsBrokerId) {
  const auto doc = markdown_document("# Title\n\nText.\n");
  const OpenDocument open[] = {{&adapter("word-processor"), &doc}};
  const auto local = ActionCatalogue::build(open, invited(), {});
  ASSERT_GE(local.entries().size(), 4u);
  // A local entry that is not first, so the test also shows that the remaining local entries keep
  // their order.
  const CatalogueEntry& shared = local.entries()[1];

  const vesk_ui::ProviderRecord providers[] = {
      {"so.vesk.word-processor", {published("elsewhere", "x"), published(shared.resource_id, shared.action_id)}, 12,
       true}};
  const auto merged = ActionCatalogue::build(open, invited(), providers);

  EXPECT_EQ(merged.find(shared.operation_id()), nullptr);
  EXPECT_NE(merged.find("broker:12:" + shared.operation_id()), nullptr);
  std::size_t named = 0;
  for (const auto& entry : merged.entries()) {
    // Each bool adds 0 or 1, which counts the entries naming the shared operation.
    named += entry.resource_id == shared.resource_id && entry.action_id == shared.action_id;
  }
  EXPECT_EQ(named, 1u);
  // Broker entries first, then every other local entry in its own order.
  std::vector<std::string> expected = {"broker:12:elsewhere#x", "broker:12:" + shared.operation_id()};
  for (const auto& entry : local.entries()) {
    if (&entry != &shared) expected.push_back(entry.operation_id());
  }
  EXPECT_EQ(ids_of(merged), expected);
}

// Broker entries keep provider order and each provider's record order, rather than being grouped
// by resource, so r2, r1, r2 stay interleaved.
TEST(ActionCatalogueBuild, InterleavedResourcesKeepCatalogueOrder) {
  const vesk_ui::ProviderRecord providers[] = {
      {"so.vesk.files", {published("r2", "b"), published("r1", "a"), published("r2", "c")}, 1, true},
      {"so.vesk.mail", {published("r1", "d")}, 2, true},
  };
  const auto catalogue = ActionCatalogue::build({}, invited(), providers);
  auto ids = ids_of(catalogue);
  // Drops the trailing opener entries.
  ids.resize(4);
  EXPECT_EQ(ids, (std::vector<std::string>{"broker:1:r2#b", "broker:1:r1#a", "broker:1:r2#c", "broker:2:r1#d"}));
}

// An adapter row standing in for the conversation, publishing the resources given to it; its
// document may be opened onto.
std::vector<vesk_actions::Resource> published_resources;
// Returns whatever the test stored in published_resources, so one test can change what the adapter
// publishes between builds.
std::vector<vesk_actions::Resource> publish_test_resources(const adapters::CatalogueScope&, const automerge::Document&) {
  return published_resources;
}
// Reports a fixed content id for any document, so the other applications' openers take produced
// content.
std::optional<std::string> some_content(const adapters::CatalogueScope&, const automerge::Document&) {
  return "vesk.content:0123";
}

TEST(ActionCatalogueBuild, ResourceNotesDepthFirstAndOpenersOntoContent) {
  using vesk_actions::ActionSpec;
  using vesk_actions::Resource;
  // lib has one action-less fact child directly and another under lib.a. Each fact becomes a fact
  // of its parent's note, and each fact resource also gets a note of its own with no facts.
  published_resources = {
      Resource("lib", "chat.library", "Library")
          .with_action(ActionSpec("sort", "sort the library"))
          .with_child(Resource("lib.a", "chat.album", "Album A")
                          .with_action(ActionSpec("rename", "rename the album"))
                          .with_child(Resource("lib.a.fact", "chat.fact", "Album A is shared")))
          .with_child(Resource("lib.fact", "chat.fact", "The library is read-only on Sundays")),
      Resource("second", "chat.other", "Second"),
  };
  // A copy of the chat row with its catalogue and open-onto-content hooks replaced and its
  // decoders cleared. The built-in table is left untouched.
  adapters::AppAdapter chat = adapter("chat");
  chat.catalogue = &publish_test_resources;
  chat.decoders.clear();
  chat.open_onto_content = &some_content;
  const automerge::Document doc;
  // The same adapter and document twice, so every note and entry appears twice.
  const OpenDocument open[] = {{&chat, &doc}, {&chat, &doc}};
  const auto catalogue = ActionCatalogue::build(open, invited(), {});

  // Both documents publish; each contributes its notes, in document order.
  std::vector<ResourceNote> expected = {
      {"lib", "chat.library", "Library", {"The library is read-only on Sundays"}},
      {"lib.a", "chat.album", "Album A", {"Album A is shared"}},
      {"lib.a.fact", "chat.fact", "Album A is shared", {}},
      {"lib.fact", "chat.fact", "The library is read-only on Sundays", {}},
      {"second", "chat.other", "Second", {}},
  };
  auto twice = expected;
  twice.insert(twice.end(), expected.begin(), expected.end());
  // Notes follow depth-first document order, once per open document.
  EXPECT_EQ(catalogue.resource_notes(), twice);
  EXPECT_EQ(catalogue.note_for("lib.a")->facts, std::vector<std::string>{"Album A is shared"});
  EXPECT_EQ(catalogue.note_for("nothing"), nullptr);
  // chat is listed once although two documents are open.
  EXPECT_EQ(catalogue.open_applications(), std::vector<std::string>{"chat"});

  // The conversation publishes, so it has no opener; the others open onto its content.
  EXPECT_EQ(ids_of(catalogue), (std::vector<std::string>{"lib#sort", "lib.a#rename", "lib#sort", "lib.a#rename",
                                                         "word-processor.app#open", "photos.app#open"}));
  for (const char* id : {"word-processor.app#open", "photos.app#open"}) {
    const CatalogueEntry* opener = catalogue.find(id);
    ASSERT_NE(opener, nullptr) << id;
    ASSERT_TRUE(opener->content_binding) << id;
    EXPECT_EQ(opener->content_binding->description, "The content to open it onto");
    EXPECT_TRUE(opener->takes_produced_content());
  }

  // A registry with no resources is not open for the opener rule: the conversation gets one.
  published_resources.clear();
  // With no resources published, chat gets an opener too, and there are no notes.
  const auto empty = ActionCatalogue::build(open, invited(), {});
  EXPECT_EQ(ids_of(empty), (std::vector<std::string>{"word-processor.app#open", "chat.app#open", "photos.app#open"}));
  EXPECT_TRUE(empty.resource_notes().empty());
}

// opener() recognises "app.<name>" and "<name>.app" only when the action is exactly "open",
// matched case-sensitively. The prefix form keeps everything after "app.", so "app.a.b" opens
// "a.b". The suffix form refuses an empty name or one containing a dot.
TEST(CatalogueEntryOpener, WhatAnEntryOpens) {
  struct Case {
    const char* resource_id;
    const char* action_id;
    std::optional<std::string> opens;
  };
  const Case cases[] = {
      {"app.photos", "open", "photos"},
      {"photos.app", "open", "photos"},
      {"app.", "open", std::nullopt},
      {"app", "open", std::nullopt},
      {"a.b.app", "open", std::nullopt},
      {".app", "open", std::nullopt},  // no name before the dot
      {"app.a.b", "open", "a.b"},
      {"app.photos", "close", std::nullopt},
      {"photos.app", "Open", std::nullopt},
      {"doc", "open", std::nullopt},
  };
  for (const auto& c : cases) {
    CatalogueEntry entry;
    entry.resource_id = c.resource_id;
    entry.action_id = c.action_id;
    EXPECT_EQ(entry.opener(), c.opens) << c.resource_id << "#" << c.action_id;
  }
}

// Kind defaults to "files.entry". Only an "applications.app" kind turns a recognised open into a
// synthetic opener.
CatalogueEntry entry_of(std::string application, std::string resource_id, std::string action_id,
                        std::string kind = "files.entry") {
  CatalogueEntry entry;
  entry.application = std::move(application);
  entry.resource_id = std::move(resource_id);
  entry.action_id = std::move(action_id);
  entry.resource_kind = std::move(kind);
  return entry;
}

// applications() lists the three known applications together with every application named by an
// entry, in byte order, so "Zeta" precedes "chat". Known ones get their labels, and others show
// their name. A recognised open of kind "applications.app" becomes the application's opener rather
// than an operation. Any other entry counts as an operation and marks its application open, as
// does appearing in the open list. So "files.app" with kind "files.entry" counts as the third
// so.vesk.files operation.
TEST(ActionCatalogueApplications, KnownOpenCountedAndOpenable) {
  struct Expected {
    std::string name;
    std::string label;
    bool open;
    std::size_t operations;
    std::optional<std::string> opener;
  };
  struct Case {
    const char* what;
    ActionCatalogue catalogue;
    std::vector<Expected> expected;
  };
  const Case cases[] = {
      {"an empty catalogue still lists the three known applications",
       ActionCatalogue({}, {}, {}),
       {{"chat", "the conversation", false, 0, std::nullopt},
        {"photos", "the photo editor", false, 0, std::nullopt},
        {"word-processor", "the word processor", false, 0, std::nullopt}}},
      {"an application with only a synthetic opener is not open with no operations",
       ActionCatalogue({entry_of("word-processor", "doc", "bold", "word_processor.document"),
                        entry_of("chat", "chat.app", "open", "applications.app")},
                       {}, {"word-processor"}),
       {{"chat", "the conversation", false, 0, "chat.app#open"},
        {"photos", "the photo editor", false, 0, std::nullopt},
        {"word-processor", "the word processor", true, 1, std::nullopt}}},
      {"open by its operations, or by being open here; others sort in plain text order",
       ActionCatalogue({entry_of("so.vesk.files", "files.home", "list"), entry_of("Zeta", "z", "do"),
                        entry_of("so.vesk.files", "files.home", "copy"),
                        entry_of("so.vesk.files", "app.files", "open", "applications.app"),
                        entry_of("so.vesk.files", "files.app", "open", "files.entry")},
                       {}, {"photos"}),
       {{"Zeta", "Zeta", true, 1, std::nullopt},
        {"chat", "the conversation", false, 0, std::nullopt},
        {"photos", "the photo editor", true, 0, std::nullopt},
        {"so.vesk.files", "so.vesk.files", true, 3, "app.files#open"},
        {"word-processor", "the word processor", false, 0, std::nullopt}}},
  };
  for (const auto& c : cases) {
    auto applications = c.catalogue.applications();
    ASSERT_EQ(applications.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < applications.size(); ++i) {
      const auto& got = applications[i];
      const auto& want = c.expected[i];
      EXPECT_EQ(got.name, want.name) << c.what;
      EXPECT_EQ(got.label, want.label) << c.what << ": " << want.name;
      EXPECT_EQ(got.open, want.open) << c.what << ": " << want.name;
      EXPECT_EQ(got.operation_count, want.operations) << c.what << ": " << want.name;
      EXPECT_EQ(got.opener ? std::optional(got.opener->operation_id()) : std::nullopt, want.opener)
          << c.what << ": " << want.name;
    }
  }
}

// find names the first entry of an id, tells a local id from a broker one, and a copied or moved
// catalogue answers from its own entries.
TEST(ActionCatalogue, FindNamesTheFirstEntryOfAnOperationId) {
  // Builds a local word-processor entry; the label tells the entries apart in the cases.
  auto local = [](std::string resource, std::string action, std::string label) {
    CatalogueEntry e;
    e.source = LocalSource{};
    e.application = "word-processor";
    e.resource_id = std::move(resource);
    e.action_id = std::move(action);
    e.action_label = std::move(label);
    return e;
  };
  auto brokered = [&](std::uint64_t route, std::string resource, std::string action, std::string label) {
    auto e = local(std::move(resource), std::move(action), std::move(label));
    e.source = BrokerSource{route};
    return e;
  };
  // Two local "doc#a" entries, so find must return the first. Broker ids match only under their
  // own route.
  const ActionCatalogue original({brokered(3, "doc", "a", "brokered a"), local("doc", "a", "first a"),
                                  local("doc", "a", "second a"), local("doc", "b", "b"),
                                  brokered(12, "doc", "b", "brokered b")},
                                 {}, {"word-processor"});
  struct Case {
    const char* id;
    std::optional<std::string> label;  // of the entry found; none when nothing is
  };
  const std::vector<Case> cases = {
      {"doc#a", "first a"},
      {"broker:3:doc#a", "brokered a"},
      {"doc#b", "b"},
      {"broker:12:doc#b", "brokered b"},
      {"broker:3:doc#b", std::nullopt},
      {"broker:12:doc#a", std::nullopt},
      {"doc#c", std::nullopt},
      {"doc", std::nullopt},
      {"", std::nullopt},
  };
  // The same checks run on the original and on catalogues constructed from it.
  const ActionCatalogue copied = original;
  const ActionCatalogue moved = ActionCatalogue(original);
  for (const auto* catalogue : {&original, &copied, &moved}) {
    const auto& entries = catalogue->entries();
    for (const auto& c : cases) {
      const CatalogueEntry* found = catalogue->find(c.id);
      EXPECT_EQ(found ? std::optional(found->action_label) : std::nullopt, c.label) << c.id;
      if (found == nullptr) continue;
      // The entry lives in this catalogue, whichever copy it is.
      EXPECT_TRUE(found >= entries.data() && found < entries.data() + entries.size()) << c.id;
      // The entry's operation_id reproduces the id asked for, broker prefix included.
      EXPECT_EQ(found->operation_id(), c.id);
    }
  }
}

}  // namespace
}  // namespace vesk_agent::planning
