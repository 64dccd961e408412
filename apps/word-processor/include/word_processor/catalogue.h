// The word processor's catalogue: the resources and actions it publishes for one document.
//
// The tree has one root, the document resource, holding the file and view commands, the edits
// aimed at the caret, selection and target blocks of the view, and one child resource per thing
// in the document that can be addressed (search hits, comments and tracked changes, revisions,
// recorded agent runs (newest first, each with "Undo this run"), notes, bookmarks, named styles, images, tables and their cells, headings). Every action carries
// a builder: document edits encode a WordProcessorAction under "word-processor.action"; view,
// navigation and file commands, which the word processor application carries out itself, encode a
// command object under "word-processor.operation", for example {"command":"ZoomIn"},
// {"command":"NavigateTo","block":"b1"}, {"command":"ShowRevision","index":2} or
// {"command":"SaveAs","path":"report.vdoc"}.
//
// The catalogue is never refused: a document that does not open as a rich-text document still
// gets the commands that need nothing from it.
#pragma once

#include <string_view>
#include <vector>

#include "automerge/document.h"
#include "vesk_actions/resource.h"
#include "word_processor/view_state.h"

namespace word_processor {

inline constexpr std::string_view kDocumentResourceId = "word-processor.document";
// A recorded agent run's resource id is this prefix followed by the run id.
inline constexpr std::string_view kAgentRunResourcePrefix = "word-processor.agent-run:";

std::vector<vesk_actions::Resource> catalogue(const automerge::Document& document, const ViewState& view);

}  // namespace word_processor
