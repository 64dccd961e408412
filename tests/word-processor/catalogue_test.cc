// The word processor's catalogue: what it publishes for a document and a view, in which order,
// and what each builder makes of a planner's words.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "automerge/document.h"
#include "vesk/json.h"
#include "vesk_actions/door.h"
#include "vorel/blobstore.h"
#include "vorel/doc_mut.h"
#include "vorel/history.h"
#include "vorel/schema.h"
#include "vesk_ui/history_source.h"
#include "word_processor/action_json.h"
#include "word_processor/catalogue.h"
#include "word_processor/label.h"
#include "word_processor/registration.h"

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
  // survey flattens the resource tree. Joining the two ids lets a whole catalogue be compared as
  // one ordered vector, as kCommandsAndEdits is.
  std::vector<std::string> ids;
  for (const auto& surveyed : vesk_actions::door::survey(resources)) {
    ids.push_back(surveyed.resource_id + "#" + surveyed.action_id);
  }
  return ids;
}

bool offers(const std::vector<Resource>& resources, std::string_view operation) {
  // Recomputes the whole survey on each call, which is enough for a test that asks about one
  // operation at a time.
  const auto ids = operations(resources);
  return std::find(ids.begin(), ids.end(), operation) != ids.end();
}

// Depth-first, parent before children, so the first match wins. The returned pointer is only valid
// while the resources vector lives.
const Resource* find_resource(const std::vector<Resource>& resources, std::string_view id) {
  for (const auto& resource : resources) {
    if (resource.id == id) return &resource;
    if (const Resource* found = find_resource(resource.children, id)) return found;
  }
  return nullptr;
}

const ActionSpec* find_action(const std::vector<Resource>& resources, std::string_view resource_id,
                              std::string_view action_id) {
  // Resource ids are searched through the whole tree, so nested resources such as cells or replies
  // are found too.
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
  // A missing action becomes a failure with its own code, test.missing. That lets expect_refusal
  // and built_edit report it instead of dereferencing null.
  const ActionSpec* action = find_action(resources, resource_id, action_id);
  if (!action) return EncodedAction::failure("test.missing", std::string(resource_id) + "#" + std::string(action_id));
  // Binding against the action's own parameters applies the same required-flag checks the door
  // applies before any builder runs.
  auto args = ActionArgs::bind_json(action->parameters, arguments);
  if (!args) return EncodedAction::failure("test.unbound", args.error().display());
  // Each builder returns an EncodedAction: either a failure or an encoded value whose kind tells
  // an edit from a command.
  return action->build(*args);
}

// The edit a builder made, decoded back from its JSON; a failure or a command fails the test.
WordProcessorAction built_edit(const EncodedAction& built) {
  EXPECT_TRUE(built.is_encoded()) << built.debug();
  // After the failure is reported, an empty ReplaceBody is returned so the caller's equality check
  // fails instead of reading a missing value.
  if (!built.is_encoded()) return wp::ReplaceBody{};
  // Document edits are encoded with kind word-processor.action, while commands use
  // word-processor.operation (checked in built_command).
  EXPECT_EQ(built.encoded_value().kind, "word-processor.action");
  // Decoding through the word processor's own decoder shows that the builder's JSON round-trips
  // into the variant the application applies.
  auto decoded = decode_action(built.encoded_value().json);
  EXPECT_TRUE(decoded.has_value()) << built.encoded_value().json;
  return decoded.value_or(wp::ReplaceBody{});
}

Json built_command(const EncodedAction& built) {
  EXPECT_TRUE(built.is_encoded()) << built.debug();
  // Returning null Json on failure makes the caller's comparison against the expected command fail
  // too.
  if (!built.is_encoded()) return Json();
  EXPECT_EQ(built.encoded_value().kind, "word-processor.operation");
  return vesk::json::parse_strict(built.encoded_value().json).value_or(Json());
}

void expect_refusal(const EncodedAction& built, std::string_view message) {
  // ASSERT stops here when the builder succeeded, so no failure_value is read from an encoded
  // result.
  ASSERT_TRUE(built.is_failure()) << built.debug();
  EXPECT_EQ(built.failure_value().code, "vesk.invalid_arguments");
  EXPECT_EQ(built.failure_value().message, message);
}

// ---- label summary ----

TEST(LabelSummaryTest, CollapsesCutsAndFallsBack) {
  // Boundary cases: 48 characters stay whole, while 49 are cut to 45 plus an ellipsis, giving 46
  // characters in all.
  const std::string forty_eight(48, 'a');
  std::string forty_nine_wide;
  for (int i = 0; i < 49; ++i) forty_nine_wide += "é";
  std::string forty_five_wide;
  for (int i = 0; i < 45; ++i) forty_five_wide += "é";
  struct Case {
    std::string text;
    std::string expected;
  };
  // Trace of the newline case: 24 x, one space for the four newlines, then 24 y make 49
  // characters. That is over 48, so 45 are kept (24 x, the space, 20 y), followed by the ellipsis.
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
  // The second argument is returned only when the text is empty or all white space after
  // collapsing.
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
  // A default-constructed document lacks the rich-text schema, so nothing is read from it. Even
  // with a caret block set, only the root and its fourteen document-free operations appear.
  automerge::Document plain;
  ViewState view;
  view.caret_block = "b1";
  const auto resources = catalogue(plain, view);
  ASSERT_EQ(resources.size(), 1u);
  EXPECT_EQ(resources[0].id, "word-processor.document");
  EXPECT_EQ(resources[0].kind, "word_processor.document");
  EXPECT_EQ(resources[0].label, "Document");
  // The comparison also fixes the order: file commands, then view commands, then insert-table.
  EXPECT_EQ(operations(resources), kCommandsAndEdits);
  EXPECT_TRUE(resources[0].children.empty());
}

TEST(CatalogueTest, FileCommands) {
  automerge::Document plain;
  // File commands need neither a caret nor a document, so an empty view is enough.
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
    // They are flagged destructive while changes_document is false: they act on files outside the
    // document model.
    EXPECT_TRUE(action->is_destructive);
    EXPECT_FALSE(action->changes_document);
    // The single optional path parameter decides between a direct path and the system picker.
    EXPECT_EQ(action->argument_prompt, "path (omit to use the system file picker)");
    ASSERT_EQ(action->parameters.size(), 1u);
    EXPECT_EQ(action->parameters[0].name, "path");
    EXPECT_FALSE(action->parameters[0].required);
    EXPECT_EQ(action->parameters[0].description, "Direct filesystem path; omit to open the system file picker");

    // With no path, the command JSON holds only the command name. A given path is copied through
    // unchanged as a second key.
    EXPECT_EQ(built_command(build(resources, "word-processor.document", c.id)), Json({{"command", c.command}}));
    EXPECT_EQ(built_command(build(resources, "word-processor.document", c.id, {{"path", "/home/a/b.vdoc"}})),
              Json({{"command", c.command}, {"path", "/home/a/b.vdoc"}}));
  }
}

// Each view command takes no parameters and builds a command with only its name.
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
    // effective_contract folds the action's flags into a contract. For view commands it must come
    // out as read-only, risk-free and idempotent.
    const auto contract = action->effective_contract();
    EXPECT_EQ(contract.permission, vesk_actions::contract::Permission::Read) << c.id;
    EXPECT_EQ(contract.risk, vesk_actions::contract::Risk::None) << c.id;
    EXPECT_EQ(contract.retry, vesk_actions::contract::Retry::Idempotent) << c.id;
    EXPECT_EQ(built_command(build(resources, "word-processor.document", c.id)), Json({{"command", c.command}}));
  }
}

