// The rich-text subcommands of vesk-doc: make a new document, show one block by block.
#pragma once

#include <optional>
#include <string>

#include "automerge/document.h"
#include "vesk/error.h"

namespace vesk::doc {

// Writes a new rich-text document to `out`: the body imported from the Markdown file when given,
// otherwise one empty paragraph. `actor` is a name whose UTF-8 bytes become the actor id (random
// when absent).
vesk::Result<void> new_document(const std::optional<std::string>& markdown_file, const std::string& out,
                                const std::optional<std::string>& actor);

// The document read from `file` as JSON: per region, each block's id, kind, attrs, text and marks;
// then styles, comments, tracked changes, notes, bookmarks and metadata.
vesk::Result<std::string> show(const automerge::Document& document, const std::string& file);

// The body as a person reads it: one line per block, headings with "#", list items with "-",
// tables as rows of cells between bars.
vesk::Result<std::string> show_text(const std::string& file);

}  // namespace vesk::doc
