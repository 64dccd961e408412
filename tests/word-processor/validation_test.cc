// The rules an action must pass against a snapshot of the document, as tables of accepted and
// refused actions around every limit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "validation.h"
#include "word_processor/action_json.h"

namespace word_processor::validation {
namespace {

BlockFacts block(std::string id, std::string kind, std::size_t length,
                 std::map<std::string, AttrScalar, std::less<>> attrs = {}) {
  return BlockFacts{std::move(id), std::move(kind), length, std::move(attrs)};
}

// The id joins the table name and the coordinates, so cell("t", 0, 1) is "ct01". The cell has
// length 0, and its table, row and col are stored as attributes for the validator to read back.
BlockFacts cell(std::string table, std::int64_t row, std::int64_t col) {
  return block("c" + table + std::to_string(row) + std::to_string(col), "cell", 0,
               {{"table", table}, {"row", row}, {"col", col}});
}

// A body with text blocks, a heading, an image, a styled block and tables of several shapes.
DocumentFacts sample() {
  // p1 has length 5, p2 6 and h1 5; these lengths are the upper bounds for every offset in the
  // tables below. Table "t" is a complete 2 x 2 table.
  std::vector<BlockFacts> body = {
      block("p1", "paragraph", 5),
      block("p2", "paragraph", 6),
      block("h1", "heading", 5),
      block("img", "image", 0),
      block("styled", "paragraph", 3, {{"style", std::string("custom")}}),
      cell("t", 0, 0), cell("t", 0, 1), cell("t", 1, 0), cell("t", 1, 1),
      // Three cells claiming two rows and two columns: a damaged table.
      cell("bad", 0, 0), cell("bad", 0, 1), cell("bad", 1, 0),
      // Two cells at the same place: as many cells as a 1 x 2 table, but not that table.
      cell("dup", 0, 0), cell("dup", 0, 0),
  };
  // "tall" has 99 rows in one column, so one more row fits. "full" already has 100 rows: a row
  // insert is refused there, but a column insert is still accepted.
  for (std::int64_t r = 0; r < 99; ++r) body.push_back(cell("tall", r, 0));
  for (std::int64_t r = 0; r < 100; ++r) body.push_back(cell("full", r, 0));
  DocumentFacts facts;
  // Each region keeps its own blocks, so the header's "hd" is unknown to an action aimed at the
  // body, and body-only actions refuse it too.
  facts.body = RegionFacts(std::move(body));
  facts.header = RegionFacts({block("hd", "paragraph", 6)});
  facts.footer = RegionFacts({block("ft", "paragraph", 0)});
  // "body" and "heading2" are refused as built-in by DeleteStyle even though they are listed here.
  // "old" is both listed and tombstoned, so it cannot be given properties again.
  facts.style_ids = {"body", "heading2", "custom", "old"};
  facts.tombstoned_styles = {"old"};
  // These are the only change and comment ids; any other id is refused as unknown.
  facts.change_ids = {"ch1"};
  facts.comment_ids = {"k1"};
  return facts;
}

// what labels the row in the failure message, next to the rendered action.
struct Case {
  const char* what;
  WordProcessorAction action;
  bool valid;
};

// A fresh sample is built for each table, so no row depends on another and the order of the rows
// does not matter.
void expect_cases(const std::vector<Case>& cases) {
  const DocumentFacts facts = sample();
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid(c.action, facts), c.valid) << c.what << ": " << debug_render(c.action);
  }
}

// All n spans are the same range p1[0,1). Repeated spans are not refused, so only the count
// decides the 10,000 rows.
std::vector<Span> spans(std::size_t n) { return std::vector<Span>(n, Span{"p1", 0, 1}); }

std::string chars(std::size_t n) { return std::string(n, 'a'); }

