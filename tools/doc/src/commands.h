// The vesk-doc subcommands. Each returns the text to print, or an error naming the file and what
// was wrong with it.
#pragma once

#include <string>
#include <vector>

#include "automerge/document.h"
#include "vesk/error.h"

namespace vesk::doc {

// Reads a whole file as a document; refuses files that are too large, empty, damaged or missing
// changes their changes depend on.
vesk::Result<automerge::Document> load_file(const std::string& file);
// Replaces `file` with `bytes` whole: a write that fails leaves the file as it was.
vesk::Result<void> write_file(const std::string& file, const std::vector<std::uint8_t>& bytes);

vesk::Result<std::string> info(const std::string& file);
vesk::Result<std::string> dump(const std::string& file);
vesk::Result<std::string> changes(const std::string& file);
// `path`: map keys and list indexes from the root to a text object.
vesk::Result<std::string> marks(const std::string& file, const std::vector<std::string>& path);
// Merges every input into the first and writes the whole document to `out`.
vesk::Result<void> merge(const std::vector<std::string>& files, const std::string& out);
vesk::Result<void> save(const std::string& in, const std::string& out);

}  // namespace vesk::doc
