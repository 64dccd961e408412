// The JSON form of word-processor actions: what peers may send, and what must be refused.
#include <gtest/gtest.h>

#include "vesk/json.h"
#include "word_processor/action_json.h"
#include "word_processor/limits.h"

namespace word_processor {
namespace {

// Holds one case: the JSON text a peer might send and the action it must decode to. The loop below
// also demands that encoding that action and decoding the result gives the same value again.
struct Accepted {
  const char* json;
  WordProcessorAction expected;
};

// Each case pins one decoding rule. Members may come in any order, unknown members are ignored,
// and an array fills fields by position. A missing or null optional field reads as nullopt.
// Numbers are read exactly across the full i64 and u64 ranges, and margins accept fractions, zero,
// negatives and exponents. Whitespace around the whole text is allowed.
TEST(ActionJsonTest, AcceptedForms) {
  const std::vector<Accepted> cases = {
      {R"({"SpliceText":{"region":"Body","block":"b1","at":12,"del":0,"ins":"hello"}})",
       wp::SpliceText{Region::Body, "b1", 12, 0, "hello"}},
      // member order is free and unknown members are ignored
      {R"({"SpliceText":{"ins":"x","note":"ignored","del":1,"at":0,"block":"b","region":"Footer"}})",
       wp::SpliceText{Region::Footer, "b", 0, 1, "x"}},
      // an array takes the fields in declaration order
      {R"({"SpliceText":["Header","b",3,2,"yo"]})", wp::SpliceText{Region::Header, "b", 3, 2, "yo"}},
      {R"({"AcceptChanges":{}})", wp::AcceptChanges{std::nullopt}},
      {R"({"AcceptChanges":{"id":null}})", wp::AcceptChanges{std::nullopt}},
      {R"({"AcceptChanges":{"id":"c1"}})", wp::AcceptChanges{std::string("c1")}},
      {R"({"EditTable":{"table":"t1","edit":"Delete"}})", wp::EditTable{"t1", table_edit::Delete{}}},
      {R"({"EditTable":{"table":"t1","edit":{"InsertRow":{"at":2}}}})", wp::EditTable{"t1", table_edit::InsertRow{2}}},
      {R"({"EditTable":{"table":"t1","edit":{"DeleteColumn":[3]}}})", wp::EditTable{"t1", table_edit::DeleteColumn{3}}},
      {R"({"SetPageMargins":{"top":72,"right":72,"bottom":72,"left":72}})", wp::SetPageMargins{72, 72, 72, 72}},
      {R"({"SetPageMargins":{"top":1.5,"right":0,"bottom":-2,"left":1e2}})", wp::SetPageMargins{1.5, 0, -2, 100}},
      {R"({"SetImageSize":{"block":"i","width":-9223372036854775808,"height":9223372036854775807}})",
       wp::SetImageSize{"i", INT64_MIN, INT64_MAX}},
      {R"({"InsertTable":{"after":"b","rows":18446744073709551615,"cols":0}})",
       wp::InsertTable{"b", UINT64_MAX, 0}},
      {R"({"SetMark":{"region":"Body","spans":[{"block":"b","start":0,"end":4}],"name":"bold","value":{"Bool":true},"also_clear":["italic"]}})",
       wp::SetMark{Region::Body, {Span{"b", 0, 4}}, "bold", MarkValue{true}, {"italic"}}},
      {R"({"SetMark":{"region":"Body","spans":[],"name":"link","also_clear":[]}})",
       wp::SetMark{Region::Body, {}, "link", std::nullopt, {}}},
      {R"({"SetBlockAttr":{"region":"Body","blocks":["a","b"],"key":"align","value":{"Str":"center"}}})",
       wp::SetBlockAttr{Region::Body, {"a", "b"}, "align", AttrValue{std::string("center")}}},
      {R"({"SetStyleProperty":{"style":"body","key":"size","value":{"Float":11}}})",
       wp::SetStyleProperty{"body", "size", AttrValue{11.0}}},
      {R"({"InsertImage":{"block":"b","at":0,"bytes":[0,137,255]}})",
       wp::InsertImage{"b", 0, {0, 137, 255}, std::nullopt, std::nullopt}},
      {R"(  {"ReplaceBody":{"markdown":"# Hi"}}  )", wp::ReplaceBody{"# Hi"}},
      {R"({"UndoRun":{"run":"agent-run:b7"}})", wp::UndoRun{"agent-run:b7"}},
      {R"({"PasteFragment":{"region":"Body","start_block":"a","start":1,"end_block":"b","end":2,"blocks":[{"kind":"heading","text":"T","marks":[{"start":0,"end":1,"name":"bold","value":{"Bool":true}}],"level":2}],"adopt_first_style":true}})",
       wp::PasteFragment{Region::Body, "a", 1, "b", 2,
                         {ClipBlock{"heading", "T", {MarkSpan{0, 1, "bold", MarkValue{true}}}, 2, std::nullopt, std::nullopt}},
                         true}},
  };
  for (const auto& c : cases) {
    auto decoded = decode_action(c.json);
    ASSERT_TRUE(decoded.has_value()) << c.json << ": " << decoded.error().display_chain();
    EXPECT_EQ(*decoded, c.expected) << c.json;
    // What we write reads back as the same value.
    auto again = decode_action(encode_action(*decoded));
    ASSERT_TRUE(again.has_value()) << encode_action(*decoded);
    EXPECT_EQ(*again, c.expected);
  }
}

// `error_contains` is matched as a substring of the full error chain. An empty string always
// matches, because find("") returns 0, so those cases only require that decoding fails.
struct Refused {
  std::string json;
  const char* error_contains;
};

// These are refusals with the wording of the error each must carry. They cover numbers out of
// range or of the wrong kind, an unknown or misshapen variant, a missing, duplicate or mistyped
// field, an object whose member count is not one, trailing or truncated text, empty input, and a
// NUL byte inside the text. The NUL case builds its string with std::string so the byte is not
// lost at a C-string boundary.
TEST(ActionJsonTest, RefusedForms) {
  const std::vector<Refused> cases = {
      {R"({"SpliceText":{"region":"Body","block":"b","at":-1,"del":0,"ins":""}})", "expected u64"},
      {R"({"SpliceText":{"region":"Body","block":"b","at":1.0,"del":0,"ins":""}})", "floating point"},
      {R"({"SetImageSize":{"block":"i","width":120.5,"height":80}})", "expected i64"},
      {R"({"SetImageSize":{"block":"i","width":9223372036854775808,"height":80}})", "expected i64"},
      {R"({"InsertTable":{"after":"b","rows":18446744073709551616,"cols":1}})", "expected u64"},
      {R"("SpliceText")", "unit variant"},
      {R"("Frobnicate")", "unknown variant `Frobnicate`"},
      {R"({"Frobnicate":{}})", "`UndoRun`"},
      {R"({"UndoRun":{}})", "missing field `run`"},
      {R"({"SpliceText":{"region":"Middle","block":"b","at":0,"del":0,"ins":""}})", "unknown variant `Middle`"},
      {R"({"SpliceText":{"region":"Body","at":0,"del":0,"ins":""}})", "missing field `block`"},
      {R"({"SpliceText":{"region":"Body","block":"a","block":"b","at":0,"del":0,"ins":""}})", "duplicate field `block`"},
      {R"({"SpliceText":["Body","b",3,2]})", "invalid length 4"},
      {R"({"SpliceText":null})", "struct variant"},
      {R"({"SpliceText":{"region":"Body","block":7,"at":0,"del":0,"ins":""}})", "expected a string"},
      {R"({"AcceptChanges":{},"RejectChanges":{}})", "exactly one member"},
      {R"({})", "exactly one member"},
      {R"([])", "expected enum"},
      {R"({"SetMark":{"region":"Body","spans":[],"name":"x","value":{"Float":1.5},"also_clear":[]}})", "unknown variant `Float`"},
      {R"({"SetBlockAttr":{"region":"Body","blocks":[],"key":"k","value":{"Str":"a","Int":1}}})", "single key"},
      {R"({"EditTable":{"table":"t","edit":"InsertRow"}})", "unit variant"},
      {R"({"EditTable":{"table":"t","edit":{"Split":{}}}})", "unknown variant `Split`"},
      {R"({"InsertImage":{"block":"b","at":0,"bytes":[256]}})", "expected u8"},
      {R"({"ReplaceBody":{"markdown":"x"}} trailing)", ""},
      {R"({"ReplaceBody":{"markdown":"x"})", ""},
      {"", ""},
      {std::string(R"({"ReplaceBody":{"markdown":"x"}})") + std::string(1, '\0') + "}", "a NUL byte at offset 32"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_action(c.json);
    // ASSERT stops the loop on the first case that decodes, so `error()` is never called on a
    // value.
    ASSERT_FALSE(decoded.has_value()) << c.json;
    EXPECT_NE(decoded.error().display_chain().find(c.error_contains), std::string::npos)
        << c.json << " -> " << decoded.error().display_chain();
  }
}

TEST(ActionJsonTest, DeepNestingIsRefusedWithoutCrashing) {
  // This is 100000 unclosed brackets. The refusal must name nesting rather than hit the end of
  // input or exhaust the stack while descending.
  std::string deep(100000, '[');
  auto decoded = decode_action(deep);
  ASSERT_FALSE(decoded.has_value());
  EXPECT_NE(decoded.error().display_chain().find("nesting"), std::string::npos) << decoded.error().display_chain();
}

// An image's bytes are read as a byte string, not as one JSON value per byte. What comes out, value
// or error, is what reading the same text as plain JSON values gives.
TEST(ActionJsonTest, ImageBytesDecodeAsPlainJsonWould) {
  // A path specialised for the image's `bytes` array must agree with the general path case by
  // case. That includes valid arrays, out-of-range, negative, fractional, string, null and nested
  // elements, a base64-looking string, and a duplicate key inside an element. It also covers an
  // unclosed array, a second top-level member, `bytes` on variants that have no such field, and a
  // bad earlier field.
  const std::vector<std::string> cases = {
      R"({"InsertImage":{"block":"b","at":0,"bytes":[0,137,255],"width":5}})",
      R"({"InsertImage":{"block":"b","at":0,"bytes":[]}})",
      R"({"InsertImage":["b",1,[1,2,3],null,7]})",
      R"({"InsertImage":{"bytes":[ 1 , 2 ],"block":"b","at":0}})",
      R"({"InsertImage":{"block":"b","at":0,"bytes":[1,256,3]}})",
      R"({"InsertImage":{"block":"b","at":0,"bytes":[1,2,-1]}})",
      R"({"InsertImage":{"block":"b","at":0,"bytes":[1.0]}})",
      R"({"InsertImage":{"block":"b","at":0,"bytes":[7,"8"]}})",
      R"({"InsertImage":{"block":"b","at":0,"bytes":[7,null,300]}})",
      R"({"InsertImage":{"block":"b","at":0,"bytes":[7,8,[9,[10]],11]}})",
      R"({"InsertImage":{"block":"b","at":0,"bytes":[7,{"a":1,"b":[2]}]}})",
      R"({"InsertImage":["b",0,[1,true]]})",
      R"({"InsertImage":{"block":7,"at":0,"bytes":[1,999]}})",  // the first bad field wins
      R"({"InsertImage":{"block":"b","at":0,"bytes":"AQID"}})",
      R"({"InsertImage":{"block":"b","at":0,"bytes":[1,{"a":1,"a":2}]}})",
      R"({"InsertImage":{"block":"b","at":0,"bytes":[1,2})",
      R"({"InsertImage":{"block":"b","at":0,"bytes":[1,2]},"SpliceText":{}})",
      R"({"SpliceText":{"region":"Body","block":"b","at":0,"del":0,"ins":"x","bytes":[1,2]}})",
      R"({"InsertParagraph":{"after":"b","text":"x","bytes":[300]}})",  // not an image: ignored member
  };
  for (const auto& text : cases) {
    auto decoded = decode_action(text);
    auto plain = vesk::json::parse_strict(text);
    // When strict parsing fails, that parse error is itself the expected result. The decoder must
    // then report the identical error chain, not just some error.
    auto expected = plain ? action_from_json(*plain) : std::unexpected(plain.error());
    ASSERT_EQ(decoded.has_value(), expected.has_value()) << text;
    if (decoded) {
      EXPECT_EQ(*decoded, *expected) << text;
    } else {
      EXPECT_EQ(decoded.error().display_chain(), expected.error().display_chain()) << text;
    }
  }
}

// The text of an action may be as long as its variant needs: an image of several megabytes is
// over the limit of every other variant (and was refused when one limit served them all).
TEST(ActionJsonTest, TextLimitsFollowTheVariant) {
  // If the general limit is the 16777216 named in the error checked below, this is 4 MiB + 1 MiB =
  // 5 MiB of image data. Each byte is written as three digits and a comma, so the text comes to
  // about 20 MiB and goes past the general limit.
  const std::size_t image_bytes = limits::kMaxActionJsonBytes / 4 + 1024 * 1024;  // 5 MiB
  wp::InsertImage image{"b", 0, std::vector<std::uint8_t>(image_bytes), 640, 480};
  // Values cycle through 255, 254, …, 249. Every element is then three digits, which keeps the
  // four-characters-per-byte estimate exact.
  for (std::size_t i = 0; i < image.bytes.size(); ++i) image.bytes[i] = static_cast<std::uint8_t>(255 - i % 7);
  const std::string text = encode_action(image);
  ASSERT_GT(text.size(), limits::kMaxActionJsonBytes);
  // The direct encoder must produce byte for byte what dumping the JSON tree gives.
  EXPECT_EQ(text, action_to_json(image).dump());
  auto decoded = decode_action(text);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().display_chain();
  EXPECT_EQ(*decoded, WordProcessorAction(image));

  // Every other variant keeps the general limit, checked as soon as its name is read.
  const std::string long_text(limits::kMaxActionJsonBytes, 'x');
  // A string of exactly the general limit inside a SpliceText pushes the whole text past that
  // limit but keeps it under the image limit. The refusal must therefore come from the per-variant
  // check, not the overall one.
  auto splice = decode_action(R"({"SpliceText":{"region":"Body","block":"b","at":0,"del":0,"ins":")" + long_text + R"("}})");
  ASSERT_FALSE(splice.has_value());
  EXPECT_NE(splice.error().display_chain().find("exceeds the limit of 16777216"), std::string::npos)
      << splice.error().display_chain();
  // A bare string at the root has no variant name. It still falls under the general limit rather
  // than the image one.
  auto root_string = decode_action("\"" + long_text + "\"");
  ASSERT_FALSE(root_string.has_value());
  EXPECT_NE(root_string.error().display_chain().find("exceeds the limit of 16777216"), std::string::npos);

  // Past the image limit nothing is read at all.
  const std::string too_long(limits::kMaxImageActionJsonBytes + 1, ' ');
  // One byte past the image limit is refused by its length alone, with this exact message. The
  // content is only spaces, so no parse error could be reported first.
  auto refused = decode_action(too_long);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display_chain(), "JSON text of " + std::to_string(too_long.size()) +
                                                 " bytes exceeds the limit of " +
                                                 std::to_string(limits::kMaxImageActionJsonBytes));
  // This fixes the image limit at four text bytes per image byte plus 1 MiB of room for the other
  // fields.
  EXPECT_EQ(limits::kMaxImageActionJsonBytes, 4 * limits::kMaxImageBytes + 1024 * 1024);
}

TEST(ActionJsonTest, NestingInsideImageBytesIsBoundedToo) {
  // The brackets sit inside three levels already open: the root object, the variant's object and
  // the bytes array. At every depth, small or huge, the image path must stop with the same error
  // the general path gives.
  for (std::size_t depth : {125, 126, 200, 100000}) {
    const std::string text = R"({"InsertImage":{"block":"b","at":0,"bytes":[)" + std::string(depth, '[') +
                             std::string(depth, ']') + "]}}";
    auto decoded = decode_action(text);
    ASSERT_FALSE(decoded.has_value());
    auto plain = vesk::json::parse_strict(text);
    // When the plain parse succeeds, the nested arrays are not u8 values, so action_from_json is
    // expected to fail. Its error is the reference.
    const std::string expected = plain ? action_from_json(*plain).error().display_chain() : plain.error().display_chain();
    EXPECT_EQ(decoded.error().display_chain(), expected) << depth;
  }
}

TEST(ActionJsonTest, VariantNamesInDeclarationOrder) {
  const auto& names = variant_names();
  // Exactly 29 variants. Checking the first, the last and three in between pins the declaration
  // order that array forms and variant listings rely on.
  ASSERT_EQ(names.size(), 29u);
  EXPECT_EQ(names.front(), "SpliceText");
  EXPECT_EQ(names[13], "EditTable");
  EXPECT_EQ(names[22], "ReplaceBody");
  EXPECT_EQ(names[27], "ReplyToComment");
  EXPECT_EQ(names.back(), "UndoRun");
}

TEST(ActionJsonTest, DebugRendering) {
  // The debug form uses Rust-like notation. Strings are quoted with inner quotes escaped, floats
  // always show a fraction (72 renders as 72.0), an empty optional is None, a present one is
  // Some(...), and unit variants such as Delete print bare.
  const std::vector<std::pair<WordProcessorAction, std::string>> cases = {
      {wp::SpliceText{Region::Body, "b1", 12, 0, "he said \"hi\""},
       R"(SpliceText { region: Body, block: "b1", at: 12, del: 0, ins: "he said \"hi\"" })"},
      {wp::AcceptChanges{std::nullopt}, "AcceptChanges { id: None }"},
      {wp::EditTable{"t", table_edit::Delete{}}, R"(EditTable { table: "t", edit: Delete })"},
      {wp::EditTable{"t", table_edit::InsertRow{2}}, R"(EditTable { table: "t", edit: InsertRow { at: 2 } })"},
      {wp::SetPageMargins{72, 1.5, 0, 0}, "SetPageMargins { top: 72.0, right: 1.5, bottom: 0.0, left: 0.0 }"},
      {wp::SetMark{Region::Body, {Span{"b", 0, 4}}, "bold", MarkValue{true}, {}},
       R"(SetMark { region: Body, spans: [Span { block: "b", start: 0, end: 4 }], name: "bold", value: Some(Bool(true)), also_clear: [] })"},
  };
  for (const auto& [action, expected] : cases) EXPECT_EQ(debug_render(action), expected);
}

}  // namespace
}  // namespace word_processor
