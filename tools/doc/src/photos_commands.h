// The photo-library subcommands of vesk-doc: make a photos document from a JSON description, and
// show one as the photo editor's library reads it.
#pragma once

#include <optional>
#include <string>

#include "automerge/document.h"
#include "vesk/error.h"

namespace vesk::doc {

// Writes a new photos document to `out` from a JSON file holding a library ({"photos": [...],
// "albums": [...]}, the records' JSON text form) and, optionally, "image" (the open photograph)
// and "edits" (its crop and rotation). `actor` names the writer (random when absent).
vesk::Result<void> new_photos_document(const std::string& description_file, const std::string& out,
                                       const std::optional<std::string>& actor);

// The document as JSON (library in order, albums, open image, edits, label indexes), or nothing
// when it is not a photos document.
std::optional<std::string> show_photos(const automerge::Document& document);

}  // namespace vesk::doc