// SpliceText takes a region, a block, an offset, a deletion length and the new text. The offset
// must be at most the block length, and the offset plus the deletion must be too: for p1, offset 1
// with 5 deleted reaches 6 and fails. Added text may be up to 1,000,000 characters.
TEST(ValidationTest, TextEdits) {
  using wp::ReplaceSelection;
  using wp::SpliceText;
  const auto body = Region::Body;
  expect_cases({
      {"append at the end", SpliceText{body, "p1", 5, 0, "!"}, true},
      {"delete past the end", SpliceText{body, "p1", 5, 1, ""}, false},
      {"delete the whole text", SpliceText{body, "p1", 0, 5, ""}, true},
      {"delete one too many", SpliceText{body, "p1", 1, 5, ""}, false},
      {"offset past the end", SpliceText{body, "p1", 6, 0, ""}, false},
      {"huge deletion does not wrap", SpliceText{body, "p1", 1, std::numeric_limits<std::uint64_t>::max(), ""}, false},
      {"unknown block", SpliceText{body, "gone", 0, 0, "x"}, false},
      {"header block in the body", SpliceText{body, "hd", 0, 0, "x"}, false},
      {"header block in the header", SpliceText{Region::Header, "hd", 6, 0, "x"}, true},
      {"footer block in the footer", SpliceText{Region::Footer, "ft", 0, 0, "x"}, true},
      {"text at the limit", SpliceText{body, "p1", 0, 0, chars(1'000'000)}, true},
      {"text over the limit", SpliceText{body, "p1", 0, 0, chars(1'000'001)}, false},
      {"selection across blocks", ReplaceSelection{body, "p1", 2, "p2", 3, "x"}, true},
      {"selection ends before it starts", ReplaceSelection{body, "p2", 0, "p1", 3, "x"}, false},
      {"reversed in one block", ReplaceSelection{body, "p1", 3, "p1", 2, ""}, false},
      {"empty in one block", ReplaceSelection{body, "p1", 2, "p1", 2, "x"}, true},
      {"start past its block", ReplaceSelection{body, "p1", 6, "p2", 0, ""}, false},
      {"end past its block", ReplaceSelection{body, "p1", 0, "p2", 7, ""}, false},
      {"end at the end", ReplaceSelection{body, "p1", 5, "p2", 6, ""}, true},
      {"stale end block", ReplaceSelection{body, "p1", 0, "gone", 0, ""}, false},
      {"replacement over the limit", ReplaceSelection{body, "p1", 0, "p1", 1, chars(1'000'001)}, false},
  });
}

