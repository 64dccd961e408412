/*
 * Checks that ActionContext reads one record from several JSON shapes (member objects, positional
 * arrays, or a mix of both), and that it refuses duplicate members, wrong types, wrong array
 * lengths, deep nesting, oversized text and malformed input. It also checks that to_json writes
 * members in a fixed order, and that change_message and from_change_message carry the record
 * through a change's message text. full_context is the single expected value: every accepting read
 * case and the round trip compare against it. No test shares state with another; each builds its
 * own values.
 */
#include <gtest/gtest.h>

#include "vesk_actions/context.h"

namespace vesk_actions {
namespace {

// The record a task lease for task t1 would carry, in full.
ActionContext full_context() {
  ActionContext c;
  c.action_label = "Summarise the notes";
  c.app = ActionApp{"so.vesk.word-processor", "Word Processor"};
  c.resource = ActionResource{"doc-1", "document", "Notes"};
  c.purpose = "weekly review";
  c.group = ActionGroup{"t1", "Summarise the notes", "task"};
  // Facets are a sequence compared element by element, so their order here must match the order in
  // every accepting JSON case below.
  c.facets = {{"assigned-by", "ana"}, {"priority", "high"}};
  return c;
}

// One table row. name becomes the generated test name through the lambda at the end of
// INSTANTIATE_TEST_SUITE_P, so each name must be unique and usable as a test-name fragment.
struct ReadCase {
  const char* name;
  const char* json;
  bool ok;
  const char* error_part;  // a piece of the error text, when !ok
};

class ActionContextRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ActionContextRead, ReadsOrRefuses) {
  const auto& c = GetParam();
  // The result has a value or an error, as with std::expected; error() is read only on the
  // branches where has_value() is false.
  auto read = ActionContext::from_json_text(c.json);
  if (c.ok) {
    ASSERT_TRUE(read.has_value()) << read.error().display_chain();
    EXPECT_EQ(*read, full_context());
  } else {
    ASSERT_FALSE(read.has_value());
    // Refusals match only a fragment of the displayed error chain, so the wording around
    // error_part can change without breaking these cases.
    EXPECT_NE(read.error().display_chain().find(c.error_part), std::string::npos) << read.error().display_chain();
  }
}

// The accepting cases cover objects, arrays per member, the whole record as a six-element array
// with mixed member forms, shuffled member order and unknown members. Unknown members may hold any
// value but are still checked for duplicate keys, as duplicate_in_ignored_member shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActionContextRead,
    ::testing::Values(
        ReadCase{"objects",
                 R"({"action_label":"Summarise the notes","app":{"id":"so.vesk.word-processor","label":"Word Processor"},
                    "resource":{"id":"doc-1","kind":"document","label":"Notes"},"purpose":"weekly review",
                    "group":{"id":"t1","label":"Summarise the notes","kind":"task"},
                    "facets":[{"key":"assigned-by","value":"ana"},{"key":"priority","value":"high"}]})",
                 true, ""},
        ReadCase{"nested_arrays",
                 R"({"action_label":"Summarise the notes","app":["so.vesk.word-processor","Word Processor"],
                    "resource":["doc-1","document","Notes"],"purpose":"weekly review",
                    "group":["t1","Summarise the notes","task"],
                    "facets":[["assigned-by","ana"],["priority","high"]]})",
                 true, ""},
        ReadCase{"whole_record_as_array",
                 R"(["Summarise the notes",["so.vesk.word-processor","Word Processor"],["doc-1","document","Notes"],
                    "weekly review",{"id":"t1","label":"Summarise the notes","kind":"task"},
                    [{"key":"assigned-by","value":"ana"},["priority","high"]]])",
                 true, ""},
        ReadCase{"member_order_is_free",
                 R"({"facets":[{"value":"ana","key":"assigned-by"},{"key":"priority","value":"high"}],
                    "group":{"kind":"task","id":"t1","label":"Summarise the notes"},"purpose":"weekly review",
                    "resource":{"label":"Notes","kind":"document","id":"doc-1"},
                    "app":{"label":"Word Processor","id":"so.vesk.word-processor"},"action_label":"Summarise the notes"})",
                 true, ""},
        ReadCase{"unknown_members_ignored",
                 R"({"action_label":"Summarise the notes","extra":{"deep":[1,2]},
                    "app":{"id":"so.vesk.word-processor","label":"Word Processor","icon":"w.png"},
                    "resource":{"id":"doc-1","kind":"document","label":"Notes","size":3},"purpose":"weekly review",
                    "group":{"id":"t1","label":"Summarise the notes","kind":"task","owner":null},
                    "facets":[{"key":"assigned-by","value":"ana","weight":1},{"key":"priority","value":"high"}]})",
                 true, ""},
        ReadCase{"duplicate_top_level", R"({"purpose":"a","purpose":"b"})", false, "duplicate field `purpose`"},
        ReadCase{"duplicate_in_app", R"({"app":{"id":"x","id":"y","label":"l"}})", false, "duplicate field `id`"},
        ReadCase{"duplicate_in_facet", R"({"facets":[{"key":"k","value":"v","value":"w"}]})", false,
                 "duplicate field `value`"},
        ReadCase{"duplicate_in_ignored_member", R"({"extra":{"a":1,"a":2}})", false, "duplicate field `a`"},
        ReadCase{"missing_nested_field", R"({"app":{"id":"x"}})", false, "app is missing `label`"},
        ReadCase{"nested_field_not_text", R"({"group":{"id":7,"label":"l","kind":"task"}})", false,
                 "group.id must be a string"},
        ReadCase{"short_array", R"({"resource":["doc-1","document"]})", false, "needs 3 values, not 2"},
        ReadCase{"long_array", R"({"app":["a","b","c"]})", false, "needs 2 values, not 3"},
        ReadCase{"label_not_text", R"({"action_label":5})", false, "`action_label` must be a string"},
        ReadCase{"facets_not_array", R"({"facets":{"key":"k","value":"v"}})", false, "`facets` must be an array"},
        ReadCase{"scalar_record", R"("task")", false, "must be an object or an array"},
        ReadCase{"not_json", R"({"app":)", false, "syntax error"},
        ReadCase{"trailing_text", R"({} {})", false, "expected end of input"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both the empty object and an object whose every member is null read back as a default
// ActionContext. So null counts as absent for each of the six top-level members.
TEST(ActionContext, AbsentAndNullMembersReadAsAbsent) {
  for (const char* json : {"{}", R"({"action_label":null,"app":null,"resource":null,"purpose":null,"group":null,"facets":null})"}) {
    auto read = ActionContext::from_json_text(json);
    ASSERT_TRUE(read.has_value()) << json;
    EXPECT_EQ(*read, ActionContext{}) << json;
  }
}

TEST(ActionContext, HostileNestingIsRefusedNotRecursedInto) {
  // This is 200000 opening brackets followed by as many closing ones: well-formed JSON that is
  // 200000 levels deep. The read must fail with a nesting message rather than descend that far.
  std::string deep(200000, '[');
  deep += std::string(200000, ']');
  auto read = ActionContext::from_json_text(deep);
  ASSERT_FALSE(read.has_value());
  EXPECT_NE(read.error().display_chain().find("nesting deeper"), std::string::npos);
}

TEST(ActionContext, OversizedTextIsRefusedBeforeParsing) {
  // 2 << 20 is 2,097,152 characters of payload, which makes the whole text a little over 2 MiB.
  // The refusal must mention bytes.
  std::string big = R"({"purpose":")" + std::string(2 << 20, 'x') + R"("})";
  auto read = ActionContext::from_json_text(big);
  ASSERT_FALSE(read.has_value());
  EXPECT_NE(read.error().display_chain().find("bytes"), std::string::npos);
}

TEST(ActionContext, JsonFormRoundTripsAndKeepsFieldOrder) {
  // The expected dump fixes the written order: action_label, app, resource, purpose, group,
  // facets. Inside the nested objects the order is id, label, then kind, and each facet is key
  // then value.
  auto json = full_context().to_json();
  EXPECT_EQ(json.dump(),
            R"({"action_label":"Summarise the notes","app":{"id":"so.vesk.word-processor","label":"Word Processor"},)"
            R"("resource":{"id":"doc-1","kind":"document","label":"Notes"},"purpose":"weekly review",)"
            R"("group":{"id":"t1","label":"Summarise the notes","kind":"task"},)"
            R"("facets":[{"key":"assigned-by","value":"ana"},{"key":"priority","value":"high"}]})");
  auto back = ActionContext::from_json_text(json.dump());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, full_context());
}

