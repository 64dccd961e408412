/*
 * Tests ActionArgs::bind_json against one shared parameter list, checking both acceptance and the
 * exact error sentence for each rejected input. Further tests cover lengths counted in characters,
 * a length limit checked before pattern matching, and uniqueness over a 100000-item array. Others
 * cover cutting huge names and values in messages, the typed readers on bound arguments, and the
 * JSON round trip of ActionParam and its kind words. Errors are compared through display() word
 * for word, so any change to ArgError's wording shows up here.
 */
#include <gtest/gtest.h>

#include "vesk_actions/params.h"

namespace vesk_actions {
namespace {

// A parameter list shaped like the ones applications publish: a required text, an optional number,
// a choice, a boolean, a constrained array of ids, and a text with a pattern.
std::vector<ActionParam> params() {
  // photo_ids takes 1 to 3 unique strings of 1 to 8 characters each. region takes four
  // comma-separated values, each 0, 0.digits, 1 or 1.0s, with optional spaces. " 0.25, 0.25
  // ,0.5,0.5 " matches, while "1.5,0,0,0" fails because 1 may only be followed by zeros.
  return {
      ActionParam::text("text", true, "Replacement text"),
      ActionParam("size", ParamKind::Integer, false, "Font size"),
      ActionParam("ratio", ParamKind::Number, false, "Scale"),
      ActionParam::text("align", false, "Alignment").with_choices({"left", "center", "right"}),
      ActionParam("favorite", ParamKind::Boolean, false, "whether to mark favorite"),
      ActionParam("photo_ids", ParamKind::Array, false, "JSON array of stable photo ids")
          .with_schema(Json::parse(R"({"type":"array","minItems":1,"maxItems":3,"uniqueItems":true,
                                       "items":{"type":"string","minLength":1,"maxLength":8}})")),
      ActionParam::text("region", false, "normalized x,y,width,height values between 0 and 1")
          .with_schema(Json{{"type", "string"},
                            {"pattern",
                             R"(^[[:space:]]*(0(\.[0-9]+)?|1(\.0+)?)[[:space:]]*,[[:space:]]*(0(\.[0-9]+)?|1(\.0+)?)[[:space:]]*,[[:space:]]*(0(\.[0-9]+)?|1(\.0+)?)[[:space:]]*,[[:space:]]*(0(\.[0-9]+)?|1(\.0+)?)[[:space:]]*$)"}}),
      ActionParam("when", ParamKind::Datetime, false, "ISO-8601 date"),
      ActionParam("options", ParamKind::Object, false, "Extra options"),
  };
}

// The name becomes the test's suffix through the lambda at the end of INSTANTIATE_TEST_SUITE_P, so
// names must be valid identifiers.
struct BindCase {
  const char* name;
  const char* json;
  const char* error;  // the ArgError display text; nullptr when binding succeeds
};

class BindJson : public ::testing::TestWithParam<BindCase> {};

TEST_P(BindJson, BindsOrExplains) {
  const auto& c = GetParam();
  auto ps = params();
  auto bound = ActionArgs::bind_json(ps, Json::parse(c.json));
  if (c.error == nullptr) {
    // On an unexpected failure, the streamed display text shows why the binding refused.
    ASSERT_TRUE(bound.has_value()) << bound.error().display();
  } else {
    ASSERT_FALSE(bound.has_value());
    EXPECT_EQ(bound.error().display(), c.error);
  }
}

// Notable cases: 12.0 binds as an integer but 12.5 is reported as a number. A null optional counts
// as absent, while a null required is reported as missing. Item indices start at 0, so 7 at index
// 1 is "item 1". The pattern strings double each backslash, so the message shows the pattern
// exactly as written.
INSTANTIATE_TEST_SUITE_P(
    Cases, BindJson,
    ::testing::Values(
        BindCase{"minimal", R"({"text":""})", nullptr},
        BindCase{"everything",
                 R"({"text":"hi","size":12,"ratio":0.5,"align":"center","favorite":true,"photo_ids":["a","b"],
                    "region":" 0.25, 0.25 ,0.5,0.5 ","when":"2026-01-01T00:00:00Z","options":{"x":1}})",
                 nullptr},
        BindCase{"integral_float_is_an_integer", R"({"text":"t","size":12.0})", nullptr},
        BindCase{"null_optional_is_absent", R"({"text":"t","size":null})", nullptr},
        BindCase{"not_an_object", R"(["text"])", "the arguments must be a JSON object, not an array"},
        BindCase{"null_arguments", R"(null)", "the arguments must be a JSON object, not null"},
        BindCase{"missing_required", R"({})", "the argument `text` is required"},
        BindCase{"null_required", R"({"text":null})", "the argument `text` is required"},
        BindCase{"unknown_argument", R"({"text":"t","confirm":true})", "there is no argument named `confirm`"},
        BindCase{"text_given_number", R"({"text":5})", "the argument `text` must be a text, not an integer"},
        BindCase{"integer_given_fraction", R"({"text":"t","size":12.5})",
                 "the argument `size` must be an integer, not a number"},
        BindCase{"integer_given_text", R"({"text":"t","size":"12"})",
                 "the argument `size` must be an integer, not a text"},
        BindCase{"number_given_boolean", R"({"text":"t","ratio":true})",
                 "the argument `ratio` must be a number, not a boolean"},
        BindCase{"boolean_given_text", R"({"text":"t","favorite":"true"})",
                 "the argument `favorite` must be a boolean, not a text"},
        BindCase{"object_given_array", R"({"text":"t","options":[]})",
                 "the argument `options` must be an object, not an array"},
        BindCase{"not_a_choice", R"({"text":"t","align":"middle"})",
                 "the argument `align` must be one of left, center, right, not \"middle\""},
        BindCase{"too_few_items", R"({"text":"t","photo_ids":[]})",
                 "the argument `photo_ids` must have at least 1 item"},
        BindCase{"too_many_items", R"({"text":"t","photo_ids":["a","b","c","d"]})",
                 "the argument `photo_ids` must have at most 3 items"},
        BindCase{"repeated_item", R"({"text":"t","photo_ids":["a","a"]})",
                 "the argument `photo_ids` must not list \"a\" twice"},
        BindCase{"item_of_wrong_type", R"({"text":"t","photo_ids":["a",7]})",
                 "the argument `photo_ids` item 1 must be of JSON type string"},
        BindCase{"empty_item", R"({"text":"t","photo_ids":[""]})",
                 "the argument `photo_ids` item 0 must be at least 1 characters long"},
        BindCase{"pattern_out_of_range", R"({"text":"t","region":"1.5,0,0,0"})",
                 "the argument `region` must match the pattern ^[[:space:]]*(0(\\.[0-9]+)?|1(\\.0+)?)[[:space:]]*,[[:space:]]*(0(\\.[0-9]+)?|1(\\.0+)?)[[:space:]]*,[[:space:]]*(0(\\.[0-9]+)?|1(\\.0+)?)[[:space:]]*,[[:space:]]*(0(\\.[0-9]+)?|1(\\.0+)?)[[:space:]]*$"},
        BindCase{"pattern_three_numbers", R"({"text":"t","region":"0,0,1"})",
                 "the argument `region` must match the pattern ^[[:space:]]*(0(\\.[0-9]+)?|1(\\.0+)?)[[:space:]]*,[[:space:]]*(0(\\.[0-9]+)?|1(\\.0+)?)[[:space:]]*,[[:space:]]*(0(\\.[0-9]+)?|1(\\.0+)?)[[:space:]]*,[[:space:]]*(0(\\.[0-9]+)?|1(\\.0+)?)[[:space:]]*$"}),
    [](const auto& info) { return std::string(info.param.name); });

