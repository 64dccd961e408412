/*
 * Checks the json_fields codec. A struct derived from Values gives one table(Of<T>) per type, and
 * read, write, debug, member, present and the variant helpers are all driven by those tables. Two
 * codec flags change reading: null_is_absent treats null members as missing, and
 * positional_records also accepts records as arrays in table order. Errors nest outermost first,
 * for example "field `points`: element 1: field `x`: …".
 */
#include <gtest/gtest.h>

#include "vesk_actions/json_fields.h"

namespace vesk_actions::json_fields {
namespace {

struct Point {
  std::int64_t x = 0;
  std::optional<std::string> label;
  bool operator==(const Point&) const = default;
};

struct Shape {
  std::string name;
  std::vector<Point> points;
  // The default 7 is kept when the member is absent, as the test at 720 shows.
  std::uint8_t weight = 7;
  std::optional<Point> centre;
  bool operator==(const Shape&) const = default;
};

struct Circle {
  double radius = 0;
  bool operator==(const Circle&) const = default;
};
struct Square {
  std::uint32_t side = 0;
  bool operator==(const Square&) const = default;
};
using Figure = std::variant<Circle, Square>;

// Members that are null are read as their values; records come as objects only.
struct Strict : Values {
  // Both required and plain field members are refused when absent unless their type is optional,
  // as "missing field `points`" shows. defaulted keeps the member's initial value.
  // omitted_when_absent is left out of the output when empty.
  static constexpr auto table(Of<Point>) { return record("Point", field("x", &Point::x), field("label", &Point::label)); }
  static constexpr auto table(Of<Shape>) {
    return record("Shape", required("name", &Shape::name), field("points", &Shape::points),
                  defaulted("weight", &Shape::weight), omitted_when_absent("centre", &Shape::centre));
  }
  static constexpr auto table(Of<Circle>) { return record("Circle", field("radius", &Circle::radius)); }
  static constexpr auto table(Of<Square>) { return record("Square", field("side", &Square::side)); }
};

// Inherits every table from Strict and changes only how null is read.
struct NullIsAbsent : Strict {
  static constexpr bool null_is_absent = true;
};

// Inherits every table from Strict. Arrays are then accepted as records in the table's field
// order, e.g. [1,"p"] as Point.
struct Positional : Strict {
  static constexpr bool positional_records = true;
};

enum class Codec { Strict, NullIsAbsent, Positional };

vesk::Result<Shape> read_shape(Codec codec, std::string_view text) {
  // VESK_TRY returns the error early, so a parse failure never reaches read.
  auto json = VESK_TRY(vesk::json::parse_strict(text));
  Shape shape;
  switch (codec) {
    case Codec::Strict: VESK_TRY(read<Strict>(json, shape)); break;
    case Codec::NullIsAbsent: VESK_TRY(read<NullIsAbsent>(json, shape)); break;
    case Codec::Positional: VESK_TRY(read<Positional>(json, shape)); break;
  }
  return shape;
}

struct ReadCase {
  Codec codec;
  std::string text;
  std::string error;  // empty: the text reads
};

class ReadingRecords : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadingRecords, RefusesWithWhereAndWhat) {
  const auto& c = GetParam();
  auto shape = read_shape(c.codec, c.text);
  if (c.error.empty()) {
    EXPECT_TRUE(shape.has_value()) << c.text << ": " << shape.error().display_chain();
  } else {
    ASSERT_FALSE(shape.has_value()) << c.text;
    EXPECT_EQ(shape.error().display_chain(), c.error) << c.text;
  }
}

// Examples: weight 300 exceeds the u8 range 0..255, and {"x":"3"} in element 1 fails with its
// path. Under Positional, [2,null] reads because a null optional label counts as empty, while [1]
// has one value where Point needs 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadingRecords,
    ::testing::Values(
        ReadCase{Codec::Strict, R"({"name":"a","points":[]})", ""},
        ReadCase{Codec::Strict, R"({"points":[]})", "missing field `name`"},
        ReadCase{Codec::Strict, R"({"name":"a"})", "missing field `points`"},
        ReadCase{Codec::Strict, R"({"name":null,"points":[]})", "field `name`: invalid type: null, expected a string"},
        ReadCase{Codec::NullIsAbsent, R"({"name":null,"points":[]})", "missing field `name`"},
        ReadCase{Codec::NullIsAbsent, R"({"name":"a","points":[],"centre":null})", ""},
        ReadCase{Codec::Strict, R"({"name":"a","points":[{"x":1},{"x":"3"}]})",
                 "field `points`: element 1: field `x`: invalid type: string \"3\", expected i64"},
        ReadCase{Codec::Strict, R"({"name":"a","points":[],"weight":300})",
                 "field `weight`: invalid value: integer `300`, expected u8"},
        ReadCase{Codec::Strict, R"({"name":"a","points":{}})", "field `points`: invalid type: map, expected a sequence"},
        ReadCase{Codec::Strict, R"([])", "invalid type: sequence, expected struct Shape"},
        ReadCase{Codec::Strict, R"({"name":"a","points":[[1,"p"]]})",
                 "field `points`: element 0: invalid type: sequence, expected struct Point"},
        ReadCase{Codec::Positional, R"({"name":"a","points":[[1,"p"],[2,null]]})", ""},
        ReadCase{Codec::Positional, R"({"name":"a","points":[[1]]})",
                 "field `points`: element 0: invalid length 1, expected struct Point with 2 elements"},
        ReadCase{Codec::Positional, R"({"name":"a","points":[[1,2]]})",
                 "field `points`: element 0: field `label`: invalid type: integer `2`, expected a string"}));

