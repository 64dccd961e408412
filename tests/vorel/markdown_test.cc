// Markdown import: block kinds, levels, inline marks, and documents made from it.
#include <gtest/gtest.h>

#include "fixture.h"

namespace vorel {
namespace {

using markdown::ImportedBlock;
using Attrs = std::map<std::string, AttrValue>;

// Each case compares the whole import, every block's kind, text, attributes and marks, against the
// expected list.
TEST(Markdown, BlocksAndMarks) {
  struct Case {
    const char* what;
    const char* text;
    std::vector<ImportedBlock> blocks;
  };
  // Traced from the cases: a soft break becomes a space and two trailing spaces a newline; mark
  // offsets count code points, so after "é " the italic "it" spans 2..4; only the first word of a
  // fence's info string becomes the language; an item's second paragraph becomes its own paragraph
  // block; an image keeps only its alt text.
  const Case cases[] = {
      {"headings", "# One\n\n### Three", {{"heading", "One", Attrs{{"level", std::int64_t{1}}}, {}},
                                          {"heading", "Three", Attrs{{"level", std::int64_t{3}}}, {}}}},
      {"paragraph with soft and hard breaks", "a\nb  \nc", {{"paragraph", "a b\nc", {}, {}}}},
      {"inline marks by code point",
       "é *it* **bo** `co` [li](https://x.org)",
       {{"paragraph", "é it bo co li", {},
         {{2, 4, "italic", true}, {5, 7, "bold", true}, {8, 10, "code", true},
          {11, 13, "link", std::string("https://x.org")}}}}},
      {"nested marks", "***both***", {{"paragraph", "both", {}, {{0, 4, "bold", true}, {0, 4, "italic", true}}}}},
      {"bullet list with nesting",
       "- a\n  - b\n- c",
       {{"list_item", "a", Attrs{{"level", std::int64_t{0}}, {"ordered", false}}, {}},
        {"list_item", "b", Attrs{{"level", std::int64_t{1}}, {"ordered", false}}, {}},
        {"list_item", "c", Attrs{{"level", std::int64_t{0}}, {"ordered", false}}, {}}}},
      {"ordered list with an empty item",
       "1. x\n2.\n",
       {{"list_item", "x", Attrs{{"level", std::int64_t{0}}, {"ordered", true}}, {}},
        {"list_item", "", Attrs{{"level", std::int64_t{0}}, {"ordered", true}}, {}}}},
      {"second paragraph of an item", "- a\n\n  more\n",
       {{"list_item", "a", Attrs{{"level", std::int64_t{0}}, {"ordered", false}}, {}}, {"paragraph", "more", {}, {}}}},
      {"quote", "> quoted *x*", {{"quote", "quoted x", {}, {{7, 8, "italic", true}}}}},
      {"fenced code", "```cpp extra\nint x;\n```\n", {{"code", "int x;", Attrs{{"language", std::string("cpp")}}, {}}}},
      {"indented code", "    raw\n", {{"code", "raw", {}, {}}}},
      {"rule", "a\n\n---\n\nb", {{"paragraph", "a", {}, {}}, {"rule", "", {}, {}}, {"paragraph", "b", {}, {}}}},
      {"image alt text stays as text", "![alt](i.png)", {{"paragraph", "alt", {}, {}}}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    auto blocks = markdown::import(c.text);
    ASSERT_TRUE(blocks.has_value()) << c.what;
    EXPECT_EQ(*blocks, c.blocks) << c.what;
  }
}

TEST(Markdown, HostileInputIsBoundedAndValid) {
  // Invalid UTF-8 is replaced rather than passed on; deep nesting and huge input do not crash.
  auto bad = markdown::import("a\xff\xfe b");
  ASSERT_TRUE(bad.has_value());
  // Each of the two invalid bytes gets its own replacement, so the text stays one block with the
  // rest unchanged.
  ASSERT_EQ(bad->size(), 1u);
  EXPECT_EQ((*bad)[0].text, "a\xEF\xBF\xBD\xEF\xBF\xBD b");
  auto deep = markdown::import(std::string(100000, '>') + " x" + std::string(50000, '*'));
  // Deep input need only yield a result; its blocks are not checked.
  EXPECT_TRUE(deep.has_value());
  auto too_big = markdown::import(std::string(markdown::kMaxMarkdownBytes + 1, 'a'));
  // One byte past kMaxMarkdownBytes is refused as an error rather than cut short.
  EXPECT_FALSE(too_big.has_value());
}

TEST(Markdown, CreateDocumentAndImportInto) {
  auto doc = markdown::create_document("# T\n\nbody *em*\n", automerge::ActorId::from_string("me"));
  ASSERT_TRUE(doc.has_value()) << doc.error().display_chain();
  auto m = testing::view(*doc);
  ASSERT_EQ(m.body.size(), 2u);
  EXPECT_EQ(m.body[0].kind, "heading");
  EXPECT_EQ(m.body[1].text, "body em");
  // In "body em" the italic "em" spans code points 5..7.
  EXPECT_EQ(m.body[1].marks, (std::vector<MarkSpan>{{5, 7, "italic", true}}));
  auto versions = history::versions(*doc);
  // The document holds the genesis and one import change, stamped with the given actor.
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_TRUE(history::is_schema_genesis(versions[0]));
  EXPECT_EQ(versions[1].actor, automerge::ActorId::from_string("me"));

  // Replacing the body: tombstone what is there, import after it.
  testing::edit(*doc, [&](DocMut& mut) {
    auto old = testing::must(model::blocks_in_order(mut.model()));
    for (const auto& id : old) testing::must(mut.tombstone_block(id));
    // Import runs in the same transaction as the tombstones and returns the ids of the new blocks,
    // one per imported block.
    auto ids = MarkdownCodec().import(mut, "new\n\n- item");
    ASSERT_TRUE(ids.has_value());
    EXPECT_EQ(ids->size(), 2u);
  });
  m = testing::view(*doc);
  ASSERT_EQ(m.body.size(), 2u);
  EXPECT_EQ(m.body[0].text, "new");
  EXPECT_EQ(m.body[1].kind, "list_item");

  auto empty = markdown::create_document("", automerge::ActorId::from_string("me"));
  ASSERT_TRUE(empty.has_value());
  // Unlike import, which returns no blocks for empty text, create_document leaves one body block.
  EXPECT_EQ(testing::view(*empty).body.size(), 1u);
}

}  // namespace
}  // namespace vorel
