// Where a value sits in the JSON text it was read from, so that an error about a value of a
// configuration file can name the line a person has to fix.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrow::detail {

// One step from a value to a value inside it: a member name or an array position.
using PathStep = std::variant<std::string, std::size_t>;
using JsonPath = std::vector<PathStep>;

// The 1-based line holding the byte at `offset` (the last line for an offset past the end).
std::size_t line_at(std::string_view text, std::size_t offset);

// The byte offset at which the value reached by `path` begins in `text`, which must be
// well-formed JSON. Where the path leaves the text (a member that is absent), the offset of the
// last value it did reach.
std::size_t value_offset(std::string_view text, const JsonPath& path);

}  // namespace kestrow::detail
