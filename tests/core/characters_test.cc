// Characters are code points: counting and cutting never split one, and a stray byte is one.
#include <gtest/gtest.h>

#include <string>

#include "vesk/characters.h"

namespace vesk {
namespace {

TEST(CharactersTest, CountsAndCutsByCodePoint) {
  struct Case {
    std::string text;
    std::size_t count;
    std::size_t cut_at;
    std::string cut;
  };
  const Case cases[] = {
      {"", 0, 3, ""},
      {"abc", 3, 3, "abc"},
      {"abcd", 4, 3, "abc"},
      {"abc", 3, 0, ""},
      {"éèê", 3, 2, "éè"},                  // two-byte letters stay whole
      {"😀😀😀", 3, 1, "😀"},               // four-byte characters
      {"a\xffz", 3, 2, "a\xff"},            // a stray byte is one character
      {"\xe3\x80", 2, 1, "\xe3"},           // a truncated sequence: each byte alone
      {"ab", 2, 10, "ab"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(count_characters(c.text), c.count) << c.text;
    EXPECT_EQ(first_characters(c.text, c.cut_at), c.cut) << c.text;
  }
}

// A cut text says it was cut; one that fits comes back as it was.
TEST(CharactersTest, CutsWithAnEllipsisOnlyWhatIsLonger) {
  struct Case {
    std::string text;
    std::size_t n;
    std::string cut;
  };
  const Case cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc…"},
      {"", 0, ""},
      {"a", 0, "…"},
      {"éèêë", 2, "éè…"},
      {"😀😀", 1, "😀…"},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_characters(c.text, c.n), c.cut) << c.text << " at " << c.n;
}

}  // namespace
}  // namespace vesk
