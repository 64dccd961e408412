// ViewState: where a person (or the agent) stands in a word-processor document when its catalogue
// is built: the caret, the blocks that block commands act on, the selection, the search query.
// The catalogue offers selection and search resources only when the view has them, and builders
// aim their edits at the caret and the target blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "automerge/document.h"
#include "word_processor/action.h"

namespace word_processor {

// A selection from (start block, start offset) to (end block, end offset); offsets count
// characters of their block's text.
struct Selection {
  std::string start_block;
  std::string end_block;
  std::uint64_t start = 0;
  std::uint64_t end = 0;

  // A caret without extent.
  bool collapsed() const { return start_block == end_block && start == end; }
  bool operator==(const Selection&) const = default;
};

struct ViewState {
  std::string caret_block;
  std::vector<std::string> target_blocks;
  std::vector<Span> selected_spans;
  std::string search_query;
  std::optional<Selection> selection;
  std::uint64_t caret_offset = 0;
  Region region = Region::Body;
};

// What the one asking for a catalogue knows of the view. A person's window knows all of it; the
// agent knows where the instruction it acts on stands, and nothing at all in a task run.
struct ViewContext {
  std::optional<std::string> caret_block;
  // Characters into the caret block; only read together with a caret block.
  std::uint64_t caret_offset = 0;
  // Absent: the caret block alone. Given but empty: no block, so block commands name nothing and
  // are refused when applied rather than landing somewhere nobody meant.
  std::optional<std::vector<std::string>> target_blocks;
  std::vector<Span> selected_spans;
  std::optional<Selection> selection;
};

// The view the agent builds its catalogue for: the body, the caret at the given offset of the given
// caret block or else at offset 0 of the document's first body block, the given target blocks or
// else the caret block alone, no search. A document that does not open leaves the caret block
// empty.
ViewState agent_view_state(const automerge::Document& document, const ViewContext& context = {});

}  // namespace word_processor
