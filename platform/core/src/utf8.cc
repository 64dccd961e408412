#include "vesk/utf8.h"

#include "vesk/characters.h"

#include <cstdint>

namespace vesk::utf8 {
namespace {

constexpr std::string_view kReplacement = "\uFFFD";

// The length of the well-formed sequence at `at`, or 0 when the byte there does not begin one.
std::size_t sequence_at(std::string_view text, std::size_t at) { return well_formed_length(text.substr(at)); }

// The offset of the first byte that does not begin a well-formed sequence, or the text's size.
std::size_t first_malformed(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = sequence_at(text, at);
    if (length == 0) return at;
    at += length;
  }
  return at;
}

}  // namespace

bool valid(std::string_view text) { return first_malformed(text) == text.size(); }

std::string repaired(std::string text) {
  std::size_t at = first_malformed(text);
  if (at == text.size()) return text;
  std::string out(text, 0, at);
  out.reserve(text.size() + 2 * kReplacement.size());
  while (at < text.size()) {
    const std::size_t length = sequence_at(text, at);
    if (length == 0) {
      out += kReplacement;
      ++at;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  return out;
}

}  // namespace vesk::utf8
