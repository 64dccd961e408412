// The --hold option: a further application's room document that the room holds, as that
// application's participant would (read from IN, written to OUT after each change).
#pragma once

#include <string>
#include <string_view>

#include "vesk/error.h"

namespace vesk_room {

struct HoldSpec {
  std::string package_id;
  std::string in;
  std::string out;
  bool operator==(const HoldSpec&) const = default;
};

// Reads "PACKAGE_ID=IN,OUT". The package id is not empty and has no blank or control character;
// IN and OUT are not empty, and OUT is not IN (the document read must survive the first write).
vesk::Result<HoldSpec> parse_hold(std::string_view text);

}  // namespace vesk_room
