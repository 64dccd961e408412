/*
 * Builds the action catalogue for one view of a document: a single root resource whose actions and
 * children are added in a fixed order. File and view commands come first, then the table,
 * hyperlink and selection edits, then what add_document_parts reads from the document. Each
 * builder closure captures view state (caret block, region, spans, selection) when the catalogue
 * is built. The argument checks and the encoding run only when the builder is called. Actions that
 * need selected spans or a selection are added only when the view has them.
 */
#include "word_processor/catalogue.h"

#include <string>

#include <fmt/format.h>

#include "catalogue_parts.h"
#include "vesk_actions/contract.h"
#include "vesk_actions/view_contract.h"
#include "word_processor/builder_checks.h"

namespace word_processor {
namespace {

using vesk_actions::ActionArgs;
using vesk_actions::ActionParam;
using vesk_actions::ActionSpec;
using vesk_actions::EncodedAction;
using vesk_actions::Resource;
namespace parts = catalogue_parts;

// The three file commands share one optional path parameter. With a path, the encoded command
// carries it; without one, only the command name is sent.
void add_file_commands(Resource& document) {
  struct FileCommand {
    const char* id;
    const char* label;
    const char* command;
  };
  static constexpr FileCommand kFileCommands[] = {
      {"open", "Open document", "Open"},
      {"save", "Save document", "Save"},
      {"save-as", "Save document as", "SaveAs"},
  };
  for (const auto& file : kFileCommands) {
    document.with_action(
        parts::application_command(file.id, file.label)
            .with_param(ActionParam::text("path", false, "Direct filesystem path; omit to open the system file picker"))
            .with_argument_prompt("path (omit to use the system file picker)")
            .with_builder([name = std::string(file.command)](const ActionArgs& args) {
              vesk_actions::Json command = parts::command(name);
              // The path is passed through as given, with no check here.
              if (auto path = args.text("path")) command["path"] = *path;
              return parts::encode_command(command);
            }));
  }
}

void add_view_commands(Resource& document) {
  struct ViewCommand {
    const char* id;
    const char* label;
    const char* command;
  };
  static constexpr ViewCommand kViewCommands[] = {
      {"find", "Find in document", "Find"},
      {"zoom-in", "Zoom in", "ZoomIn"},
      {"zoom-out", "Zoom out", "ZoomOut"},
      {"zoom-reset", "Reset zoom to 100%", "ZoomReset"},
      {"spellcheck", "Toggle spellcheck", "ToggleSpellcheck"},
      {"markup", "Toggle review markup", "ToggleMarkup"},
      {"styles", "Toggle styles panel", "ToggleStyles"},
      {"ruler", "Toggle ruler", "ToggleRuler"},
      {"outline", "Toggle outline", "ToggleOutline"},
      {"history", "Toggle history", "ToggleHistory"},
  };
  // View commands take no arguments. Each command's JSON is built once, when the catalogue is
  // made, and every call re-encodes that same value.
  for (const auto& view : kViewCommands) {
    document.with_action(parts::action(view.id, view.label)
                             .with_contract(vesk_actions::contract::view_command())
                             .with_builder([command = parts::command(view.command)](const ActionArgs&) {
                               return parts::encode_command(command);
                             }));
  }
}

void add_insert_table(Resource& document, const ViewState& view) {
  // A fixed edit at the caret block with the constant numbers 2 and 2. It takes no arguments, and
  // its values are captured now.
  document.with_action(parts::fixed_edit("insert-table", "Insert table", wp::InsertTable{view.caret_block, 2, 2}));
}

void add_hyperlink(Resource& document, const ViewState& view) {
  // Offered only when spans are selected. The link mark covers exactly those spans in the view's
  // region, with the trimmed target as its value.
  if (view.selected_spans.empty()) return;
  document.with_action(
      parts::edit_action("set-hyperlink", "Add or change hyperlink",
                         [region = view.region, spans = view.selected_spans](const ActionArgs& args) -> EncodedAction {
                           auto target = builder_checks::hyperlink_target(args);
                           // A refused target returns the refusal action itself, so no SetMark is
                           // encoded.
                           if (!target) return target.error();
                           return parts::encode_edit(
                               wp::SetMark{region, spans, "link", MarkValue{std::move(*target)}, {}});
                         })
          .with_description("Web URL (https://… or mailto:…) or #bookmark")
          .with_param(
              ActionParam::text("target", true, "A safe external URL, mail address, or document-local #bookmark target")));
}

// Shared by the root's replace-selection and the selection child's replace, so both encode the
// same ReplaceSelection. The selection is copied into the closure, so the edit names the range as
// it stood when the catalogue was built.
parts::EditBuilder replace_range(Region region, Selection selection) {
  return [region, selection = std::move(selection)](const ActionArgs& args) -> EncodedAction {
    auto text = builder_checks::replacement_text(args);
    if (!text) return text.error();
    return parts::encode_edit(wp::ReplaceSelection{region, selection.start_block, selection.start, selection.end_block,
                                                   selection.end, std::move(*text)});
  };
}

// Both ends go into the id. A selection from block b1 offset 3 to block b2 offset 7 becomes
// word-processor.selection:b1:3:b2:7, so a different selection makes a different child resource.
std::string selection_resource_id(const Selection& selection) {
  return fmt::format("word-processor.selection:{}:{}:{}:{}", selection.start_block, selection.start,
                     selection.end_block, selection.end);
}

void add_selection(Resource& document, const ViewState& view) {
  // Without a selection, none of the replace or comment actions is offered.
  if (!view.selection) return;
  const Selection& selection = *view.selection;
  document.with_action(
      parts::edit_action("replace-selection", "Replace selection", replace_range(view.region, selection))
          .with_description("Replacement text for the selected document range")
          .with_param(ActionParam::text("text", true, "Text that replaces the current selection (empty deletes it)")));
  document.with_child(
      Resource(selection_resource_id(selection), "word_processor.selection", "Current selection")
          .with_action(parts::edit_action("replace", "Replace", replace_range(view.region, selection))
                           .with_description("Replacement text for this exact selection")
                           .with_param(ActionParam::text("text", true, "Replacement text"))));
  // A comment needs characters to hang on; the offsets are compared as given, since which block
  // comes first is not known before the document is read.
  if (selection.collapsed() || selection.start >= selection.end) return;
  // The comment names start_block with the start and end offsets. A missing date becomes the
  // current UTC time, taken when the builder runs, not when the catalogue was made.
  document.with_action(
      parts::edit_action("add-comment", "Add comment",
                         [selection](const ActionArgs& args) -> EncodedAction {
                           auto words = builder_checks::comment_words(args);
                           if (!words) return words.error();
                           return parts::encode_edit(wp::AddComment{selection.start_block, selection.start,
                                                                    selection.end, std::move(words->author),
                                                                    words->date.value_or(parts::utc_now_iso8601()),
                                                                    std::move(words->text)});
                         })
          .with_description("Comment text and author for the selected text")
          .with_param(ActionParam::text("author", true, "Comment author"))
          .with_param(ActionParam::text("text", true, "Comment text"))
          .with_param(ActionParam::text("date", false, "ISO-8601 comment date")));
}

}  // namespace

// Returns a one-element vector holding the root. The order of the add calls is the order of the
// actions and children in it. The parts read from the document come last, and they are absent,
// with no error, when the document cannot be opened or materialized.
std::vector<Resource> catalogue(const automerge::Document& document, const ViewState& view) {
  Resource root(std::string(kDocumentResourceId), "word_processor.document", "Document");
  add_file_commands(root);
  add_view_commands(root);
  add_insert_table(root, view);
  add_hyperlink(root, view);
  add_selection(root, view);
  parts::add_document_parts(root, document, view);
  return {std::move(root)};
}

}  // namespace word_processor
