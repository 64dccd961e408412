/*
 * Converts UUIDs between their 16 bytes and text, and draws random ones. Uuid::parse picks the
 * text form by prefix and length ("urn:uuid:" plus 36 characters, 38 in braces, 36 hyphenated or
 * 32 bare hex digits) and hands the digits to parse_digits, which reads two hex digits per byte in
 * either letter case. to_string writes the lower-case hyphenated form, and new_v4 copies the
 * random bytes from libuuid.
 */
#include "vesk/uuid.h"

#include <uuid/uuid.h>

#include <algorithm>

namespace vesk {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  // The prefix must be given in lower case: setting bit 0x20 on each text byte folds ASCII
  // capitals onto it, so "URN:UUID:" matches as well.
  return std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char a, char b) { return a == (b | 0x20); });
}

// Reads 32 hex digits, allowing hyphens only at the positions of the hyphenated form.
std::optional<Uuid> parse_digits(std::string_view text, bool hyphenated) {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t pos = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    // Hyphens go before bytes 4, 6, 8 and 10, that is after 8, 12, 16 and 20 hex digits, giving
    // the 8-4-4-4-12 grouping.
    if (hyphenated && (i == 4 || i == 6 || i == 8 || i == 10)) {
      if (pos >= text.size() || text[pos] != '-') return std::nullopt;
      ++pos;
    }
    if (pos + 2 > text.size()) return std::nullopt;
    int hi = hex_value(text[pos]);
    int lo = hex_value(text[pos + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    pos += 2;
  }
  // Characters left after the sixteenth byte fail the parse.
  if (pos != text.size()) return std::nullopt;
  return Uuid(bytes);
}

}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (starts_with_ignoring_case(text, "urn:uuid:")) {
    text.remove_prefix(9);
    // After the urn prefix only the hyphenated 36-character form is accepted, not braces and not
    // 32 bare digits.
    return text.size() == 36 ? parse_digits(text, true) : std::nullopt;
  }
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    return parse_digits(text.substr(1, 36), true);
  }
  if (text.size() == 36) return parse_digits(text, true);
  if (text.size() == 32) return parse_digits(text, false);
  return std::nullopt;
}

Uuid Uuid::new_v4() {
  uuid_t raw;
  uuid_generate_random(raw);
  std::array<std::uint8_t, 16> bytes{};
  std::copy(std::begin(raw), std::end(raw), bytes.begin());
  return Uuid(bytes);
}

std::string Uuid::to_string() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    // The high nibble comes first, so byte 0xAB is written as "ab".
    out += kDigits[bytes_[i] >> 4];
    out += kDigits[bytes_[i] & 0x0f];
  }
  return out;
}

bool Uuid::is_nil() const {
  return std::all_of(bytes_.begin(), bytes_.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace vesk