// insert-table reads only the view. Even in a plain document it builds a 2 by 2 table at the caret
// block.
TEST(CatalogueTest, InsertTableAtTheCaret) {
  automerge::Document plain;
  ViewState view;
  view.caret_block = "p7";
  const auto resources = catalogue(plain, view);
  const ActionSpec* action = find_action(resources, "word-processor.document", "insert-table");
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->label, "Insert table");
  EXPECT_TRUE(action->changes_document);
  // The expected edit carries the caret block id and the two dimensions.
  EXPECT_EQ(built_edit(build(resources, "word-processor.document", "insert-table")),
            WordProcessorAction(wp::InsertTable{"p7", 2, 2}));
}

TEST(CatalogueTest, HyperlinkOnlyOverSelectedSpans) {
  // With no selected spans, set-hyperlink is not offered at all, whatever the region.
  automerge::Document plain;
  ViewState view;
  EXPECT_FALSE(offers(catalogue(plain, view), "word-processor.document#set-hyperlink"));

  view.region = Region::Header;
  view.selected_spans = {Span{"h1", 0, 4}, Span{"h2", 2, 3}};
  // Two spans in the header make the action appear. Its builder copies both the region and the
  // spans from the view it was published for.
  const auto resources = catalogue(plain, view);
  const ActionSpec* action = find_action(resources, "word-processor.document", "set-hyperlink");
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->label, "Add or change hyperlink");
  EXPECT_EQ(action->description, "Web URL (https://… or mailto:…) or #bookmark");
  ASSERT_EQ(action->parameters.size(), 1u);
  EXPECT_EQ(action->parameters[0].name, "target");
  EXPECT_TRUE(action->parameters[0].required);
  EXPECT_EQ(action->parameters[0].description, "A safe external URL, mail address, or document-local #bookmark target");

  // The target is trimmed before checking, and the edit is a "link" mark whose value is the
  // trimmed text.
  EXPECT_EQ(built_edit(build(resources, "word-processor.document", "set-hyperlink", {{"target", " #intro "}})),
            WordProcessorAction(wp::SetMark{Region::Header, view.selected_spans, "link",
                                            MarkValue{std::string("#intro")}, {}}));
  // A scheme outside the three accepted ones is refused by the builder with the shared hyperlink
  // message.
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
  // replace-selection is offered for any selection, even a collapsed or backwards one. add-comment
  // is offered only where the second offset exceeds the first, even across blocks with equal
  // offsets.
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
    // The root gains exactly one child, the selection resource, whenever replace-selection is
    // offered.
    EXPECT_EQ(resources[0].children.size(), c.replace ? 1u : 0u) << c.what;
  }
}

TEST(CatalogueTest, SelectionBuilders) {
  automerge::Document plain;
  ViewState view;
  view.region = Region::Footer;
  // A backwards selection (offset 4 to 1 across s1 and s2) is kept as given, not normalised.
  view.selection = Selection{"s1", "s2", 4, 1};
  const auto resources = catalogue(plain, view);

  // The selection resource id encodes anchor block, anchor offset, focus block and focus offset in
  // that order.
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

  // The document-level action and the selection resource's own replace both build this same edit,
  // carrying the footer region from the view.
  const WordProcessorAction expected = wp::ReplaceSelection{Region::Footer, "s1", 4, "s2", 1, "new"};
  EXPECT_EQ(built_edit(build(resources, "word-processor.document", "replace-selection", {{"text", "new"}})), expected);
  EXPECT_EQ(built_edit(build(resources, "word-processor.selection:s1:4:s2:1", "replace", {{"text", "new"}})), expected);
  // Empty replacement text is accepted and builds a ReplaceSelection with empty text, which
  // removes the range.
  EXPECT_EQ(built_edit(build(resources, "word-processor.document", "replace-selection", {{"text", ""}})),
            WordProcessorAction(wp::ReplaceSelection{Region::Footer, "s1", 4, "s2", 1, ""}));
  // The builder itself refuses a missing text, whatever binding let through.
  expect_refusal(replace->build(ActionArgs{}), "replacement text is required");
  // Calling build directly skips binding's required check, so each builder must refuse the missing
  // text itself.
  expect_refusal(selection->actions[0].build(ActionArgs{}), "replacement text is required");
}

TEST(CatalogueTest, AddCommentBuilder) {
  automerge::Document plain;
  ViewState view;
  // A one-block selection from offset 1 to 6 makes add-comment available.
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

  // A supplied date is copied into AddComment unchanged, next to the selection's block and
  // offsets.
  EXPECT_EQ(built_edit(build(resources, "word-processor.document", "add-comment",
                             {{"author", "Ada"}, {"text", "Check this"}, {"date", "2026-12-01T10:00:00Z"}})),
            WordProcessorAction(wp::AddComment{"b2", 1, 6, "Ada", "2026-12-01T10:00:00Z", "Check this"}));

  // Without a date the comment is dated now, as an ISO-8601 UTC time.
  auto undated = built_edit(build(resources, "word-processor.document", "add-comment", {{"author", "Ada"}, {"text", "x"}}));
  // The current time cannot be predicted, so only the shape is checked: 20 characters with '-' at
  // 4, 'T' at 10 and 'Z' at 19.
  ASSERT_TRUE(std::holds_alternative<wp::AddComment>(undated));
  const std::string& date = std::get<wp::AddComment>(undated).date;
  ASSERT_EQ(date.size(), 20u) << date;
  EXPECT_EQ(date[4], '-');
  EXPECT_EQ(date[10], 'T');
  EXPECT_EQ(date[19], 'Z');

  // A blank author passes binding, since it is a non-empty string, but the builder refuses it with
  // the comment message.
  expect_refusal(build(resources, "word-processor.document", "add-comment", {{"author", "  "}, {"text", "short"}}),
                 "comment author is required and comment text is too long");
}


// ---- what is read from the document ----

// A rich-text document built through the document model's own edits, one commit per edit.
class Fixture {
 public:
  Fixture() {
    // A fixed actor id is used for every fixture. A creation failure is recorded and leaves doc
    // default-constructed, so later edits fail as well.
    auto created = vorel::create(automerge::ActorId::from_string("fixture"));
    EXPECT_TRUE(created.has_value()) << (created ? "" : created.error().display_chain());
    if (created) doc = std::move(*created);
  }

  // Runs `edit` in one transaction and commits it with `message`.
  void edit(const std::function<void(vorel::DocMut&)>& edit, std::optional<std::string> message = std::nullopt) {
    // Every edit gets its own transaction and one commit, so each call adds one version to the
    // document's history.
    auto tx = doc.transaction();
    auto ids = vorel::seeded_id_gen(doc);
    auto mut = vorel::DocMut::open(doc, tx, ids);
    // If the DocMut cannot open, this returns without committing and the transaction is dropped.
    ASSERT_TRUE(mut.has_value()) << mut.error().display_chain();
    // An ASSERT inside `edit` only leaves the lambda, so the commit below still runs with whatever
    // changes were made.
    edit(*mut);
    tx.commit(std::move(message));
  }

  // Appends a block of `kind` with `text` after the last body block; returns its id.
  std::string block(std::string_view kind, std::string_view text) {
    std::string id;
    // Blocks are appended after the current last block, so they appear in the body in the order
    // this is called.
    edit([&](vorel::DocMut& mut) {
      auto order = vorel::model::blocks_in_order(mut.model());
      ASSERT_TRUE(order.has_value());
      std::optional<std::string> after;
      // An empty body leaves `after` unset, which inserts the first block.
      if (!order->empty()) after = order->back();
      auto made = mut.insert_block(after, kind);
      ASSERT_TRUE(made.has_value()) << made.error().display_chain();
      id = *made;
      if (!text.empty()) {
        // Text is spliced at offset 0 only when given, so image and cell blocks start empty.
        ASSERT_TRUE(mut.splice_text(id, 0, 0, text).has_value());
      }
    });
    return id;
  }

  void attr(const std::string& block, std::string_view key, vorel::AttrValue value) {
    // Every attribute is set in its own commit.
    edit([&](vorel::DocMut& mut) { ASSERT_TRUE(mut.set_attr(block, key, value).has_value()); });
  }

