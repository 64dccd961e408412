// Reading a whole file the room was pointed at (a document, a catalogue, a script of answers),
// refusing one past `max_bytes` before allocating for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vesk/error.h"

namespace vesk_room {

vesk::Result<std::vector<std::uint8_t>> read_file(const std::string& path, std::size_t max_bytes);
vesk::Result<std::string> read_text_file(const std::string& path, std::size_t max_bytes);

}  // namespace vesk_room