// "äöü" is three characters but six UTF-8 bytes, so passing maxLength 3 shows characters are
// counted. "äöüß" is four characters and fails.
TEST(BindJson, LengthsCountCharactersNotBytes) {
  std::vector<ActionParam> ps = {ActionParam::text("name", true, "")
                                     .with_schema(Json{{"type", "string"}, {"maxLength", 3}})};
  EXPECT_TRUE(ActionArgs::bind_json(ps, Json{{"name", "äöü"}}).has_value());
  EXPECT_FALSE(ActionArgs::bind_json(ps, Json{{"name", "äöüß"}}).has_value());
}

// 1 << 20 is 1048576 letters a, which ^(a|b)*$ would match. The refusal therefore comes from a
// length limit applied before any matching.
TEST(BindJson, HugeTextAgainstAPatternIsRefusedWithoutMatching) {
  std::vector<ActionParam> ps = {ActionParam::text("region", true, "")
                                     .with_schema(Json{{"type", "string"}, {"pattern", "^(a|b)*$"}})};
  auto bound = ActionArgs::bind_json(ps, Json{{"region", std::string(1 << 20, 'a')}});
  ASSERT_FALSE(bound.has_value());
  EXPECT_EQ(bound.error().display(), "the argument `region` is too long to check against its pattern");
}

// "0" through "99999" are all distinct and bind. Appending "5" repeats index 5 and must be
// refused.
TEST(BindJson, ALargeUniqueArrayIsCheckedQuickly) {
  std::vector<ActionParam> ps = {ActionParam("ids", ParamKind::Array, true, "")
                                     .with_schema(Json{{"type", "array"}, {"uniqueItems", true}})};
  Json ids = Json::array();
  for (int i = 0; i < 100000; ++i) ids.push_back(std::to_string(i));
  EXPECT_TRUE(ActionArgs::bind_json(ps, Json{{"ids", ids}}).has_value());
  ids.push_back("5");
  EXPECT_FALSE(ActionArgs::bind_json(ps, Json{{"ids", ids}}).has_value());
}

