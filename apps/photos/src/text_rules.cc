/*
 * Checks UTF-8 text byte by byte for C0 controls, DEL and C1 controls, either refusing all of them
 * or letting tab, LF and CR through. It also recognises hex strings and 64-digit lowercase content
 * hashes.
 */
#include "photos/text_rules.h"

#include <cstdint>

namespace photos {
namespace {

// Visits the control characters of a text; stops at the first `reject` refuses.
template <typename Reject>
bool any_control(std::string_view utf8, Reject reject) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(utf8[i]);
    // C0 controls and DEL are single bytes, passed to the callback as their code point so it can
    // let line breaks through.
    if (byte < 0x20 || byte == 0x7f) {
      if (reject(static_cast<char32_t>(byte))) return true;
      continue;
    }
    // U+0080..U+009F are the two-byte sequences C2 80 .. C2 9F.
    if (byte == 0xc2 && i + 1 < utf8.size()) {
      const auto next = static_cast<std::uint8_t>(utf8[i + 1]);
      // The second byte of C2 80..C2 9F equals the C1 code point, e.g. 0x85 for U+0085. i + 1 is
      // bounds-checked first.
      if (next >= 0x80 && next <= 0x9f && reject(static_cast<char32_t>(next))) return true;
    }
  }
  return false;
}

}  // namespace

bool has_control_character(std::string_view utf8) {
  return any_control(utf8, [](char32_t) { return true; });
}

bool has_control_character_except_line_breaks(std::string_view utf8) {
  return any_control(utf8, [](char32_t c) { return c != U'\t' && c != U'\n' && c != U'\r'; });
}

bool is_hex(std::string_view text) {
  // Empty text passes, so callers check the length themselves.
  for (char c : text) {
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit) return false;
  }
  return true;
}

bool is_content_hash(std::string_view text) {
  // Unlike is_hex, uppercase digits are refused, so a hash has exactly one spelling.
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace photos
