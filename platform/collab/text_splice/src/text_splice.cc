/*
 * Validates both texts as UTF-8 and records each code point's byte offset. It then trims the
 * shared prefix, and after that a shared suffix that stays clear of the prefix. One splice
 * replaces only the middle, and the splice index and delete count it passes are code-point counts,
 * not byte offsets.
 */
#include "vesk_ui/text_splice.h"

#include <algorithm>
#include <vector>

namespace vesk_ui::doc {
namespace {

// Byte offsets of each code point's start, plus the end. Fails on malformed UTF-8.
std::optional<std::vector<std::size_t>> boundaries(std::string_view s) {
  std::vector<std::size_t> out;
  out.reserve(s.size() + 1);
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte fixes the length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3 and
    // 11110xxx gives 4, while any other byte gives 0 and fails.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return std::nullopt;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return std::nullopt;
    out.push_back(i);
    i += n;
  }
  out.push_back(s.size());
  return out;
}

std::string_view code_point(std::string_view s, const std::vector<std::size_t>& b, std::size_t i) {
  return s.substr(b[i], b[i + 1] - b[i]);
}

}  // namespace

vesk::Result<bool> splice_text_diffed(automerge::Document& doc, automerge::Transaction& tx,
                                      const automerge::ObjId& text, std::string_view new_text) {
  const std::string current = VESK_TRY_CONTEXT(doc.text(text), "replace text");
  auto old_b = boundaries(current);
  auto new_b = boundaries(new_text);
  if (!old_b) return vesk::fail("replace text: the current text is not UTF-8");
  if (!new_b) return vesk::fail("replace text: the new text is not UTF-8");
  std::size_t old_n = old_b->size() - 1, new_n = new_b->size() - 1;
  std::size_t prefix = 0;
  while (prefix < old_n && prefix < new_n &&
         code_point(current, *old_b, prefix) == code_point(new_text, *new_b, prefix))
    ++prefix;
  std::size_t suffix = 0;
  // Capping the suffix at what remains after the prefix stops overlap: "aa" to "aaa" gives prefix
  // 2, suffix 0, so 0 is deleted and "a" is inserted at index 2.
  while (suffix < old_n - prefix && suffix < new_n - prefix &&
         code_point(current, *old_b, old_n - 1 - suffix) == code_point(new_text, *new_b, new_n - 1 - suffix))
    ++suffix;
  std::size_t deleted = old_n - prefix - suffix;
  std::string_view inserted = new_text.substr((*new_b)[prefix], (*new_b)[new_n - suffix] - (*new_b)[prefix]);
  // Identical texts return false and leave the transaction untouched.
  if (deleted == 0 && inserted.empty()) return false;
  VESK_TRY_CONTEXT(tx.splice_text(text, prefix, deleted, inserted), "replace text");
  return true;
}

}  // namespace vesk_ui::doc