// SetMark needs 1 to 10,000 spans. Each span must be non-empty and lie within a live block, and a
// single stale span refuses the whole action. The mark name and every also_clear entry must be
// identifiers.
TEST(ValidationTest, Marks) {
  using wp::SetMark;
  const auto body = Region::Body;
  const MarkValue on{true};
  expect_cases({
      {"10,000 spans", SetMark{body, spans(10'000), "bold", on, {}}, true},
      {"10,001 spans", SetMark{body, spans(10'001), "bold", on, {}}, false},
      {"no spans", SetMark{body, {}, "bold", on, {}}, false},
      {"removal of a link", SetMark{body, spans(1), "link", std::nullopt, {}}, true},
      {"link with an Int", SetMark{body, spans(1), "link", MarkValue{std::int64_t{1}}, {}}, false},
      {"link with a Bool", SetMark{body, spans(1), "link", on, {}}, false},
      {"link to https", SetMark{body, spans(1), "link", MarkValue{std::string("https://example.org")}, {}}, true},
      {"link with a user name", SetMark{body, spans(1), "link", MarkValue{std::string("https://u@example.org")}, {}},
       false},
      {"link with a leading space", SetMark{body, spans(1), "link", MarkValue{std::string(" #a")}, {}}, false},
      {"link padded with an ideographic space",
       SetMark{body, spans(1), "link", MarkValue{std::string("https://example.org\u3000")}, {}}, false},
      {"link with a space in its path, as a URL parser reads it",
       SetMark{body, spans(1), "link", MarkValue{std::string("https://example.org/a b")}, {}}, true},
      {"link to a bookmark", SetMark{body, spans(1), "link", MarkValue{std::string("#a-b_1")}, {}}, true},
      {"mailto without a local part", SetMark{body, spans(1), "link", MarkValue{std::string("mailto:@x.org")}, {}},
       false},
      {"name not an identifier", SetMark{body, spans(1), "bo ld", on, {}}, false},
      {"also_clear not an identifier", SetMark{body, spans(1), "bold", on, {"it.alic"}}, false},
      {"also_clear identifiers", SetMark{body, spans(1), "bold", on, {"italic", "link"}}, true},
      {"empty span", SetMark{body, {Span{"p1", 2, 2}}, "bold", on, {}}, false},
      {"span to the end", SetMark{body, {Span{"p1", 0, 5}}, "bold", on, {}}, true},
      {"span past the end", SetMark{body, {Span{"p1", 0, 6}}, "bold", on, {}}, false},
      {"one stale span among good ones", SetMark{body, {Span{"p1", 0, 1}, Span{"gone", 0, 1}}, "bold", on, {}}, false},
      {"Str value at the limit", SetMark{body, spans(1), "note", MarkValue{chars(1'000'000)}, {}}, true},
      {"Str value over the limit", SetMark{body, spans(1), "note", MarkValue{chars(1'000'001)}, {}}, false},
      {"header span", SetMark{Region::Header, {Span{"hd", 0, 6}}, "bold", on, {}}, true},
  });
}

// SetBlockAttr needs at least one block id, with no repeats and every id live in the region. The
// key and value are judged as for a block place, so a style-only key such as font is refused.
TEST(ValidationTest, BlockStylesAndAttributes) {
  using wp::ApplyNamedStyle;
  using wp::RemoveBlocks;
  using wp::SetBlockAttr;
  using wp::SetParagraphStyle;
  const auto body = Region::Body;
  const AttrValue center{std::string("center")};
  expect_cases({
      {"one block", SetBlockAttr{body, {"p1"}, "align", center}, true},
      {"same block twice", SetBlockAttr{body, {"p1", "p1"}, "align", center}, false},
      {"no blocks", SetBlockAttr{body, {}, "align", center}, false},
      {"stale block", SetBlockAttr{body, {"p1", "gone"}, "align", center}, false},
      {"unknown key", SetBlockAttr{body, {"p1"}, "colour", center}, false},
      {"style-only key on a block", SetBlockAttr{body, {"p1"}, "font", AttrValue{std::string("serif")}}, false},
      {"line spacing zero", SetBlockAttr{body, {"p1"}, "line_spacing", AttrValue{0.0}}, true},
      {"line spacing NaN", SetBlockAttr{body, {"p1"}, "line_spacing", AttrValue{std::nan("")}}, false},
      {"paragraph style", SetParagraphStyle{body, {"p1", "p2"}, "heading", 2, std::nullopt}, true},
      {"level 9", SetParagraphStyle{body, {"p1"}, "heading", 9, std::nullopt}, true},
      {"level 10", SetParagraphStyle{body, {"p1"}, "heading", 10, std::nullopt}, false},
      {"level -1", SetParagraphStyle{body, {"p1"}, "heading", -1, std::nullopt}, false},
      {"kind not an identifier", SetParagraphStyle{body, {"p1"}, "head ing", std::nullopt, std::nullopt}, false},
      {"blocks of the header", SetParagraphStyle{Region::Header, {"hd"}, "paragraph", std::nullopt, true}, true},
      {"named style of any characters",
       ApplyNamedStyle{body, {"p1"}, "Überschrift 1", std::nullopt, std::nullopt, std::nullopt}, true},
      {"named style of 128 bytes", ApplyNamedStyle{body, {"p1"}, chars(128), std::nullopt, std::nullopt, std::nullopt},
       true},
      {"named style of 129 bytes", ApplyNamedStyle{body, {"p1"}, chars(129), std::nullopt, std::nullopt, std::nullopt},
       false},
      {"empty named style", ApplyNamedStyle{body, {"p1"}, "", std::nullopt, std::nullopt, std::nullopt}, false},
      {"named style with a bad kind", ApplyNamedStyle{body, {"p1"}, "quote", std::string("a b"), std::nullopt, std::nullopt},
       false},
      {"named style with a bad level", ApplyNamedStyle{body, {"p1"}, "quote", std::nullopt, 10, std::nullopt}, false},
      {"remove two blocks", RemoveBlocks{{"p1", "p2"}}, true},
      {"remove a header block", RemoveBlocks{{"hd"}}, false},
      {"remove nothing", RemoveBlocks{{}}, false},
  });
}

// SetStyleProperty needs an identifier as the style id. An id not yet listed ("fresh") is
// accepted, but a tombstoned one is not. The key and value are judged as for a style place, so
// size must be a Double even for a whole number.
TEST(ValidationTest, DocumentStylesAndMargins) {
  using wp::DeleteStyle;
  using wp::SetPageMargins;
  using wp::SetStyleProperty;
  expect_cases({
      {"margins at both bounds", SetPageMargins{4.0, 10'000.0, 72.0, 72.5}, true},
      {"margin below 4", SetPageMargins{3.999, 72, 72, 72}, false},
      {"margin above 10,000", SetPageMargins{72, 72, 72, 10'000.5}, false},
      {"infinite margin", SetPageMargins{72, std::numeric_limits<double>::infinity(), 72, 72}, false},
      {"colour with #", SetStyleProperty{"custom", "color", AttrValue{std::string("#a0b1c2")}}, true},
      {"colour without #", SetStyleProperty{"custom", "color", AttrValue{std::string("a0b1c2")}}, false},
      {"colour of eight", SetStyleProperty{"custom", "color", AttrValue{std::string("#a0b1c2d")}}, false},
      {"new style", SetStyleProperty{"fresh", "bold", AttrValue{true}}, true},
      {"tombstoned style", SetStyleProperty{"old", "bold", AttrValue{true}}, false},
      {"style id not an identifier", SetStyleProperty{"my style", "bold", AttrValue{true}}, false},
      {"block-only key on a style", SetStyleProperty{"custom", "flip_h", AttrValue{true}}, false},
      {"size at 6", SetStyleProperty{"custom", "size", AttrValue{6.0}}, true},
      {"size as an Int", SetStyleProperty{"custom", "size", AttrValue{std::int64_t{12}}}, false},
      {"delete a custom style", DeleteStyle{"custom", {"styled"}}, true},
      {"delete with no fallback blocks", DeleteStyle{"custom", {}}, true},
      {"fallback block not using it", DeleteStyle{"custom", {"p1"}}, false},
      {"built-in heading2", DeleteStyle{"heading2", {}}, false},
      {"built-in body", DeleteStyle{"body", {}}, false},
      {"unknown style", DeleteStyle{"nowhere", {}}, false},
  });
}

// The four crop insets must each be non-negative, and the first with the third, like the second
// with the fourth, may add up to at most 9,500; 9,501 fails. The target must be a block of kind
// image.
TEST(ValidationTest, Images) {
  using wp::InsertImage;
  using wp::SetImageCrop;
  using wp::SetImagePlacement;
  using wp::SetImageSize;
  // Any non-empty bytes are enough for these rows; the limit on size is tested on its own below.
  const std::vector<std::uint8_t> png(8, 0x89);
  expect_cases({
      {"crop summing to 9,500", SetImageCrop{"img", 5000, 0, 4500, 0}, true},
      {"crop summing to 9,501", SetImageCrop{"img", 5000, 0, 4501, 0}, false},
      {"vertical crop over", SetImageCrop{"img", 0, 9000, 0, 501}, false},
      {"negative inset", SetImageCrop{"img", -1, 0, 0, 0}, false},
      {"crop of a paragraph", SetImageCrop{"p1", 0, 0, 0, 0}, false},
      {"width 15 by resize", SetImageSize{"img", 15, 100}, false},
      {"width 16 by resize", SetImageSize{"img", 16, 100'000}, true},
      {"height 100,001", SetImageSize{"img", 100, 100'001}, false},
      {"anchored to a page", SetImagePlacement{"img", "page", "both", -100'000, 100'000, 10'000}, true},
      {"unknown anchor", SetImagePlacement{"img", "float", "none", 0, 0, 0}, false},
      {"unknown wrap", SetImagePlacement{"img", "inline", "square", 0, 0, 0}, false},
      {"x out of range", SetImagePlacement{"img", "inline", "none", -100'001, 0, 0}, false},
      {"page out of range", SetImagePlacement{"img", "page", "none", 0, 0, 10'001}, false},
      {"insert with width 15", InsertImage{"p1", 2, png, 15, std::nullopt}, true},
      {"insert with width 0", InsertImage{"p1", 2, png, 0, std::nullopt}, false},
      {"insert with height 100,001", InsertImage{"p1", 2, png, std::nullopt, 100'001}, false},
      {"insert at the end", InsertImage{"p1", 5, png, std::nullopt, std::nullopt}, true},
      {"insert past the end", InsertImage{"p1", 6, png, std::nullopt, std::nullopt}, false},
      {"no bytes", InsertImage{"p1", 0, {}, std::nullopt, std::nullopt}, false},
      {"insert after a header block", InsertImage{"hd", 0, png, std::nullopt, std::nullopt}, false},
  });
}

TEST(ValidationTest, ImageBytesLimit) {
  const DocumentFacts facts = sample();
  // 64 MiB exactly passes; the single byte pushed after it makes the same insert fail.
  std::vector<std::uint8_t> bytes(64u * 1024 * 1024, 1);
  EXPECT_TRUE(is_valid(wp::InsertImage{"p1", 0, bytes, std::nullopt, std::nullopt}, facts));
  bytes.push_back(1);
  EXPECT_FALSE(is_valid(wp::InsertImage{"p1", 0, std::move(bytes), std::nullopt, std::nullopt}, facts));
}

// A new table needs 1 to 100 rows and 1 to 100 columns. For an edit on the 2 x 2 table "t", insert
// indices run from 0 to the count, so 2 appends at the end, while delete indices must be below the
// count.
TEST(ValidationTest, Tables) {
  using wp::EditTable;
  using wp::InsertTable;
  using namespace table_edit;
  expect_cases({
      {"2 x 3", InsertTable{"p1", 2, 3}, true},
      {"100 x 100", InsertTable{"p1", 100, 100}, true},
      {"101 rows", InsertTable{"p1", 101, 1}, false},
      {"0 columns", InsertTable{"p1", 1, 0}, false},
      {"after a stale block", InsertTable{"gone", 1, 1}, false},
      {"append a row", EditTable{"t", InsertRow{2}}, true},
      {"row past the end", EditTable{"t", InsertRow{3}}, false},
      {"append a column", EditTable{"t", InsertColumn{2}}, true},
      {"column past the end", EditTable{"t", InsertColumn{3}}, false},
      {"delete the last row", EditTable{"t", DeleteRow{1}}, true},
      {"delete a row that is not there", EditTable{"t", DeleteRow{2}}, false},
      {"delete a column that is not there", EditTable{"t", DeleteColumn{2}}, false},
      {"delete the table", EditTable{"t", Delete{}}, true},
      {"unknown table", EditTable{"none", Delete{}}, false},
      {"empty table id", EditTable{"", Delete{}}, false},
      {"row into a 99-row table", EditTable{"tall", InsertRow{99}}, true},
      {"row into a 100-row table", EditTable{"full", InsertRow{100}}, false},
      {"column into a 100-row table", EditTable{"full", InsertColumn{1}}, true},
      {"damaged table: delete", EditTable{"bad", Delete{}}, false},
      {"damaged table: row", EditTable{"bad", InsertRow{0}}, false},
      {"damaged table: insert column", EditTable{"bad", InsertColumn{0}}, false},
      {"damaged table: delete row", EditTable{"bad", DeleteRow{0}}, false},
      {"damaged table: delete column", EditTable{"bad", DeleteColumn{0}}, false},
      {"two cells in one place", EditTable{"dup", Delete{}}, false},
  });
}

TEST(ValidationTest, TableWithHostileCoordinates) {
  DocumentFacts facts;
  const auto huge = std::numeric_limits<std::int64_t>::max();
  // The largest int64 coordinate would overflow when it is turned into a row or column count, and
  // a negative coordinate cannot be a position, so both tables are refused.
  facts.body = RegionFacts({cell("h", 0, 0), cell("h", huge, huge), cell("n", -1, 0)});
  EXPECT_FALSE(is_valid(wp::EditTable{"h", table_edit::Delete{}}, facts));
  EXPECT_FALSE(is_valid(wp::EditTable{"n", table_edit::Delete{}}, facts));
  // A cell whose coordinates are not integers makes the table unreadable.
  facts.body = RegionFacts({block("x", "cell", 0, {{"table", std::string("s")}, {"row", std::string("0")}, {"col", 0.0}})});
  // Here row is a string and col a Double, so the table cannot be read and even Delete fails.
  EXPECT_FALSE(is_valid(wp::EditTable{"s", table_edit::Delete{}}, facts));
}

TEST(ValidationTest, SplitsAndFields) {
  using wp::InsertField;
  using wp::InsertPageBreak;
  using wp::SplitBlock;
  const auto body = Region::Body;
  // A page break or a field offset must lie within the block, which may be in any region. Only the
  // field kind "page-number" is accepted.
  expect_cases({
      {"break at the end", InsertPageBreak{body, "p1", 5}, true},
      {"break past the end", InsertPageBreak{body, "p1", 6}, false},
      {"break in the footer", InsertPageBreak{Region::Footer, "ft", 0}, true},
      {"split into a list item", SplitBlock{body, "p1", 2, "list_item", true}, true},
      {"split into a heading", SplitBlock{body, "p1", 2, "heading", std::nullopt}, false},
      {"page-number field", InsertField{body, "p1", 0, "page-number"}, true},
      {"date field", InsertField{body, "p1", 0, "date"}, false},
      {"field past the end", InsertField{Region::Header, "hd", 7, "page-number"}, false},
  });
}

// Each TOC entry must point to a distinct, live block of kind heading. Its level must be from 1 to
// 9, its page at most 100,000 and its text at most 1,000,000 characters; padding around the text
// is allowed.
TEST(ValidationTest, TableOfContents) {
  using wp::GenerateToc;
  // All 10,000 entries share h1, so this row is refused for the repeated target, not for the
  // count.
  std::vector<TocTarget> many(10'000, TocTarget{"h1", 1, "Intro", std::nullopt});
  expect_cases({
      {"one entry", GenerateToc{{TocTarget{"h1", 3, "  Intro  ", 7}}}, true},
      {"same heading twice", GenerateToc{{TocTarget{"h1", 1, "a", std::nullopt}, TocTarget{"h1", 2, "b", std::nullopt}}},
       false},
      {"no entries", GenerateToc{{}}, false},
      {"level 0", GenerateToc{{TocTarget{"h1", 0, "a", std::nullopt}}}, false},
      {"level 10", GenerateToc{{TocTarget{"h1", 10, "a", std::nullopt}}}, false},
      {"page 100,000", GenerateToc{{TocTarget{"h1", 1, "a", 100'000}}}, true},
      {"page 100,001", GenerateToc{{TocTarget{"h1", 1, "a", 100'001}}}, false},
      {"target not a heading", GenerateToc{{TocTarget{"p1", 1, "a", std::nullopt}}}, false},
      {"stale heading", GenerateToc{{TocTarget{"gone", 1, "a", std::nullopt}}}, false},
      {"text over the limit", GenerateToc{{TocTarget{"h1", 1, chars(1'000'001), std::nullopt}}}, false},
      {"10,000 entries on one heading", GenerateToc{many}, false},
  });
}

TEST(ValidationTest, TableOfContentsEntryCount) {
  std::vector<BlockFacts> headings;
  std::vector<TocTarget> entries;
  // The loop runs 10,001 times, creating as many distinct headings. The entry count alone then
  // fails, and it passes once the last entry is dropped.
  for (int i = 0; i <= 10'000; ++i) {
    headings.push_back(block("h" + std::to_string(i), "heading", 1));
    entries.push_back(TocTarget{"h" + std::to_string(i), 1, "x", std::nullopt});
  }
  DocumentFacts facts;
  facts.body = RegionFacts(std::move(headings));
  EXPECT_FALSE(is_valid(wp::GenerateToc{entries}, facts));
  entries.pop_back();
  EXPECT_TRUE(is_valid(wp::GenerateToc{entries}, facts));
}

TEST(ValidationTest, RepeatedBlockIdsResolveToTheFirst) {
  // Two live blocks with one id (a damaged or merged document): the first one is the target.
  DocumentFacts facts;
  // The first "a" is a paragraph of length 2. Offset 2 passes and offset 3 fails, and an image
  // action on "a" fails even though the third block is an image.
  facts.body = RegionFacts({block("a", "paragraph", 2), block("b", "paragraph", 1), block("a", "image", 9)});
  EXPECT_TRUE(is_valid(wp::SpliceText{Region::Body, "a", 2, 0, "x"}, facts));
  EXPECT_FALSE(is_valid(wp::SpliceText{Region::Body, "a", 3, 0, "x"}, facts));
  EXPECT_FALSE(is_valid(wp::SetImageSize{"a", 100, 100}, facts));
  // The selection runs from the first "a" to "b", which comes after it, so the range is in order.
  EXPECT_TRUE(is_valid(wp::ReplaceSelection{Region::Body, "a", 0, "b", 1, ""}, facts));
}

TEST(ValidationTest, PastedFragments) {
  using wp::PasteFragment;
  const auto body = Region::Body;
  const ClipBlock plain{"paragraph", "abc", {}, std::nullopt, std::nullopt, std::nullopt};
  // The lambda copies plain, applies one change to the copy and pastes that single block at p1
  // offset 1. In this way each row tests one rule of a pasted block.
  const auto with = [&](auto change) {
    ClipBlock b = plain;
    change(b);
    return PasteFragment{body, "p1", 1, "p1", 1, {b}, false};
  };
  // A paste needs 1 to 10,000 blocks and a range in order. Marks inside a block are checked
  // against that block's own text: "abc" allows the ranges [0,3] but not 4 or an empty range. A
  // mark name must be an identifier, and a link value must be a valid target.
  expect_cases({
      {"one plain block", PasteFragment{body, "p1", 1, "p2", 2, {plain, plain}, true}, true},
      {"no blocks", PasteFragment{body, "p1", 1, "p1", 1, {}, false}, false},
      {"10,001 blocks", PasteFragment{body, "p1", 1, "p1", 1, std::vector<ClipBlock>(10'001, plain), false}, false},
      {"10,000 blocks", PasteFragment{body, "p1", 1, "p1", 1, std::vector<ClipBlock>(10'000, plain), false}, true},
      {"reversed range", PasteFragment{body, "p2", 0, "p1", 0, {plain}, false}, false},
      {"mark over the whole text", with([](ClipBlock& b) { b.marks = {MarkSpan{0, 3, "bold", {true}}}; }), true},
      {"mark past the text", with([](ClipBlock& b) { b.marks = {MarkSpan{0, 4, "bold", {true}}}; }), false},
      {"empty mark", with([](ClipBlock& b) { b.marks = {MarkSpan{1, 1, "bold", {true}}}; }), false},
      {"mark name not an identifier", with([](ClipBlock& b) { b.marks = {MarkSpan{0, 1, "b b", {true}}}; }), false},
      {"unsafe link mark", with([](ClipBlock& b) { b.marks = {MarkSpan{0, 1, "link", {std::string("javascript:x")}}}; }),
       false},
      {"kind not an identifier", with([](ClipBlock& b) { b.kind = "list item"; }), false},
      {"level 9", with([](ClipBlock& b) { b.level = 9; }), true},
      {"level 10", with([](ClipBlock& b) { b.level = 10; }), false},
      {"known alignment", with([](ClipBlock& b) { b.align = "justify"; }), true},
      {"unknown alignment", with([](ClipBlock& b) { b.align = "middle"; }), false},
      {"text over the limit", with([](ClipBlock& b) { b.text = chars(1'000'001); }), false},
  });
}

TEST(ValidationTest, ParagraphsBodyChangesAndComments) {
  using wp::AcceptChanges;
  using wp::AddComment;
  using wp::InsertParagraph;
  using wp::RejectChanges;
  using wp::ReplaceBody;
  using wp::ReplyToComment;
  using wp::ResolveComment;
  // InsertParagraph follows only body blocks. Change and comment ids must be among those in the
  // sample.
  expect_cases({
      {"paragraph after a body block", InsertParagraph{"p2", "text"}, true},
      {"paragraph after a header block", InsertParagraph{"hd", "text"}, false},
      {"paragraph over the limit", InsertParagraph{"p2", chars(1'000'001)}, false},
      {"markdown at the limit", ReplaceBody{chars(1'000'000)}, true},
      {"markdown over the limit", ReplaceBody{chars(1'000'001)}, false},
      {"accept all", AcceptChanges{std::nullopt}, true},
      {"accept one", AcceptChanges{std::string("ch1")}, true},
      {"accept an unknown change", AcceptChanges{std::string("ch9")}, false},
      {"reject an unknown change", RejectChanges{std::string("ch9")}, false},
      {"resolve", ResolveComment{"k1"}, true},
      {"resolve an unknown comment", ResolveComment{"k9"}, false},
      {"resolve with no id", ResolveComment{""}, false},
      {"comment", AddComment{"p1", 0, 5, "Ada", "2026-01-01", "Nice"}, true},
      {"comment on an empty range", AddComment{"p1", 2, 2, "Ada", "2026-01-01", "Nice"}, false},
      {"comment past the end", AddComment{"p1", 0, 6, "Ada", "2026-01-01", "Nice"}, false},
      {"comment by a blank author", AddComment{"p1", 0, 1, "  ", "2026-01-01", "Nice"}, false},
      {"comment author of 257", AddComment{"p1", 0, 1, chars(257), "", "Nice"}, false},
      {"comment date of 129", AddComment{"p1", 0, 1, "Ada", chars(129), "Nice"}, false},
      {"comment in a header block", AddComment{"hd", 0, 1, "Ada", "", "Nice"}, false},
      {"reply", ReplyToComment{"k1", "Ada", "2026-01-01", "Agreed"}, true},
      {"reply to an unknown comment", ReplyToComment{"k2", "Ada", "", "Agreed"}, false},
      {"reply by a blank author", ReplyToComment{"k1", "\t", "", "Agreed"}, false},
      {"reply over the limit", ReplyToComment{"k1", "Ada", "", chars(1'000'001)}, false},
      // Whether the run is recorded is for the undo itself to say, with its reason.
      {"undo a run", wp::UndoRun{"agent-run:b1"}, true},
      {"undo a run with no id", wp::UndoRun{""}, false},
      {"undo a run id over the limit", wp::UndoRun{chars(1'000'001)}, false},
  });
}

}  // namespace
}  // namespace word_processor::validation
