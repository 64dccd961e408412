// The safe limits as tables: identifiers, link targets, attribute keys and margin texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "word_processor/limits.h"

namespace word_processor::limits {
namespace {

// The rows fix the identifier rules: 128 characters pass and 129 fail, the empty string fails, and
// letters, digits, hyphen and underscore are allowed while a space, a dot or a non-ASCII letter
// makes the text fail.
TEST(LimitsTest, Identifiers) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"bold", true}, {"a-b_1", true}, {std::string(128, 'x'), true}, {std::string(129, 'x'), false},
      {"", false},    {"has space", false}, {"dot.ted", false}, {"ünï", false},
  };
  // The text goes into the failure message, so a failing row can be told apart from the others in
  // the table.
  for (const auto& [text, ok] : cases) EXPECT_EQ(is_identifier(text), ok) << text;
}

TEST(LimitsTest, TextLimitCountsCharactersNotBytes) {
  EXPECT_TRUE(within_text_limit(std::string(kMaxTextChars, 'a')));
  EXPECT_FALSE(within_text_limit(std::string(kMaxTextChars + 1, 'a')));
  std::string wide;
  // Each "é" is two bytes in UTF-8, so wide holds kMaxTextChars characters in twice as many bytes;
  // that it passes shows the limit counts code points, not bytes.
  for (std::size_t i = 0; i < kMaxTextChars; ++i) wide += "é";  // two bytes, one character each
  EXPECT_TRUE(within_text_limit(wide));
  EXPECT_FALSE(within_text_limit(wide + "é"));
  // The emoji takes four bytes and "é" two, seven bytes in all, yet the count is 3, one for each
  // code point.
  EXPECT_EQ(char_count("a😀é"), 3u);
}

// An author must contain at least one character that is not white space and may be at most 256
// characters long. A date has only an upper bound of 128.
TEST(LimitsTest, AuthorsAndDates) {
  EXPECT_TRUE(is_valid_author("Ada"));
  EXPECT_FALSE(is_valid_author("  "));
  EXPECT_FALSE(is_valid_author(""));
  // White space is judged by Unicode here: the no-break, ideographic and em spaces count as blank,
  // just as the tab does.
  EXPECT_FALSE(is_valid_author("\u00a0\u3000\u2003\t"));  // Unicode white space only
  EXPECT_TRUE(is_valid_author("\u3000Ada\u00a0"));
  EXPECT_TRUE(is_valid_author("\u200b"));  // zero width space is not white space
  EXPECT_TRUE(is_valid_author(std::string(256, 'a')));
  EXPECT_FALSE(is_valid_author(std::string(257, 'a')));
  EXPECT_TRUE(is_valid_date(std::string(128, '1')));
  EXPECT_FALSE(is_valid_date(std::string(129, '1')));
}

TEST(LimitsTest, HyperlinkTargets) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"#a-b_1", true},
      {"#", false},
      {"#has space", false},
      {"#" + std::string(128, 'a'), true},
      {"#" + std::string(129, 'a'), false},
      {"https://example.org/path?q=1#frag", true},
      {"HTTPS://example.org", true},
      {"https://user@example.org/", false},
      {"https://user:pw@example.org/", false},
      {"https://", false},
      {"https://?q", false},
      {"http://example.org", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org", false},
      {" https://example.org", false},
      {"https://example.org ", false},
      {"\u00a0https://example.org", false},
      {"https://example.org\u3000", false},
      {"\u2028https://example.org", false},
      {"https://example.org\u0085", false},
      // What a standard URL parser accepts.
      {"https://example.org/a b?c d#e f", true},
      {"https:example.org", true},
      {"https:\\\\example.org\\path", true},
      {"https://exa\tmple.org/", true},
      {"https://[2001:db8::1]:8443/x", true},
      {"https://bücher.example/straße", true},
      {"https://example.org:443", true},
      {"https://example.org/?q=a|b{c}", true},
      {"https://evil.example\\@good.example", true},  // the backslash ends the host: no user name
      {"https://exa mple.org", false},
      {"https://example.org:99999", false},
      {"https://[::1", false},
      {"https:", false},
      {"https:///", false},
      {"mailto:ada@example.org", true},
      {"mailto:@example.org", false},
      {"mailto:ada@", false},
      {"mailto:ada", false},
      {"", false},
      {"https://example.org/" + std::string(2048 - 20, 'a'), true},
      {"https://example.org/" + std::string(2048 - 19, 'a'), false},
  };
  for (const auto& [target, ok] : cases) EXPECT_EQ(is_hyperlink_target(target), ok) << target;
}

