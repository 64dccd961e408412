// What the end-to-end tests share beside their processes: the programs they start, the room they
// work in, the route of the word-processor document the room holds, and the files handed to the
// processes and read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "process.h"
#include "vesk/uuid.h"

namespace vesk_e2e {

// The programs the tests start, as this build made them (the build names them to every test).
inline const std::string kAgentBin = VESK_AGENT_BIN;
inline const std::string kRoomBin = VESK_ROOM_BIN;
inline const std::string kDocBin = VESK_DOC_BIN;

// The room every test works in, as written on command lines and as the participants' routes hold it.
inline const std::string kWorkspace = "6f1c1f2e-2b9a-4c1e-9a59-0d3e2f1a7b10";
inline const vesk::Uuid kRoom = *vesk::Uuid::parse(kWorkspace);
// The word processor's package and the record of the document a room holds for it.
inline const std::string kWordProcessor = "so.vesk.word-processor";
inline const std::string kRecord = "file:/srv/brief.docx";

// Writes `text` to `path` as it is, replacing what was there.
void write_file(const std::string& path, const std::string& text);
void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
// The bytes of the file at `path`; none when it cannot be read.
std::vector<std::uint8_t> read_bytes(const std::string& path);

}  // namespace vesk_e2e
