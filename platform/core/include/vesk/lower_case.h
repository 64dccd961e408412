// Lower-casing text as people compare it: full Unicode case mapping (one character may become
// several, as "İ" does), in the root locale so that the result does not depend on where the
// program runs.
#pragma once

#include <string>
#include <string_view>

namespace vesk {

// `utf8` in lower case. Bytes that are not valid UTF-8 come out as U+FFFD.
std::string lowercase(std::string_view utf8);

}  // namespace vesk
