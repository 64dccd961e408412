#include "word_processor/label.h"

#include <cstdint>
#include <vector>

namespace word_processor {
namespace {

// One code point of UTF-8 text: where it starts, how many bytes it takes and its value. A byte
// that does not start a well-formed sequence counts as one character of its own, so hostile text
// never stops the summary and never gets cut in the middle of a sequence.
struct CodePoint {
  std::size_t offset = 0;
  std::size_t size = 1;
  std::uint32_t value = 0xFFFD;
  bool valid = true;
};

CodePoint decode_at(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  CodePoint cp{pos, 1, lead};
  if (lead < 0x80) return cp;
  std::size_t size = 0;
  std::uint32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    value = lead & 0x07;
  } else {
    cp.value = 0xFFFD;
    cp.valid = false;
    return cp;
  }
  if (pos + size > text.size()) {
    cp.value = 0xFFFD;
    cp.valid = false;
    return cp;
  }
  for (std::size_t i = 1; i < size; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) {
      cp.value = 0xFFFD;
      cp.valid = false;
      return cp;
    }
    value = (value << 6) | (next & 0x3F);
  }
  const bool overlong = (size == 3 && value < 0x800) || (size == 4 && value < 0x10000);
  if (overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    cp.value = 0xFFFD;
    cp.valid = false;
    return cp;
  }
  return {pos, size, value};
}

// The Unicode White_Space property: the characters a person sees as gaps between words.
bool is_white_space(std::uint32_t c) {
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680) return true;
  if (c >= 0x2000 && c <= 0x200A) return true;
  return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string label_summary(std::string_view text, std::string_view fallback) {
  // Collapse first, remembering where each kept character starts, so that the cut below falls on
  // a character boundary of the collapsed text.
  std::string collapsed;
  std::vector<std::size_t> starts;
  bool pending_space = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const CodePoint cp = decode_at(text, pos);
    pos += cp.size;
    if (is_white_space(cp.value)) {
      pending_space = !collapsed.empty();
      continue;
    }
    if (pending_space) {
      starts.push_back(collapsed.size());
      collapsed += ' ';
      pending_space = false;
    }
    starts.push_back(collapsed.size());
    // A malformed byte is shown as the replacement character so that a label is always UTF-8.
    collapsed.append(cp.valid ? text.substr(cp.offset, cp.size) : std::string_view("\uFFFD"));
  }
  if (collapsed.empty()) return std::string(fallback);
  if (starts.size() <= kLabelMaxChars) return collapsed;
  collapsed.resize(starts[kLabelKeptChars]);
  collapsed += "…";
  return collapsed;
}

}  // namespace word_processor
