// Reading a file named on vesk-doc's command line: the whole file, refused before anything is
// allocated when it is larger than what the command reads, with errors that name the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vesk/error.h"
#include "vesk/json.h"

namespace vesk::doc {

// How large a file a command reads, and what such a file is ("a chat description"), for the
// message that refuses a larger one.
struct FileLimit {
  std::uintmax_t max_bytes;
  std::string_view holds;
};

// Automerge files: a saved document, change chunks, or both.
inline constexpr FileLimit kAutomergeFile{std::uintmax_t(1) << 31, "an Automerge file"};

// The file's bytes. A missing, unreadable or non-regular file, or one larger than the limit, is an
// error naming the file.
vesk::Result<std::string> read_file(const std::string& file, const FileLimit& limit);

// A JSON object describing a document to make (`holds` says which: "a chat description"), read
// strictly (duplicate members and trailing text refused) within 16 MiB.
vesk::Result<vesk::json::Json> read_description(const std::string& file, std::string_view holds);

}  // namespace vesk::doc
