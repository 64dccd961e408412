// The instruction rule over a table of paragraphs.
#include <gtest/gtest.h>

#include "session/instruction.h"

namespace vesk_agent::session {
namespace {

// A body block as find_instruction reads it here: only its kind and its text.
struct Block {
  std::string kind;
  std::string text;
};

// One row: a block's kind and text, the agent's name, and the instruction expected, or nullopt
// when the paragraph does not address that name.
struct Case {
  const char* label;
  std::string kind;
  std::string text;
  std::string name;
  std::optional<std::string> instruction;
};

// Only a "paragraph" qualifies. The name must open the text after Unicode blanks, match
// case-insensitively and be followed directly by a colon. What follows is trimmed and lower-cased,
// so "Claude:" alone yields "" rather than nullopt.
TEST(InstructionRuleTest, WhichParagraphsSpeakToTheAgent) {
  const std::vector<Case> cases = {
      {"plain", "paragraph", "Claude: Turn the bullets into a table", "Claude", "turn the bullets into a table"},
      {"capitals and blanks", "paragraph", "  CLAUDE:  Make It Bold ", "Claude", "make it bold"},
      {"name only", "paragraph", "Claude:", "Claude", ""},
      {"blank before colon", "paragraph", "Claude : do it", "Claude", std::nullopt},
      {"heading", "heading", "Claude: do it", "Claude", std::nullopt},
      {"list item", "list_item", "Claude: do it", "Claude", std::nullopt},
      {"other name", "paragraph", "Robin: do it", "Claude", std::nullopt},
      {"name inside text", "paragraph", "Ask Claude: do it", "Claude", std::nullopt},
      {"other agent's name", "paragraph", "Robin: Do It", "ROBIN", "do it"},
      {"unicode lowercasing", "paragraph", "ÉLODIE: ÇA VA", "élodie", "ça va"},
      {"unicode white space", "paragraph", "\u00a0\u2003Claude:\u3000Go\u2029", "Claude", "go"},
      {"longer name prefix", "paragraph", "Claudette: hi", "Claude", std::nullopt},
      {"invalid utf-8 is not an instruction", "paragraph", "\xff\xfe", "Claude", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(instruction_in(c.kind, c.text, c.name), c.instruction) << c.label;
  }
}

TEST(InstructionRuleTest, FirstMatchingParagraphInDocumentOrderWins) {
  const std::vector<Block> blocks = {
      {"heading", "Claude: not me"}, {"paragraph", "intro"}, {"paragraph", "Claude: first"}, {"paragraph", "claude: second"}};
  // The heading at 0 is addressed but skipped; the index counts every block, so "Claude: first" is
  // found at 2 and the later "claude: second" is never reached.
  auto found = find_instruction(blocks, "Claude");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->index, 2u);
  EXPECT_EQ(found->text, "first");
  EXPECT_FALSE(find_instruction(std::vector<Block>{{"paragraph", "nothing"}}, "Claude").has_value());
}

}  // namespace
}  // namespace vesk_agent::session
