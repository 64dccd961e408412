// The word processor's catalogue: what it publishes for a document and a view, in which order,
// and what each builder makes of a planner's words.
#include <gtest/gtest.h>

#include <algorithm>

#include "automerge/document.h"
#include "vesk/json.h"
#include "vesk_actions/door.h"
#include "word_processor/action_json.h"
#include "word_processor/catalogue.h"
#include "word_processor/label.h"

namespace word_processor {
namespace {

using vesk_actions::ActionArgs;
using vesk_actions::ActionSpec;
using vesk_actions::EncodedAction;
using vesk_actions::Json;
using vesk_actions::Resource;

// ---- reading a catalogue ----

// Every published operation as "resource#action", in survey order.
std::vector<std::string> operations(const std::vector<Resource>& resources) {
  std::vector<std::string> ids;
  for (const auto& surveyed : vesk_actions::door::survey(resources)) {
    ids.push_back(surveyed.resource_id + "#" + surveyed.action_id);
  }
  return ids;
}

bool offers(const std::vector<Resource>& resources, std::string_view operation) {
  const auto ids = operations(resources);
  return std::find(ids.begin(), ids.end(), operation) != ids.end();
}

const Resource* find_resource(const std::vector<Resource>& resources, std::string_view id) {
  for (const auto& resource : resources) {
    if (resource.id == id) return &resource;
    if (const Resource* found = find_resource(resource.children, id)) return found;
  }
  return nullptr;
}

const ActionSpec* find_action(const std::vector<Resource>& resources, std::string_view resource_id,
                              std::string_view action_id) {
  const Resource* resource = find_resource(resources, resource_id);
  if (!resource) return nullptr;
  for (const auto& action : resource->actions) {
    if (action.id == action_id) return &action;
  }
  return nullptr;
}

// Binds the arguments as the door would and runs the builder.
EncodedAction build(const std::vector<Resource>& resources, std::string_view resource_id, std::string_view action_id,
                    const Json& arguments = Json::object()) {
  const ActionSpec* action = find_action(resources, resource_id, action_id);
  if (!action) return EncodedAction::failure("test.missing", std::string(resource_id) + "#" + std::string(action_id));
  auto args = ActionArgs::bind_json(action->parameters, arguments);
  if (!args) return EncodedAction::failure("test.unbound", args.error().display());
  return action->build(*args);
}

// The edit a builder made, decoded back from its JSON; a failure or a command fails the test.
WordProcessorAction built_edit(const EncodedAction& built) {
  EXPECT_TRUE(built.is_encoded()) << built.debug();
  if (!built.is_encoded()) return wp::ReplaceBody{};
  EXPECT_EQ(built.encoded_value().kind, "word-processor.action");
  auto decoded = decode_action(built.encoded_value().json);
  EXPECT_TRUE(decoded.has_value()) << built.encoded_value().json;
  return decoded.value_or(wp::ReplaceBody{});
}

Json built_command(const EncodedAction& built) {
  EXPECT_TRUE(built.is_encoded()) << built.debug();
  if (!built.is_encoded()) return Json();
  EXPECT_EQ(built.encoded_value().kind, "word-processor.operation");
  return vesk::json::parse_strict(built.encoded_value().json).value_or(Json());
}

void expect_refusal(const EncodedAction& built, std::string_view message) {
  ASSERT_TRUE(built.is_failure()) << built.debug();
  EXPECT_EQ(built.failure_value().code, "vesk.invalid_arguments");
  EXPECT_EQ(built.failure_value().message, message);
}

// ---- label summary ----

TEST(LabelSummaryTest, CollapsesCutsAndFallsBack) {
  const std::string forty_eight(48, 'a');
  std::string forty_nine_wide;
  for (int i = 0; i < 49; ++i) forty_nine_wide += "é";
  std::string forty_five_wide;
  for (int i = 0; i < 45; ++i) forty_five_wide += "é";
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Quarterly report", "Quarterly report"},
      {"  Quarterly\t\treport \n draft  ", "Quarterly report draft"},
      {"", "Fallback"},
      {" \t\r\n ", "Fallback"},
      // non-breaking and ideographic spaces are white space too
      {"a\u00a0\u00a0b\u3000c\u2028d", "a b c d"},
      {forty_eight, forty_eight},
      {forty_eight + "b", std::string(45, 'a') + "…"},
      // characters, not bytes: 49 two-byte characters are cut at 45 characters
      {forty_nine_wide, forty_five_wide + "…"},
      {std::string(24, 'x') + " " + std::string(23, 'y'), std::string(24, 'x') + " " + std::string(23, 'y')},
      // white space counts as the one space it collapses to
      {std::string(24, 'x') + "\n\n\n\n" + std::string(24, 'y'),
       std::string(24, 'x') + " " + std::string(20, 'y') + "…"},
      {"😀😀", "😀😀"},
      // a malformed byte becomes one replacement character instead of breaking the label
      {"a\xff" "b", "a\uFFFDb"},
      {"\xe2\x82", "\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(label_summary(c.text, "Fallback"), c.expected) << c.text;
}

// ---- what needs no document ----

const std::vector<std::string> kCommandsAndEdits = {
    "word-processor.document#open",       "word-processor.document#save",
    "word-processor.document#save-as",    "word-processor.document#find",
    "word-processor.document#zoom-in",    "word-processor.document#zoom-out",
    "word-processor.document#zoom-reset", "word-processor.document#spellcheck",
    "word-processor.document#markup",     "word-processor.document#styles",
    "word-processor.document#ruler",      "word-processor.document#outline",
    "word-processor.document#history",    "word-processor.document#insert-table",
};

TEST(CatalogueTest, DocumentThatIsNotRichTextGetsOnlyWhatNeedsNoDocument) {
  automerge::Document plain;
  ViewState view;
  view.caret_block = "b1";
  const auto resources = catalogue(plain, view);
  ASSERT_EQ(resources.size(), 1u);
  EXPECT_EQ(resources[0].id, "word-processor.document");
  EXPECT_EQ(resources[0].kind, "word_processor.document");
  EXPECT_EQ(resources[0].label, "Document");
  EXPECT_EQ(operations(resources), kCommandsAndEdits);
  EXPECT_TRUE(resources[0].children.empty());
}

TEST(CatalogueTest, FileCommands) {
  automerge::Document plain;
  const auto resources = catalogue(plain, ViewState{});
  struct Case {
    const char* id;
    const char* label;
    const char* command;
  };
  for (const Case& c : {Case{"open", "Open document", "Open"}, Case{"save", "Save document", "Save"},
                        Case{"save-as", "Save document as", "SaveAs"}}) {
    const ActionSpec* action = find_action(resources, "word-processor.document", c.id);
    ASSERT_NE(action, nullptr) << c.id;
    EXPECT_EQ(action->label, c.label);
    EXPECT_TRUE(action->is_destructive);
    EXPECT_FALSE(action->changes_document);
    EXPECT_EQ(action->argument_prompt, "path (omit to use the system file picker)");
    ASSERT_EQ(action->parameters.size(), 1u);
    EXPECT_EQ(action->parameters[0].name, "path");
    EXPECT_FALSE(action->parameters[0].required);
    EXPECT_EQ(action->parameters[0].description, "Direct filesystem path; omit to open the system file picker");

    EXPECT_EQ(built_command(build(resources, "word-processor.document", c.id)), Json({{"command", c.command}}));
    EXPECT_EQ(built_command(build(resources, "word-processor.document", c.id, {{"path", "/home/a/b.vdoc"}})),
              Json({{"command", c.command}, {"path", "/home/a/b.vdoc"}}));
  }
}

TEST(CatalogueTest, ViewCommandsCarryTheViewContract) {
  automerge::Document plain;
  const auto resources = catalogue(plain, ViewState{});
  struct Case {
    const char* id;
    const char* label;
    const char* command;
  };
  const std::vector<Case> cases = {
      {"find", "Find in document", "Find"},          {"zoom-in", "Zoom in", "ZoomIn"},
      {"zoom-out", "Zoom out", "ZoomOut"},           {"zoom-reset", "Reset zoom to 100%", "ZoomReset"},
      {"spellcheck", "Toggle spellcheck", "ToggleSpellcheck"}, {"markup", "Toggle review markup", "ToggleMarkup"},
      {"styles", "Toggle styles panel", "ToggleStyles"}, {"ruler", "Toggle ruler", "ToggleRuler"},
      {"outline", "Toggle outline", "ToggleOutline"}, {"history", "Toggle history", "ToggleHistory"},
  };
  for (const auto& c : cases) {
    const ActionSpec* action = find_action(resources, "word-processor.document", c.id);
    ASSERT_NE(action, nullptr) << c.id;
    EXPECT_EQ(action->label, c.label);
    EXPECT_FALSE(action->is_destructive) << c.id;
    EXPECT_TRUE(action->parameters.empty());
    const auto contract = action->effective_contract();
    EXPECT_EQ(contract.permission, vesk_actions::contract::Permission::Read) << c.id;
    EXPECT_EQ(contract.risk, vesk_actions::contract::Risk::None) << c.id;
    EXPECT_EQ(contract.retry, vesk_actions::contract::Retry::Idempotent) << c.id;
    EXPECT_EQ(built_command(build(resources, "word-processor.document", c.id)), Json({{"command", c.command}}));
  }
}

TEST(CatalogueTest, InsertTableAtTheCaret) {
  automerge::Document plain;
  ViewState view;
  view.caret_block = "p7";
  const auto resources = catalogue(plain, view);
  const ActionSpec* action = find_action(resources, "word-processor.document", "insert-table");
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->label, "Insert table");
  EXPECT_TRUE(action->changes_document);
  EXPECT_EQ(built_edit(build(resources, "word-processor.document", "insert-table")),
            WordProcessorAction(wp::InsertTable{"p7", 2, 2}));
}

TEST(CatalogueTest, HyperlinkOnlyOverSelectedSpans) {
  automerge::Document plain;
  ViewState view;
  EXPECT_FALSE(offers(catalogue(plain, view), "word-processor.document#set-hyperlink"));

  view.region = Region::Header;
  view.selected_spans = {Span{"h1", 0, 4}, Span{"h2", 2, 3}};
  const auto resources = catalogue(plain, view);
  const ActionSpec* action = find_action(resources, "word-processor.document", "set-hyperlink");
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->label, "Add or change hyperlink");
  EXPECT_EQ(action->description, "Web URL (https://… or mailto:…) or #bookmark");
  ASSERT_EQ(action->parameters.size(), 1u);
  EXPECT_EQ(action->parameters[0].name, "target");
  EXPECT_TRUE(action->parameters[0].required);
  EXPECT_EQ(action->parameters[0].description, "A safe external URL, mail address, or document-local #bookmark target");

