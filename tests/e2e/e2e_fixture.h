// What the end-to-end tests share beside their processes: the room they work in, the route of the
// word-processor document the room holds, and the files handed to the processes and read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "process.h"

namespace vesk_e2e {

// The room every test works in.
inline const std::string kWorkspace = "6f1c1f2e-2b9a-4c1e-9a59-0d3e2f1a7b10";
// The word processor's package and the record of the document a room holds for it.
inline const std::string kWordProcessor = "so.vesk.word-processor";
inline const std::string kRecord = "file:/srv/brief.docx";

// Writes `text` to `path` as it is, replacing what was there.
void write_file(const std::string& path, const std::string& text);
void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
// The bytes of the file at `path`; none when it cannot be read.
std::vector<std::uint8_t> read_bytes(const std::string& path);

}  // namespace vesk_e2e
