/*
 * Drives door::prepare_json against a registry that holds one "doc" resource. Each of its actions
 * exercises one path: argument binding, a builder's own refusal, a kind carried out by the
 * application, an undecodable payload, unavailability, confirmation and confirmation phrases,
 * content binding, and a missing builder. The test decoder turns every accepted "test.action"
 * payload into a Recorded whose debug text echoes the payload, so a success is checked by
 * comparing that text. Refusals are compared by their DoorError display text, and in a separate
 * test by kind and code. A last test pins how the registry looks things up when two resources
 * share an id.
 */
#include <gtest/gtest.h>

#include "vesk_actions/door.h"

namespace vesk_actions {
namespace {

// An applicable action that records what it was decoded from; nothing here touches a document.
class Recorded : public ApplicableAction {
 public:
  explicit Recorded(std::string text) : text_(std::move(text)) {}
  std::string debug() const override { return "Recorded(" + text_ + ")"; }
  // These tests never apply; apply returns a failure instead of touching the scope's document.
  vesk::Result<void> apply(ApplyScope&) override { return vesk::fail("not applied in these tests"); }
  bool commits_itself() const override { return false; }

 private:
  std::string text_;
};

// Refuses any payload containing "bad" with a DecodeFailure naming the kind, which the "corrupt"
// action's payload triggers. Every other text decodes into a Recorded.
registry::DecodeResult decode_test_action(std::string_view text) {
  if (text.find("bad") != std::string_view::npos) {
    return std::unexpected(DecodeFailure{"test.action", "unknown variant `bad`"});
  }
  return std::make_unique<Recorded>(std::string(text));
}

// Called afresh by each test and case, so every prepare starts from a registry built the same way.
ActionRegistry make_registry() {
  ActionRegistry reg;
  reg.register_decoder("test.action", decode_test_action);
  Resource doc("doc", "test.document", "Document");
  doc.with_action(ActionSpec("rename", "Rename",
                             [](const ActionArgs& args) {
                               // Binding already rejects a name that is not text, so an empty
                               // string is the only input that reaches this refusal in the cases.
                               auto name = args.text("name");
                               if (!name || name->empty()) return EncodedAction::invalid_arguments("a name is required");
                               return EncodedAction::from_json("test.action", Json{{"Rename", {{"name", *name}}}});
                             })
                      .with_param(ActionParam::text("name", true, "New name")))
      .with_action(ActionSpec("zoom-in", "Zoom in").with_encoded(EncodedAction::encoded("test.operation", "\"ZoomIn\"")))
      .with_action(ActionSpec("corrupt", "Corrupt").with_encoded(EncodedAction::encoded("test.action", "bad")))
      .with_action(ActionSpec("analyze", "Analyze")
                       .unavailable("local_vision_unavailable", "No verified local image-analysis model is ready.")
                       .with_encoded(EncodedAction::encoded("test.action", "{}")))
      .with_action(ActionSpec("delete", "Delete")
                       .destructive()
                       .with_contract(Contract{}.with_confirmation(contract::Confirmation::confirm()))
                       .with_encoded(EncodedAction::encoded("test.action", "\"Delete\"")))
      .with_action(ActionSpec("erase", "Erase")
                       .with_contract(Contract{}.with_confirmation(contract::Confirmation::phrase("erase everything")))
                       .with_encoded(EncodedAction::encoded("test.action", "\"Erase\"")))
      .with_action(ActionSpec("place", "Place image",
                              [](const ActionArgs& args) {
                                // Wrapping the built action in derive_input turns a "value" that
                                // is not a content reference into a refusal.
                                return resource::derive_input(
                                    EncodedAction::from_json("test.action", Json{{"Place", args.values()}}), args);
                              })
                       .with_content_binding({"content hash", "Place the content", true}))
      .with_action(ActionSpec("nobuilder", "No builder"));
  reg.add_resource(doc);
  return reg;
}

// The same hash shape that the content-reference checks accept.
const std::string kHash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// One prepare scenario. Its name becomes the generated test's name.
struct PrepareCase {
  const char* name;
  const char* action_id;
  Json arguments;
  std::optional<door::GivenConfirmation> confirmation;
  // Either the decoded action's debug text or the DoorError display text.
  bool ok;
  std::string outcome;
};

class Prepare : public ::testing::TestWithParam<PrepareCase> {};

// Each case prepares on a fresh registry. Successes compare the decoded action's debug text;
// refusals compare the error's display text.
TEST_P(Prepare, DecodesOrRefuses) {
  const auto& c = GetParam();
  auto reg = make_registry();
  auto prepared = door::prepare_json(reg, "doc", c.action_id, c.arguments, c.confirmation);
  if (c.ok) {
    ASSERT_TRUE(prepared.has_value()) << prepared.error().display();
    EXPECT_EQ((*prepared)->debug(), c.outcome);
  } else {
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(prepared.error().display(), c.outcome);
  }
}

// Binding errors, such as a wrong type or an unknown argument name, carry an "invalid arguments:"
// prefix. A builder's refusal shows only its own message. The final lambda names each
// instantiation after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, Prepare,
    ::testing::Values(
        PrepareCase{"builds_and_decodes", "rename", Json{{"name", "Plan"}}, std::nullopt, true,
                    R"(Recorded({"Rename":{"name":"Plan"}}))"},
        PrepareCase{"unknown_action", "rotate", Json::object(), std::nullopt, false, "there is no action doc#rotate"},
        PrepareCase{"unbindable_arguments", "rename", Json{{"name", 3}}, std::nullopt, false,
                    "invalid arguments: the argument `name` must be a text, not an integer"},
        PrepareCase{"extra_argument", "rename", Json{{"name", "a"}, {"confirm", true}}, std::nullopt, false,
                    "invalid arguments: there is no argument named `confirm`"},
        PrepareCase{"builder_refuses", "rename", Json{{"name", ""}}, std::nullopt, false, "a name is required"},
        PrepareCase{"application_operation", "zoom-in", Json::object(), std::nullopt, false,
                    "test.operation values are carried out by their application and cannot be applied to the document"},
        PrepareCase{"undecodable", "corrupt", Json::object(), std::nullopt, false,
                    "the encoded action did not decode: test.action: unknown variant `bad`"},
        PrepareCase{"unavailable", "analyze", Json::object(), std::nullopt, false,
                    "the action is unavailable: No verified local image-analysis model is ready."},
        PrepareCase{"confirm_missing", "delete", Json::object(), std::nullopt, false,
                    "the action requires explicit confirmation"},
        PrepareCase{"confirm_given", "delete", Json::object(), door::Confirmed{}, true, R"(Recorded("Delete"))"},
        PrepareCase{"confirm_by_phrase", "delete", Json::object(), door::ConfirmationPhrase{"anything"}, true,
                    R"(Recorded("Delete"))"},
        PrepareCase{"phrase_missing", "erase", Json::object(), std::nullopt, false,
                    "the action requires the exact confirmation phrase"},
        PrepareCase{"phrase_not_enough_to_confirm", "erase", Json::object(), door::Confirmed{}, false,
                    "the action requires the exact confirmation phrase"},
        PrepareCase{"phrase_wrong", "erase", Json::object(), door::ConfirmationPhrase{"erase  everything"}, false,
                    "the action requires the exact confirmation phrase"},
        PrepareCase{"phrase_exact", "erase", Json::object(), door::ConfirmationPhrase{"erase everything"}, true,
                    R"(Recorded("Erase"))"},
        PrepareCase{"produced_content_bound_as_value", "place", Json{{"value", kHash}}, std::nullopt, true,
                    R"(Recorded({"Place":{"value":")" + kHash + R"("}}))"},
        PrepareCase{"produced_content_missing", "place", Json::object(), std::nullopt, false,
                    "invalid arguments: the argument `value` is required"},
        PrepareCase{"produced_content_given_words", "place", Json{{"value", "a cat"}}, std::nullopt, false,
                    "`a cat` is not a content reference; this action takes the content produced by the step before it"},
        PrepareCase{"no_builder", "nobuilder", Json::object(), std::nullopt, false,
                    "action nobuilder has no builder"}),
    [](const auto& info) { return std::string(info.param.name); });

// Refusals also carry a machine-readable code apart from the text. A builder refusal is of kind
// Rejected with the builder's code; an unavailable action carries the code given to unavailable().
TEST(Prepare, RefusalsCarryTheirCodes) {
  auto reg = make_registry();
  auto rejected = door::prepare_json(reg, "doc", "rename", Json{{"name", ""}}, std::nullopt);
  ASSERT_FALSE(rejected.has_value());
  EXPECT_EQ(rejected.error().kind(), door::DoorError::Kind::Rejected);
  EXPECT_EQ(rejected.error().code(), "vesk.invalid_arguments");
  auto unavailable = door::prepare_json(reg, "doc", "analyze", Json::object(), std::nullopt);
  ASSERT_FALSE(unavailable.has_value());
  EXPECT_EQ(unavailable.error().code(), "local_vision_unavailable");
}

// Of two resources sharing an id, find_resource returns the first one added, yet find_action still
// reaches an action that only the second declares. An unknown action gives nullptr. Decoding a
// kind with no registered decoder fails with a DecodeFailure naming that kind.
TEST(Registry, FindsActionsAcrossResourcesSharingAnId) {
  ActionRegistry reg;
  reg.add_resource(Resource("r", "k", "first").with_action(ActionSpec("a", "A")));
  reg.add_resource(Resource("r", "k", "second").with_action(ActionSpec("b", "B")));
  ASSERT_NE(reg.find_action("r", "b"), nullptr);
  EXPECT_EQ(reg.find_action("r", "b")->label, "B");
  EXPECT_EQ(reg.find_resource("r")->label, "first");
  EXPECT_EQ(reg.find_action("r", "c"), nullptr);
  auto none = reg.decode("chat.action", "{}");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().kind, "chat.action");
}

}  // namespace
}  // namespace vesk_actions