  // The catalogue is rebuilt from the current document on each call, so it reflects every edit
  // made so far.
  std::vector<Resource> catalogue(const ViewState& view = {}) const { return word_processor::catalogue(doc, view); }

  automerge::Document doc;
};

std::vector<std::string> child_ids(const Resource& resource) {
  std::vector<std::string> ids;
  for (const auto& child : resource.children) ids.push_back(child.id);
  return ids;
}

std::vector<std::string> action_ids(const Resource& resource) {
  std::vector<std::string> ids;
  for (const auto& action : resource.actions) ids.push_back(action.id);
  return ids;
}

const Resource& child(const Resource& parent, std::string_view id) {
  for (const auto& c : parent.children) {
    if (c.id == id) return c;
  }
  // A missing child is recorded as a failure, and a static empty Resource is returned so callers
  // can keep reading without a dangling reference.
  ADD_FAILURE() << "no child " << id << " under " << parent.id;
  static const Resource kNone;
  return kNone;
}

TEST(CatalogueDocumentTest, WholeTreeInOrder) {
  Fixture f;
  const std::string intro = f.block("heading", "Intro");
  const std::string para = f.block("paragraph", "Some text here");
  const std::string image = f.block("image", "");
  const std::string cell = f.block("cell", "");
  // A block becomes a table cell through its table, row and col attributes. This one is row 0,
  // column 0 of table t1.
  f.attr(cell, "table", std::string("t1"));
  f.attr(cell, "row", std::int64_t{0});
  f.attr(cell, "col", std::int64_t{0});
  std::string note;
  // One commit adds a comment anchored to the paragraph's first four characters, a note and a
  // bookmark at the heading's start.
  f.edit([&](vorel::DocMut& mut) {
    auto comment = mut.insert_comment("Ada", "2026-01-01");
    ASSERT_TRUE(comment.has_value());
    ASSERT_TRUE(mut.add_comment_mark(para, 0, 4, *comment).has_value());
    auto made = mut.insert_note("1", "A note");
    ASSERT_TRUE(made.has_value());
    note = *made;
    ASSERT_TRUE(mut.set_bookmark("top", intro, 0).has_value());
  });

  ViewState view;
  view.caret_block = para;
  view.target_blocks = {para};
  // The query "text" matches inside the paragraph, so the search results group appears.
  view.search_query = "text";
  const auto resources = f.catalogue(view);
  ASSERT_EQ(resources.size(), 1u);
  const Resource& root = resources[0];

  // The six actions after insert-table appear here, where the document is rich text, but not for
  // the plain document in the earlier test.
  std::vector<std::string> expected_actions = {"open",       "save",       "save-as",    "find",         "zoom-in",
                                               "zoom-out",   "zoom-reset", "spellcheck", "markup",       "styles",
                                               "ruler",      "outline",    "history",    "insert-table", "place-image",
                                               "insert-page-break", "align-left", "align-center", "align-right",
                                               "align-justify"};
  EXPECT_EQ(action_ids(root), expected_actions);
  // The six fixed groups come first. The image, the table and then the heading's section follow
  // them, even though the heading is the first block. No agent-runs group appears because no run
  // was recorded.
  EXPECT_EQ(child_ids(root), (std::vector<std::string>{
                                 "word-processor.search-results", "word-processor.review", "word-processor.revisions",
                                 "word-processor.notes", "word-processor.bookmarks", "word-processor.styles",
                                 "word-processor.image:" + image, "word-processor.table:t1",
                                 "word-processor.section:" + intro}));
  struct Expected {
    std::string id;
    std::string kind;
    std::string label;
  };
  // Nested resources are reached by the depth-first find: the note sits under notes, the bookmark
  // under bookmarks, the cell under its table. The cell label numbers rows and columns from 1.
  for (const Expected& e : std::vector<Expected>{
           {"word-processor.search-results", "word_processor.search-results", "Search results"},
           {"word-processor.review", "word_processor.review", "Review"},
           {"word-processor.revisions", "word_processor.revisions", "Revision history"},
           {"word-processor.notes", "word_processor.notes", "Notes"},
           {"word-processor.bookmarks", "word_processor.bookmarks", "Bookmarks"},
           {"word-processor.styles", "word_processor.styles", "Paragraph styles"},
           {"word-processor.image:" + image, "word_processor.image", "Image"},
           {"word-processor.table:t1", "word_processor.table", "Table"},
           {"word-processor.section:" + intro, "word_processor.section", "Intro"},
           {"word-processor.note:" + note, "word_processor.note", "1: A note"},
           {"word-processor.bookmark:top", "word_processor.bookmark", "top"},
           {"word-processor.cell:" + cell, "word_processor.table-cell", "Cell 1, 1"},
       }) {
    const Resource* resource = find_resource(resources, e.id);
    ASSERT_NE(resource, nullptr) << e.id;
    EXPECT_EQ(resource->kind, e.kind) << e.id;
    EXPECT_EQ(resource->label, e.label) << e.id;
  }
  // Notes and bookmarks are statements about the document, not things to act on.
  EXPECT_TRUE(find_resource(resources, "word-processor.notes")->children[0].actions.empty());
  EXPECT_TRUE(find_resource(resources, "word-processor.bookmark:top")->actions.empty());

  // Only actions named delete or remove are destructive, besides file and navigation commands.
  for (const auto& surveyed : vesk_actions::door::survey(resources)) {
    const bool command = surveyed.action_id == "open" || surveyed.action_id == "save" || surveyed.action_id == "save-as" ||
                         surveyed.action_id.starts_with("go-to") || surveyed.action_id == "show";
    EXPECT_EQ(surveyed.destructive, command || surveyed.action_id == "delete" || surveyed.action_id == "remove")
        << surveyed.resource_id << "#" << surveyed.action_id;
  }
}

TEST(CatalogueDocumentTest, CaretAndTargetEdits) {
  Fixture f;
  // Two paragraphs: the caret is in the second at offset 3, and both are targets.
  const std::string a = f.block("paragraph", "alpha");
  const std::string b = f.block("paragraph", "beta");
  ViewState view;
  view.caret_block = b;
  view.caret_offset = 3;
  view.target_blocks = {a, b};
  view.region = Region::Body;
  const auto resources = f.catalogue(view);
  // The page break goes at the caret's block and offset in the view's region.
  EXPECT_EQ(built_edit(build(resources, "word-processor.document", "insert-page-break")),
            WordProcessorAction(wp::InsertPageBreak{Region::Body, b, 3}));
  struct Case {
    const char* id;
    const char* label;
    const char* value;
  };
  // Each label is paired with the value stored; note the label "Align centre" against the value
  // "center".
  for (const Case& c : {Case{"align-left", "Align left", "left"}, Case{"align-center", "Align centre", "center"},
                        Case{"align-right", "Align right", "right"}, Case{"align-justify", "Justify", "justify"}}) {
    EXPECT_EQ(find_action(resources, "word-processor.document", c.id)->label, c.label);
    // Alignment applies to all target blocks, in the order the view lists them.
    EXPECT_EQ(built_edit(build(resources, "word-processor.document", c.id)),
              WordProcessorAction(wp::SetBlockAttr{Region::Body, {a, b}, "align", AttrValue{std::string(c.value)}}));
  }
}

