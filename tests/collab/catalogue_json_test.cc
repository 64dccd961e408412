// The JSON form of a broker catalogue: every field survives a write and a read, and a hostile or
// mistaken text is refused with the path of what is wrong.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "vesk_ui/catalogue_json.h"

namespace vesk_ui {
namespace {

// One provider per shape of every variant, so a field dropped or swapped on either side shows.
std::vector<ProviderRecord> every_shape() {
  // The plainest shape: bare variants for confirmation, execution and result, and no optional
  // members. Contract takes permission, risk, confirmation, retry, reversible, execution and
  // result, in the order the written JSON lists them.
  PublishedAction plain;
  plain.resource_id = "files.home";
  plain.action_id = "list";
  plain.resource_kind = "files.entry";
  plain.resource_label = "Home folder";
  plain.action_label = "list the folder";
  plain.contract = Contract{Permission::Read, Risk::None, confirmation::None{}, Retry::Idempotent, true,
                            execution::Immediate{}, result::None{}};

  PublishedAction rich;
  rich.resource_id = "files.trash";
  rich.action_id = "empty";
  rich.resource_kind = "files.entry";
  // A label with escaped bytes and quotes, so string escaping must survive the round trip.
  rich.resource_label = "Trash \xe2\x80\x94 \"old\"";
  rich.action_label = "empty the trash";
  // Outcome takes a code and a message, the two members the unavailable object needs.
  rich.unavailable = Outcome{"busy", "The trash is being emptied."};
  // Variants with fields: Streaming carries cancellable and an item schema, and Json carries a
  // schema. Both schemas are given as JSON text, which is written as nested JSON rather than as a
  // string.
  rich.contract = Contract{Permission::Admin, Risk::Destructive, confirmation::Phrase{"empty it"},
                           Retry::RetryWithInvocationId, false, execution::Streaming{true, R"({"type":"string"})"},
                           result::Json{R"({"type":"object","properties":{"n":{"type":"integer"}}})"}};
  // Parameter takes name, kind, required, description, choices and a constraints text. One
  // parameter here has constraints and no choices, the other the reverse.
  rich.parameters = {
      Parameter{"older_than", ParameterKind::Integer, true, "Days", {}, R"({"minimum":1})"},
      Parameter{"mode", ParameterKind::Text, false, "How", {"fast", "safe"}, std::nullopt},
  };
  rich.note = "Cannot be undone.";
  rich.content_binding = ContentBinding{"The content to open it onto", true};

  // Copies of plain that change only what they name, so further variants of permission, risk,
  // confirmation, retry, execution and result appear. They also add an empty content binding and a
  // Secret parameter.
  PublishedAction background = plain;
  background.action_id = "copy";
  background.contract = Contract{Permission::Write, Risk::Sensitive, confirmation::Confirm{}, Retry::AtMostOnce,
                                 false, execution::Background{true}, result::Resource{"vesk.content"}};
  background.content_binding = ContentBinding{"", false};
  PublishedAction job = plain;
  job.action_id = "index";
  job.contract.result = result::Job{};
  // Only the job action uses Comment, Privileged, the Job result and a Secret parameter.
  job.contract.permission = Permission::Comment;
  job.contract.risk = Risk::Privileged;
  job.parameters = {Parameter{"p", ParameterKind::Secret, false, "", {}, std::nullopt}};

  // The second provider has no actions and route 18446744073709551615, the largest unsigned 64-bit
  // value, to check the top of the route range.
  return {
      ProviderRecord{"so.vesk.files", {plain, rich, background, job}, 7, true},
      ProviderRecord{"so.vesk.mail", {}, 18446744073709551615ull, false},
  };
}

// Reading what was written gives equal records, and writing those again gives the same text byte
// for byte.
TEST(CatalogueJson, EveryFieldSurvivesWritingAndReading) {
  const auto providers = every_shape();
  const std::string text = providers_to_json(providers);
  auto read = providers_from_json(text);
  // On failure the written text is printed with the error, to show what the reader refused.
  ASSERT_TRUE(read) << read.error().display_chain() << "\n" << text;
  EXPECT_EQ(*read, providers);
  // Written again, the same text: the form is stable.
  EXPECT_EQ(providers_to_json(*read), text);
}

// The provider members come as application, route, live, actions, though ProviderRecord is built
// with actions second.
TEST(CatalogueJson, WritesMembersByNameInTheDocumentedOrder) {
  const auto providers = every_shape();
  // ordered_json keeps members in the order written, so the key sequences below test the writer's
  // order.
  auto json = nlohmann::ordered_json::parse(providers_to_json(providers));
  const auto& provider = json.at(0);
  std::vector<std::string> keys;
  for (auto it = provider.begin(); it != provider.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"application", "route", "live", "actions"}));
  const auto& rich = provider.at("actions").at(1);
  keys.clear();
  for (auto it = rich.begin(); it != rich.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"resource_id", "action_id", "resource_kind", "resource_label",
                                            "action_label", "unavailable", "contract", "parameters", "note",
                                            "content_binding"}));
  // A variant with fields is an object of one member named after it. Schema and constraint texts
  // appear as parsed JSON, not as strings.
  EXPECT_EQ(rich.at("contract").dump(),
            R"({"permission":"Admin","risk":"Destructive","confirmation":{"Phrase":{"phrase":"empty it"}},)"
            R"("retry":"RetryWithInvocationId","reversible":false,)"
            R"("execution":{"Streaming":{"cancellable":true,"item_schema":{"type":"string"}}},)"
            R"("result":{"Json":{"schema":{"type":"object","properties":{"n":{"type":"integer"}}}}}})");
  EXPECT_EQ(rich.at("parameters").at(0).dump(),
            R"({"name":"older_than","kind":"Integer","required":true,"description":"Days","choices":[],)"
            R"("constraints":{"minimum":1}})");
  // The plain action leaves its optional members out.
  EXPECT_FALSE(provider.at("actions").at(0).contains("unavailable"));
  EXPECT_FALSE(provider.at("actions").at(0).contains("note"));
  EXPECT_FALSE(provider.at("actions").at(0).contains("content_binding"));
}