  EXPECT_EQ(built_edit(build(resources, "word-processor.document", "set-hyperlink", {{"target", " #intro "}})),
            WordProcessorAction(wp::SetMark{Region::Header, view.selected_spans, "link",
                                            MarkValue{std::string("#intro")}, {}}));
  expect_refusal(build(resources, "word-processor.document", "set-hyperlink", {{"target", "ftp://example.org"}}),
                 "hyperlink target must use https:, mailto:, or #bookmark");
}

TEST(CatalogueTest, SelectionVariants) {
  automerge::Document plain;
  struct Case {
    std::optional<Selection> selection;
    bool replace;
    bool comment;
    const char* what;
  };
  const std::vector<Case> cases = {
      {std::nullopt, false, false, "no selection"},
      {Selection{"b1", "b1", 3, 3}, true, false, "collapsed"},
      {Selection{"b1", "b1", 2, 9}, true, true, "within one block"},
      {Selection{"b1", "b1", 9, 2}, true, false, "backwards in one block"},
      {Selection{"b1", "b4", 2, 5}, true, true, "across blocks"},
      {Selection{"b1", "b4", 5, 5}, true, false, "across blocks, equal offsets"},
  };
  for (const auto& c : cases) {
    ViewState view;
    view.selection = c.selection;
    const auto resources = catalogue(plain, view);
    EXPECT_EQ(offers(resources, "word-processor.document#replace-selection"), c.replace) << c.what;
    EXPECT_EQ(offers(resources, "word-processor.document#add-comment"), c.comment) << c.what;
    EXPECT_EQ(resources[0].children.size(), c.replace ? 1u : 0u) << c.what;
  }
}

TEST(CatalogueTest, SelectionBuilders) {
  automerge::Document plain;
  ViewState view;
  view.region = Region::Footer;
  view.selection = Selection{"s1", "s2", 4, 1};
  const auto resources = catalogue(plain, view);

  const Resource* selection = find_resource(resources, "word-processor.selection:s1:4:s2:1");
  ASSERT_NE(selection, nullptr);
  EXPECT_EQ(selection->kind, "word_processor.selection");
  EXPECT_EQ(selection->label, "Current selection");
  ASSERT_EQ(selection->actions.size(), 1u);
  EXPECT_EQ(selection->actions[0].id, "replace");
  EXPECT_EQ(selection->actions[0].label, "Replace");
  EXPECT_EQ(selection->actions[0].description, "Replacement text for this exact selection");
  ASSERT_EQ(selection->actions[0].parameters.size(), 1u);
  EXPECT_EQ(selection->actions[0].parameters[0].description, "Replacement text");

  const ActionSpec* replace = find_action(resources, "word-processor.document", "replace-selection");
  ASSERT_NE(replace, nullptr);
  EXPECT_EQ(replace->label, "Replace selection");
  EXPECT_EQ(replace->description, "Replacement text for the selected document range");
  ASSERT_EQ(replace->parameters.size(), 1u);
  EXPECT_EQ(replace->parameters[0].name, "text");
  EXPECT_TRUE(replace->parameters[0].required);
  EXPECT_EQ(replace->parameters[0].description, "Text that replaces the current selection (empty deletes it)");

  const WordProcessorAction expected = wp::ReplaceSelection{Region::Footer, "s1", 4, "s2", 1, "new"};
  EXPECT_EQ(built_edit(build(resources, "word-processor.document", "replace-selection", {{"text", "new"}})), expected);
  EXPECT_EQ(built_edit(build(resources, "word-processor.selection:s1:4:s2:1", "replace", {{"text", "new"}})), expected);
  EXPECT_EQ(built_edit(build(resources, "word-processor.document", "replace-selection", {{"text", ""}})),
            WordProcessorAction(wp::ReplaceSelection{Region::Footer, "s1", 4, "s2", 1, ""}));
  // The builder itself refuses a missing text, whatever binding let through.
  expect_refusal(replace->build(ActionArgs{}), "replacement text is required");
  expect_refusal(selection->actions[0].build(ActionArgs{}), "replacement text is required");
}

TEST(CatalogueTest, AddCommentBuilder) {
  automerge::Document plain;
  ViewState view;
  view.selection = Selection{"b2", "b2", 1, 6};
  const auto resources = catalogue(plain, view);
  const ActionSpec* action = find_action(resources, "word-processor.document", "add-comment");
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->label, "Add comment");
  EXPECT_EQ(action->description, "Comment text and author for the selected text");
  ASSERT_EQ(action->parameters.size(), 3u);
  EXPECT_EQ(action->parameters[0].name, "author");
  EXPECT_TRUE(action->parameters[0].required);
  EXPECT_EQ(action->parameters[0].description, "Comment author");
  EXPECT_EQ(action->parameters[1].name, "text");
  EXPECT_TRUE(action->parameters[1].required);
  EXPECT_EQ(action->parameters[1].description, "Comment text");
  EXPECT_EQ(action->parameters[2].name, "date");
  EXPECT_FALSE(action->parameters[2].required);
  EXPECT_EQ(action->parameters[2].description, "ISO-8601 comment date");

  EXPECT_EQ(built_edit(build(resources, "word-processor.document", "add-comment",
                             {{"author", "Ada"}, {"text", "Check this"}, {"date", "2026-12-01T10:00:00Z"}})),
            WordProcessorAction(wp::AddComment{"b2", 1, 6, "Ada", "2026-12-01T10:00:00Z", "Check this"}));

  // Without a date the comment is dated now, as an ISO-8601 UTC time.
  auto undated = built_edit(build(resources, "word-processor.document", "add-comment", {{"author", "Ada"}, {"text", "x"}}));
  ASSERT_TRUE(std::holds_alternative<wp::AddComment>(undated));
  const std::string& date = std::get<wp::AddComment>(undated).date;
  ASSERT_EQ(date.size(), 20u) << date;
  EXPECT_EQ(date[4], '-');
  EXPECT_EQ(date[10], 'T');
  EXPECT_EQ(date[19], 'Z');

  expect_refusal(build(resources, "word-processor.document", "add-comment", {{"author", "  "}, {"text", "short"}}),
                 "comment author is required and comment text is too long");
}

}  // namespace
}  // namespace word_processor