// Whatever a model or peer gives, the sentence about it repeats at most a bounded beginning of
// each name and value, marked as cut.
TEST(BindJson, AMegabyteNameOrValueIsRepeatedOnlyInPart) {
  const std::string huge(1 << 20, 'x');
  const std::string shown = std::string(params::kMaxQuotedCharacters, 'x') + "…";
  std::vector<ActionParam> ps = {
      ActionParam::text("align", true, "").with_choices({"left", "right"}),
      ActionParam("ids", ParamKind::Array, false, "").with_schema(Json{{"type", "array"}, {"uniqueItems", true}}),
      ActionParam::text("mode", false, "").with_schema(Json{{"enum", Json::array({huge, "b"})}}),
  };
  struct Case {
    const char* name;
    Json arguments;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a value that is not a choice", Json{{"align", huge}},
       "the argument `align` must be one of left, right, not \"" + shown + "\""},
      {"an argument nobody declared", Json{{"align", "left"}, {huge, 1}}, "there is no argument named `" + shown + "`"},
      {"an item listed twice", Json{{"align", "left"}, {"ids", Json::array({huge, huge})}},
       "the argument `ids` must not list \"" + std::string(params::kMaxQuotedCharacters - 1, 'x') + "… twice"},
      {"a peer's megabyte of allowed values", Json{{"align", "left"}, {"mode", "c"}},
       "the argument `mode` must be one of [\"" + std::string(params::kMaxQuotedCharacters - 2, 'x') + "…"},
  };
  // The case name is streamed with each assertion, so a failure shows which input broke.
  for (const auto& c : cases) {
    auto bound = ActionArgs::bind_json(ps, c.arguments);
    ASSERT_FALSE(bound.has_value()) << c.name;
    EXPECT_EQ(bound.error().display(), c.error) << c.name;
  }
}

// ratio was bound from the JSON integer 2. number() reads it as 2.0, yet text("ratio") reports
// "not an integer", so the bound value keeps its JSON type. An absent optional reads as Missing,
// with the same "is required" sentence.
TEST(ActionArgsReaders, ReadBoundValuesAndExplainAbsentOrMistyped) {
  auto ps = params();
  auto bound = ActionArgs::bind_json(ps, Json::parse(R"({"text":"hi","ratio":2,"favorite":false,"photo_ids":["x"]})"));
  ASSERT_TRUE(bound.has_value());
  const ActionArgs& args = *bound;

  EXPECT_EQ(args.text("text").value(), "hi");
  EXPECT_EQ(args.number("ratio").value(), 2.0);
  EXPECT_EQ(args.boolean("favorite").value(), false);
  EXPECT_EQ(args.array("photo_ids").value(), Json::parse(R"(["x"])"));

  EXPECT_EQ(args.text("align").error().display(), "the argument `align` is required");
  EXPECT_EQ(args.number("size").error().kind(), ArgError::Kind::Missing);
  EXPECT_EQ(args.text("ratio").error().display(), "the argument `ratio` must be a text, not an integer");
  EXPECT_EQ(args.boolean("text").error().display(), "the argument `text` must be a boolean, not a text");
  EXPECT_EQ(args.array("text").error().display(), "the argument `text` must be an array, not a text");
  EXPECT_EQ(args.number("photo_ids").error().kind(), ArgError::Kind::WrongType);
}

// Every parameter in params() must survive to_json and param_from_json unchanged, choices and
// schemas included. A placeholder and an example are checked on a separate parameter.
TEST(ActionParamJson, RoundTripsEveryField) {
  for (const auto& p : params()) {
    auto back = params::param_from_json(params::to_json(p));
    ASSERT_TRUE(back.has_value()) << p.name;
    EXPECT_EQ(*back, p);
  }
  auto with_extras = ActionParam::text("value", false, "File path").with_placeholder("path…").with_example("/tmp/a");
  EXPECT_EQ(params::param_from_json(params::to_json(with_extras)).value(), with_extras);
}

// Each of the nine words must map to a kind and back to the same word. "string" is no kind word,
// and param_from_json refuses a parameter that uses it.
TEST(ActionParamJson, KindWords) {
  const char* words[] = {"text", "integer", "number", "boolean", "object", "array", "resource", "datetime", "secret"};
  for (const char* w : words) {
    auto kind = params::kind_from_word(w);
    ASSERT_TRUE(kind.has_value()) << w;
    EXPECT_EQ(params::kind_word(*kind), w);
  }
  EXPECT_FALSE(params::kind_from_word("string").has_value());
  EXPECT_FALSE(params::param_from_json(Json{{"name", "x"}, {"kind", "string"}}).has_value());
}

}  // namespace
}  // namespace vesk_actions