// A null optional member reads the same as a missing one. Missing parameters or choices read as
// empty lists, and a null constraints as absent. Bare variant names are accepted as strings.
TEST(CatalogueJson, OptionalMembersMayBeLeftOutOrNull) {
  const std::string minimal = R"([{"application":"a","route":1,"live":true,"actions":[
    {"resource_id":"r","action_id":"x","resource_kind":"k","resource_label":"R","action_label":"do x",
     "unavailable":null,"note":null,"content_binding":null,
     "contract":{"permission":"Write","risk":"Low","confirmation":"None","retry":"AtMostOnce","reversible":false,
                 "execution":"Immediate","result":"None"}},
    {"resource_id":"r","action_id":"y","resource_kind":"k","resource_label":"R","action_label":"do y",
     "contract":{"permission":"Write","risk":"Low","confirmation":"None","retry":"AtMostOnce","reversible":false,
                 "execution":"Immediate","result":"None"},
     "parameters":[{"name":"n","kind":"Number","required":false,"description":"","constraints":null}]}]}])";
  // One provider with two actions: the first sets its optional members to null, the second leaves
  // them out but gives a parameter.
  auto read = providers_from_json(minimal);
  ASSERT_TRUE(read) << read.error().display_chain();
  ASSERT_EQ(read->size(), 1u);
  const auto& actions = read->front().actions;
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_FALSE(actions[0].unavailable);
  EXPECT_FALSE(actions[0].note);
  EXPECT_FALSE(actions[0].content_binding);
  EXPECT_TRUE(actions[0].parameters.empty());
  ASSERT_EQ(actions[1].parameters.size(), 1u);
  EXPECT_TRUE(actions[1].parameters[0].choices.empty());
  EXPECT_FALSE(actions[1].parameters[0].constraints_json);
  EXPECT_EQ(actions[1].parameters[0].kind, ParameterKind::Number);
}

