#include "vesk/characters.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace vesk {
// Decoding looks at four bytes at most, so long texts never overflow ICU's 32-bit indexes.
std::size_t well_formed_length(std::string_view text) {
  if (text.empty()) return 0;
  if (static_cast<unsigned char>(text[0]) < 0x80) return 1;
  const std::string_view window = text.substr(0, 4);
  std::int32_t next = 0;
  UChar32 c;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(window.data()), next, static_cast<std::int32_t>(window.size()), c);
  return c < 0 ? 0 : static_cast<std::size_t>(next);
}

// A byte that does not begin a valid sequence is a character of its own.
std::size_t character_length(std::string_view text) {
  if (text.empty()) return 0;
  return std::max<std::size_t>(well_formed_length(text), 1);
}

std::size_t count_characters(std::string_view utf8) {
  std::size_t count = 0;
  while (!utf8.empty()) {
    utf8.remove_prefix(character_length(utf8));
    ++count;
  }
  return count;
}

std::string_view first_characters(std::string_view utf8, std::size_t n) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < n && bytes < utf8.size(); ++i) bytes += character_length(utf8.substr(bytes));
  return utf8.substr(0, std::min(bytes, utf8.size()));
}

std::string cut_characters(std::string_view utf8, std::size_t n) {
  const std::string_view kept = first_characters(utf8, n);
  if (kept.size() == utf8.size()) return std::string(utf8);
  return std::string(kept) + "…";
}

}  // namespace vesk