TEST(JsonFields, WritesReadsAndRendersFromTheOneTable) {
  Shape shape{"tri", {{1, "p"}, {-2, std::nullopt}}, 3, std::nullopt};
  // The empty optional label is written as null, while the empty centre is left out entirely.
  Json written = write<Strict>(shape);
  // A defaulted optional is written as null; one omitted when absent is left out.
  EXPECT_EQ(written.dump(), R"({"name":"tri","points":[{"x":1,"label":"p"},{"x":-2,"label":null}],"weight":3})");
  Shape back;
  ASSERT_TRUE(read<Strict>(written, back));
  EXPECT_EQ(back, shape);

  shape.centre = Point{5, std::nullopt};
  written = write<Strict>(shape);
  // An empty optional inside a written member still appears as null.
  EXPECT_EQ(written["centre"].dump(), R"({"x":5,"label":null})");
  ASSERT_TRUE(read<Strict>(written, back));
  EXPECT_EQ(back, shape);

  // debug renders optionals as Some(…) or None and nests records in "Name { … }" form.
  EXPECT_EQ(debug<Strict>(shape),
            "Shape { name: \"tri\", points: [Point { x: 1, label: Some(\"p\") }, Point { x: -2, label: None }], "
            "weight: 3, centre: Some(Point { x: 5, label: None }) }");
}

TEST(JsonFields, MissingDefaultedFieldKeepsItsDefault) {
  auto shape = read_shape(Codec::Strict, R"({"name":"a","points":[]})");
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->weight, 7);
  EXPECT_EQ(shape->centre, std::nullopt);
}

struct VariantCase {
  std::string text;
  std::string enum_name;
  std::string result;  // the alternative's rendering, or the error
};

class ReadingVariants : public ::testing::TestWithParam<VariantCase> {};

TEST_P(ReadingVariants, NamesTheVariantOrRefuses) {
  const auto& c = GetParam();
  auto figure = [&]() -> vesk::Result<Figure> {
    auto json = VESK_TRY(vesk::json::parse_strict(c.text));
    // tagged accepts only an object with exactly one member and returns that member's name and
    // payload.
    auto member = VESK_TRY(tagged<Strict>(json, "Figure"));
    // enum_name changes only the wording of type errors, for example "struct variant
    // Figure::Circle" instead of "struct Circle".
    return read_variant<Strict, Figure>(member.name, *member.payload, c.enum_name);
  }();
  EXPECT_EQ(figure ? debug_variant<Strict>(*figure) : figure.error().display_chain(), c.result) << c.text;
  if (figure) {
    // Writing back the alternative must reproduce the input text exactly.
    EXPECT_EQ(write_variant<Strict>(*figure).dump(), c.text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadingVariants,
    ::testing::Values(
        VariantCase{R"({"Circle":{"radius":1.5}})", "", "Circle { radius: 1.5 }"},
        VariantCase{R"({"Square":{"side":2}})", "Figure", "Square { side: 2 }"},
        VariantCase{R"({"Triangle":{}})", "", "unknown variant `Triangle`, expected one of `Circle`, `Square`"},
        VariantCase{R"({"Circle":{},"Square":{}})", "", "invalid length 2, expected map with a single key"},
        VariantCase{R"("Circle")", "", "invalid type: string \"Circle\", expected enum Figure"},
        VariantCase{R"({"Circle":3})", "", "variant Circle: invalid type: integer `3`, expected struct Circle"},
        VariantCase{R"({"Circle":3})", "Figure",
                    "variant Circle: invalid type: integer `3`, expected struct variant Figure::Circle"},
        VariantCase{R"({"Square":{"side":4294967296}})", "",
                    "variant Square: field `side`: invalid value: integer `4294967296`, expected u32"}));

TEST(JsonFields, VariantNamesComeFromTheTables) {
  // Names come from each table's record name, in the variant's alternative order.
  EXPECT_EQ((variant_names<Strict, Figure>()), (std::vector<std::string>{"Circle", "Square"}));
  EXPECT_STREQ(variant_name<Strict>(Figure(Square{1})), "Square");
}

// A member's value as text ("nothing" for an empty optional), or the error it came to.
template <typename Codec, typename T>
std::string member_outcome(const Json& object, std::string_view name) {
  // member reads one named field with the same rules and messages a record field would use.
  auto value = member<Codec, T>(object, name);
  if (!value) return value.error().display_chain();
  // Optionals print "nothing" when empty; other values print as JSON.
  if constexpr (is_optional<T>) return *value ? Json(**value).dump() : "nothing";
  else return Json(*value).dump();
}

TEST(JsonFields, MemberReadsOneFieldAsARecordWould) {
  auto object = vesk::json::parse_strict(R"({"n":"x","gone":null,"count":-1})");
  ASSERT_TRUE(object);
  EXPECT_EQ((member_outcome<Strict, std::string>(*object, "n")), "\"x\"");
  EXPECT_EQ((member_outcome<Strict, std::string>(*object, "absent")), "missing field `absent`");
  EXPECT_EQ((member_outcome<Strict, std::string>(*object, "gone")), "field `gone`: invalid type: null, expected a string");
  EXPECT_EQ((member_outcome<NullIsAbsent, std::string>(*object, "gone")), "missing field `gone`");
  EXPECT_EQ((member_outcome<NullIsAbsent, std::optional<std::string>>(*object, "gone")), "nothing");
  EXPECT_EQ((member_outcome<Strict, std::uint64_t>(*object, "count")),
            "field `count`: invalid value: integer `-1`, expected u64");
  // Under Strict, present returns the null member itself; under NullIsAbsent, the same member
  // counts as not present.
  EXPECT_EQ(present<Strict>(*object, "gone"), &(*object)["gone"]);
  EXPECT_EQ(present<NullIsAbsent>(*object, "gone"), nullptr);
}

}  // namespace
}  // namespace vesk_actions::json_fields