// A valid one-action catalogue with `replace` substituted for `at` (the whole member text).
std::string with(const std::string& at, const std::string& replace) {
  std::string text = R"([{"application":"a","route":1,"live":true,"actions":[{"resource_id":"r","action_id":"x",)"
                     R"("resource_kind":"k","resource_label":"R","action_label":"do x",)"
                     R"("contract":{"permission":"Write","risk":"Low","confirmation":"None","retry":"AtMostOnce",)"
                     R"("reversible":false,"execution":"Immediate","result":"None"},)"
                     R"("parameters":[{"name":"n","kind":"Text","required":true,"description":"d"}]}]}])";
  // Only the first occurrence of `at` is replaced. An `at` not in the base text fails the EXPECT
  // and leaves the text unchanged. with("", "") matches at position 0, replaces nothing and yields
  // the valid base text.
  auto where = text.find(at);
  EXPECT_NE(where, std::string::npos) << at;
  if (where != std::string::npos) text.replace(where, at.size(), replace);
  return text;
}

// Each text must fail to read, and its error chain must contain the expected fragment, which names
// the JSON path, such as providers[0].actions[0].contract.risk.
TEST(CatalogueJson, RefusesHostileAndMistakenTextsNamingWhere) {
  // The base text must read, or every case below could fail for the wrong reason.
  ASSERT_TRUE(providers_from_json(with("", ""))) << "the base text must read";
  struct Case {
    const char* what;
    std::string text;
    std::string expected;  // a part of the error
  };
  // deep nests 100000 arrays to reach the nesting limit. huge is kMaxCatalogueJsonBytes spaces
  // inside two brackets, so its length is kMaxCatalogueJsonBytes + 2.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string huge = "[" + std::string(kMaxCatalogueJsonBytes, ' ') + "]";
  // Renaming actions to acts reports the unknown member rather than the missing one. Route refuses
  // a value past 2^64-1, a fraction and a string. A bare name for a variant that needs fields is
  // refused, and so is a field object for a bare variant. The base text followed by another value
  // is refused as not JSON, as is a string holding an invalid byte.
  const Case cases[] = {
      {"not JSON", "[{", "read the broker catalogue as JSON"},
      {"empty", "", "read the broker catalogue as JSON"},
      {"an object, not a list", R"({"application":"a"})", "providers: must be an array of provider records"},
      {"a provider that is a string", R"(["a"])", "providers[0]: must be an object, not string"},
      {"unknown variant", with(R"("risk":"Low")", R"("risk":"Huge")"),
       "providers[0].actions[0].contract.risk: unknown risk \"Huge\"; one of None, Low, Destructive"},
      {"lower-case variant", with(R"("permission":"Write")", R"("permission":"write")"),
       "providers[0].actions[0].contract.permission: unknown permission \"write\""},
      {"missing contract member", with(R"("retry":"AtMostOnce",)", ""),
       "providers[0].actions[0].contract: is missing the member \"retry\""},
      {"missing action id", with(R"("action_id":"x",)", ""),
       "providers[0].actions[0]: is missing the member \"action_id\""},
      {"missing actions", with(R"("live":true,"actions":[)", R"("live":true,"acts":[)"),
       "providers[0]: has no member \"acts\""},
      {"unknown member", with(R"("action_label":"do x",)", R"("action_label":"do x","notes":"n",)"),
       "providers[0].actions[0]: has no member \"notes\""},
      {"route negative", with(R"("route":1)", R"("route":-1)"),
       "providers[0].route: must be an unsigned 64-bit integer, not -1"},
      {"route past 2^64-1", with(R"("route":1)", R"("route":18446744073709551616)"),
       "providers[0].route: must be an unsigned 64-bit integer"},
      {"route a fraction", with(R"("route":1)", R"("route":1.5)"), "providers[0].route: must be an unsigned"},
      {"route a string", with(R"("route":1)", R"("route":"1")"), "providers[0].route: must be an unsigned 64-bit integer, not string"},
      {"live a number", with(R"("live":true)", R"("live":1)"), "providers[0].live: must be true or false, not number"},
      {"phrase without fields", with(R"("confirmation":"None")", R"("confirmation":"Phrase")"),
       "providers[0].actions[0].contract.confirmation: Phrase needs its fields"},
      {"phrase of a number", with(R"("confirmation":"None")", R"("confirmation":{"Phrase":{"phrase":3}})"),
       "providers[0].actions[0].contract.confirmation.Phrase.phrase: must be a string, not number"},
      {"bare variant given fields", with(R"("execution":"Immediate")", R"("execution":{"Immediate":{}})"),
       "contract.execution: Immediate has no fields"},
      {"two variants in one", with(R"("result":"None")", R"("result":{"Job":{},"None":{}})"),
       "contract.result: must be a result name or an object of one member naming it"},
      {"streaming without a schema", with(R"("execution":"Immediate")", R"("execution":{"Streaming":{"cancellable":true}})"),
       "contract.execution.Streaming: is missing the member \"item_schema\""},
      {"background with a stray field", with(R"("execution":"Immediate")",
                                             R"("execution":{"Background":{"cancellable":true,"x":1}})"),
       "contract.execution.Background: has no member \"x\""},
      {"parameter kind word", with(R"("kind":"Text")", R"("kind":"text")"),
       "providers[0].actions[0].parameters[0].kind: unknown kind \"text\""},
      {"choices of numbers", with(R"("description":"d"})", R"("description":"d","choices":[1]})"),
       "providers[0].actions[0].parameters[0].choices[0]: must be a string, not number"},
      {"parameters an object", with(R"("parameters":[{"name":"n","kind":"Text","required":true,"description":"d"}])",
                                    R"("parameters":{})"),
       "providers[0].actions[0].parameters: must be an array, not object"},
      {"unavailable without a message", with(R"("action_label":"do x",)", R"("action_label":"do x","unavailable":{"code":"c"},)"),
       "providers[0].actions[0].unavailable: is missing the member \"message\""},
      {"binding flag a string", with(R"("action_label":"do x",)",
                                     R"("action_label":"do x","content_binding":{"description":"d","produced_content":"yes"},)"),
       "providers[0].actions[0].content_binding.produced_content: must be true or false, not string"},
      {"a member given twice", with(R"("live":true)", R"("live":true,"live":false)"), "duplicate field `live`"},
      {"nesting too deep", deep, "nesting deeper than"},
      {"too large", huge, "exceeds the limit"},
      {"trailing text", with("", "") + " []", "read the broker catalogue as JSON"},
      {"invalid UTF-8", with(R"("R")", "\"\xff\""), "read the broker catalogue as JSON"},
  };
  // The error chain is printed on a miss, so the actual message shows beside the case.
  for (const auto& c : cases) {
    auto read = providers_from_json(c.text);
    // ASSERT_FALSE stops the test at the first case that reads, before error() is called.
    ASSERT_FALSE(read) << c.what;
    EXPECT_NE(read.error().display_chain().find(c.expected), std::string::npos)
        << c.what << ": " << read.error().display_chain();
  }
}