TEST(CatalogueDocumentTest, PlaceImageTakesProducedContentFromTheLocalStore) {
  // A directory named after the process id is created and named in VESK_BLOB_DIR before the put,
  // so the stored content and the builder's lookup use the same place.
  const auto dir = std::filesystem::temp_directory_path() / ("wp-catalogue-blobs-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ASSERT_EQ(::setenv("VESK_BLOB_DIR", dir.c_str(), 1), 0);
  // The bytes only need to round-trip: the built InsertImage must carry them exactly.
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // put returns the reference that is later fed to the builder as the produced content.
  auto stored = vorel::blobstore::put(png);
  ASSERT_TRUE(stored.has_value()) << stored.error().display_chain();

  Fixture f;
  const std::string p = f.block("paragraph", "caption");
  ViewState view;
  view.caret_block = p;
  view.caret_offset = 2;
  const auto resources = f.catalogue(view);
  const ActionSpec* action = find_action(resources, "word-processor.document", "place-image");
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->label, "Place image");
  EXPECT_EQ(action->description, "Image content produced by the preceding action");
  EXPECT_TRUE(action->parameters.empty());
  // The action takes no parameters of its own; its input comes through the content binding from
  // the preceding action's result.
  ASSERT_TRUE(action->content_binding.has_value());
  EXPECT_EQ(action->content_binding->name, "content hash");
  EXPECT_EQ(action->content_binding->description,
            "Place the single content result of the immediately preceding action at the caret");
  EXPECT_TRUE(action->takes_produced_content());

  // The door feeds the produced content's reference under "value".
  std::vector<vesk_actions::ActionParam> params = action->parameters;
  // The test mimics the door by appending a required "value" parameter carrying the produced
  // reference.
  params.push_back(vesk_actions::ActionParam::text("value", true, "produced content"));
  const auto bind_value = [&](const std::string& value) {
    auto args = ActionArgs::bind_json(params, Json{{"value", value}});
    EXPECT_TRUE(args.has_value()) << args.error().display();
    return action->build(args.value_or(ActionArgs{}));
  };
  // The expected image goes at the caret block at offset 2, with the stored bytes and both
  // trailing fields unset.
  const WordProcessorAction expected = wp::InsertImage{p, 2, png, std::nullopt, std::nullopt};
  EXPECT_EQ(built_edit(bind_value(*stored)), expected);
  EXPECT_EQ(built_edit(bind_value("vesk.content:" + *stored)), expected);

  // Sixty-four 'e' characters form a well-formed reference that is not in the store, so the
  // builder gives the content-unavailable refusal, with or without the prefix.
  const std::string missing(64, 'e');
  expect_refusal(bind_value(missing), "content `" + missing + "` is not available on this machine");
  expect_refusal(bind_value("vesk.content:" + missing), "content `" + missing + "` is not available on this machine");
  // Text that is not a reference at all fails as well; only the failure is checked, not its
  // message.
  EXPECT_TRUE(bind_value("a cat").is_failure());

  ::unsetenv("VESK_BLOB_DIR");
  std::filesystem::remove_all(dir);
}

TEST(CatalogueDocumentTest, SearchHits) {
  Fixture f;
  // "né cat, cat" holds two matches. "Cat cat" holds one, because "Cat" is not matched by "cat".
  const std::string a = f.block("paragraph", "né cat, cat");
  const std::string b = f.block("paragraph", "no match");
  const std::string c = f.block("paragraph", "Cat cat");
  ViewState view;
  view.search_query = "cat";
  const auto resources = f.catalogue(view);
  const Resource* results = find_resource(resources, "word-processor.search-results");
  ASSERT_NE(results, nullptr);
  // Offsets count characters: "é" is one.
  EXPECT_EQ(child_ids(*results), (std::vector<std::string>{"word-processor.search-hit:" + a + ":3:6",
                                                           "word-processor.search-hit:" + a + ":8:11",
                                                           "word-processor.search-hit:" + c + ":4:7"}));
  for (const auto& hit : results->children) {
    EXPECT_EQ(hit.kind, "word_processor.search-hit");
    EXPECT_EQ(hit.label, "Result: cat");
    // Each hit offers only go-to, labelled with the query.
    ASSERT_EQ(action_ids(hit), std::vector<std::string>{"go-to"});
    EXPECT_EQ(hit.actions[0].label, "Go to result");
  }
  // go-to carries only the block, not the match offsets.
  EXPECT_EQ(built_command(build(resources, results->children[2].id, "go-to")),
            Json({{"command", "NavigateTo"}, {"block", c}}));

  // A query of white space matches, and its label falls back.
  view.search_query = " ";
  // A single space matches the spaces in the blocks. Its summary is empty after collapsing, so the
  // label uses the "Empty match" fallback.
  const auto spaced = f.catalogue(view);
  const Resource* blank = find_resource(spaced, "word-processor.search-results");
  ASSERT_NE(blank, nullptr);
  ASSERT_FALSE(blank->children.empty());
  EXPECT_EQ(blank->children[0].label, "Result: Empty match");

  // No query, no search resource; a query without hits still lists the (empty) results.
  EXPECT_EQ(find_resource(f.catalogue(), "word-processor.search-results"), nullptr);
  view.search_query = "zebra";
  const auto none = f.catalogue(view);
  // With a query that matches nothing, the group is still published but has no children.
  ASSERT_NE(find_resource(none, "word-processor.search-results"), nullptr);
  EXPECT_TRUE(find_resource(none, "word-processor.search-results")->children.empty());
}

