#include "session/instruction.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace vesk_agent::session {
namespace {

// The code point starting at `pos`, and where the next one starts; invalid bytes count as one
// non-space unit.
UChar32 code_point_at(std::string_view text, std::size_t pos, std::size_t& next) {
  int32_t i = static_cast<int32_t>(pos);
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  next = static_cast<std::size_t>(i);
  return c;
}

}  // namespace

std::string lowercase(std::string_view text) {
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = 0;
    UChar32 c = code_point_at(text, start, next);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = next;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Step back to the start of the last code point.
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    std::size_t next = 0;
    UChar32 c = code_point_at(text, begin, next);
    if (c < 0 || next != end || !u_isUWhiteSpace(c)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

std::optional<std::string> instruction_in(std::string_view kind, std::string_view text, std::string_view name) {
  if (kind != "paragraph") return std::nullopt;
  const std::string lowered = lowercase(trim_white_space(text));
  const std::string prefix = lowercase(name) + ":";
  if (!std::string_view(lowered).starts_with(prefix)) return std::nullopt;
  return std::string(trim_white_space(std::string_view(lowered).substr(prefix.size())));
}

}  // namespace vesk_agent::session