// The same key can pass in one AttrPlace and fail in the other. Here align is accepted in both
// places, page_break_before and line_spacing only on blocks, and name, font, size and bold only on
// styles. A key that is known but given a value of the wrong type still fails, as flip_h with an
// Int shows.
TEST(LimitsTest, AttributeKeysByPlace) {
  using P = AttrPlace;
  struct Case {
    P place;
    const char* key;
    AttrValue value;
    bool ok;
  };
  // No ordered comparison with NaN is true, so the indent row with nan shows that a value outside
  // every bound is refused rather than let through.
  const double nan = std::nan("");
  // Numeric bounds are inclusive: indent passes at 10,000.0 and first_line_indent at -10,000.0.
  // line_spacing accepts 0 but refuses a negative value and the smallest subnormal. color must be
  // "#" followed by exactly six characters.
  const std::vector<Case> cases = {
      {P::Block, "align", {std::string("center")}, true},
      {P::Style, "align", {std::string("justify")}, true},
      {P::Block, "align", {std::string("middle")}, false},
      {P::Block, "page_break_before", {true}, true},
      {P::Style, "page_break_before", {true}, false},
      {P::Block, "flip_h", {std::int64_t{1}}, false},
      {P::Block, "indent", {10'000.0}, true},
      {P::Block, "indent", {10'000.5}, false},
      {P::Block, "indent", {nan}, false},
      {P::Block, "line_spacing", {0.0}, true},
      {P::Block, "line_spacing", {1.5}, true},
      {P::Block, "line_spacing", {5e-324}, false},  // subnormal
      {P::Block, "line_spacing", {-1.0}, false},
      {P::Style, "line_spacing", {1.0}, false},
      {P::Style, "name", {std::string(256, 'n')}, true},
      {P::Style, "name", {std::string(257, 'n')}, false},
      {P::Block, "name", {std::string("x")}, false},
      {P::Style, "font", {std::string("mono")}, true},
      {P::Style, "font", {std::string("comic")}, false},
      {P::Style, "size", {6.0}, true},
      {P::Style, "size", {200.5}, false},
      {P::Style, "bold", {true}, true},
      {P::Block, "bold", {true}, false},
      {P::Style, "color", {std::string("#a1b2c3")}, true},
      {P::Style, "color", {std::string("a1b2c3")}, false},
      {P::Style, "color", {std::string("#a1b2c3d")}, false},
      {P::Block, "first_line_indent", {-10'000.0}, true},
      {P::Style, "tab_stops", {std::string(4096, 't')}, true},
      {P::Style, "tab_stops", {std::string(4097, 't')}, false},
      {P::Block, "style", {std::string("heading1")}, true},
      {P::Block, "space_after", {-1.0}, false},
      {P::Block, "width", {std::int64_t{100'000}}, true},
      {P::Block, "width", {std::int64_t{0}}, false},
      {P::Block, "height", {1.0}, false},
      {P::Block, "colour", {std::string("#ffffff")}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(attr_accepted(c.place, c.key, c.value), c.ok) << c.key;
}

// A margin must be finite and lie in [4, 10,000].
TEST(LimitsTest, MarginsAndTheirText) {
  EXPECT_TRUE(is_valid_margin(4.0));
  EXPECT_TRUE(is_valid_margin(10'000.0));
  EXPECT_FALSE(is_valid_margin(3.999));
  EXPECT_FALSE(is_valid_margin(std::numeric_limits<double>::infinity()));
  EXPECT_EQ(margin_text(72.0), "72");
  EXPECT_EQ(margin_text(72.5), "72.5");
  // margin_text writes the shortest text that reads back as the same double. For 72.0 that is "72"
  // with no fraction, and for 0.1 + 0.2 it needs all 17 significant digits.
  EXPECT_EQ(margin_text(0.1 + 0.2), "0.30000000000000004");
}

}  // namespace
}  // namespace word_processor::limits
