// Lower-casing: full Unicode case mapping in the root locale, ASCII without a detour.
#include <gtest/gtest.h>

#include <string>

#include "vesk/lower_case.h"

namespace vesk {
namespace {

TEST(LowerCaseTest, MapsEveryCaseFullyAndLeavesTheRestAlone) {
  struct Case {
    std::string text;
    std::string lowered;
  };
  const Case cases[] = {
      {"", ""},
      {"Claude: Turn THE Bullets", "claude: turn the bullets"},
      {"already lower, 42 [x]", "already lower, 42 [x]"},
      {"ÉCOLE Ärger ÑANDÚ", "école ärger ñandú"},
      {"ΣΟΦΙΑ", "σοφια"},
      // A full mapping: capital I with a dot above becomes i and a combining dot, two code points.
      {"İstanbul", "i\u0307stanbul"},
      // The root locale: a dotless capital I is not lowered the Turkish way.
      {"ISTANBUL", "istanbul"},
      {"Привет МИР", "привет мир"},
      {"😀 EMOJI 漢字", "😀 emoji 漢字"},
      // Invalid bytes cannot be lowered; they come out as the replacement character.
      {"A\xff" "B", "a\ufffd" "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(lowercase(c.text), c.lowered) << c.text;
}

}  // namespace
}  // namespace vesk
