// Pieces shared by the parts of the catalogue that need no document and those that read one: how
// an action spec is made, how its builder encodes an edit or an application command.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "vesk_actions/encoded_action.h"
#include "vesk_actions/params.h"
#include "vesk_actions/resource.h"
#include "automerge/document.h"
#include "word_processor/action.h"
#include "word_processor/view_state.h"

namespace word_processor::catalogue_parts {

inline constexpr std::string_view kEditKind = "word-processor.action";
inline constexpr std::string_view kCommandKind = "word-processor.operation";

// An action spec; an action named `delete` or `remove` carries the destructive mark from the start,
// whoever builds it.
vesk_actions::ActionSpec action(std::string id, std::string label);

// The encoded form of a document edit.
vesk_actions::EncodedAction encode_edit(const WordProcessorAction& edit);

// An action whose builder turns the bound arguments into an edit (or a refusal).
using EditBuilder = std::function<vesk_actions::EncodedAction(const vesk_actions::ActionArgs&)>;
vesk_actions::ActionSpec edit_action(std::string id, std::string label, EditBuilder builder);

// An action that always builds the same edit.
vesk_actions::ActionSpec fixed_edit(std::string id, std::string label, WordProcessorAction edit);

// An application command object ({"command": name}) and its encoded form.
vesk_actions::Json command(std::string_view name);
vesk_actions::EncodedAction encode_command(const vesk_actions::Json& command);

// The marks of a command the word processor application carries out itself (file and navigation
// commands): it acts on what the person has open rather than on the shared document, so it is
// marked destructive and runs at once, handing nothing back. The builder is the caller's.
vesk_actions::ActionSpec application_command(std::string id, std::string label);

// An application command that moves the view to a block ({"command":"NavigateTo","block":…}).
vesk_actions::ActionSpec navigate_to(std::string id, std::string label, std::string block);

// An application command that shows one revision ({"command":"ShowRevision","index":…}).
vesk_actions::ActionSpec show_revision(std::string id, std::string label, std::uint64_t index);

// `SetBlockAttr` of "align" over `blocks`.
WordProcessorAction align(Region region, std::vector<std::string> blocks, std::string value);

// Now as an ISO-8601 UTC time ("2026-12-12T12:30:00Z"): the date of a comment or reply made
// without one, as the word processor dates what a person types.
std::string utc_now_iso8601();

// The three (or four) alignment actions: ids, labels and values.
struct Alignment {
  std::string_view id;
  std::string_view label;
  std::string_view value;
};
inline constexpr Alignment kAlignments[] = {
    {"align-left", "Align left", "left"},
    {"align-center", "Align centre", "center"},
    {"align-right", "Align right", "right"},
    {"align-justify", "Justify", "justify"},
};

// The part of the catalogue read from the document (search hits, review, revisions, notes,
// bookmarks, styles, images, tables, headings) and the edits aimed at the caret and target
// blocks; nothing is added when the document does not open as a rich-text document.
void add_document_parts(vesk_actions::Resource& root, const automerge::Document& document, const ViewState& view);

}  // namespace word_processor::catalogue_parts