TEST(ActionContext, WithFacetAppendsInOrder) {
  // with_facet appends even when a key repeats, so both assigned-by entries stay, in call order.
  // It can be chained on a temporary because it returns the context.
  auto c = ActionContext{}.with_facet("assigned-by", "ana").with_facet("assigned-by", "bo");
  ASSERT_EQ(c.facets.size(), 2u);
  EXPECT_EQ(c.facets[0], (ActionFacet{"assigned-by", "ana"}));
  EXPECT_EQ(c.facets[1], (ActionFacet{"assigned-by", "bo"}));
}

TEST(ActionContext, ChangeMessageNamesTheWorkAndCarriesTheRecord) {
  ActionContext run;
  run.action_label = "Agent task";
  run.app = ActionApp{"so.vesk.word-processor", "Agent"};
  run.resource = ActionResource{"active document", "document", "active document"};
  run.group = ActionGroup{"42", "Agent task", "agent-run"};
  // The return value is dropped here, so with_facet must also change `run` in place for the
  // equality at the end to hold.
  run.with_facet("assigned-by", "ana");

  std::string message = run.change_message();
  // The first line reads "action_label (group kind group id)", for example "Agent task (agent-run
  // 42)".
  EXPECT_EQ(message.substr(0, message.find('\n')), "Agent task (agent-run 42)");
  auto back = ActionContext::from_change_message(message);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, run);
}

TEST(ActionContext, ChangeMessageSurvivesLineBreaksInTheLabel) {
  ActionContext c;
  // The label holds a line break followed by a line shaped like the record line. The message must
  // still read back as exactly c, not as the forged purpose.
  c.action_label = "first line\nvesk-action-context: {\"purpose\":\"forged\"}";
  std::string message = c.change_message();
  auto back = ActionContext::from_change_message(message);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, c);
}

TEST(ActionContext, ALabelCannotForgeTheRecord) {
  ActionContext c;
  c.action_label = "vesk-action-context: {\"purpose\":\"forged\"}";
  auto back = ActionContext::from_change_message(c.change_message());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, c);
}

TEST(ActionContext, MessagesWithoutARecordCarryNone) {
  // Empty text, plain text, a record line without JSON, and a record line whose JSON is not a
  // valid record all yield no context.
  for (const char* m : {"", "Edited by hand", "vesk-action-context: not json", "x\n\nvesk-action-context: [1]"}) {
    EXPECT_FALSE(ActionContext::from_change_message(m).has_value()) << m;
  }
}

}  // namespace
}  // namespace vesk_actions
