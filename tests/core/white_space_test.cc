// Trimming: every Unicode white space code point goes from both ends, nothing else does.
#include <gtest/gtest.h>

#include <string>

#include "vesk/white_space.h"

namespace vesk {
namespace {

TEST(WhiteSpaceTest, TrimsUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {"Ada", "Ada"},
      {" \t\n\r\v\fAda \t", "Ada"},
      {"\u00a0Ada\u00a0", "Ada"},                       // no-break space
      {"\u3000\u2003\u2009Ada\u202f\u205f", "Ada"},     // ideographic, em, thin, narrow and math spaces
      {"\u0085\u1680\u2028\u2029Ada\u200a", "Ada"},     // next line, ogham, line and paragraph separators
      {"\u00a0\u3000 \u2003", ""},                      // nothing but white space
      {"A d\u00a0a", "A d\u00a0a"},                     // inside stays
      {"\u200bAda\u200b", "\u200bAda\u200b"},           // zero width space is not white space
      {"\ufeffAda", "\ufeffAda"},                       // nor is the byte order mark
      {"é😀", "é😀"},                                   // multi-byte letters at the ends stay whole
      {" \xff Ada \xc3", "\xff Ada \xc3"},              // invalid bytes stop the trimming
      {"\xe3\x80 Ada", "\xe3\x80 Ada"},                 // a truncated ideographic space is not one
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace vesk