TEST(CatalogueDocumentTest, ReviewOfCommentsAndChanges) {
  Fixture f;
  const std::string p = f.block("paragraph", "Reviewed words here");
  std::string named, blank, change;
  std::string reply_id;
  f.edit([&](vorel::DocMut& mut) {
    auto comment = mut.insert_comment("Ada", "2026-01-01");
    ASSERT_TRUE(comment.has_value());
    named = *comment;
    auto body = mut.insert_comment_block(named, "paragraph");
    ASSERT_TRUE(body.has_value());
    // The comment body keeps a newline and runs of spaces, which the label below collapses.
    ASSERT_TRUE(mut.splice_comment_text(named, *body, 0, 0, "Please\n  check   this").has_value());
    // Anchoring the comment to the paragraph's first eight characters is what gives it a
    // go-to-anchor action.
    ASSERT_TRUE(mut.add_comment_mark(p, 0, 8, named).has_value());
    auto reply = mut.add_comment_reply(named, "Bob", "2026-01-02", "Done");
    ASSERT_TRUE(reply.has_value());
    reply_id = *reply;
    // A reply with a blank author and empty text is added to check both reply fallbacks.
    auto second = mut.add_comment_reply(named, " ", "2026-01-02", "");
    ASSERT_TRUE(second.has_value());

    // This comment has a blank author, no body and no anchor.
    auto empty = mut.insert_comment("  ", "2026-01-01");
    ASSERT_TRUE(empty.has_value());
    blank = *empty;
  });
  {
    // Without tracked changes there is no accept-all or reject-all.
    const auto resources = f.catalogue();
    const Resource* review = find_resource(resources, "word-processor.review");
    ASSERT_NE(review, nullptr);
    EXPECT_TRUE(review->actions.empty());
  }
  f.edit([&](vorel::DocMut& mut) {
    // A deletion with an empty author covering characters 9 to 14 of the paragraph.
    auto made = mut.insert_tracked_change(vorel::ChangeKind::Deletion, "", "2026-01-03", p, 9, 14);
    ASSERT_TRUE(made.has_value()) << made.error().display_chain();
    change = *made;
  });

  const auto resources = f.catalogue();
  const Resource* review = find_resource(resources, "word-processor.review");
  ASSERT_NE(review, nullptr);
  EXPECT_EQ(action_ids(*review), (std::vector<std::string>{"accept-all", "reject-all"}));
  EXPECT_EQ(review->actions[0].label, "Accept all changes");
  EXPECT_EQ(review->actions[1].label, "Reject all changes");
  // accept-all and reject-all carry no change id, unlike the per-change actions below.
  EXPECT_EQ(built_edit(build(resources, "word-processor.review", "accept-all")),
            WordProcessorAction(wp::AcceptChanges{std::nullopt}));
  EXPECT_EQ(built_edit(build(resources, "word-processor.review", "reject-all")),
            WordProcessorAction(wp::RejectChanges{std::nullopt}));

  const Resource& comment = child(*review, "word-processor.comment:" + named);
  EXPECT_EQ(comment.kind, "word_processor.comment");
  // The label summarises the comment body: "Please\n  check   this" collapses to "Please check
  // this".
  EXPECT_EQ(comment.label, "Comment by Ada: Please check this");
  EXPECT_EQ(action_ids(comment), (std::vector<std::string>{"resolve", "go-to-anchor", "reply"}));
  EXPECT_EQ(comment.actions[0].label, "Resolve comment");
  EXPECT_EQ(comment.actions[1].label, "Go to commented text");
  EXPECT_EQ(comment.actions[2].label, "Reply to comment");
  EXPECT_EQ(comment.actions[2].description, "Reply text and author, stored in the shared comment thread");
  ASSERT_EQ(comment.actions[2].parameters.size(), 3u);
  EXPECT_EQ(comment.actions[2].parameters[0].description, "Reply author");
  EXPECT_EQ(comment.actions[2].parameters[1].description, "Reply text");
  EXPECT_EQ(comment.actions[2].parameters[2].description, "ISO-8601 reply date");
  EXPECT_FALSE(comment.actions[2].parameters[2].required);
  ASSERT_EQ(comment.children.size(), 2u);
  // A reply's id joins the comment id and the reply id, so replies in different threads cannot
  // collide.
  EXPECT_EQ(comment.children[0].id, "word-processor.comment-reply:" + named + ":" + reply_id);
  EXPECT_EQ(comment.children[0].kind, "word_processor.comment-reply");
  EXPECT_EQ(comment.children[0].label, "Reply by Bob: Done");
  EXPECT_EQ(comment.children[1].label, "Reply by Unknown author: Empty reply");

  const std::string comment_id = "word-processor.comment:" + named;
  EXPECT_EQ(built_edit(build(resources, comment_id, "resolve")), WordProcessorAction(wp::ResolveComment{named}));
  // go-to-anchor navigates to the block holding the comment mark.
  EXPECT_EQ(built_command(build(resources, comment_id, "go-to-anchor")), Json({{"command", "NavigateTo"}, {"block", p}}));
  EXPECT_EQ(built_edit(build(resources, comment_id, "reply", {{"author", "Cy"}, {"text", "Ok"}, {"date", "2026-02-02"}})),
            WordProcessorAction(wp::ReplyToComment{named, "Cy", "2026-02-02", "Ok"}));
  // A blank reply author passes binding but is refused by the reply builder.
  expect_refusal(build(resources, comment_id, "reply", {{"author", " "}, {"text", "Ok"}}),
                 "reply author is required and reply text is too long");

  // Blank author and empty text take both fallbacks; with no anchor there is nowhere to go.
  const Resource& anonymous = child(*review, "word-processor.comment:" + blank);
  EXPECT_EQ(anonymous.label, "Comment by Unknown author: Empty comment");
  // With no anchor there is no go-to-anchor; resolve and reply remain.
  EXPECT_EQ(action_ids(anonymous), (std::vector<std::string>{"resolve", "reply"}));

  const Resource& tracked = child(*review, "word-processor.change:" + change);
  EXPECT_EQ(tracked.kind, "word_processor.change");
  // An empty change author takes the "Unknown author" fallback, and the label names the change
  // kind.
  EXPECT_EQ(tracked.label, "Deletion by Unknown author");
  EXPECT_EQ(action_ids(tracked), (std::vector<std::string>{"accept", "reject"}));
  EXPECT_EQ(tracked.actions[0].label, "Accept change");
  EXPECT_EQ(tracked.actions[1].label, "Reject change");
  // Per-change accept and reject carry the change's own id.
  EXPECT_EQ(built_edit(build(resources, tracked.id, "accept")), WordProcessorAction(wp::AcceptChanges{change}));
  EXPECT_EQ(built_edit(build(resources, tracked.id, "reject")), WordProcessorAction(wp::RejectChanges{change}));
  // Comments come before changes.
  EXPECT_EQ(review->children.back().id, tracked.id);

  // A resolved comment leaves the review.
  f.edit([&](vorel::DocMut& mut) { ASSERT_TRUE(mut.tombstone_comment(blank).has_value()); });
  // A tombstoned comment drops out of the next catalogue.
  EXPECT_EQ(find_resource(f.catalogue(), "word-processor.comment:" + blank), nullptr);
}

TEST(CatalogueDocumentTest, InsertionChangeLabel) {
  Fixture f;
  const std::string p = f.block("paragraph", "new words");
  std::string change;
  f.edit([&](vorel::DocMut& mut) {
    // The author's surrounding and inner white space collapses in the label to single spaces.
    auto made = mut.insert_tracked_change(vorel::ChangeKind::Insertion, "  Grace\tHopper ", "2026-01-03", p, 0, 3);
    ASSERT_TRUE(made.has_value());
    change = *made;
  });
  const auto resources = f.catalogue();
  const Resource* tracked = find_resource(resources, "word-processor.change:" + change);
  ASSERT_NE(tracked, nullptr);
  EXPECT_EQ(tracked->label, "Insertion by Grace Hopper");
}

TEST(CatalogueDocumentTest, NoReviewWithoutCommentsOrChanges) {
  Fixture f;
  f.block("paragraph", "quiet");
  // A document with neither comments nor changes has no review group at all.
  EXPECT_EQ(find_resource(f.catalogue(), "word-processor.review"), nullptr);
}

TEST(CatalogueDocumentTest, RevisionsListTheNewestSixtyFour) {
  Fixture f;
  const std::string p = f.block("paragraph", "");
  // The genesis and the paragraph are two versions; 68 more make 70.
  for (int i = 0; i < 68; ++i) {
    std::optional<std::string> message;
    // Even-numbered edits get a message with a double space and a newline; odd ones get none.
    if (i % 2 == 0) message = "Edit  number\n" + std::to_string(i);
    f.edit([&](vorel::DocMut& mut) { ASSERT_TRUE(mut.splice_text(p, 0, 0, "x").has_value()); }, message);
  }
  const auto versions = vorel::history::versions(f.doc);
  ASSERT_EQ(versions.size(), 70u);

  const auto resources = f.catalogue();
  const Resource* revisions = find_resource(resources, "word-processor.revisions");
  ASSERT_NE(revisions, nullptr);
  // Only 64 versions are listed, so the six oldest are dropped.
  ASSERT_EQ(revisions->children.size(), 64u);
  for (std::size_t position = 0; position < 64; ++position) {
    // Listing position 0 is versions[6], and position 63 is versions[69], the newest; the listing
    // runs oldest to newest.
    const auto& version = versions[position + 6];
    const Resource& revision = revisions->children[position];
    EXPECT_EQ(revision.id, "word-processor.revision:" + version.hash.hex());
    EXPECT_EQ(revision.kind, "word_processor.revision");
    const std::string expected_label =
        version.message ? label_summary(*version.message, "Revision") : "Revision " + std::to_string(position + 1);
    EXPECT_EQ(revision.label, expected_label);
    ASSERT_EQ(action_ids(revision), std::vector<std::string>{"show"});
    EXPECT_EQ(revision.actions[0].label, "Show revision");
    // ShowRevision's index is the position in this listing.
    EXPECT_EQ(built_command(build(resources, revision.id, "show")),
              Json({{"command", "ShowRevision"}, {"index", position}}));
  }
  // The first listed version is the seventh recorded one; the messages are summarised.
  EXPECT_EQ(revisions->children[0].label, "Edit number 4");
  EXPECT_EQ(revisions->children[1].label, "Revision 2");
}