// A schema text that does not parse is written as JSON null rather than failing the write. Here
// that is the empty item schema and the text {not json.
TEST(CatalogueJson, ATextThatIsNotJsonInARecordIsWrittenAsNull) {
  PublishedAction action;
  action.resource_id = "r";
  action.action_id = "x";
  action.contract.execution = execution::Streaming{false, ""};
  action.contract.result = result::Json{"{not json"};
  auto json = nlohmann::ordered_json::parse(providers_to_json({ProviderRecord{"a", {action}, 1, true}}));
  const auto& contract = json.at(0).at("actions").at(0).at("contract");
  EXPECT_TRUE(contract.at("execution").at("Streaming").at("item_schema").is_null());
  EXPECT_TRUE(contract.at("result").at("Json").at("schema").is_null());
  // Read back, the schema is JSON text: the JSON null.
  auto read = providers_from_json(json.dump());
  ASSERT_TRUE(read) << read.error().display_chain();
  // Reading null back gives the schema text null, so the unparseable text is not recovered.
  EXPECT_EQ(std::get<result::Json>(read->front().actions.front().contract.result).schema_json, "null");
}

// An invalid byte in a record string does not throw on writing. It is replaced, and the
// resource_id read back holds the bytes the test expects in its place.
TEST(CatalogueJson, InvalidUtf8FromTheWireIsWrittenNotThrown) {
  PublishedAction action;
  action.resource_id = "r\xff";
  action.action_id = "x";
  const std::string text = providers_to_json({ProviderRecord{"a", {action}, 1, true}});
  auto read = providers_from_json(text);
  ASSERT_TRUE(read) << read.error().display_chain();
  EXPECT_EQ(read->front().actions.front().resource_id, "r\xef\xbf\xbd");
}

}  // namespace
}  // namespace vesk_ui
