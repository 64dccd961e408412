// Counting and cutting texts by characters (Unicode code points), not bytes.
//
// Limits that people and models read ("at most 200 characters") count what they see as one
// character; cutting at a byte count would split a character and leave invalid UTF-8 behind.
// A byte that does not start a valid UTF-8 sequence counts as one character of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk {

// The length in bytes of the well-formed UTF-8 sequence at the start of `utf8`, or 0 when the text
// is empty or does not begin with one.
std::size_t well_formed_length(std::string_view utf8);

// The length in bytes of the character at the start of `utf8` (0 for an empty text).
std::size_t character_length(std::string_view utf8);

std::size_t count_characters(std::string_view utf8);

// The first `n` characters of `utf8` (all of it when it has no more).
std::string_view first_characters(std::string_view utf8, std::size_t n);

// The first `n` characters of `utf8` followed by "…" when it has more; all of it otherwise. For
// texts from outside that are repeated to people, where a reader must see that something was cut.
std::string cut_characters(std::string_view utf8, std::size_t n);

}  // namespace vesk