// The recorded agent runs that left changes and stand, newest first and at most 64, each labelled
// with its instruction and time and offering its undo; a run that only answered its instruction, and
// one undone, are left out.
TEST(CatalogueDocumentTest, AgentRunsListTheNewestRunsWithTheirUndo) {
  namespace runs = vesk_ui::history_source::runs;
  Fixture f;
  const std::string p = f.block("paragraph", "");
  // Each run first commits a text edit whose change message carries the run's group. It then
  // records the run and its instruction in a second commit, optionally naming the run it undoes.
  auto run = [&](const std::string& id, const std::string& instruction, bool only_the_instruction,
                 std::optional<std::string> undoes = std::nullopt) {
    vesk_actions::ActionContext context;
    context.group = vesk_actions::ActionGroup{id, "", "agent-run"};
    if (only_the_instruction)
      context.with_facet(std::string(runs::kInstructionFacetKey), std::string(runs::kInstructionFacetValue));
    f.edit([&](vorel::DocMut& mut) { ASSERT_TRUE(mut.splice_text(p, 0, 0, "x").has_value()); },
           context.change_message());
    auto tx = f.doc.transaction();
    auto stamp = runs::record_run_with_details(f.doc, tx, f.doc.actor().hex(),
                                               {instruction, "planned", id, std::nullopt,
                                                {{"wp", "Doc", "edit", {}, {}}}, undoes});
    // Checks both that recording succeeded and that its result is true.
    ASSERT_TRUE(stamp && *stamp);
    tx.commit();
  };
  run("agent-run:a", "insert a table", false);
  run("agent-run:b", "make it bold", false);
  run("agent-run:c", "paint it blue", true);
  run("agent-run:d", "undo a table", false, "agent-run:a");
  run("agent-run:e", "undo the undo", false, "agent-run:d");
  run("agent-run:f", "undo again", false, "agent-run:e");

  auto resources = f.catalogue();
  const Resource* listed = find_resource(resources, "word-processor.agent-runs");
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->label, "Agent runs");
  // a is undone by d, d by e, e by f: f stands, and so does d (its undo was undone), a does not.
  std::vector<std::string> ids;
  // Only the part after the last colon is kept: "word-processor.agent-run:agent-run:b" gives "b".
  for (const auto& child : listed->children) ids.push_back(child.id.substr(child.id.rfind(':') + 1));
  // Newest first: f, then d, then b. c only answered, a is undone by d, and e is undone by f.
  EXPECT_EQ(ids, (std::vector<std::string>{"f", "d", "b"}));
  const Resource& last = listed->children[2];
  EXPECT_EQ(last.id, "word-processor.agent-run:agent-run:b");
  EXPECT_EQ(last.kind, "word_processor.agent-run");
  // The newest entry is labelled "Last run:" and the others "Run:". The time after the instruction
  // is checked only by its leading characters and its " UTC" ending.
  EXPECT_TRUE(listed->children[0].label.starts_with("Last run: undo again, 20")) << listed->children[0].label;
  EXPECT_TRUE(last.label.starts_with("Run: make it bold, 20")) << last.label;
  EXPECT_TRUE(last.label.ends_with(" UTC")) << last.label;
  ASSERT_EQ(action_ids(last), std::vector<std::string>{"undo"});
  EXPECT_EQ(last.actions[0].label, "Undo this run");
  // Undo builds an UndoRun naming the run's group id.
  EXPECT_EQ(built_edit(build(resources, last.id, "undo")), WordProcessorAction(wp::UndoRun{"agent-run:b"}));
  EXPECT_EQ(built_edit(build(resources, listed->children[0].id, "undo")),
            WordProcessorAction(wp::UndoRun{"agent-run:f"}));

  // Past 64 runs, the oldest are left out.
  for (int i = 0; i < 64; ++i) run("agent-run:n" + std::to_string(100 + i), "step " + std::to_string(i), false);
  resources = f.catalogue();
  listed = find_resource(resources, "word-processor.agent-runs");
  ASSERT_NE(listed, nullptr);
  ASSERT_EQ(listed->children.size(), 64u);
  for (const auto& child : listed->children) {
    EXPECT_TRUE(child.id.starts_with("word-processor.agent-run:agent-run:n")) << child.id;
  }
}

TEST(CatalogueDocumentTest, StylesBoldAndDeletion) {
  Fixture f;
  const std::string uses = f.block("paragraph", "memo text");
  const std::string other = f.block("paragraph", "plain");
  // One paragraph uses the custom style memo and the other uses the built-in body.
  f.attr(uses, "style", std::string("memo"));
  f.attr(other, "style", std::string("body"));
  f.edit([&](vorel::DocMut& mut) {
    ASSERT_TRUE(mut.set_style("memo", {{"name", std::string("Memo")}, {"bold", true}}).has_value());
    // heading1 gets bold stored as the integer 1, not as a boolean.
    ASSERT_TRUE(mut.set_style("heading1", {{"bold", std::int64_t{1}}}).has_value());
  });
  const auto resources = f.catalogue();
  const Resource* styles = find_resource(resources, "word-processor.styles");
  ASSERT_NE(styles, nullptr);
  // The six built-in styles are listed even when the document defines none of them, and they offer
  // toggle-bold but never delete.
  for (const char* built_in : {"body", "heading1", "heading2", "heading3", "list", "quote"}) {
    const Resource& style = child(*styles, std::string("word-processor.style:") + built_in);
    EXPECT_EQ(style.kind, "word_processor.style");
    EXPECT_EQ(action_ids(style), std::vector<std::string>{"toggle-bold"}) << built_in;
  }
  EXPECT_EQ(child(*styles, "word-processor.style:heading1").label, "Heading 1");
  // Only a boolean true is bold.
  EXPECT_EQ(child(*styles, "word-processor.style:heading1").actions[0].label, "Make bold");
  EXPECT_EQ(built_edit(build(resources, "word-processor.style:heading1", "toggle-bold")),
            WordProcessorAction(wp::SetStyleProperty{"heading1", "bold", AttrValue{true}}));

  const Resource& memo = child(*styles, "word-processor.style:memo");
  EXPECT_EQ(memo.label, "Memo");
  EXPECT_EQ(action_ids(memo), (std::vector<std::string>{"toggle-bold", "delete"}));
  // memo's boolean true counts as bold, so the toggle offers removal and builds false.
  EXPECT_EQ(memo.actions[0].label, "Remove bold");
  EXPECT_EQ(memo.actions[1].label, "Delete style");
  EXPECT_TRUE(memo.actions[1].is_destructive);
  EXPECT_EQ(built_edit(build(resources, memo.id, "toggle-bold")),
            WordProcessorAction(wp::SetStyleProperty{"memo", "bold", AttrValue{false}}));
  // Deleting a style lists the blocks that use it: the memo paragraph only, not the one styled
  // body.
  EXPECT_EQ(built_edit(build(resources, memo.id, "delete")), WordProcessorAction(wp::DeleteStyle{"memo", {uses}}));
}

