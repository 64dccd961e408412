// Step resolution: an operation id and maybe an argument object, against a hand-made catalogue,
// become a step to carry out or a refusal.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "planning/resolve.h"
#include "planning_entries.h"

namespace vesk_agent::planning {
namespace {

using namespace vesk_agent::planning::testing;

// An outcome in one line: the step's fields, or the refusal's debug rendering.
std::string describe(const std::expected<ResolvedStep, StepRefusal>& outcome) {
  // Refusals render through debug(). A TextStep shows its text. An OperationStep shows its id, the
  // arguments as passed on, the bound values, then the produced and confirmation markers.
  if (!outcome) return debug(outcome.error());
  if (const auto* text = std::get_if<TextStep>(&*outcome)) return "Text " + text->text;
  const auto& op = std::get<OperationStep>(*outcome);
  // arguments is the given object with confirmation members removed. bound holds only values bound
  // to declared parameters, which is empty for a produced-content entry.
  std::string out = "Operation " + op.operation_id + " " + op.arguments.dump() + " bound " + op.bound.values().dump();
  if (op.takes_produced_content) out += " produced";
  if (op.confirmation) {
    // A ConfirmationPhrase shows its phrase; any other confirmation shows as "confirmed".
    if (const auto* phrase = std::get_if<vesk_actions::door::ConfirmationPhrase>(&*op.confirmation)) {
      out += " phrase " + phrase->phrase;
    } else {
      out += " confirmed";
    }
  }
  return out;
}

struct ResolveCase {
  const char* label;
  std::string operation_id;
  // nullopt means the answer gave no object, so arguments may be derived from the instruction.
  std::optional<Json> arguments;
  // The text a single quoted phrase may be derived from.
  std::string instruction;
  std::string expected;
};

// Every entry is on local resource "doc" and is found as "doc#<action>", except share. Share comes
// from broker route 7 and is found only as "broker:7:doc#share".
ActionCatalogue fixture_catalogue() {
  return catalogue_of({
      entry("outline", "Toggle outline"),
      entry("insert_text", "Insert text", {param("text")}),
      entry("login", "Sign in", {param("password", ParamKind::Secret)}),
      entry("indent", "Indent", {param("level", ParamKind::Integer)}),
      entry("link", "Insert link", {param("url"), param("label", ParamKind::Text, false)}),
      with_confirmation(entry("wipe", "Wipe everything"), Confirmation::confirm()),
      with_confirmation(entry("erase", "Erase section", {param("section")}), Confirmation::phrase("erase it")),
      taking_produced_content(entry("place", "Place picture", {param("value")})),
      from_broker(entry("share", "Share document"), 7),
  });
}

TEST(StepResolutionTest, Table) {
  const auto catalogue = fixture_catalogue();
  // "none" turns the instruction into text and ignores any object. A given object always wins over
  // derivation, even when empty. Derivation needs no object, exactly one quoted phrase (straight
  // or curly quotes) and exactly one required text or secret parameter. An integer parameter, or a
  // second optional one, blocks it. confirm must be the boolean true and is checked before the
  // object's shape. The phrase must match exactly, including case, and confirm does not stand in
  // for it.
  const std::vector<ResolveCase> cases = {
      {"none is the instruction as text", "none", std::nullopt, "paint it \"blue\"", "Text paint it \"blue\""},
      {"none ignores arguments", "none", Json{{"x", 1}}, "do it", "Text do it"},
      {"unknown id", "doc#missing", std::nullopt, "x", "NotExported(\"doc#missing\")"},
      {"id shown in debug form", "a\"b\\c", std::nullopt, "x", "NotExported(\"a\\\"b\\\\c\")"},
      {"local id of a broker entry", "doc#share", std::nullopt, "x", "NotExported(\"doc#share\")"},
      {"broker id", "broker:7:doc#share", std::nullopt, "x", "Operation broker:7:doc#share {} bound {}"},
      {"no parameters, no object", "doc#outline", std::nullopt, "x", "Operation doc#outline {} bound {}"},
      {"no parameters, empty object", "doc#outline", Json::object(), "x", "Operation doc#outline {} bound {}"},
      {"no parameters, stray member", "doc#outline", Json{{"x", 1}}, "x",
       "Unusable(\"there is no argument named `x`\")"},
      {"no parameters, not an object", "doc#outline", Json::array(), "x",
       "Unusable(\"the arguments must be a JSON object, not an array\")"},
      {"object given", "doc#insert_text", Json{{"text", "hi"}}, "x",
       "Operation doc#insert_text {\"text\":\"hi\"} bound {\"text\":\"hi\"}"},
      {"given object wins over the instruction's phrase", "doc#insert_text", Json{{"text", "given"}},
       "insert \"quoted\"", "Operation doc#insert_text {\"text\":\"given\"} bound {\"text\":\"given\"}"},
      {"given empty object is not filled in", "doc#insert_text", Json::object(), "insert \"quoted\"",
       "Unusable(\"the argument `text` is required\")"},
      {"wrong type", "doc#insert_text", Json{{"text", 5}}, "x",
       "Unusable(\"the argument `text` must be a text, not an integer\")"},
      {"derived from the one quoted phrase", "doc#insert_text", std::nullopt, "insert \u201cHello\u201d",
       "Operation doc#insert_text {\"text\":\"Hello\"} bound {\"text\":\"Hello\"}"},
      {"derived secret", "doc#login", std::nullopt, "sign in with \"pw\"",
       "Operation doc#login {\"password\":\"pw\"} bound {\"password\":\"pw\"}"},
      {"two phrases derive nothing", "doc#insert_text", std::nullopt, "insert \"a\" or \"b\"",
       "Unusable(\"Insert text requires structured arguments and neither the answer nor the instruction supplied a "
       "valid object\")"},
      {"no phrase derives nothing", "doc#insert_text", std::nullopt, "insert",
       "Unusable(\"Insert text requires structured arguments and neither the answer nor the instruction supplied a "
       "valid object\")"},
      {"integer parameter derives nothing", "doc#indent", std::nullopt, "indent \"2\"",
       "Unusable(\"Indent requires structured arguments and neither the answer nor the instruction supplied a "
       "valid object\")"},
      {"two parameters derive nothing", "doc#link", std::nullopt, "link \"x\"",
       "Unusable(\"Insert link requires structured arguments and neither the answer nor the instruction supplied a "
       "valid object\")"},
      {"confirmed", "doc#wipe", Json{{"confirm", true}}, "x", "Operation doc#wipe {} bound {} confirmed"},
      {"confirm missing", "doc#wipe", std::nullopt, "x", "Unusable(\"Wipe everything requires `confirm: true`\")"},
      {"confirm as the text true", "doc#wipe", Json{{"confirm", "true"}}, "x",
       "Unusable(\"Wipe everything requires `confirm: true`\")"},
      {"confirm false", "doc#wipe", Json{{"confirm", false}}, "x",
       "Unusable(\"Wipe everything requires `confirm: true`\")"},
      {"confirm as 1", "doc#wipe", Json{{"confirm", 1}}, "x", "Unusable(\"Wipe everything requires `confirm: true`\")"},
      {"confirm checked before the object's shape", "doc#wipe", Json::array({true}), "x",
       "Unusable(\"Wipe everything requires `confirm: true`\")"},
      {"phrase given", "doc#erase", Json{{"section", "s2"}, {"confirmation_phrase", "erase it"}}, "x",
       "Operation doc#erase {\"section\":\"s2\"} bound {\"section\":\"s2\"} phrase erase it"},
      {"phrase differs in case", "doc#erase", Json{{"section", "s2"}, {"confirmation_phrase", "Erase it"}}, "x",
       "Unusable(\"Erase section requires the exact confirmation phrase\")"},
      {"phrase not a text", "doc#erase", Json{{"section", "s2"}, {"confirmation_phrase", true}}, "x",
       "Unusable(\"Erase section requires the exact confirmation phrase\")"},
      {"phrase missing", "doc#erase", Json{{"section", "s2"}}, "x",
       "Unusable(\"Erase section requires the exact confirmation phrase\")"},
      {"confirm is no phrase", "doc#erase", Json{{"section", "s2"}, {"confirm", true}}, "x",
       "Unusable(\"Erase section requires the exact confirmation phrase\")"},
      {"derived object still needs the phrase", "doc#erase", std::nullopt, "erase \"s2\"",
       "Unusable(\"Erase section requires the exact confirmation phrase\")"},
      {"confirmation members removed where none is asked", "doc#outline",
       Json{{"confirm", true}, {"confirmation_phrase", "x"}}, "x", "Operation doc#outline {} bound {}"},
      {"produced content, no object", "doc#place", std::nullopt, "place \"x\"",
       "Operation doc#place {} bound {} produced"},
      {"produced content, object kept unbound", "doc#place", Json{{"anything", 1}}, "x",
       "Operation doc#place {\"anything\":1} bound {} produced"},
      {"produced content, not an object", "doc#place", Json("text"), "x",
       "Unusable(\"the arguments must be a JSON object, not a text\")"},
      {"produced content, null", "doc#place", Json(nullptr), "x",
       "Unusable(\"the arguments must be a JSON object, not null\")"},
  };
  // Every case resolves against the same catalogue; the label identifies a failing case.
  for (const auto& c : cases) {
    EXPECT_EQ(describe(resolve_step(c.operation_id, c.arguments, c.instruction, catalogue)), c.expected) << c.label;
  }
}

TEST(StepResolutionTest, OperationCarriesTheEntryAndLeavesTheGivenObjectAlone) {
  const auto catalogue = fixture_catalogue();
  // Holds both a parameter value and the exact confirmation phrase.
  const std::optional<Json> given = Json{{"section", "s2"}, {"confirmation_phrase", "erase it"}};
  const auto resolved = resolve_step("doc#erase", given, "x", catalogue);
  ASSERT_TRUE(resolved.has_value()) << debug(resolved.error());
  const auto& op = std::get<OperationStep>(*resolved);
  // The step carries the catalogue's own entry for the id.
  EXPECT_EQ(op.entry, *catalogue.find("doc#erase"));
  EXPECT_FALSE(op.takes_produced_content);
  // The parameter is bound as text, and the confirmation member is not bound.
  EXPECT_EQ(op.bound.text("section"), "s2");
  // The caller's object still holds confirmation_phrase: resolving removes it only from what the
  // step carries.
  EXPECT_EQ(given->dump(), R"({"section":"s2","confirmation_phrase":"erase it"})");
}

TEST(StepResolutionTest, DebugRenderingOfRefusals) {
  EXPECT_EQ(debug(StepRefusal{NotExported{"d1#a1"}}), "NotExported(\"d1#a1\")");
  EXPECT_EQ(debug(StepRefusal{Unusable{"say \"x\" \\ now\n"}}), "Unusable(\"say \\\"x\\\" \\\\ now\\n\")");
  // An empty message still renders as an empty quoted string.
  EXPECT_EQ(debug(StepRefusal{Unusable{""}}), "Unusable(\"\")");
}

}  // namespace
}  // namespace vesk_agent::planning
