// Texts are UTF-8 or repaired into it: each malformed byte becomes one U+FFFD, nothing else moves.
#include <gtest/gtest.h>

#include <string>

#include "vesk/utf8.h"

namespace vesk::utf8 {
namespace {

TEST(Utf8Test, ValidTextsPassAndMalformedBytesAreReplaced) {
  struct Case {
    std::string text;
    bool valid;
    std::string repaired;
  };
  const Case cases[] = {
      {"", true, ""},
      {"plain", true, "plain"},
      {"é😀中", true, "é😀中"},
      {std::string("a\0b", 3), true, std::string("a\0b", 3)},
      {"a\xffz", false, "a\uFFFDz"},
      {"\xe3\x80", false, "\uFFFD\uFFFD"},                  // a sequence cut short
      {"\xc0\xaf", false, "\uFFFD\uFFFD"},                  // an overlong slash
      {"\xed\xa0\x80", false, "\uFFFD\uFFFD\uFFFD"},        // a surrogate
      {"\xf4\x90\x80\x80", false, "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"ok\x80\x80ok\xe2\x82\xac", false, "ok\uFFFD\uFFFDok€"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valid(c.text), c.valid) << c.text;
    EXPECT_EQ(repaired(c.text), c.repaired) << c.text;
    EXPECT_TRUE(valid(repaired(c.text))) << c.text;
  }
}

}  // namespace
}  // namespace vesk::utf8