TEST(CatalogueDocumentTest, ImageCropAndPlacement) {
  struct Case {
    std::map<std::string, vorel::AttrValue> insets;
    std::optional<std::array<std::int64_t, 4>> crop_to;  // left, top, right, bottom; none = not offered
    bool reset;
    const char* what;
  };
  // Trace: crop-inset adds 250 to each side and is offered only while each axis sum stays at most
  // 8500. 4250+4250=8500 becomes 4500 a side, while 8600 or 8501 are not offered. 20000 clamps to
  // 9500, and reset-crop appears whenever any inset reads as non-zero.
  const std::vector<Case> cases = {
      {{}, std::array<std::int64_t, 4>{250, 250, 250, 250}, false, "no insets"},
      {{{"crop_left", std::int64_t{4300}}, {"crop_right", std::int64_t{4300}}}, std::nullopt, true, "sum 8600"},
      {{{"crop_left", std::int64_t{4250}}, {"crop_right", std::int64_t{4250}}},
       std::array<std::int64_t, 4>{4500, 250, 4500, 250}, true, "sum 8500"},
      {{{"crop_top", std::int64_t{8000}}, {"crop_bottom", std::int64_t{501}}}, std::nullopt, true, "vertical 8501"},
      {{{"crop_left", std::string("4000")}, {"crop_top", 12.0}}, std::array<std::int64_t, 4>{250, 250, 250, 250}, false,
       "non-integers read as 0"},
      {{{"crop_left", std::int64_t{-30}}}, std::array<std::int64_t, 4>{250, 250, 250, 250}, false, "negative clamps to 0"},
      {{{"crop_left", std::int64_t{20000}}}, std::nullopt, true, "clamped to 9500"},
  };
  for (const auto& c : cases) {
    Fixture f;
    const std::string image = f.block("image", "");
    // Each case uses a fresh fixture, so insets from one case cannot leak into the next.
    for (const auto& [key, value] : c.insets) f.attr(image, key, value);
    const auto resources = f.catalogue();
    const std::string id = "word-processor.image:" + image;
    const Resource* resource = find_resource(resources, id);
    ASSERT_NE(resource, nullptr) << c.what;
    std::vector<std::string> expected = {"delete"};
    if (c.crop_to) expected.push_back("crop-inset");
    if (c.reset) expected.push_back("reset-crop");
    // Action order is fixed: delete, then crop-inset and reset-crop when offered, then the three
    // placements.
    for (const char* placement : {"free-position", "flow-left", "flow-right"}) expected.push_back(placement);
    EXPECT_EQ(action_ids(*resource), expected) << c.what;
    if (c.crop_to) {
      const auto& [l, t, r, b] = *c.crop_to;
      EXPECT_EQ(built_edit(build(resources, id, "crop-inset")), WordProcessorAction(wp::SetImageCrop{image, l, t, r, b}))
          << c.what;
    }
    if (c.reset) {
      EXPECT_EQ(built_edit(build(resources, id, "reset-crop")), WordProcessorAction(wp::SetImageCrop{image, 0, 0, 0, 0}));
    }
  }

  Fixture f;
  const std::string image = f.block("image", "");
  const auto resources = f.catalogue();
  const std::string id = "word-processor.image:" + image;
  // Deleting an image removes its block and is flagged destructive.
  EXPECT_EQ(built_edit(build(resources, id, "delete")), WordProcessorAction(wp::RemoveBlocks{{image}}));
  EXPECT_TRUE(find_action(resources, id, "delete")->is_destructive);
  struct Placement {
    const char* id;
    const char* label;
    const char* anchor;
    const char* wrap;
  };
  // Each placement pairs an anchor with a wrap side. The builder sets the three trailing fields to
  // zero.
  for (const Placement& p : {Placement{"free-position", "Place freely on page", "page", "none"},
                             Placement{"flow-left", "Wrap text on right", "paragraph", "left"},
                             Placement{"flow-right", "Wrap text on left", "paragraph", "right"}}) {
    EXPECT_EQ(find_action(resources, id, p.id)->label, p.label);
    EXPECT_EQ(built_edit(build(resources, id, p.id)),
              WordProcessorAction(wp::SetImagePlacement{image, p.anchor, p.wrap, 0, 0, 0}));
  }
  EXPECT_EQ(find_action(resources, id, "delete")->label, "Delete image");
  EXPECT_EQ(find_action(resources, id, "crop-inset")->label, "Crop image by 5%");
}

TEST(CatalogueDocumentTest, TablesAndCells) {
  Fixture f;
  struct Cell {
    const char* table;
    std::int64_t row;
    std::int64_t col;
  };
  // Table t2 starts first; t1's cells are interleaved with a paragraph.
  std::vector<std::string> ids;
  // t2's first cell is created first, so t2 is listed before t1. t1's cells are separated by a t2
  // cell.
  for (const Cell& c : {Cell{"t2", 0, 0}, Cell{"t1", 0, 2}, Cell{"t1", 1, 0}, Cell{"t2", 0, 1}}) {
    ids.push_back(f.block("cell", ""));
    f.attr(ids.back(), "table", std::string(c.table));
    f.attr(ids.back(), "row", c.row);
    f.attr(ids.back(), "col", c.col);
  }
  f.block("paragraph", "between");
  const auto resources = f.catalogue();
  const Resource& root = resources[0];
  std::vector<std::string> tables;
  for (const auto& c : root.children) {
    if (c.kind == "word_processor.table") tables.push_back(c.id);
  }
  // Tables are ordered by where their first cell appears in the body.
  EXPECT_EQ(tables, (std::vector<std::string>{"word-processor.table:t2", "word-processor.table:t1"}));

  const Resource& t1 = child(root, "word-processor.table:t1");
  EXPECT_EQ(action_ids(t1), (std::vector<std::string>{"append-row", "append-column", "delete"}));
  EXPECT_EQ(t1.actions[0].label, "Add row");
  EXPECT_EQ(t1.actions[1].label, "Add column");
  EXPECT_EQ(t1.actions[2].label, "Delete table");
  EXPECT_TRUE(t1.actions[2].is_destructive);
  // Two rows (largest row 1) and three columns (largest col 2).
  EXPECT_EQ(built_edit(build(resources, t1.id, "append-row")), WordProcessorAction(wp::EditTable{"t1", table_edit::InsertRow{2}}));
  EXPECT_EQ(built_edit(build(resources, t1.id, "append-column")),
            WordProcessorAction(wp::EditTable{"t1", table_edit::InsertColumn{3}}));
  EXPECT_EQ(built_edit(build(resources, t1.id, "delete")), WordProcessorAction(wp::EditTable{"t1", table_edit::Delete{}}));

  // Only t1's own cells are listed, in document order.
  EXPECT_EQ(child_ids(t1), (std::vector<std::string>{"word-processor.cell:" + ids[1], "word-processor.cell:" + ids[2]}));
  const Resource& cell = t1.children[0];
  EXPECT_EQ(cell.kind, "word_processor.table-cell");
  // Labels count from 1: row 0, column 2 becomes "Cell 1, 3".
  EXPECT_EQ(cell.label, "Cell 1, 3");
  EXPECT_EQ(t1.children[1].label, "Cell 2, 1");
  EXPECT_EQ(action_ids(cell), (std::vector<std::string>{"delete-row", "delete-column", "go-to"}));
  EXPECT_EQ(cell.actions[0].label, "Delete row");
  EXPECT_EQ(cell.actions[1].label, "Delete column");
  EXPECT_EQ(cell.actions[2].label, "Go to cell");
  // Cell actions use the cell's zero-based row and column.
  EXPECT_EQ(built_edit(build(resources, cell.id, "delete-row")), WordProcessorAction(wp::EditTable{"t1", table_edit::DeleteRow{0}}));
  EXPECT_EQ(built_edit(build(resources, cell.id, "delete-column")),
            WordProcessorAction(wp::EditTable{"t1", table_edit::DeleteColumn{2}}));
  EXPECT_EQ(built_command(build(resources, cell.id, "go-to")), Json({{"command", "NavigateTo"}, {"block", ids[1]}}));

  const Resource& t2 = child(root, "word-processor.table:t2");
  // t2 has only row 0 and columns up to 1, so it appends at row 1 and column 2.
  EXPECT_EQ(built_edit(build(resources, t2.id, "append-row")), WordProcessorAction(wp::EditTable{"t2", table_edit::InsertRow{1}}));
  EXPECT_EQ(built_edit(build(resources, t2.id, "append-column")),
            WordProcessorAction(wp::EditTable{"t2", table_edit::InsertColumn{2}}));
}

