/*
 * Tests the content-reference and invocation-id helpers of the outcome module, and two builder
 * checks in the resource module. A parameterised suite feeds resource ids to content_hash. It
 * expects the hash back only for the exact "vesk.content:" prefix followed by a well-formed hash.
 * Other tests round-trip fresh invocation ids through text and check EncodedAction's debug and
 * failure forms. The last two show that enforce_operation_type and derive_input return matching
 * actions and failures unchanged, and turn anything else into a coded failure.
 */
#include <set>

#include <gtest/gtest.h>

#include "vesk_actions/outcome.h"
#include "vesk_actions/resource.h"

namespace vesk_actions {
namespace {

// A lowercase hexadecimal string that serves as the one accepted hash shape. The cases below show
// that one character fewer, one character more, or uppercase digits are all refused.
const std::string kHash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// One row: a resource id, and the hash content_hash should extract from it, or nullopt when the id
// is no content reference.
struct ContentCase {
  std::string resource_id;
  std::optional<std::string> hash;
};

class ContentHash : public ::testing::TestWithParam<ContentCase> {};

TEST_P(ContentHash, OnlyContentResourcesHaveOne) {
  EXPECT_EQ(outcome::content_hash(GetParam().resource_id), GetParam().hash) << GetParam().resource_id;
}

// content_resource_id(kHash) must give an id that content_hash accepts, so the two helpers stay
// inverse. A wrong prefix, an empty or resized hash, uppercase digits, the bare hash and the empty
// string all yield nullopt.
INSTANTIATE_TEST_SUITE_P(
    Ids, ContentHash,
    ::testing::Values(ContentCase{"vesk.content:" + kHash, kHash}, ContentCase{outcome::content_resource_id(kHash), kHash},
                      ContentCase{kHash, std::nullopt}, ContentCase{"photos.image:" + kHash, std::nullopt},
                      ContentCase{"vesk.content:", std::nullopt},
                      ContentCase{"vesk.content:" + kHash.substr(1), std::nullopt},
                      ContentCase{"vesk.content:" + kHash + "0", std::nullopt},
                      ContentCase{"vesk.content:9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08",
                                  std::nullopt},
                      ContentCase{"vesk.contents:" + kHash, std::nullopt}, ContentCase{"", std::nullopt}));

// Makes 1000 ids and checks each one. Its text is 36 characters with '4' at index 14, it is unique
// within the run, and it parses back to an equal id.
TEST(InvocationId, FreshIdsDifferAndRoundTripThroughText) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    auto id = outcome::InvocationId::fresh();
    std::string text = id.to_string();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4');  // version 4
    EXPECT_TRUE(seen.insert(text).second) << text;
    auto back = outcome::InvocationId::parse(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, id);
  }
  // Text that is not in this form parses to no id.
  EXPECT_FALSE(outcome::InvocationId::parse("not-an-id").has_value());
}

TEST(EncodedAction, DebugRenderingAndJson) {
  // The debug form quotes both kind and json, and escapes the json's inner quotes.
  auto a = EncodedAction::from_json("word-processor.action", Json::parse(R"({"AcceptChanges":{"id":null}})"));
  ASSERT_TRUE(a.is_encoded());
  EXPECT_EQ(a.encoded_value().json, R"({"AcceptChanges":{"id":null}})");
  EXPECT_EQ(a.debug(), R"(Encoded { kind: "word-processor.action", json: "{\"AcceptChanges\":{\"id\":null}}" })");

  // invalid_arguments gives a failure carrying the fixed code "vesk.invalid_arguments" and the
  // message it was given.
  auto f = EncodedAction::invalid_arguments("replacement text is required");
  ASSERT_TRUE(f.is_failure());
  EXPECT_EQ(f.failure_value().code, "vesk.invalid_arguments");
  EXPECT_EQ(f.debug(), R"(Failure { code: "vesk.invalid_arguments", message: "replacement text is required" })");

  // A builder handed text that is not UTF-8 still yields an action rather than aborting.
  auto odd = EncodedAction::from_json("chat.action", Json{{"text", std::string("\xff\xfe")}});
  EXPECT_TRUE(odd.is_encoded());
}

// An encoded action of the declared kind comes back unchanged, and so does a failure. An encoded
// action of another kind is replaced by a "vesk.operation_type_mismatch" failure.
TEST(BuilderChecks, EnforceOperationTypePassesTheDeclaredKindOnly) {
  auto ok = EncodedAction::encoded("photos.action", "{}");
  EXPECT_EQ(resource::enforce_operation_type(ok, "photos.action"), ok);
  auto failure = EncodedAction::invalid_arguments("bad");
  EXPECT_EQ(resource::enforce_operation_type(failure, "photos.action"), failure);
  auto wrong = resource::enforce_operation_type(ok, "photos.operation");
  ASSERT_TRUE(wrong.is_failure());
  EXPECT_EQ(wrong.failure_value().code, "vesk.operation_type_mismatch");
}

// derive_input keeps the built action when "value" is a content reference, either the bare hash or
// the "vesk.content:" id. A missing value, plain words or an overlong hash turn it into an
// invalid_arguments failure.
TEST(BuilderChecks, DeriveInputNeedsAContentReference) {
  // The parameter is optional, so binding an empty object succeeds and derive_input, not binding,
  // is what refuses.
  std::vector<ActionParam> ps = {ActionParam::text("value", false, "")};
  auto built = EncodedAction::encoded("word-processor.action", "{}");
  for (const std::string& value : {kHash, "vesk.content:" + kHash}) {
    auto args = ActionArgs::bind_json(ps, Json{{"value", value}}).value();
    EXPECT_EQ(resource::derive_input(built, args), built) << value;
  }
  for (const Json& given : {Json::object(), Json{{"value", "a picture of a cat"}}, Json{{"value", kHash + "0"}}}) {
    auto args = ActionArgs::bind_json(ps, given).value();
    auto derived = resource::derive_input(built, args);
    ASSERT_TRUE(derived.is_failure()) << given.dump();
    EXPECT_EQ(derived.failure_value().code, "vesk.invalid_arguments");
  }
}

}  // namespace
}  // namespace vesk_actions
