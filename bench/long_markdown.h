// The long document the benchmarks load: a section heading every 25 blocks, bold words and, where
// asked for, list items and links among paragraphs of plain words. Each benchmark picks its mix
// once; the same mix always gives the same text, so runs stay comparable.
#pragma once

#include <cstddef>
#include <string>

namespace vesk_bench {

struct MarkdownMix {
  bool lists = false;  // a list item every 9th block
  bool links = false;  // a paragraph with a link every 11th block
};

inline std::string long_markdown(std::size_t blocks, MarkdownMix mix) {
  std::string md;
  md.reserve(blocks * 64);
  for (std::size_t i = 0; i < blocks; ++i) {
    if (i % 25 == 0) {
      md += "## Section " + std::to_string(i / 25) + "\n\n";
    } else if (mix.lists && i % 9 == 0) {
      md += "- Item " + std::to_string(i) + " of a list\n\n";
    } else if (i % 7 == 0) {
      md += "Paragraph " + std::to_string(i) + " holds **bold words** in the middle of its text.\n\n";
    } else if (mix.links && i % 11 == 0) {
      md += "Paragraph " + std::to_string(i) + " points to [the notes](https://example.org/notes/" +
            std::to_string(i) + ").\n\n";
    } else {
      md += "Paragraph " + std::to_string(i) + " of a long document, in plain words.\n\n";
    }
  }
  return md;
}

}  // namespace vesk_bench
