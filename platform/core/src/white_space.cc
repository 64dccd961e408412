#include "vesk/white_space.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace vesk {
namespace {

// A code point is at most four bytes, so each step decodes within a window of four: ICU's macros
// index with 32-bit integers, and the text may be longer than that.
constexpr std::size_t kWindow = 4;

const std::uint8_t* bytes(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

// The white space code point at the start of `text` and its length in bytes, or 0.
std::size_t leading_space(std::string_view text) {
  const std::string_view window = text.substr(0, kWindow);
  std::int32_t next = 0;
  UChar32 c;
  U8_NEXT(bytes(window), next, static_cast<std::int32_t>(window.size()), c);
  return c >= 0 && u_isUWhiteSpace(c) ? static_cast<std::size_t>(next) : 0;
}

// The same at the end of `text`.
std::size_t trailing_space(std::string_view text) {
  const std::string_view window = text.substr(text.size() - std::min(text.size(), kWindow));
  std::int32_t start = static_cast<std::int32_t>(window.size());
  UChar32 c;
  U8_PREV(bytes(window), 0, start, c);
  return c >= 0 && u_isUWhiteSpace(c) ? window.size() - static_cast<std::size_t>(start) : 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view utf8) {
  while (!utf8.empty()) {
    const std::size_t n = leading_space(utf8);
    if (n == 0) break;
    utf8.remove_prefix(n);
  }
  while (!utf8.empty()) {
    const std::size_t n = trailing_space(utf8);
    if (n == 0) break;
    utf8.remove_suffix(n);
  }
  return utf8;
}

}  // namespace vesk
