// The model planner against a real model server on loopback, in both dialects a provider may
// speak: the conversation it holds (the requests as the server received them), every way an
// answer is turned down, the deadline, and what an instruction's decision becomes. Also the plan
// check, the first message and the setup read from a provider configuration.
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kestrow/provider_config.h"
#include "planning/model_planner.h"
#include "planning/tools.h"
#include "planning_entries.h"
#include "scripted_http_server.h"
#include "secret_pieces.h"
#include "vesk/characters.h"
#include "vesk/log.h"
#include "vesk/utf8.h"
#include "vesk_model_gateway/gateway.h"

namespace vesk_agent::planning {
namespace {

using namespace vesk_agent::planning::testing;
using namespace std::chrono_literals;
using std::chrono::milliseconds;
using vesk_test_http::RecordedRequest;
using vesk_test_http::Reply;
using vesk_test_http::ScriptedHttpServer;
using Clock = std::chrono::steady_clock;
using Strings = std::vector<std::string>;

// Each profile that config_for writes with a key names this environment variable as its key_env.
// SetUp sets it to kKey and TearDown clears it, so every fixture test starts with the key present.
constexpr const char* kKeyVariable = "VESK_PLANNER_TEST_KEY";
// This is the key the scripted server receives. Log and reason checks search for its "SECRET"
// piece or for any piece of it, so the value must keep that marker for those checks to mean
// anything.
constexpr const char* kKey = "sk-planner-SECRET-7731-never-shown";
// The conversation test compares each request's system text with this string character for
// character. Any change to the planner's system prompt must be copied here.
constexpr const char* kSystem =
    "Drive Vesk exclusively through the resource/action tools. Discover before planning. Preserve every "
    "argument's declared JSON type. Never invent an operation id or parameter.";
// Each test that loops over this list runs its whole body once per dialect. config_for writes the
// entry into the profile's "dialect" member.
const Strings kDialects = {"messages", "chat-completions"};

// What a providers file says about the one profile "p" a test uses.
struct ProfileOptions {
  std::string dialect = "messages";
  std::string label = "Test provider";
  // Written as discovery_negotiated. When it is false, DecidingAnInstruction expects no request at
  // all and a "has not been negotiated" reason.
  bool negotiated = true;
  // When false, the profile has no key_env member at all. ModelSetupTest shows the setup still
  // resolves a model without it.
  bool with_key = true;
  // nullopt leaves selected_model out. "m-2" names a model that the profile's one-entry model list
  // does not offer; both resolve to no model.
  std::optional<std::string> selected = "m-1";
  // When false, the file has no "active" member, so no profile is chosen even though "p" exists.
  bool active = true;
};

// Builds a providers file as JSON and dumps it with two-space indent. It then parses the text back
// through ProviderConfig::parse, so tests go through the same parsing as a file on disk. A parse
// failure is reported as a non-fatal test failure, and a default ProviderConfig is returned so the
// test can continue.
kestrow::ProviderConfig config_for(const std::string& base_url, const ProfileOptions& options = {}) {
  Json profile{{"provider_id", "p"}, {"label", options.label}, {"dialect", options.dialect}, {"base_url", base_url}};
  if (options.with_key) profile["key_env"] = kKeyVariable;
  if (options.selected) profile["selected_model"] = *options.selected;
  // The model list always holds exactly "m-1". The default selection "m-1" therefore matches, and
  // any other selection finds no descriptor.
  profile["models"] = Json::array({Json{{"id", "m-1"}, {"label", "Model One"}}});
  profile["discovery_negotiated"] = options.negotiated;
  Json file = Json::object();
  if (options.active) file["active"] = "p";
  file["profiles"] = Json::array({profile});
  auto config = kestrow::ProviderConfig::parse(file.dump(2), "test providers");
  // gtest evaluates the streamed message only when the check fails. That means error() is called
  // only when config holds an error.
  EXPECT_TRUE(config) << config.error().display_chain();
  return config ? *config : kestrow::ProviderConfig();
}

// Operations of one document: two without arguments, one taking a title, one asking to be confirmed.
ActionCatalogue test_catalogue() {
  // There are four operations. "rename" takes a "title" parameter and "wipe" asks for
  // confirmation. The keyword, confirmation and unresolvable-step cases all depend on this exact
  // set.
  return catalogue_of({
      entry("insert_table", "Insert table"),
      entry("outline", "Toggle outline"),
      entry("rename", "Rename document", {param("title")}),
      with_confirmation(entry("wipe", "Wipe everything"), Confirmation::confirm()),
  });
}

// Every id of test_catalogue() in plain text order, with "none": what a full listing shows.
const Strings kAllListed = {"doc#insert_table", "doc#outline", "doc#rename", "doc#wipe", "none"};

// The paragraph's surrounding spaces are there to show that first_message trims block texts. The
// expected first message in RequestsCarryTheConversationAsTheModelSawIt shows "Numbers follow."
// without them.
const std::vector<DocumentBlock> kBlocks = {{"heading", "Quarterly brief"}, {"paragraph", "  Numbers follow.  "}};

// One tool call of a model's answer; an empty id is left out.
struct Call {
  // An empty id makes reply_in leave the id member out in both dialects. The "tool call had no id"
  // scenario relies on this.
  std::string id;
  std::string name;
  // The messages dialect sends this as a JSON object. The chat-completions dialect dumps it into a
  // string as the function's arguments.
  Json input = Json::object();
};

// One answer of the model service, written in each dialect's own shape by `reply_in`.
struct ModelTurn {
  std::vector<Call> calls = {};
  std::string text = {};  // said before the calls
  bool refusal = false;   // the model declines
  // When set, reply_in sends this text verbatim with the turn's status, headers and delay, and
  // ignores calls, text and refusal. This is how malformed bodies and error replies are scripted.
  std::optional<std::string> raw = std::nullopt;  // the body exactly, whatever the dialect
  // A non-200 value paired with raw models a failing service, for example 529 with "retry-after:
  // 0" for an overloaded one that is retried at once.
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers = {};
  // How long the scripted server waits before answering. The deadline test uses it to make turns
  // slower than, or a share of, the model time-out.
  milliseconds delay{0};
};

// Aggregate initialisation fills only calls. The turn therefore has no text, no refusal, status
// 200 and no delay.
ModelTurn calls(std::vector<Call> c) { return ModelTurn{std::move(c)}; }

// Builds the plan tool's input object. Each pair becomes a step with "operation" and "arguments".
// "then" defaults to JSON null, which the validation cases show is read as no remainder.
Json plan_input(std::vector<std::pair<std::string, Json>> steps, std::string why = "asked for",
                Json then = nullptr) {
  Json list = Json::array();
  for (auto& [operation, arguments] : steps) list.push_back(Json{{"operation", operation}, {"arguments", arguments}});
  return Json{{"steps", list}, {"why", why}, {"then", then}};
}

Reply reply_in(const std::string& dialect, const ModelTurn& turn) {
  // A raw turn bypasses both dialect shapes entirely.
  if (turn.raw) return Reply{turn.status, turn.headers, *turn.raw, turn.delay};
  Json body;
  if (dialect == "messages") {
    Json content = Json::array();
    // In the messages dialect, text comes first as its own block, before any tool_use blocks. This
    // is the order the model's turn must be sent back in.
    if (!turn.text.empty()) content.push_back(Json{{"type", "text"}, {"text", turn.text}});
    for (const auto& call : turn.calls) {
      Json block{{"type", "tool_use"}};
      if (!call.id.empty()) block["id"] = call.id;
      block["name"] = call.name;
      block["input"] = call.input;
      content.push_back(block);
    }
    // A refusal takes precedence over tool use. The "a refusal, even with a plan" scenario carries
    // a valid plan call yet must still fail, so the stop reason has to say refusal.
    const char* stop = turn.refusal ? "refusal" : turn.calls.empty() ? "end_turn" : "tool_use";
    body = Json{{"id", "msg"}, {"type", "message"}, {"role", "assistant"}, {"content", content}, {"stop_reason", stop}};
  } else {
    // Chat-completions puts null rather than an empty string in content when there is no text. The
    // bounded-conversation test expects null again once the text is dropped.
    Json message{{"role", "assistant"}, {"content", turn.text.empty() ? Json(nullptr) : Json(turn.text)}};
    // The refusal member is added alongside any tool calls. finish_reason is still chosen from the
    // calls alone.
    if (turn.refusal) message["refusal"] = "I will not do that.";
    if (!turn.calls.empty()) {
      Json tool_calls = Json::array();
      for (const auto& call : turn.calls) {
        Json tool_call = Json::object();
        if (!call.id.empty()) tool_call["id"] = call.id;
        tool_call["type"] = "function";
        // Chat-completions carries arguments as a JSON string. For example, {"search":"table"}
        // becomes the text "{\"search\":\"table\"}".
        tool_call["function"] = Json{{"name", call.name}, {"arguments", call.input.dump()}};
        tool_calls.push_back(tool_call);
      }
      message["tool_calls"] = tool_calls;
    }
    const char* finish = turn.calls.empty() ? "stop" : "tool_calls";
    // A single choice at index 0, naming the same model "m-1" that the profile selects.
    body = Json{{"id", "chat"},
                {"object", "chat.completion"},
                {"model", "m-1"},
                {"choices", Json::array({Json{{"index", 0}, {"message", message}, {"finish_reason", finish}}})}};
  }
  return Reply{turn.status, turn.headers, body.dump(), turn.delay};
}

// One reply per turn, in order. The scripted server answers successive requests with successive
// replies, so turn i answers request i.
std::vector<Reply> script_in(const std::string& dialect, const std::vector<ModelTurn>& turns) {
  std::vector<Reply> script;
  for (const auto& turn : turns) script.push_back(reply_in(dialect, turn));
  return script;
}

// What one recorded request showed the model, read from either dialect's shape.
struct SeenRequest {
  // These are the keys as iteration over the parsed body yields them.
  // RequestsCarryTheConversationAsTheModelSawIt compares them with a fixed, non-alphabetical order
  // per dialect.
  Strings keys;  // the request's own keys, in order
  std::string model;
  // Kept as Json so that a missing member reads as null instead of throwing, and the comparison
  // with 4096 reports it.
  Json max_tokens;
  std::string system;
  std::string first_user;
  // The operation ids that the plan tool's schema allowed in this request. This is the enum under
  // steps.items.properties.operation.
  Strings plan_enum;
  // Every assistant message in the request's history, in order, exactly as the planner sent them
  // back.
  Json assistant_turns = Json::array();  // what the model said before, as sent back to it
  // Only the results answering the latest assistant turn, as (call id, content) pairs in call
  // order.
  std::vector<std::pair<std::string, std::string>> tool_results;  // of the last turn: call id, reply
};

// Finds the tool named "plan". Chat-completions wraps each definition under "function" and names
// the schema "parameters", while the messages dialect puts the definition at top level with
// "input_schema". With no plan tool, a non-fatal failure is recorded and an empty object returned.
Json plan_schema_of(const Json& tools, bool chat) {
  for (const auto& tool : tools) {
    const Json& definition = chat ? tool.at("function") : tool;
    if (definition.at("name") == "plan") return definition.at(chat ? "parameters" : "input_schema");
  }
  ADD_FAILURE() << "no plan tool in " << tools.dump();
  return Json::object();
}

SeenRequest seen(const std::string& dialect, const RecordedRequest& request) {
  const bool chat = dialect == "chat-completions";
  // Parsing throws on a body that is not JSON. Every request the planner sends is expected to
  // parse.
  const Json body = Json::parse(request.body);
  SeenRequest view;
  for (const auto& item : body.items()) view.keys.push_back(item.key());
  view.model = body.value("model", "");
  view.max_tokens = body.value("max_tokens", Json());
  const Json schema = plan_schema_of(body.at("tools"), chat);
  for (const auto& id : schema.at("properties").at("steps").at("items").at("properties").at("operation").at("enum")) {
    view.plan_enum.push_back(id.get<std::string>());
  }
  const Json& messages = body.at("messages");
  // The index of the first user message. Chat-completions sends the system prompt as message 0,
  // while the messages dialect carries it in a top-level "system" member.
  std::size_t first = 0;
  if (chat) {
    EXPECT_EQ(messages.at(0).at("role"), "system");
    view.system = messages.at(0).at("content").get<std::string>();
    first = 1;
  } else {
    view.system = body.at("system").get<std::string>();
  }
  EXPECT_EQ(messages.at(first).at("role"), "user");
  view.first_user = messages.at(first).at("content").get<std::string>();
  for (const auto& message : messages) {
    if (message.at("role") == "assistant") view.assistant_turns.push_back(message);
  }
  if (chat) {
    // Walks back from the end over the trailing "tool" messages, stopping at the first message of
    // another role. Each one is inserted at the front, so the results end up in call order. For
    // example, [system, user, assistant, tool c1, tool c2] gives i=5 then i=4, and so {c1, c2}.
    for (std::size_t i = messages.size(); i > 0 && messages[i - 1].at("role") == "tool"; --i) {
      view.tool_results.insert(view.tool_results.begin(),
                               std::make_pair(messages[i - 1].at("tool_call_id").get<std::string>(),
                                              messages[i - 1].at("content").get<std::string>()));
    }
  } else if (messages.back().at("role") == "user" && messages.back().at("content").is_array()) {
    for (const auto& block : messages.back().at("content")) {
      EXPECT_EQ(block.at("type"), "tool_result");
      view.tool_results.push_back({block.at("tool_use_id").get<std::string>(), block.at("content").get<std::string>()});
    }
  }
  return view;
}

// A plan in one line: each step's operation and arguments, the why, and the then ("-" when absent).
std::string render(const ModelPlan& plan) {
  // Example: two steps with no arguments give "doc#insert_table {}; none {}; why: w; then: -". The
  // "-" stands for an absent then.
  std::string out;
  for (const auto& step : plan.steps) out += step.operation + " " + step.arguments.dump() + "; ";
  return out + "why: " + plan.why + "; then: " + plan.then.value_or("-");
}

std::string render(const std::expected<ModelPlan, ModelUnavailable>& outcome) {
  // Reduces success and failure to one string, so a scenario row can state either a rendered plan
  // or a reason's text.
  return outcome ? render(*outcome) : text(outcome.error());
}

// A decided step in one line: the operation with its arguments, or the text.
std::string render(const ResolvedStep& step) {
  // Text steps get a "Text " prefix. Anything else is read as an OperationStep with its id and
  // dumped arguments.
  if (const auto* text_step = std::get_if<TextStep>(&step)) return "Text " + text_step->text;
  const auto& operation = std::get<OperationStep>(step);
  return "Operation " + operation.operation_id + " " + operation.arguments.dump();
}

Strings render(const std::vector<ResolvedStep>& steps) {
  Strings out;
  for (const auto& step : steps) out.push_back(render(step));
  return out;
}

class ModelPlannerTest : public ::testing::Test {
 protected:
  // The final argument 1 overwrites any value already set. That includes the unset done by the
  // KeyNotFound case, even though that case restores the key itself.
  void SetUp() override { ::setenv(kKeyVariable, kKey, 1); }
  void TearDown() override { ::unsetenv(kKeyVariable); }
};

// ---------------------------------------------------------------------------------------------
// Conversations with a scripted model, one row per scenario, each run in both dialects.

struct Scenario {
  const char* label;
  std::vector<ModelTurn> turns;
  // Either render() of the plan, or the full reason text such as "the call failed: the call timed
  // out".
  std::string outcome;  // the plan rendered, or the reason's text
  // Counts every request, retries included. For example, the overloaded scenario expects 3: the
  // 529, then two turns.
  std::size_t requests;  // how many requests the server received
  // Used for reasons that end in parser detail the test does not fix. The outcome is checked as a
  // prefix, and some text must follow it.
  bool outcome_is_prefix = false;
};

TEST_F(ModelPlannerTest, ConversationsWithAScriptedModel) {
  // The error body sent with status 529 to model an overloaded service that asks for a retry.
  const Json busy = Json{{"type", "error"}, {"error", Json{{"type", "overloaded_error"}, {"message", "Overloaded"}}}};
  std::vector<ModelTurn> endless;
  // Twelve turns that only list applications. The extra thirteenth turn below holds a plan, so an
  // expected count of 12 requests shows that the planner stopped at its turn limit and not because
  // the script ran out.
  for (int turn = 1; turn <= 12; ++turn) endless.push_back(calls({{"c" + std::to_string(turn), "list_applications"}}));
  // Were a thirteenth turn asked for, it would end in a plan.
  endless.push_back(calls({{"c13", "plan", plan_input({{"none", Json::object()}})}}));
  std::vector<Call> seventeen;
  // One call more than the 16-per-turn limit named in the expected reason.
  for (int call = 1; call <= 17; ++call) seventeen.push_back({"c" + std::to_string(call), "list_applications"});

  // Each row is a script, the expected outcome and the request count. The two UTF-8 rows also rely
  // on the validity check after the outcome.
  const std::vector<Scenario> scenarios = {
      {"discover, then plan",
       {calls({{"c1", "list_operations"}}),
        calls({{"c2", "plan", plan_input({{"doc#insert_table", Json::object()}}, "the table asked for", "  ")}})},
       "doc#insert_table {}; why: the table asked for; then: -",
       2},
      {"two discovery calls in one turn, then a plan of two steps",
       {calls({{"c1", "list_applications"}, {"c2", "list_operations", Json{{"search", "table"}}}}),
        calls({{"c3", "plan",
                plan_input({{"doc#insert_table", Json::object()}, {"none", Json::object()}}, "w", "email it")}})},
       "doc#insert_table {}; none {}; why: w; then: email it",
       2},
      {"a plan on the first turn naming only \"none\"",
       {calls({{"c1", "plan", plan_input({{"none", Json::object()}})}})},
       "none {}; why: asked for; then: -",
       1},
      {"an unknown tool is answered and planning goes on",
       {calls({{"c1", "paint"}}), calls({{"c2", "list_operations"}}),
        calls({{"c3", "plan", plan_input({{"doc#outline", Json::object()}})}})},
       "doc#outline {}; why: asked for; then: -",
       3},
      {"a refusal, even with a plan",
       {ModelTurn{{{"c1", "plan", plan_input({{"none", Json::object()}})}}, "", true}},
       "the call failed: the model declined the action request",
       1},
      {"a body that is not JSON",
       {ModelTurn{.raw = "<html>gateway ok</html>"}},
       "the call failed: unreadable action response: ",
       1,
       true},
      {"an answer without content blocks",
       {ModelTurn{.raw = R"({"stop_reason":"end_turn"})"}},
       "the call failed: action response had no content blocks",
       1},
      {"no tool calls",
       {ModelTurn{.text = "I would insert a table."}},
       "the call failed: the model neither discovered actions nor submitted a plan",
       1},
      {"a tool call without an id",
       {calls({{"", "list_operations"}})},
       "the call failed: tool call had no id",
       1},
      {"a plan after another call",
       {calls({{"c1", "list_operations"}, {"c2", "plan", plan_input({{"none", Json::object()}})}})},
       "the call failed: plan must be the only tool call in its turn",
       1},
      {"a call after a plan",
       {calls({{"c1", "plan", plan_input({{"none", Json::object()}})}, {"c2", "list_operations"}})},
       "the call failed: plan must be the only tool call in its turn",
       1},
      {"a plan naming what was only described",
       {calls({{"c1", "describe_operation", Json{{"operation", "doc#insert_table"}}}}),
        calls({{"c2", "plan", plan_input({{"doc#insert_table", Json::object()}})}})},
       "the call failed: named \"doc#insert_table\", which no listing in this conversation returned",
       2},
      {"a plan that fails its check",
       {calls({{"c1", "plan", Json{{"steps", Json::array()}, {"why", "nothing"}}}})},
       "the call failed: the plan named nothing to do",
       1},
      {"twelve turns without a plan", endless, "the call failed: the model exhausted the action-discovery turn limit",
       12},
      {"overloaded once, then answered inside the deadline",
       {ModelTurn{.raw = busy.dump(), .status = 529, .headers = {{"retry-after", "0"}}},
        calls({{"c1", "list_operations"}}), calls({{"c2", "plan", plan_input({{"doc#outline", Json::object()}})}})},
       "doc#outline {}; why: asked for; then: -",
       3},
      // Bytes that are not UTF-8 reach no reason: it goes on into a log line and the run record.
      {"a reply holding a byte that is not UTF-8",
       {ModelTurn{.raw = "{\"content\":[{\"type\":\"text\",\"text\":\"caf\xe9\"}]}"}},
       "the call failed: unreadable action response: ",
       1,
       true},
      {"a failing service's text holding such a byte",
       {ModelTurn{.raw = "no \xff access", .status = 403}},
       "the call failed: the model service answered 403: no \uFFFD access",
       1},
      {"a status the service gives for a bad key",
       {ModelTurn{.raw = R"({"error":{"message":"invalid key"}})", .status = 401}},
       "the call failed: the model service answered 401: invalid key",
       1},
      // Every call of a turn is answered and sent again on each later turn, so a turn's calls are
      // bounded in number and in the size of their ids.
      {"seventeen tool calls in one turn",
       {calls(seventeen), calls({{"c18", "plan", plan_input({{"none", Json::object()}})}})},
       "the call failed: the model made more than 16 tool calls in one turn",
       1},
      {"a tool call id of 257 bytes",
       {calls({{std::string(257, 'i'), "list_operations"}})},
       "the call failed: a tool call's id or name was longer than 256 bytes",
       1},
  };

  const auto catalogue = test_catalogue();
  for (const auto& dialect : kDialects) {
    for (const auto& scenario : scenarios) {
      SCOPED_TRACE(dialect + ": " + scenario.label);
      // A fresh server per scenario, so the request count and recorded bodies belong to this
      // scenario alone.
      ScriptedHttpServer server(script_in(dialect, scenario.turns));
      const auto config = config_for(server.base_url(), {.dialect = dialect});
      // The model is switched on with a 5 s deadline, far above any scripted delay here, so no
      // scenario fails on time.
      const auto setup = resolve_model_setup(config, true, 5000ms);
      const vesk_model_gateway::Gateway gateway(config);

      // The instruction and blocks are fixed, so the first message can be recomputed with
      // first_message when each request is checked.
      const auto outcome = plan_with_model(setup, gateway, "insert a table", kBlocks, catalogue);
      if (scenario.outcome_is_prefix) {
        ASSERT_FALSE(outcome);
        const auto said = text(outcome.error());
        // rfind with position 0 is a starts-with test: it returns 0 only when the reason begins
        // with the expected text.
        EXPECT_EQ(said.rfind(scenario.outcome, 0), 0u) << said;
        // Requires detail after the fixed prefix, so an empty parser message would fail the test.
        EXPECT_GT(said.size(), scenario.outcome.size()) << said;
      } else {
        EXPECT_EQ(render(outcome), scenario.outcome);
      }
      // Covers both non-UTF-8 scenarios. The 403 body's 0xff byte must reach the reason as U+FFFD,
      // and the 0xe9 byte must not come through at all.
      EXPECT_TRUE(vesk::utf8::valid(render(outcome)));
      const auto requests = server.requests();
      EXPECT_EQ(requests.size(), scenario.requests);
      // Every request is the whole conversation so far, in the planner's shape.
      for (const auto& request : requests) {
        const auto view = seen(dialect, request);
        EXPECT_EQ(view.model, "m-1");
        // Every request asks for a 4096-token limit, in both dialects.
        EXPECT_EQ(view.max_tokens, Json(4096));
        EXPECT_EQ(view.system, kSystem);
        EXPECT_EQ(view.first_user, first_message("insert a table", kBlocks));
      }
    }
  }
}

// The requests themselves: the keys in order, the first message, the plan's enum growing once a
// listing has shown ids, the model's own turn sent back as it was, and two calls answered in one
// user message in call order.
TEST_F(ModelPlannerTest, RequestsCarryTheConversationAsTheModelSawIt) {
  const auto catalogue = test_catalogue();
  const Json search{{"search", "table"}};
  // The first turn carries text and two calls. This checks that the text goes back before the
  // calls, and that both results answer it in order.
  const std::vector<ModelTurn> turns = {
      ModelTurn{{{"c1", "list_applications"}, {"c2", "list_operations", search}}, "Looking first."},
      calls({{"c3", "list_operations"}}),
      calls({{"c4", "plan", plan_input({{"doc#rename", Json{{"title", "Q3"}}}})}}),
  };
  // What the discovery tools answer, asked in the same order on a conversation of their own.
  ListedIds expected_listed;
  // Running the discovery tools on a fresh ListedIds in the planner's call order yields both the
  // expected tool replies and the ids each listing adds. After the search these are insert_table
  // and "none".
  const std::string applications = run_tool("list_applications", Json::object(), catalogue, expected_listed);
  const std::string tables = run_tool("list_operations", search, catalogue, expected_listed);
  // Copies the ids so they can be compared with a vector of strings.
  Strings after_search(expected_listed.ids().begin(), expected_listed.ids().end());
  ASSERT_EQ(after_search, (Strings{"doc#insert_table", "none"}));

  for (const auto& dialect : kDialects) {
    SCOPED_TRACE(dialect);
    ScriptedHttpServer server(script_in(dialect, turns));
    const auto config = config_for(server.base_url(), {.dialect = dialect});
    const vesk_model_gateway::Gateway gateway(config);
    const auto outcome =
        plan_with_model(resolve_model_setup(config, true, 5000ms), gateway, "  rename it \"Q3\"  ", kBlocks, catalogue);
    EXPECT_EQ(render(outcome), "doc#rename {\"title\":\"Q3\"}; why: asked for; then: -");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    std::vector<SeenRequest> views;
    for (const auto& request : requests) views.push_back(seen(dialect, request));
    for (const auto& view : views) {
      // Chat-completions has no top-level system member, because its system prompt travels as the
      // first message.
      EXPECT_EQ(view.keys, (dialect == "messages" ? Strings{"model", "max_tokens", "system", "tools", "messages"}
                                                  : Strings{"model", "max_tokens", "messages", "tools"}));
      EXPECT_EQ(view.first_user,
                "The shared document as it stands:\n\n1. heading: Quarterly brief\n2. paragraph: Numbers follow.\n"
                "\nThe instruction asks for:\n\nrename it \"Q3\"\n");
    }
    // The enum grows with what listings have shown: "none" before any listing, then the search's
    // ids, then every id once an unrestricted listing ran.
    EXPECT_EQ(views[0].plan_enum, Strings{"none"});
    EXPECT_EQ(views[1].plan_enum, after_search);
    EXPECT_EQ(views[2].plan_enum, kAllListed);

    // The first request answers nothing, so it carries no tool results.
    EXPECT_TRUE(views[0].tool_results.empty());
    EXPECT_EQ(views[1].tool_results,
              (std::vector<std::pair<std::string, std::string>>{{"c1", applications}, {"c2", tables}}));
    ASSERT_EQ(views[2].tool_results.size(), 1u);
    EXPECT_EQ(views[2].tool_results[0].first, "c3");
    // The third request carries both earlier assistant turns. Its tool results answer only the
    // second turn's single call.
    ASSERT_EQ(views[2].assistant_turns.size(), 2u);
    if (dialect == "messages") {
      // The model's turn goes back exactly as it came: its text and both calls, in order.
      const Json first_answer = Json::parse(reply_in(dialect, turns[0]).body).at("content");
      EXPECT_EQ(views[2].assistant_turns[0], (Json{{"role", "assistant"}, {"content", first_answer}}));
      // And in the messages dialect, both results are the blocks of one user message.
      const Json last = Json::parse(requests[1].body).at("messages").back();
      EXPECT_EQ(last.at("role"), "user");
      EXPECT_EQ(last.at("content").size(), 2u);
    } else {
      // In chat-completions, the text and the two tool call ids must come back in the same order.
      const Json& assistant = views[2].assistant_turns[0];
      EXPECT_EQ(assistant.at("content"), "Looking first.");
      ASSERT_EQ(assistant.at("tool_calls").size(), 2u);
      EXPECT_EQ(assistant.at("tool_calls")[0].at("id"), "c1");
      EXPECT_EQ(assistant.at("tool_calls")[1].at("id"), "c2");
    }
  }
}

TEST_F(ModelPlannerTest, NoTimeLeftSendsNothing) {
  for (const auto& dialect : kDialects) {
    SCOPED_TRACE(dialect);
    ScriptedHttpServer server(script_in(dialect, {calls({{"c1", "plan", plan_input({{"none", Json::object()}})}})}));
    const auto config = config_for(server.base_url(), {.dialect = dialect});
    const vesk_model_gateway::Gateway gateway(config);
    // A 0 ms deadline. The expected timeout and an empty request list show that the planner checks
    // the remaining time before sending anything.
    const auto outcome =
        plan_with_model(resolve_model_setup(config, true, 0ms), gateway, "insert a table", kBlocks, test_catalogue());
    EXPECT_EQ(render(outcome), "the call failed: the call timed out");
    EXPECT_TRUE(server.requests().empty());
  }
}

// The model time-out bounds the whole conversation: a server slower than it is given up on at the
// deadline, not when it finally answers; and time spent on earlier turns is not given again.
TEST_F(ModelPlannerTest, ASlowServerFailsAtTheDeadline) {
  for (const auto& dialect : kDialects) {
    SCOPED_TRACE(dialect);
    {
      // A single reply delayed 5 s against a 400 ms deadline.
      ScriptedHttpServer server({reply_in(dialect, ModelTurn{.calls = {{"c1", "list_operations"}}, .delay = 5000ms})});
      const auto config = config_for(server.base_url(), {.dialect = dialect});
      const vesk_model_gateway::Gateway gateway(config);
      const auto start = Clock::now();
      const auto outcome = plan_with_model(resolve_model_setup(config, true, 400ms), gateway, "insert a table",
                                           kBlocks, test_catalogue());
      const auto elapsed = Clock::now() - start;
      ASSERT_FALSE(outcome);
      const auto said = text(outcome.error());
      EXPECT_EQ(said.rfind("the call failed: the model service did not answer within ", 0), 0u) << said;
      // The lower bound leaves 20 ms of timer slack. The upper bound, far below the 5 s delay,
      // shows the planner gave up at the deadline instead of waiting for the answer.
      EXPECT_GE(elapsed, 380ms);
      EXPECT_LT(elapsed, 1400ms);
    }
    {
      // Each turn answers in 250 ms: the second turn has only what the first left of 400 ms.
      ModelTurn discovery{.calls = {{"c1", "list_operations"}}, .delay = 250ms};
      ModelTurn plan{.calls = {{"c2", "plan", plan_input({{"doc#outline", Json::object()}})}}, .delay = 250ms};
      ScriptedHttpServer server({reply_in(dialect, discovery), reply_in(dialect, plan)});
      const auto config = config_for(server.base_url(), {.dialect = dialect});
      const vesk_model_gateway::Gateway gateway(config);
      const auto start = Clock::now();
      const auto outcome = plan_with_model(resolve_model_setup(config, true, 400ms), gateway, "toggle the outline",
                                           kBlocks, test_catalogue());
      const auto elapsed = Clock::now() - start;
      // render(*outcome) is evaluated only when the assertion fails, which is exactly when outcome
      // holds a plan.
      ASSERT_FALSE(outcome) << render(*outcome);
      // Ended by the gateway waiting out what was left, or, on a machine slow enough that nothing
      // was left after the first turn, before the second request; either way at the deadline.
      const auto said = text(outcome.error());
      EXPECT_TRUE(said.starts_with("the call failed: the model service did not answer within ") ||
                  said == "the call failed: the call timed out")
          << said;
      EXPECT_GE(elapsed, 380ms);
      EXPECT_LT(elapsed, 1400ms);
      // At least the first request was sent, and at most the two that were scripted.
      EXPECT_FALSE(server.requests().empty());
      EXPECT_LE(server.requests().size(), 2u);
    }
  }
}

// With every gateway event logged, neither the planner's conversation nor a service that echoes
// the key back puts the key in a log line.
TEST_F(ModelPlannerTest, TheKeyIsInNoLogLine) {
  std::ostringstream captured;
  // At debug level every gateway event is written into captured, so a key in any event would show
  // up in the text checked below.
  vesk::log::install(*vesk::log::LevelFilter::parse("debug"), std::make_shared<spdlog::sinks::ostream_sink_mt>(captured));
  // An error body that repeats the key. The service really has the key, because the header check
  // below shows it was sent.
  const std::string echo = std::string(R"({"error":{"message":"the key )") + kKey + R"( is not valid"}})";
  std::vector<std::string> reasons;
  for (const auto& dialect : kDialects) {
    // The first decision sees a 529 (retried), a listing and a plan: three requests. The second
    // decision gets the 401: one more request. That makes four in total.
    const std::vector<ModelTurn> turns = {
        ModelTurn{.raw = echo, .status = 529, .headers = {{"retry-after", "0"}}},
        calls({{"c1", "list_operations"}}),
        calls({{"c2", "plan", plan_input({{"doc#outline", Json::object()}})}}),
        ModelTurn{.raw = echo, .status = 401},
    };
    ScriptedHttpServer server(script_in(dialect, turns));
    const auto config = config_for(server.base_url(), {.dialect = dialect});
    const vesk_model_gateway::Gateway gateway(config);
    const auto setup = resolve_model_setup(config, true, 5000ms);
    const auto decided = decide_instruction(setup, gateway, "toggle the outline", kBlocks, test_catalogue());
    reasons.push_back(describe(decided.status));
    const auto refused = decide_instruction(setup, gateway, "toggle the outline", kBlocks, test_catalogue());
    reasons.push_back(describe(refused.status));
    EXPECT_EQ(server.requests().size(), 4u) << dialect;
    ASSERT_FALSE(server.requests().empty());
    // The messages dialect sends the key bare in x-api-key. Chat-completions sends it as "Bearer "
    // plus the key in authorization.
    EXPECT_EQ(server.requests()[0].header(dialect == "messages" ? "x-api-key" : "authorization"),
              dialect == "messages" ? std::string(kKey) : std::string("Bearer ") + kKey);
  }
  // Standard output again before `captured` goes away.
  vesk::log::install(vesk::log::LevelFilter(), std::make_shared<spdlog::sinks::stdout_sink_mt>());
  const std::string log = captured.str();
  // Shows that logging really happened, so the absence of "SECRET" is not just an empty log.
  EXPECT_NE(log.find("model request"), std::string::npos) << log;
  EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
  EXPECT_EQ(reasons[0], "claude-opus-5: asked for");
  for (const auto& reason : reasons) EXPECT_EQ(reason.find("SECRET"), std::string::npos) << reason;
}

// A model that answers each turn with a huge tool input and a huge text does not make every later
// request carry them again: its turn is sent back with the input replaced by a note of its size
// and the text left out once the turn's budget is spent; a small input goes back as it came.
TEST_F(ModelPlannerTest, WhatTheConversationSendsAgainIsBounded) {
  // 1 MiB of padding, so any request that carries the input again would far exceed the 64 KiB
  // bound below.
  const std::string padding(1024 * 1024, 'p');
  const Json huge_input{{"search", "table"}, {"padding", padding}};
  // The first turn holds one huge input, one small input and 200 KiB of text. The second turn
  // repeats the huge input, so both turns must be shrunk when sent back.
  const std::vector<ModelTurn> turns = {
      ModelTurn{{{"c1", "list_operations", huge_input}, {"c2", "list_operations", Json{{"search", "outline"}}}},
                std::string(200 * 1024, 't')},
      calls({{"c3", "list_operations", huge_input}}),
      calls({{"c4", "plan", plan_input({{"doc#insert_table", Json::object()}})}}),
  };
  for (const auto& dialect : kDialects) {
    SCOPED_TRACE(dialect);
    ScriptedHttpServer server(script_in(dialect, turns));
    const auto config = config_for(server.base_url(), {.dialect = dialect});
    const vesk_model_gateway::Gateway gateway(config);
    const auto outcome =
        plan_with_model(resolve_model_setup(config, true, 10000ms), gateway, "insert a table", kBlocks, test_catalogue());
    // The tool still ran with the input the model gave: the listing it asked for came back.
    EXPECT_EQ(render(outcome), "doc#insert_table {}; why: asked for; then: -");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    // Each later request holds the conversation without the megabytes: far below one huge input.
    EXPECT_LT(requests[1].body.size(), 64u * 1024) << requests[1].body.size();
    EXPECT_LT(requests[2].body.size(), 64u * 1024) << requests[2].body.size();
    const auto view = seen(dialect, requests[2]);
    ASSERT_EQ(view.assistant_turns.size(), 2u);
    // The note that replaces a dropped input. It names the byte size of the dumped input, for
    // example "an input of 1048608 bytes, too long to send again" if the dump were that long.
    const std::string omitted = "{\"omitted\":\"an input of " + std::to_string(huge_input.dump().size()) +
                                " bytes, too long to send again\"}";
    if (dialect == "messages") {
      const Json& first = view.assistant_turns[0].at("content");
      // Two blocks remain out of three: the text block gave way and both tool_use blocks stayed.
      ASSERT_EQ(first.size(), 2u) << first.dump().substr(0, 400);  // the text gave way
      EXPECT_EQ(first[0].at("id"), "c1");
      EXPECT_EQ(first[0].at("input").dump(), omitted);
      // The small input goes back unchanged.
      EXPECT_EQ(first[1].at("input"), (Json{{"search", "outline"}}));
      EXPECT_EQ(view.assistant_turns[1].at("content")[0].at("input").dump(), omitted);
    } else {
      const Json& first = view.assistant_turns[0];
      // In chat-completions the dropped text leaves content as null.
      EXPECT_TRUE(first.at("content").is_null()) << first.at("content").dump().substr(0, 80);
      ASSERT_EQ(first.at("tool_calls").size(), 2u);
      EXPECT_EQ(first.at("tool_calls")[0].at("function").at("arguments"), omitted);
      // In chat-completions the small input goes back as its original arguments string.
      EXPECT_EQ(first.at("tool_calls")[1].at("function").at("arguments"), R"({"search":"outline"})");
    }
    // The results answer every call, in order.
    EXPECT_EQ(seen(dialect, requests[1]).tool_results.size(), 2u);
    ASSERT_EQ(view.tool_results.size(), 1u);
    EXPECT_EQ(view.tool_results[0].first, "c3");
  }
}

struct EchoCase {
  const char* what;
  std::vector<ModelTurn> turns;
  // What the outcome's text or the decision's status begins with.
  std::string says;
};

// A service that has the key (it was sent it) and says it back in a successful answer: in a
// broken string, as a planned operation id (also spelt with JSON escapes), in the plan's why, or
// at the point where an error message is cut. No piece of the key reaches the reason, the status
// text of the decision or a log line; and a reason of megabytes is cut.
TEST_F(ModelPlannerTest, NoPieceOfTheKeyReachesAReasonOrALogLine) {
  const std::string key = kKey;
  const std::string escaped_key = "\\u0073" + key.substr(1);  // "s" written as a JSON escape
  // A raw messages-dialect body whose single plan step names the given JSON text as its operation.
  // It is used to place the key, or a huge value, in an operation id.
  auto plan_naming = [](const std::string& operation_json) {
    return ModelTurn{.raw = R"({"content":[{"type":"tool_use","id":"c1","name":"plan","input":{"steps":[{"operation":)" +
                            operation_json + R"(,"arguments":{}}],"why":"w"}}],"stop_reason":"tool_use"})"};
  };
  const std::vector<EchoCase> cases = {
      {"a broken string holding the key",
       {ModelTurn{.raw = R"({"content":[{"type":"text","text":"your key )" + key + " is"}},
       "the call failed: unreadable action response: "},
      {"the key as a planned operation id", {plan_naming(Json(key).dump())},
       "the call failed: named \"[redacted]\", which no listing in this conversation returned"},
      {"the key in JSON escapes as a planned operation id", {plan_naming("\"" + escaped_key + "\"")},
       "the call failed: named \"[redacted]\", which no listing in this conversation returned"},
      {"the key in the why of a plan that is used",
       {calls({{"c1", "plan", plan_input({{"none", Json::object()}}, "because " + key)}})},
       "claude-opus-5: because [redacted]"},
      {"the key at the cut of an error member",
       {ModelTurn{.raw = Json{{"error", Json{{"message", std::string(292, 'e') + key}}}}.dump(), .status = 400}},
       "the call failed: the model service answered 400: eee"},
      {"a five-megabyte operation id", {plan_naming(Json(std::string(5 * 1024 * 1024, 'x')).dump())},
       "the call failed: named \"xxxx"},
  };
  std::ostringstream captured;
  vesk::log::install(*vesk::log::LevelFilter::parse("debug"), std::make_shared<spdlog::sinks::ostream_sink_mt>(captured));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the messages dialect, because every raw body here is written in its shape.
    ScriptedHttpServer server(script_in("messages", c.turns));
    const auto config = config_for(server.base_url());
    const vesk_model_gateway::Gateway gateway(config);
    const auto decision = decide_instruction(resolve_model_setup(config, true, 5000ms), gateway, "insert a table",
                                             kBlocks, test_catalogue());
    const std::string status = describe(decision.status);
    EXPECT_TRUE(status.starts_with(c.says)) << status.substr(0, 400);
    // The reason must contain no piece of the key; nullopt from piece_found is expected.
    EXPECT_EQ(vesk_test_secrets::piece_found(key, status), std::nullopt) << status;
    // The reason, however long what the service sent, is bounded.
    EXPECT_LE(vesk::count_characters(status), kMaxReasonCharacters + std::string_view("the call failed: ").size() + 1)
        << status.size();
    // One request per case: none of these answers is retried or leads to a second turn.
    ASSERT_EQ(server.requests().size(), 1u);
  }
  vesk::log::install(vesk::log::LevelFilter(), std::make_shared<spdlog::sinks::stdout_sink_mt>());
  const std::string log = captured.str();
  EXPECT_NE(log.find("model answer"), std::string::npos);
  EXPECT_EQ(vesk_test_secrets::piece_found(key, log), std::nullopt) << log.substr(0, 2000);
}

// ---------------------------------------------------------------------------------------------
// Deciding an instruction: the model's plan, or the keyword vocabulary and why.

enum class Setup { Ready, NoModelFlag, NoProfile, KeyNotFound, NotNegotiated, NoActiveProfile };

struct DecisionCase {
  const char* label;
  Setup setup;
  std::vector<ModelTurn> turns;
  std::string instruction;
  Strings steps;
  std::string status;
  std::size_t requests;
};

TEST_F(ModelPlannerTest, DecidingAnInstruction) {
  // What the keyword vocabulary makes of "insert a table". It is expected in every row where the
  // model's answer is not used.
  const Strings by_keywords = {"Operation doc#insert_table {}"};
  // A script that would plan if it were asked. Rows that expect 0 requests use it to show that
  // nothing was sent.
  const std::vector<ModelTurn> would_plan = {calls({{"c1", "plan", plan_input({{"none", Json::object()}})}})};
  const std::vector<DecisionCase> cases = {
      {"every step resolves, and the plan leaves a remainder",
       Setup::Ready,
       {calls({{"c1", "list_operations"}}),
        calls({{"c2", "plan",
                plan_input({{"doc#insert_table", Json::object()}, {"doc#rename", Json{{"title", "Q3"}}}},
                           "a table, then the title", "  and mail it to Ana  ")}})},
       "insert a table, rename it \"Q3\" and mail it to Ana",
       {"Operation doc#insert_table {}", "Operation doc#rename {\"title\":\"Q3\"}", "Text and mail it to Ana"},
       "claude-opus-5: a table, then the title",
       2},
      {"a step named \"none\" stands for the instruction",
       Setup::Ready,
       would_plan,
       "  insert a table  ",
       {"Text   insert a table  "},
       "claude-opus-5: asked for",
       1},
      {"confirmation flags are taken out of the arguments",
       Setup::Ready,
       {calls({{"c1", "list_operations"}}),
        calls({{"c2", "plan", plan_input({{"doc#wipe", Json{{"confirm", true}}}}, "asked to wipe")}})},
       "insert a table",
       {"Operation doc#wipe {}"},
       "claude-opus-5: asked to wipe",
       2},
      {"a step the contract refuses: the keywords decide the whole instruction",
       Setup::Ready,
       {calls({{"c1", "list_operations"}}),
        calls({{"c2", "plan", plan_input({{"doc#insert_table", Json::object()}, {"doc#wipe", Json::object()}})}})},
       "insert a table",
       by_keywords,
       R"x(answered "Unusable(\"Wipe everything requires `confirm: true`\")", which the app does not export)x",
       2},
      {"a failed call: the keywords decide",
       Setup::Ready,
       {ModelTurn{.text = "Sure."}},
       "insert a table",
       by_keywords,
       "the call failed: the model neither discovered actions nor submitted a plan",
       1},
      {"--no-model", Setup::NoModelFlag, would_plan, "insert a table", by_keywords, "switched off", 0},
      {"no profile at all", Setup::NoProfile, would_plan, "insert a table", by_keywords, "no api key", 0},
      {"no profile is active", Setup::NoActiveProfile, would_plan, "insert a table", by_keywords, "no api key", 0},
      {"the key is not where the profile says", Setup::KeyNotFound, would_plan, "insert a table", by_keywords,
       "no api key", 0},
      {"discovery not negotiated", Setup::NotNegotiated, would_plan, "insert a table", by_keywords,
       "the call failed: OpenAI-compatible action discovery has not been negotiated for this provider", 0},
  };

  const auto catalogue = test_catalogue();
  for (const auto& dialect : kDialects) {
    for (const auto& c : cases) {
      SCOPED_TRACE(dialect + ": " + c.label);
      ScriptedHttpServer server(script_in(dialect, c.turns));
      // Stays default-constructed for NoProfile, so there is no profile at all.
      kestrow::ProviderConfig config;
      if (c.setup != Setup::NoProfile) {
        config = config_for(server.base_url(), {.dialect = dialect,
                                                .negotiated = c.setup != Setup::NotNegotiated,
                                                .active = c.setup != Setup::NoActiveProfile});
      }
      // Removed only for this row. The next line puts it back right after the decision, so later
      // rows and dialects have the key again.
      if (c.setup == Setup::KeyNotFound) ::unsetenv(kKeyVariable);
      const auto setup = resolve_model_setup(config, c.setup != Setup::NoModelFlag, 5000ms);
      const vesk_model_gateway::Gateway gateway(config);

      const auto decision = decide_instruction(setup, gateway, c.instruction, kBlocks, catalogue);
      ::setenv(kKeyVariable, kKey, 1);
      // Steps, status text and request count are all checked for every row.
      EXPECT_EQ(render(decision.steps), c.steps);
      EXPECT_EQ(describe(decision.status), c.status);
      // Only rows whose expected status carries the model's prefix may hold the ByModel
      // alternative. Every fallback row must not.
      EXPECT_EQ(std::holds_alternative<decision_status::ByModel>(decision.status), c.status.starts_with("claude"));
      EXPECT_EQ(server.requests().size(), c.requests);
    }
  }
}

// A plan that no longer fits the catalogue is dropped whole, even the steps that did resolve.
TEST(ModelDecisionTest, APlanWithAnUnresolvableStepIsDroppedWhole) {
  const auto catalogue = test_catalogue();
  // "doc#gone" is not in the catalogue, so the whole plan is dropped and the keywords decide
  // "toggle the outline". That gives doc#outline, not the insert_table step that did resolve.
  ModelPlan plan{{{"doc#insert_table", Json::object()}, {"doc#gone", Json::object()}}, "two things", "and more"};
  const auto decision = decision_for(plan, "toggle the outline", catalogue);
  EXPECT_EQ(render(decision.steps), Strings{"Operation doc#outline {}"});
  EXPECT_EQ(describe(decision.status), R"x(answered "NotExported(\"doc#gone\")", which the app does not export)x");
  EXPECT_EQ(decision.status,
            DecisionStatus(decision_status::NotByModel{unavailable::UnresolvableStep{"NotExported(\"doc#gone\")"}}));

  // A refusal's rendering is quoted once more in the status text.
  ModelPlan needs_words{{{"doc#rename", Json{{"title", 7}}}}, "w", std::nullopt};
  const auto refused = decision_for(needs_words, "rename it", catalogue);
  const auto said = describe(refused.status);
  EXPECT_EQ(said.rfind(R"(answered "Unusable(\")", 0), 0u) << said;
  EXPECT_TRUE(said.ends_with(R"x(\")", which the app does not export)x")) << said;
}

TEST(ModelDecisionTest, StatusTexts) {
  // Each status variant paired with its exact text. In the last quoted case, every quote and
  // backslash of the rendering gains another escape.
  const std::vector<std::pair<DecisionStatus, std::string>> cases = {
      {decision_status::ByModel{"the table asked for"}, "claude-opus-5: the table asked for"},
      {decision_status::NotByModel{unavailable::NoApiKey{}}, "no api key"},
      {decision_status::NotByModel{unavailable::SwitchedOff{}}, "switched off"},
      {decision_status::NotByModel{unavailable::CallFailed{"the call timed out"}}, "the call failed: the call timed out"},
      {decision_status::NotByModel{unavailable::UnresolvableStep{R"(Unusable("a \"b\" c\\d"))"}},
       R"x(answered "Unusable(\"a \\\"b\\\" c\\\\d\")", which the app does not export)x"},
      {decision_status::Undecided{}, "decision unavailable"},
  };
  for (const auto& [status, expected] : cases) EXPECT_EQ(describe(status), expected);
}

// ---------------------------------------------------------------------------------------------
// The plan check.

struct ValidationCase {
  const char* label;
  Json input;
  std::string outcome;  // the plan rendered, or "refused: " and the reason
};

// count identical no-argument insert_table steps, used to sit at and just over the step limit.
Json steps_of(std::size_t count) {
  Json steps = Json::array();
  for (std::size_t i = 0; i < count; ++i) steps.push_back(Json{{"operation", "doc#insert_table"}, {"arguments", Json::object()}});
  return steps;
}

TEST(PlanValidationTest, AgainstWhatTheConversationListed) {
  const auto catalogue = test_catalogue();
  ListedIds listed;
  // The search listing records insert_table and "none". Describing doc#outline adds nothing, which
  // the id check below confirms.
  run_tool("list_operations", Json{{"search", "table"}}, catalogue, listed);
  const std::string described = run_tool("describe_operation", Json{{"operation", "doc#outline"}}, catalogue, listed);
  ASSERT_NE(described.find("doc#outline"), std::string::npos) << described;
  ASSERT_EQ(Strings(listed.ids().begin(), listed.ids().end()), (Strings{"doc#insert_table", "none"}));

  const Json table{{"operation", "doc#insert_table"}, {"arguments", Json::object()}};
  const std::string long_why(300, 'w');
  std::string accented_why;
  // 250 two-byte characters, 500 bytes in all. Cutting at 200 characters keeps the first 400
  // bytes, not 200.
  for (int i = 0; i < 250; ++i) accented_why += "\u00e9";
  const std::string long_then(300, 't');
  std::string eight_steps;
  // What eight accepted steps render as, so the case of eight can be compared as one string.
  for (int i = 0; i < 8; ++i) eight_steps += "doc#insert_table {}; ";

  // Three inputs without a usable steps array give "named no steps". An empty array gives "named
  // nothing to do". The 300-character why keeps 200 characters and the 300-character then keeps
  // 240.
  const std::vector<ValidationCase> cases = {
      {"no steps member", Json{{"why", "w"}}, "refused: the plan named no steps"},
      {"steps not an array", Json{{"steps", Json{{"operation", "doc#insert_table"}}}}, "refused: the plan named no steps"},
      {"an input that is not an object", Json::array(), "refused: the plan named no steps"},
      {"no step at all", Json{{"steps", Json::array()}}, "refused: the plan named nothing to do"},
      {"a step without operation", Json{{"steps", Json::array({Json{{"arguments", Json::object()}}})}},
       "refused: a step named no operation"},
      {"an operation that is a number", Json{{"steps", Json::array({Json{{"operation", 7}, {"arguments", Json::object()}}})}},
       "refused: a step named no operation"},
      {"a step that is a text", Json{{"steps", Json::array({"doc#insert_table"})}}, "refused: a step named no operation"},
      {"an id no listing returned",
       Json{{"steps", Json::array({table, Json{{"operation", "doc#rename"}, {"arguments", Json::object()}}})}},
       "refused: named \"doc#rename\", which no listing in this conversation returned"},
      {"an id only describing mentioned",
       Json{{"steps", Json::array({Json{{"operation", "doc#outline"}, {"arguments", Json::object()}}})}},
       "refused: named \"doc#outline\", which no listing in this conversation returned"},
      {"an id with quotes in it",
       Json{{"steps", Json::array({Json{{"operation", "a\"b"}, {"arguments", Json::object()}}})}},
       "refused: named \"a\\\"b\", which no listing in this conversation returned"},
      {"no argument object", Json{{"steps", Json::array({Json{{"operation", "doc#insert_table"}}})}},
       "refused: step \"doc#insert_table\" supplied no argument object"},
      {"arguments given as text",
       Json{{"steps", Json::array({Json{{"operation", "doc#insert_table"}, {"arguments", "{}"}}})}},
       "refused: step \"doc#insert_table\" supplied no argument object"},
      {"arguments null", Json{{"steps", Json::array({Json{{"operation", "none"}, {"arguments", nullptr}}})}},
       "refused: step \"none\" supplied no argument object"},
      {"nine steps", Json{{"steps", steps_of(9)}},
       "refused: named 9 operations, more than the 8 one instruction may be read as asking for"},
      {"eight steps", Json{{"steps", steps_of(8)}, {"why", "w"}}, eight_steps + "why: w; then: -"},
      {"arguments kept as given, types and all",
       Json{{"steps", Json::array({Json{{"operation", "none"},
                                        {"arguments", Json{{"n", 2}, {"on", true}, {"list", Json::array({1})}}}}})},
            {"why", "w"}},
       "none {\"n\":2,\"on\":true,\"list\":[1]}; why: w; then: -"},
      {"why missing, then missing", Json{{"steps", Json::array({table})}}, "doc#insert_table {}; why: ; then: -"},
      {"why not a text", Json{{"steps", Json::array({table})}, {"why", 5}}, "doc#insert_table {}; why: ; then: -"},
      {"why of 300 characters keeps 200", Json{{"steps", Json::array({table})}, {"why", long_why}},
       "doc#insert_table {}; why: " + std::string(200, 'w') + "; then: -"},
      {"why cut by characters, not bytes", Json{{"steps", Json::array({table})}, {"why", accented_why}},
       "doc#insert_table {}; why: " + accented_why.substr(0, 400) + "; then: -"},
      {"then of blanks is absent", Json{{"steps", Json::array({table})}, {"why", "w"}, {"then", " \t\n "}},
       "doc#insert_table {}; why: w; then: -"},
      {"then of Unicode blanks is absent", Json{{"steps", Json::array({table})}, {"why", "w"}, {"then", "\u3000\u00a0"}},
       "doc#insert_table {}; why: w; then: -"},
      {"then null is absent", Json{{"steps", Json::array({table})}, {"why", "w"}, {"then", nullptr}},
       "doc#insert_table {}; why: w; then: -"},
      {"then trimmed", Json{{"steps", Json::array({table})}, {"why", " w "}, {"then", "  then mail it  "}},
       "doc#insert_table {}; why:  w ; then: then mail it"},
      {"then of 300 characters keeps 240", Json{{"steps", Json::array({table})}, {"why", "w"}, {"then", "  " + long_then}},
       "doc#insert_table {}; why: w; then: " + std::string(240, 't')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The eight-step case passes and nine are refused, which is the limit that kMaxPlanSteps
    // supplies here.
    const auto validated = validate_plan(c.input, listed, kMaxPlanSteps);
    EXPECT_EQ(validated ? render(*validated) : "refused: " + validated.error(), c.outcome);
  }
}

// ---------------------------------------------------------------------------------------------
// The first message.

TEST(FirstMessageTest, ShowsTheDocumentAndTheInstruction) {
  const std::string exactly_200(200, 'a');
  // 201 two-byte characters. The expected cut keeps 200 characters, which is 400 bytes, then an
  // ellipsis.
  const std::string accented_201 = [] {
    std::string s;
    for (int i = 0; i < 201; ++i) s += "\u00e9";
    return s;
  }();
  struct Case {
    const char* label;
    std::vector<DocumentBlock> blocks;
    std::string instruction;
    std::string message;
  };
  // The fixed head and tail of every first message. With no blocks, the head is followed directly
  // by the tail.
  const std::string head = "The shared document as it stands:\n\n";
  // The tail always shows the trimmed instruction, even when it came with surrounding white space.
  const std::string tail = "\nThe instruction asks for:\n\ninsert a table\n";
  const std::vector<Case> cases = {
      {"no blocks", {}, "insert a table", head + tail},
      {"blocks numbered from 1 with their kind, texts and instruction trimmed",
       {{"heading", "  Brief "}, {"list_item", "\tone\n"}, {"paragraph", ""}},
       " \n insert a table \t",
       head + "1. heading: Brief\n2. list_item: one\n3. paragraph: \n" + tail},
      {"white space of every kind is trimmed", {{"paragraph", "\u00a0Brief\u3000"}}, "\u3000insert a table\u2003",
       head + "1. paragraph: Brief\n" + tail},
      {"a text of exactly 200 characters is whole", {{"paragraph", exactly_200}}, "insert a table",
       head + "1. paragraph: " + exactly_200 + "\n" + tail},
      {"200 characters after trimming are whole", {{"paragraph", "  " + exactly_200 + "  "}}, "insert a table",
       head + "1. paragraph: " + exactly_200 + "\n" + tail},
      {"201 characters are cut to 200 and an ellipsis", {{"paragraph", exactly_200 + "b"}}, "insert a table",
       head + "1. paragraph: " + exactly_200 + "\u2026\n" + tail},
      {"cut by characters, not bytes", {{"paragraph", accented_201}}, "insert a table",
       head + "1. paragraph: " + accented_201.substr(0, 400) + "\u2026\n" + tail},
  };
  // The label is streamed with a failure, so the failing case can be identified.
  for (const auto& c : cases) EXPECT_EQ(first_message(c.instruction, c.blocks), c.message) << c.label;
}

TEST(FirstMessageTest, ShowsOnlyTheFirstSixtyBlocks) {
  std::vector<DocumentBlock> blocks;
  std::string expected = "The shared document as it stands:\n\n";
  // 61 blocks are built but only the first 60 are expected. The 61st leaves no trace and no marker
  // of omission.
  for (int i = 1; i <= 61; ++i) {
    blocks.push_back({"paragraph", "block " + std::to_string(i)});
    if (i <= 60) expected += std::to_string(i) + ". paragraph: block " + std::to_string(i) + "\n";
  }
  expected += "\nThe instruction asks for:\n\ninsert a table\n";
  EXPECT_EQ(first_message("insert a table", blocks), expected);
}

// ---------------------------------------------------------------------------------------------
// The setup read from a provider configuration.

TEST(ModelSetupTest, FromTheActiveProfile) {
  struct Case {
    const char* label;
    ProfileOptions options;
    std::optional<ModelSetup::Model> model;
  };
  const std::vector<Case> cases = {
      {"an active profile selecting a model it offers", {}, ModelSetup::Model{"p", "Test provider", "m-1", true}},
      {"an unlabelled profile is shown by its id", {.label = ""}, ModelSetup::Model{"p", "p", "m-1", true}},
      {"discovery not negotiated", {.negotiated = false}, ModelSetup::Model{"p", "Test provider", "m-1", false}},
      {"the key does not matter here", {.with_key = false}, ModelSetup::Model{"p", "Test provider", "m-1", true}},
      {"no active profile", {.active = false}, std::nullopt},
      {"no selected model", {.selected = std::nullopt}, std::nullopt},
      {"a selected model no descriptor offers", {.selected = "m-2"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Only the setup is read here. The deadline passed in comes back unchanged as model_timeout.
    const auto setup = resolve_model_setup(config_for("http://127.0.0.1:9", c.options), true, 1234ms);
    ASSERT_EQ(setup.model.has_value(), c.model.has_value());
    // Each field of the resolved model is compared. An empty label shows up as the provider id
    // "p".
    if (c.model) {
      EXPECT_EQ(setup.model->provider_id, c.model->provider_id);
      EXPECT_EQ(setup.model->provider_label, c.model->provider_label);
      EXPECT_EQ(setup.model->model_id, c.model->model_id);
      EXPECT_EQ(setup.model->discovery_negotiated, c.model->discovery_negotiated);
    }
    EXPECT_TRUE(setup.use_model);
    EXPECT_EQ(setup.model_timeout, 1234ms);
  }
  // With the model switched off and an empty configuration, there is neither a model nor
  // use_model.
  const auto off = resolve_model_setup(kestrow::ProviderConfig(), false, 0ms);
  EXPECT_FALSE(off.model);
  EXPECT_FALSE(off.use_model);
}

}  // namespace
}  // namespace vesk_agent::planning
