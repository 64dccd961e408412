// The strict reader against hostile texts: every refusal is an error value naming what is wrong,
// read in time linear in the text (the benchmark in bench/json_read measures that), and what is
// read keeps its members in order.
#include <gtest/gtest.h>

#include <string>

#include "vesk/json.h"

namespace vesk::json {
namespace {

// Writes depth opening brackets and then as many closing ones, so a depth of 3 gives "[[[]]]":
// nesting with no values inside.
std::string nested(std::size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

// Each level is an object with the single member "a", and the innermost one holds 0. A depth of 2
// gives {"a":{"a":0}}.
std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
  text += "0";
  text += std::string(depth, '}');
  return text;
}

// The members are named k0, k1 and so on, each holding its own index, so 3 gives
// {"k0":0,"k1":1,"k2":2}. No two names repeat.
std::string flat_object(std::size_t members) {
  std::string text = "{";
  for (std::size_t i = 0; i < members; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  return text + "}";
}

// Repeats element verbatim between commas, so 2 of "{}" gives [{},{}].
std::string flat_array(std::size_t elements, std::string_view element) {
  std::string text = "[";
  for (std::size_t i = 0; i < elements; ++i) {
    if (i) text += ',';
    text += element;
  }
  return text + "]";
}

struct HostileCase {
  const char* name;
  std::string text;
  ReadLimits limits;
  const char* refusal;  // a piece of the message; nullptr when the text is read
};

// Depth limits are inclusive: nested(128) is read and nested(129) is refused. A limit of zero
// still takes a lone scalar, so only containers add depth. "Duplicate member far down" inserts
// "k4999":0 right after the opening brace, so its clash with the 5000th member shows up only at
// the end of the object.
TEST(StrictJsonTest, HostileTextsAreRefusedWithTheirReason) {
  const ReadLimits plain;
  // The value count includes the containers. An array of 999 numbers makes 1000 values and passes
  // a limit of 1000, while an object of 1000 members makes 1001 and is refused. The byte limit
  // counts every byte, so 33 spaces and a digit make 34, one over 33.
  const HostileCase cases[] = {
      {"deep arrays", nested(100000), plain, "nesting deeper than 128 levels"},
      {"deep objects", nested_objects(100000), plain, "nesting deeper than 128 levels"},
      {"at the depth limit", nested(128), plain, nullptr},
      {"one past the depth limit", nested(129), plain, "nesting deeper than 128 levels"},
      {"depth limit of one", "[[]]", {.max_depth = 1}, "nesting deeper than 1 levels"},
      {"scalar under a depth limit of zero", "7", {.max_depth = 0}, nullptr},
      {"huge flat object", flat_object(200000), plain, nullptr},
      {"huge flat array of objects", flat_array(300000, "{}"), plain, nullptr},
      {"values past the count", flat_array(1001, "0"), {.max_values = 1000}, "more than 1000 values"},
      {"values at the count", flat_array(999, "0"), {.max_values = 1000}, nullptr},
      {"empty objects count", flat_array(600, "{}"), {.max_values = 1000}, nullptr},
      {"members count", flat_object(1000), {.max_values = 1000}, "more than 1000 values"},
      {"duplicate member", R"({"a":1,"b":2,"a":3})", plain, "duplicate field `a`"},
      {"duplicate member far down", flat_object(5000).insert(1, R"("k4999":0,)"), plain, "duplicate field `k4999`"},
      {"duplicate in a nested object", R"({"x":{"a":1,"a":2}})", plain, "duplicate field `a`"},
      {"same name in sibling objects", R"([{"a":1},{"a":2}])", plain, nullptr},
      {"same name at two levels", R"({"a":{"a":{"a":1}}})", plain, nullptr},
      {"stray byte in a string", "[\"a\xff\"]", plain, "ill-formed UTF-8"},
      {"surrogate in a string", "[\"\xed\xa0\x80\"]", plain, "ill-formed UTF-8"},
      {"overlong slash", "[\"\xc0\xaf\"]", plain, "ill-formed UTF-8"},
      {"truncated sequence", "[\"\xe3\x80\"]", plain, "ill-formed UTF-8"},
      {"stray byte in a member name", "{\"\xfe\":1}", plain, "ill-formed UTF-8"},
      {"escaped lone surrogate", R"(["\ud800"])", plain, "surrogate"},
      {"over the size limit", std::string(33, ' ') + "1", {.max_bytes = 33}, "34 bytes exceeds the limit of 33"},
      {"at the size limit", std::string(32, ' ') + "1", {.max_bytes = 33}, nullptr},
      {"text after the value", "{} {}", plain, "syntax error"},
      {"unterminated", R"({"a":[1,2)", plain, "unexpected end of input"},
      {"comment", "[1 /* two */]", plain, "syntax error"},
      {"empty text", "", plain, "unexpected end of input"},
      // The parser underneath stops at a NUL byte as if the text ended there.
      {"NUL byte after the value", std::string("{}\0\xf7{}", 6), plain, "a NUL byte at offset 2"},
      {"NUL byte inside a string", std::string("[\"a\0b\"]", 7), plain, "a NUL byte at offset 3"},
      {"NUL byte alone", std::string(1, '\0'), plain, "a NUL byte at offset 0"},
      {"escaped NUL in a string", R"(["a\u0000b"])", plain, nullptr},
  };
  // A refusal only has to contain the given piece, so the wording around it may change without
  // breaking a case.
  for (const auto& c : cases) {
    auto read = parse_strict(c.text, c.limits);
    if (c.refusal == nullptr) {
      // gtest builds the streamed message only when the expectation fails, so error() is called
      // only when there is no value.
      EXPECT_TRUE(read.has_value()) << c.name << ": " << read.error().display_chain();
    } else {
      // Asserting here ends the test before error() is called on a read that holds a value.
      ASSERT_FALSE(read.has_value()) << c.name;
      EXPECT_NE(read.error().display_chain().find(c.refusal), std::string::npos)
          << c.name << ": " << read.error().display_chain();
    }
  }
}

TEST(StrictJsonTest, ARefusalQuotingABadByteIsItselfUtf8) {
  // The parser quotes what it last read; the message goes on into logs and documents.
  auto read = parse_strict("{\"a\":\"\xc3\x28\xff\"}");
  ASSERT_FALSE(read.has_value());
  const std::string message = read.error().display_chain();
  // The bad bytes must be quoted as U+FFFD, and no raw 0xFF byte may reach the message.
  EXPECT_NE(message.find("\uFFFD"), std::string::npos) << message;
  EXPECT_EQ(message.find('\xff'), std::string::npos) << message;
  EXPECT_NO_THROW((void)Json(message).dump());
}

TEST(StrictJsonTest, ReadsEveryValueInOrder) {
  // 18446744073709551615 is the largest uint64. The members are written out of alphabetical order,
  // so an identical dump proves that their order and the unsigned value both survive.
  auto read = parse_strict(R"({"z":1,"a":[true,null,-2,3.5,"é"],"m":{"y":{},"b":[]},"u":18446744073709551615})");
  ASSERT_TRUE(read.has_value()) << read.error().display_chain();
  EXPECT_EQ(read->dump(), R"({"z":1,"a":[true,null,-2,3.5,"é"],"m":{"y":{},"b":[]},"u":18446744073709551615})");
  EXPECT_TRUE((*read)["u"].is_number_unsigned());
  // -2 stays an integer rather than becoming a floating-point number.
  EXPECT_TRUE((*read)["a"][2].is_number_integer());
  // Lookups work on what the reader built, not only its text.
  EXPECT_EQ((*read)["m"].find("b")->size(), 0u);
  EXPECT_EQ(read->find("q"), read->end());
}

TEST(StrictJsonTest, AHugeFlatObjectKeepsItsOrderAndFindsItsMembers) {
  auto read = parse_strict(flat_object(100000));
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 100000u);
  // Iteration starts at the first member written, so insertion order holds even at 100,000
  // members.
  EXPECT_EQ(read->begin().key(), "k0");
  EXPECT_EQ((*read)["k99999"], 99999);
}

TEST(StrictJsonTest, ARefusalSaysWhereReadingStopped) {
  const std::string text = "{\n \"a\": 1,\n \"a\": 2\n}";
  auto read = parse_strict_located(text);
  ASSERT_FALSE(read.has_value());
  // At the second `a`, on the third line.
  EXPECT_EQ(text.substr(0, read.error().offset).find("\"a\": 2"), std::string::npos);
  EXPECT_GE(read.error().offset, text.find("\"a\": 2"));
}

TEST(StrictJsonTest, WritingATextThatIsNotUtf8NeverThrows) {
  Json value = Json::object();
  // A lone 0xE9 byte is é in Latin-1 and is not valid UTF-8.
  value["label"] = std::string("caf\xe9");
  value[std::string("k\xff")] = Json::array({std::string("\xed\xa0\x80")});
  std::string written;
  ASSERT_NO_THROW(written = to_text(value));
  // Each invalid byte becomes one U+FFFD, so the three bytes of the surrogate become three of
  // them, in the key as in the values.
  EXPECT_EQ(written, "{\"label\":\"caf\uFFFD\",\"k\uFFFD\":[\"\uFFFD\uFFFD\uFFFD\"]}");
  // What to_text writes must pass the strict reader.
  EXPECT_TRUE(parse_strict(written).has_value());
}

}  // namespace
}  // namespace vesk::json