TEST(CatalogueDocumentTest, HeadingSections) {
  Fixture f;
  // The heading text is collapsed for the label, giving "A title".
  const std::string title = f.block("heading", "  A   title\n");
  const std::string empty = f.block("heading", " ");
  const std::string long_one = f.block("heading", std::string(49, 'h'));
  f.block("paragraph", "not a heading");
  const auto resources = f.catalogue();
  const Resource* section = find_resource(resources, "word-processor.section:" + title);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->label, "A title");
  // A blank heading falls back to "Heading", and a 49-character heading is cut to 45 plus an
  // ellipsis.
  EXPECT_EQ(find_resource(resources, "word-processor.section:" + empty)->label, "Heading");
  EXPECT_EQ(find_resource(resources, "word-processor.section:" + long_one)->label, std::string(45, 'h') + "…");
  // Sections offer three alignments without justify, each applied to the heading block alone in
  // the body region.
  EXPECT_EQ(action_ids(*section), (std::vector<std::string>{"align-left", "align-center", "align-right"}));
  EXPECT_EQ(built_edit(build(resources, section->id, "align-center")),
            WordProcessorAction(wp::SetBlockAttr{Region::Body, {title}, "align", AttrValue{std::string("center")}}));
  std::size_t sections = 0;
  for (const auto& c : resources[0].children) sections += c.kind == "word_processor.section";
  // Each of the three headings gives one section; the paragraph gives none.
  EXPECT_EQ(sections, 3u);
}

// ---- the agent's view ----

TEST(AgentViewStateTest, FillsWhatTheAgentDoesNotKnow) {
  Fixture f;
  const std::string first = f.block("paragraph", "one");
  const std::string second = f.block("paragraph", "two");

  // With no context, the region is the body and the caret sits at offset 0 of the first block.
  // That caret block is the only target.
  const ViewState blank = agent_view_state(f.doc);
  EXPECT_EQ(blank.region, Region::Body);
  EXPECT_EQ(blank.caret_offset, 0u);
  EXPECT_EQ(blank.caret_block, first);
  EXPECT_EQ(blank.target_blocks, std::vector<std::string>{first});
  EXPECT_TRUE(blank.search_query.empty());
  EXPECT_FALSE(blank.selection.has_value());
  EXPECT_TRUE(blank.selected_spans.empty());

  ViewContext context;
  context.caret_block = second;
  context.caret_offset = 3;
  const ViewState caret = agent_view_state(f.doc, context);
  EXPECT_EQ(caret.caret_block, second);
  EXPECT_EQ(caret.caret_offset, 3u);
  // A given caret block also becomes the only target when no targets are given.
  EXPECT_EQ(caret.target_blocks, std::vector<std::string>{second});

  // An offset without a caret block would measure some other block: the default caret starts at 0.
  ViewContext offset_only;
  offset_only.caret_offset = 3;
  // The offset is ignored without a caret block, because the default caret is the first block.
  EXPECT_EQ(agent_view_state(f.doc, offset_only).caret_offset, 0u);

  // Targets given as none stay none: block commands then name no block instead of the caret's.
  ViewContext no_targets = context;
  no_targets.target_blocks = std::vector<std::string>{};
  // An explicitly empty target list is kept empty rather than replaced by the caret block.
  EXPECT_TRUE(agent_view_state(f.doc, no_targets).target_blocks.empty());

  context.target_blocks = {first, second};
  context.selection = Selection{first, second, 1, 2};
  context.selected_spans = {Span{first, 1, 3}};
  // Given targets, selection and spans are copied through as they are.
  const ViewState full = agent_view_state(f.doc, context);
  EXPECT_EQ(full.target_blocks, (std::vector<std::string>{first, second}));
  EXPECT_EQ(full.selection, context.selection);
  EXPECT_EQ(full.selected_spans, context.selected_spans);

  // A document without blocks, or without the schema, leaves the caret and targets empty.
  Fixture empty;
  // An empty Fixture has the schema but no blocks.
  EXPECT_TRUE(agent_view_state(empty.doc).caret_block.empty());
  EXPECT_TRUE(agent_view_state(empty.doc).target_blocks.empty());
  automerge::Document plain;
  EXPECT_TRUE(agent_view_state(plain).caret_block.empty());
}

// ---- through the door ----

// What the catalogue publishes is what the door performs: builders make values that the word
// processor's own decoder reads and that apply to the document the catalogue was built from.
class DoorFixture : public Fixture {
 public:
  // Publishes the catalogue for `view` and invokes one of its actions as the agent would.
  std::expected<vesk_actions::door::Invoked, vesk_actions::door::DoorError> invoke(
      const ViewState& view, std::string_view resource_id, std::string_view action_id,
      const Json& arguments = Json::object()) {
    // Every invocation builds a fresh registry from the current document, so the published
    // resources match the document being edited.
    vesk_actions::ActionRegistry registry;
    registration().register_actions(registry);
    registry.set_resources(catalogue(view));
    const std::string actor = "Claude";
    // The actor name is passed as raw bytes, viewed over the string's own storage.
    return vesk_actions::door::invoke_json(registry, doc, resource_id, action_id, arguments,
                                           std::span(reinterpret_cast<const std::uint8_t*>(actor.data()), actor.size()),
                                           std::nullopt);
  }
};

TEST(CatalogueDoorTest, PublishedEditsApplyAndShowUpInTheNextCatalogue) {
  DoorFixture f;
  const std::string p = f.block("paragraph", "Hello world");
  // The default agent view puts the caret in the only block, so insert-table lands there.
  ViewState view = agent_view_state(f.doc);
  ASSERT_EQ(view.caret_block, p);

  auto table = f.invoke(view, "word-processor.document", "insert-table");
  ASSERT_TRUE(table.has_value()) << table.error().display();
  auto after_table = f.catalogue(view);
  std::vector<std::string> cells;
  for (const auto& c : after_table[0].children) {
    if (c.kind != "word_processor.table") continue;
    for (const auto& cell : c.children) cells.push_back(cell.label);
  }
  // The inserted 2 by 2 table is listed cell by cell, row by row.
  EXPECT_EQ(cells, (std::vector<std::string>{"Cell 1, 1", "Cell 1, 2", "Cell 2, 1", "Cell 2, 2"}));

  // The selection covers the first five characters of the paragraph.
  view.selection = Selection{p, p, 0, 5};
  auto comment = f.invoke(view, "word-processor.document", "add-comment", {{"author", "Ada"}, {"text", "Greeting?"}});
  ASSERT_TRUE(comment.has_value()) << comment.error().display();
  const auto reviewed = f.catalogue(view);
  const Resource* review = find_resource(reviewed, "word-processor.review");
  ASSERT_NE(review, nullptr);
  ASSERT_EQ(review->children.size(), 1u);
  EXPECT_EQ(review->children[0].label, "Comment by Ada: Greeting?");
  EXPECT_EQ(built_command(build(reviewed, review->children[0].id, "go-to-anchor")),
            Json({{"command", "NavigateTo"}, {"block", p}}));

  auto replaced = f.invoke(view, "word-processor.document", "replace-selection", {{"text", "Goodbye"}});
  ASSERT_TRUE(replaced.has_value()) << replaced.error().display();
  auto model = vorel::model::open(f.doc);
  ASSERT_TRUE(model.has_value());
  // Replacing the first five characters of "Hello world" gives "Goodbye world".
  EXPECT_EQ(vorel::model::block_text(*model, p).value_or("?"), "Goodbye world");

  // Refusals of the builders reach the caller with their code, and change nothing.
  const auto heads = f.doc.heads();
  auto refused = f.invoke(view, "word-processor.document", "add-comment", {{"author", " "}, {"text", "x"}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code(), "vesk.invalid_arguments");
  EXPECT_EQ(f.doc.heads(), heads);

  // Commands are the application's to carry out, never applied to the document.
  auto zoom = f.invoke(view, "word-processor.document", "zoom-in");
  ASSERT_FALSE(zoom.has_value());
  // Commands such as zoom-in reach the door as NotApplicable instead of being applied to the
  // document.
  EXPECT_EQ(zoom.error().kind(), vesk_actions::door::DoorError::Kind::NotApplicable);
}

}  // namespace
}  // namespace word_processor
