// The model gateway against a real HTTP server on loopback: what it sends in each dialect, what it
// returns, how it spends its deadline on an overloaded or slow service, and that the key never
// leaves in a log line or an error.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kestrow/provider_config.h"
#include "scripted_http_server.h"
#include "secret_pieces.h"
#include "vesk/log.h"
#include "vesk_model_gateway/gateway.h"

namespace vesk_model_gateway {
namespace {

using Json = nlohmann::ordered_json;
using std::chrono::milliseconds;
using vesk_test_http::Reply;
using vesk_test_http::ScriptedHttpServer;
using Clock = std::chrono::steady_clock;

// The variable the test profile's `key_env` names: SetUp sets it before each test and TearDown
// removes it, so a test that unsets it part-way through affects only itself.
constexpr const char* kKeyVariable = "VESK_GATEWAY_TEST_KEY";
// The key holds the distinct marker "SECRET", so the leak checks can search a log or an error for
// that fragment as well as for the whole key.
constexpr const char* kKey = "sk-test-SECRET-4242-do-not-print";

// A configuration with one active profile "p" of `dialect` at `base_url`, its key in kKeyVariable.
kestrow::ProviderConfig config_for(const std::string& base_url, const std::string& dialect, bool with_key = true,
                                   const std::string& extra = "", const std::string& ca_file = "") {
  // The profile goes through ProviderConfig::parse like a real providers file, so every test gets
  // the same validation a user's file gets. Its one model, "m-1", is the model each test passes to
  // plan.
  Json profile{{"provider_id", "p"}, {"dialect", dialect}, {"base_url", base_url}, {"selected_model", "m-1"},
               {"models", Json::array({Json{{"id", "m-1"}}})}, {"discovery_negotiated", true}};
  // Without `key_env` the profile has no key source. ChatCompletionsAnswerIsTranslatedBack relies
  // on this to show that no authorization header is sent.
  if (with_key) profile["key_env"] = kKeyVariable;
  // `extra` is the JSON text of a header object. It becomes the profile's "headers" member, whose
  // values are sent with every request.
  if (!extra.empty()) profile["headers"] = Json::parse(extra);
  if (!ca_file.empty()) profile["ca_file"] = ca_file;
  const Json file{{"active", "p"}, {"profiles", Json::array({profile})}};
  // A parse failure is reported through EXPECT, and an empty configuration is still returned. The
  // calling test then goes on and fails at plan with NotConfigured instead of stopping here.
  auto config = kestrow::ProviderConfig::parse(file.dump(2), "test providers");
  EXPECT_TRUE(config) << config.error().display_chain();
  return config ? *config : kestrow::ProviderConfig();
}

// A planning request as the planner writes it: a first turn answered by a discovery call.
Json planning_request() {
  // The request is written in the messages dialect: a system text, tool schemas under
  // `input_schema`, and a tool_use and tool_result pair that share the id call_1. The
  // chat-completions golden body in ChatCompletionsRequestIsTranslated is written against exactly
  // this input, so a change here means changing that golden too.
  return Json::parse(R"({
    "model": "m-1",
    "max_tokens": 4096,
    "system": "Drive the suite through the tools.",
    "tools": [
      {"name": "list_operations", "description": "List operations.",
       "input_schema": {"type": "object", "properties": {"application": {"type": "string"}}}},
      {"name": "plan", "description": "Submit the plan.", "input_schema": {"type": "object"}}
    ],
    "messages": [
      {"role": "user", "content": "The instruction asks for:\n\ninsert a table\n"},
      {"role": "assistant", "content": [
        {"type": "text", "text": "Looking."},
        {"type": "tool_use", "id": "call_1", "name": "list_operations", "input": {"application": "words"}}
      ]},
      {"role": "user", "content": [
        {"type": "tool_result", "tool_use_id": "call_1", "content": "doc#insert-table: Insert table"}
      ]}
    ]
  })");
}

// The fixture gives every test a resolvable key for profile "p" and removes it afterwards.
class GatewayTest : public ::testing::Test {
 protected:
  // The last argument 1 overwrites any value left in the environment.
  void SetUp() override { ::setenv(kKeyVariable, kKey, 1); }
  void TearDown() override { ::unsetenv(kKeyVariable); }
};

// In the messages dialect the request body goes out unchanged and the service's body comes back
// verbatim.
TEST_F(GatewayTest, MessagesDialectPassesRequestAndAnswerThrough) {
  const std::string answer = R"({"content":[{"type":"text","text":"hi"}],"stop_reason":"end_turn"})";
  ScriptedHttpServer server({Reply{200, {{"Content-Type", "application/json"}}, answer}});
  // The base URL ends in "/v1/". The expected target "/v1/messages" shows that the gateway appends
  // the dialect's path without doubling the slash. The configured service-version header must
  // reach the server.
  Gateway gateway(config_for(server.base_url() + "/v1/", "messages", true, R"({"service-version": "2024-01-01"})"));
  const auto request = planning_request();

  auto result = gateway.plan("p", "m-1", request, milliseconds(5000));
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(*result, answer);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/messages");
  // The messages dialect carries the key in x-api-key and sends no authorization header at all.
  EXPECT_EQ(requests[0].header("x-api-key"), kKey);
  EXPECT_EQ(requests[0].header("authorization"), std::nullopt);
  EXPECT_EQ(requests[0].header("service-version"), "2024-01-01");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  // This is a byte-for-byte comparison with the compact dump of the request, so the gateway must
  // not reorder or reformat members.
  EXPECT_EQ(requests[0].body, request.dump());
}

// The chat-completions dialect posts to "<base>/chat/completions" with a Bearer token, and the
// body is rewritten into that dialect's shape.
TEST_F(GatewayTest, ChatCompletionsRequestIsTranslated) {
  ScriptedHttpServer server({Reply{200, {}, R"({"choices":[{"message":{"content":"ok"},"finish_reason":"stop"}]})"}});
  Gateway gateway(config_for(server.base_url() + "/v1", "chat-completions"));

  auto result = gateway.plan("p", "m-1", planning_request(), milliseconds(5000));
  ASSERT_TRUE(result) << result.error().display();

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  EXPECT_EQ(requests[0].header("authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(requests[0].header("x-api-key"), std::nullopt);
  // In the golden body the system text becomes the first message with role "system". The
  // assistant's text block becomes `content`, and its tool_use block becomes a `tool_calls` entry
  // whose `arguments` is a JSON-encoded string. The tool_result becomes a "tool" message. Each
  // tool is wrapped as a "function", with `input_schema` renamed `parameters`. Because the body is
  // compared as a string, member order is part of the expectation.
  const std::string golden =
      R"({"model":"m-1","max_tokens":4096,"messages":[)"
      R"({"role":"system","content":"Drive the suite through the tools."},)"
      R"({"role":"user","content":"The instruction asks for:\n\ninsert a table\n"},)"
      R"({"role":"assistant","content":"Looking.","tool_calls":[{"id":"call_1","type":"function","function":)"
      R"({"name":"list_operations","arguments":"{\"application\":\"words\"}"}}]},)"
      R"({"role":"tool","tool_call_id":"call_1","content":"doc#insert-table: Insert table"}],)"
      R"("tools":[{"type":"function","function":{"name":"list_operations","description":"List operations.",)"
      R"("parameters":{"type":"object","properties":{"application":{"type":"string"}}}}},)"
      R"({"type":"function","function":{"name":"plan","description":"Submit the plan.","parameters":{"type":"object"}}}]})";
  EXPECT_EQ(requests[0].body, golden);
}

TEST_F(GatewayTest, ChatCompletionsAnswerIsTranslatedBack) {
  // The tool call's `arguments` is a string that holds JSON, which is how this dialect carries
  // tool input.
  const std::string reply = R"({"id":"x","model":"local-7b","choices":[{"index":0,"message":{"role":"assistant",)"
                            R"("content":"","tool_calls":[{"id":"c1","type":"function","function":{"name":"plan",)"
                            R"("arguments":"{\"steps\":[{\"operation\":\"none\",\"arguments\":{}}],\"why\":\"w\"}"}}]},)"
                            R"("finish_reason":"tool_calls"}]})";
  ScriptedHttpServer server({Reply{200, {}, reply}});
  Gateway gateway(config_for(server.base_url(), "chat-completions", /*with_key=*/false));

  auto result = gateway.plan("p", "m-1", planning_request(), milliseconds(5000));
  ASSERT_TRUE(result) << result.error().display();
  // The translation parses the argument string into an object under `input`. It maps finish_reason
  // "tool_calls" to stop_reason "tool_use", keeps the service's own model name, and drops the
  // empty text content.
  EXPECT_EQ(*result,
            R"({"type":"message","role":"assistant","model":"local-7b","content":[{"type":"tool_use","id":"c1",)"
            R"("name":"plan","input":{"steps":[{"operation":"none","arguments":{}}],"why":"w"}}],"stop_reason":"tool_use"})");
  // A profile without a key sends none.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("authorization"), std::nullopt);
}

// Overloaded answers are retried inside the deadline; each retry is a new request.
TEST_F(GatewayTest, OverloadedThenSuccessInsideTheDeadline) {
  const std::string busy = R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})";
  // The overloaded handling is checked in both dialects against the same script.
  for (const char* dialect : {"messages", "chat-completions"}) {
    // The script sends 529 with a zero retry-after, then 503 with none, then success. Both
    // statuses therefore count as overloaded, and the second wait is the gateway's own backoff,
    // which has to fit inside the 5000 ms allowed.
    ScriptedHttpServer server({Reply{529, {{"retry-after", "0"}}, busy}, Reply{503, {}, busy},
                               Reply{200, {}, R"({"content":[],"stop_reason":"end_turn"})"}});
    Gateway gateway(config_for(server.base_url(), dialect));
    auto result = gateway.plan("p", "m-1", planning_request(), milliseconds(5000));
    ASSERT_TRUE(result) << dialect << ": " << result.error().display();
    EXPECT_EQ(server.requests().size(), 3u) << dialect;
    // The third request's body equals the first, so each retry resends the same request.
    EXPECT_EQ(server.requests()[0].body, server.requests()[2].body) << dialect;
  }
}

TEST_F(GatewayTest, RetryAfterIsHonoured) {
  // The header name is capitalised here and lowercase in the other tests, so the lookup must
  // ignore case. One second of Retry-After means the call cannot end before 1000 ms.
  ScriptedHttpServer server({Reply{429, {{"Retry-After", "1"}}, "slow down"}, Reply{200, {}, "{}"}});
  Gateway gateway(config_for(server.base_url(), "messages"));
  const auto start = Clock::now();
  auto result = gateway.plan("p", "m-1", planning_request(), milliseconds(5000));
  const auto elapsed = Clock::now() - start;
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_GE(elapsed, milliseconds(1000));
  // The upper bound shows the wait came from the header and no long extra backoff was added on
  // top.
  EXPECT_LT(elapsed, milliseconds(4000));
  EXPECT_EQ(server.requests().size(), 2u);
}

// A wait past the deadline is not started: the call fails at once with the overloaded status.
TEST_F(GatewayTest, RetryAfterBeyondTheDeadlineFailsAtOnce) {
  // A 30-second retry-after against 3000 ms allowed: 30000 > 3000, so the gateway must not wait.
  ScriptedHttpServer server({Reply{529, {{"retry-after", "30"}}, R"({"error":{"message":"Overloaded"}})"},
                             Reply{200, {}, "{}"}});
  Gateway gateway(config_for(server.base_url(), "messages"));
  const auto start = Clock::now();
  auto result = gateway.plan("p", "m-1", planning_request(), milliseconds(3000));
  const auto elapsed = Clock::now() - start;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ClientError::Kind::Status);
  EXPECT_EQ(result.error().http_status(), 529);
  // The display quotes the service's message and both numbers, the requested wait in ms and the
  // allowance.
  EXPECT_EQ(result.error().display(),
            "the model service answered 529: Overloaded (a retry after 30000 ms would pass the 3000 ms allowed)");
  // The call ends well before the 3000 ms allowance, which shows no wait was started.
  EXPECT_LT(elapsed, milliseconds(1500));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(GatewayTest, ServiceStillOverloadedGivesUpAfterTheLastAttempt) {
  // The server holds one more 503 than the attempt limit, so it could still answer if the gateway
  // tried again. The request count therefore proves the gateway stops at kMaxAttempts.
  std::vector<Reply> script(Gateway::kMaxAttempts + 1, Reply{503, {{"retry-after", "0"}}, "busy"});
  ScriptedHttpServer server(script);
  Gateway gateway(config_for(server.base_url(), "messages"));
  auto result = gateway.plan("p", "m-1", planning_request(), milliseconds(10000));
  ASSERT_FALSE(result);
  // The final error carries the status of the last attempt.
  EXPECT_EQ(result.error().http_status(), 503);
  EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(Gateway::kMaxAttempts));
}

// A server slower than the deadline: the call ends at the deadline, not when the server answers.
TEST_F(GatewayTest, SlowServerFailsAtTheDeadline) {
  for (const char* dialect : {"messages", "chat-completions"}) {
    // The fourth Reply argument delays the answer by 5000 ms, far past the 400 ms allowed.
    ScriptedHttpServer server({Reply{200, {}, "{}", milliseconds(5000)}});
    Gateway gateway(config_for(server.base_url(), dialect));
    const auto start = Clock::now();
    auto result = gateway.plan("p", "m-1", planning_request(), milliseconds(400));
    const auto elapsed = Clock::now() - start;
    ASSERT_FALSE(result) << dialect;
    EXPECT_EQ(result.error().kind(), ClientError::Kind::TimedOut) << dialect;
    EXPECT_EQ(result.error().display(), "the model service did not answer within 400 ms") << dialect;
    // The lower bound of 380 ms leaves room for clock granularity. The upper bound of 1400 ms
    // shows the call did not wait for the server's answer at 5000 ms.
    EXPECT_GE(elapsed, milliseconds(380)) << dialect;
    EXPECT_LT(elapsed, milliseconds(1400)) << dialect;
  }
}

// A busy service whose backoff would outlast a short deadline is not waited for.
TEST_F(GatewayTest, BackoffPastTheDeadlineFailsAtOnce) {
  // The 429 has no retry-after, so any wait would come from the gateway's own backoff. With only
  // 150 ms allowed, that backoff is not started.
  ScriptedHttpServer server({Reply{429, {}, "busy"}, Reply{200, {}, "{}"}});
  Gateway gateway(config_for(server.base_url(), "messages"));
  const auto start = Clock::now();
  auto result = gateway.plan("p", "m-1", planning_request(), milliseconds(150));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().http_status(), 429);
  // The call ends inside the allowance itself, which rules out even a partial wait.
  EXPECT_LT(Clock::now() - start, milliseconds(150));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(GatewayTest, NoTimeSendsNothing) {
  ScriptedHttpServer server({Reply{200, {}, "{}"}});
  Gateway gateway(config_for(server.base_url(), "messages"));
  // Both zero and negative allowances fail as TimedOut before any connection is made.
  for (auto allowed : {milliseconds(0), milliseconds(-5)}) {
    auto result = gateway.plan("p", "m-1", planning_request(), allowed);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ClientError::Kind::TimedOut);
  }
  EXPECT_TRUE(server.requests().empty());
}

// A status reply, the label it is reported under, and the exact display text expected for it.
struct StatusCase {
  const char* what;
  Reply reply;
  std::string display;
};

TEST_F(GatewayTest, ErrorStatusesCarryTheServiceMessage) {
  // Only `error.message` or a string `error` is quoted, and only the first line of a plain-text
  // body. An empty body, or JSON without a message, gives just the status. A 302 is reported as a
  // status, and its Location is not followed.
  const std::vector<StatusCase> cases = {
      {"messages-style error", {401, {}, R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})"},
       "the model service answered 401: invalid x-api-key"},
      {"openai-style error", {400, {}, R"({"error":{"message":"model not found","type":"invalid_request_error"}})"},
       "the model service answered 400: model not found"},
      {"error as text", {404, {}, R"({"error":"no such route"})"}, "the model service answered 404: no such route"},
      {"plain text", {500, {}, "upstream exploded\nstack trace follows"}, "the model service answered 500: upstream exploded"},
      {"empty body", {403, {}, ""}, "the model service answered 403"},
      {"JSON without a message", {400, {}, R"({"ok":false})"}, "the model service answered 400"},
      {"redirect not followed", {302, {{"Location", "https://elsewhere.example/steal"}}, ""}, "the model service answered 302"},
  };
  for (const auto& c : cases) {
    // A success follows each error reply. The single recorded request shows that these statuses
    // are not retried.
    ScriptedHttpServer server({c.reply, Reply{200, {}, "{}"}});
    Gateway gateway(config_for(server.base_url(), "messages"));
    auto result = gateway.plan("p", "m-1", planning_request(), milliseconds(5000));
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().kind(), ClientError::Kind::Status) << c.what;
    EXPECT_EQ(result.error().display(), c.display) << c.what;
    EXPECT_EQ(server.requests().size(), 1u) << c.what;
  }
}

TEST_F(GatewayTest, AnswerOverTheSizeLimitIsRefused) {
  // The body is one byte over kMaxResponseBytes, the smallest size that must be refused.
  ScriptedHttpServer server({Reply{200, {}, std::string(Gateway::kMaxResponseBytes + 1, 'x')}});
  Gateway gateway(config_for(server.base_url(), "messages"));
  auto result = gateway.plan("p", "m-1", planning_request(), milliseconds(10000));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ClientError::Kind::ResponseTooLarge);
}

// `says` is a fragment looked for inside the error display, not the whole text.
struct RefusedCase {
  const char* what;
  kestrow::ProviderConfig config;
  std::string provider;
  Json request;
  ClientError::Kind kind;
  std::string says;
};

// Requests refused before anything is sent.
TEST_F(GatewayTest, RefusedBeforeSending) {
  // The server only supplies a loopback URL. The final check shows that no refused case reached
  // it.
  ScriptedHttpServer server({Reply{200, {}, "{}"}});
  auto image_request = planning_request();
  // The first user message is replaced by an image block, which the chat-completions translation
  // refuses as a BadRequest before sending.
  image_request["messages"][0]["content"] = Json::array({Json{{"type", "image"}, {"source", Json::object()}}});
  // Plain http is refused both to a named remote host and to a private address, so only this
  // machine may use it. An unknown provider id and an empty configuration are both NotConfigured.
  const std::vector<RefusedCase> cases = {
      {"plain http to another host", config_for("http://models.example.com/v1", "messages"), "p", planning_request(),
       ClientError::Kind::InsecureEndpoint, "refused to send a request to http://models.example.com/v1/messages"},
      {"plain http to a private address", config_for("http://10.0.0.7:8080", "chat-completions"), "p",
       planning_request(), ClientError::Kind::InsecureEndpoint, "plain http is allowed only to this machine"},
      {"unknown provider", config_for(server.base_url(), "messages"), "other", planning_request(),
       ClientError::Kind::NotConfigured, "no provider profile has the id \"other\""},
      {"block the dialect cannot carry", config_for(server.base_url(), "chat-completions"), "p", image_request,
       ClientError::Kind::BadRequest, "block of type \"image\""},
      {"no configuration", kestrow::ProviderConfig(), "p", planning_request(), ClientError::Kind::NotConfigured,
       "no provider profile"},
  };
  for (const auto& c : cases) {
    Gateway gateway(c.config);
    auto result = gateway.plan(c.provider, "m-1", c.request, milliseconds(2000));
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().kind(), c.kind) << c.what;
    EXPECT_NE(result.error().display().find(c.says), std::string::npos) << c.what << ": " << result.error().display();
  }
  EXPECT_TRUE(server.requests().empty());

  ::unsetenv(kKeyVariable);
  // With the variable unset, the key is looked up when plan is called, and the call fails without
  // contacting the server.
  Gateway keyless(config_for(server.base_url(), "messages"));
  auto result = keyless.plan("p", "m-1", planning_request(), milliseconds(2000));
  ASSERT_FALSE(result);
  // The display chains the gateway's own message with resolve_key's message about the missing
  // variable.
  EXPECT_EQ(result.error().display(),
            "the model gateway is not configured: find the API key of provider p: environment variable "
            "VESK_GATEWAY_TEST_KEY is not set");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(GatewayTest, LoopbackNamesMayUsePlainHttp) {
  ScriptedHttpServer server({Reply{200, {}, "{}"}});
  // Plain http is accepted for the loopback name "localhost" as well as for the loopback address.
  Gateway gateway(config_for("http://localhost:" + std::to_string(server.port()), "messages"));
  auto result = gateway.plan("p", "m-1", planning_request(), milliseconds(5000));
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(GatewayTest, UnreachableServiceIsATransportError) {
  // A port that was just free: nothing listens there.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  // sin_port is left at zero, so bind lets the kernel choose a free port, and getsockname reads
  // the chosen port back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(probe);
  // ntohs turns the port from network byte order back into a number.
  const auto url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  Gateway gateway(config_for(url, "messages"));
  auto result = gateway.plan("p", "m-1", planning_request(), milliseconds(2000));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ClientError::Kind::Transport);
  // The display names the full URL that was tried, base plus "/messages", followed by the
  // transport's own reason.
  EXPECT_TRUE(result.error().display().starts_with("could not reach the model service at " + url + "/messages: "))
      << result.error().display();
}

TEST_F(GatewayTest, AvailableNeedsAnActiveProfileWhoseKeyResolves) {
  // As these cases show, the answer depends on the profile and its key: a keyless profile counts
  // as available, and an https host is accepted.
  EXPECT_TRUE(Gateway(config_for("https://models.example.com", "messages")).available());
  EXPECT_TRUE(Gateway(config_for("http://127.0.0.1:1", "chat-completions", /*with_key=*/false)).available());
  EXPECT_FALSE(Gateway(kestrow::ProviderConfig()).available());
  // The file has profiles but no `active` member, so there is no active profile and nothing is
  // available.
  auto inactive = kestrow::ProviderConfig::parse(
      R"({"profiles": [{"provider_id": "p", "dialect": "messages", "base_url": "https://x.example"}]})", "f");
  ASSERT_TRUE(inactive);
  EXPECT_FALSE(Gateway(*inactive).available());
  ::unsetenv(kKeyVariable);
  // Once the key variable is gone, the same profile that counted as available above no longer
  // does.
  EXPECT_FALSE(Gateway(config_for("https://models.example.com", "messages")).available());
}

// With debug logging on, every attempt is logged, and neither the log nor any error holds the key,
// even when a service echoes it back.
TEST_F(GatewayTest, KeyNeverAppearsInLogsOrErrors) {
  std::ostringstream captured;
  // The log level is set to debug, and the log goes to a sink that writes into `captured`, so the
  // whole log can be searched afterwards.
  vesk::log::install(*vesk::log::LevelFilter::parse("debug"), std::make_shared<spdlog::sinks::ostream_sink_mt>(captured));
  // The service repeats the key inside its error message.
  const std::string echo = std::string(R"({"error":{"message":"key )") + kKey + R"( is not valid"}})";
  std::vector<std::string> errors;
  for (const char* dialect : {"messages", "chat-completions"}) {
    // The first call gets 529 and is retried, then ends on the 401. The second call, with only 200
    // ms allowed, meets the reply delayed by 3000 ms and times out.
    ScriptedHttpServer server({Reply{529, {{"retry-after", "0"}}, echo}, Reply{401, {}, echo},
                               Reply{200, {}, "{}", milliseconds(3000)}});
    Gateway gateway(config_for(server.base_url(), dialect));
    auto unauthorised = gateway.plan("p", "m-1", planning_request(), milliseconds(5000));
    ASSERT_FALSE(unauthorised);
    errors.push_back(unauthorised.error().display());
    // The key quoted in the 401 message appears in the error as "[redacted]".
    EXPECT_NE(errors.back().find("[redacted]"), std::string::npos) << errors.back();
    auto slow = gateway.plan("p", "m-1", planning_request(), milliseconds(200));
    ASSERT_FALSE(slow);
    errors.push_back(slow.error().display());
  }
  // Back to standard output before `captured` goes away.
  vesk::log::install(vesk::log::LevelFilter(), std::make_shared<spdlog::sinks::stdout_sink_mt>());
  const auto log = captured.str();
  // The debug log records each request and each overloaded retry, so these checks show logging was
  // on while the key was checked for.
  EXPECT_NE(log.find("vesk_model_gateway: model request"), std::string::npos) << log;
  EXPECT_NE(log.find("model service overloaded; retrying"), std::string::npos) << log;
  EXPECT_EQ(log.find(kKey), std::string::npos) << log;
  // Searching for "SECRET" catches fragments of the key, not only the whole key.
  EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
  for (const auto& error : errors) EXPECT_EQ(error.find("SECRET"), std::string::npos) << error;
}

// A header value configured in the profile, kept as secret as the key.
constexpr const char* kHeaderSecret = "org-HEADER-SECRET-0099";

// One way a service might repeat a secret, and whether the gateway is expected to return a body
// for it.
struct LeakCase {
  const char* what;
  Reply reply;
  // Whether the answer is a success whose body comes back (otherwise an error is expected).
  bool answered = false;
};

// However a service repeats the key or a secret header value (an error quoting it at the point
// where the message is cut, a header it echoes, a redirect's location, a successful reply with a
// broken string), no piece of either survives in the error, the returned body or the debug log.
TEST_F(GatewayTest, NoPieceOfASecretLeavesTheGateway) {
  const std::string key = kKey;
  // x-org-token carries a long secret value. x-version's value "2" is short enough to occur in
  // ordinary text.
  const std::string headers = std::string(R"({"x-org-token": ")") + kHeaderSecret + R"(", "x-version": "2"})";
  // A JSON error member whose message reaches the 300-byte cut in the middle of the key.
  const std::string at_the_cut = Json{{"error", Json{{"message", std::string(290, 'm') + key + " is revoked"}}}}.dump();
  // The key as JSON escapes spell it: only the text read out of the body holds it.
  const std::string escaped = R"({"error":{"message":"bad key s)" + key.substr(1) + R"("}})";
  // The plain-text case uses 296 filler bytes, so the 300-byte cut falls four characters into the
  // key. The successful reply's body ends inside an unclosed string, and the body still comes back
  // with the key replaced.
  const std::vector<LeakCase> cases = {
      {"the key at the cut of a JSON error member", {401, {}, at_the_cut}},
      {"the key at the cut of a plain-text error", {500, {}, std::string(296, 't') + key + "\nmore"}},
      {"the key in JSON escapes", {400, {}, escaped}},
      {"an echoed header", {400, {}, "you sent x-api-key: " + key + " and x-org-token: " + kHeaderSecret}},
      {"a redirect location",
       {302, {{"Location", "https://elsewhere.example/?key=" + key}}, "Moved to https://elsewhere.example/?key=" + key}},
      {"an overloaded answer quoting the key", {529, {{"retry-after", "0"}}, R"({"error":")" + key + R"("})"}},
      {"a successful reply's broken string", {200, {}, R"({"content":[{"type":"text","text":"the key is )" + key + " and "},
       true},
  };
  std::ostringstream captured;
  vesk::log::install(*vesk::log::LevelFilter::parse("debug"), std::make_shared<spdlog::sinks::ostream_sink_mt>(captured));
  for (const char* dialect : {"messages", "chat-completions"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(dialect) + ": " + c.what);
      // The overloaded case is retried until the attempts run out; every answer quotes the key.
      ScriptedHttpServer server(std::vector<Reply>(Gateway::kMaxAttempts, c.reply));
      Gateway gateway(config_for(server.base_url(), dialect, true, headers));
      auto result = gateway.plan("p", "m-1", planning_request(), milliseconds(5000));
      // Only the truncated success is expected to return a value. Every other case ends in an
      // error, whose display is then searched.
      ASSERT_EQ(result.has_value(), c.answered) << (result ? *result : result.error().display());
      const std::string said = result ? *result : result.error().display();
      // piece_found gives nullopt when no piece of the secret is found in the text. Both the key
      // and the header value are checked against what the caller got.
      EXPECT_EQ(vesk_test_secrets::piece_found(key, said), std::nullopt) << said;
      EXPECT_EQ(vesk_test_secrets::piece_found(kHeaderSecret, said), std::nullopt) << said;
      // The request itself carried both: what came back was really scrubbed, not never sent.
      ASSERT_FALSE(server.requests().empty());
      // The secret header value went out with the first request.
      EXPECT_EQ(server.requests()[0].header("x-org-token"), kHeaderSecret);
      if (c.answered) {
        // The key inside the unclosed string is replaced in place, and the text around it is kept.
        EXPECT_NE(said.find("the key is [redacted] and "), std::string::npos) << said;
      }
    }
  }
  vesk::log::install(vesk::log::LevelFilter(), std::make_shared<spdlog::sinks::stdout_sink_mt>());
  const std::string log = captured.str();
  // The "model answer" line shows that successful answers were logged too, and the log checks
  // below cover them.
  EXPECT_NE(log.find("vesk_model_gateway: model answer"), std::string::npos);
  EXPECT_EQ(vesk_test_secrets::piece_found(key, log), std::nullopt) << log;
  EXPECT_EQ(vesk_test_secrets::piece_found(kHeaderSecret, log), std::nullopt) << log;

  // What a caller scrubs from what it read out of an answer: the key, the long header value, not
  // the short one ("2" is in every other text).
  const auto secrets = Gateway(config_for("https://models.example.com", "messages", true, headers)).secrets("p");
  // The short header value "2" is not scrubbed, even though it appears in the input.
  EXPECT_EQ(secrets.scrub(key + "/" + kHeaderSecret + "/2"), "[redacted]/[redacted]/2");
  // The key appears in a string inside an array and in a member name. The header value appears in
  // a nested string.
  Json read = Json::parse(R"({"a": ["x )" + key + R"( y"], "b)" + key + R"(": {"c": ")" + kHeaderSecret + R"("}})");
  secrets.scrub_in_place(read);
  // scrub_in_place rewrites member names as well as string values at any depth.
  EXPECT_EQ(read.dump(), R"({"a":["x [redacted] y"],"b[redacted]":{"c":"[redacted]"}})");
}

// The turns and the retries of a conversation with one provider go over one connection.
TEST_F(GatewayTest, OneConnectionServesRetriesAndLaterCalls) {
  for (const char* dialect : {"messages", "chat-completions"}) {
    SCOPED_TRACE(dialect);
    // The fourth reply is flagged close, so the server ends that connection after answering it.
    ScriptedHttpServer server({Reply{529, {{"retry-after", "0"}}, "busy"}, Reply{200, {}, "{}"}, Reply{200, {}, "{}"},
                               Reply{200, {}, "{}", milliseconds(0), /*close=*/true}, Reply{200, {}, "{}"}});
    Gateway gateway(config_for(server.base_url(), dialect));
    for (int call = 0; call < 4; ++call) {
      auto result = gateway.plan("p", "m-1", planning_request(), milliseconds(5000));
      ASSERT_TRUE(result) << call << ": " << result.error().display();
    }
    const auto requests = server.requests();
    // Four calls make five requests, because the first call is retried once after the 529.
    ASSERT_EQ(requests.size(), 5u);
    // The retry and the next two calls on the first connection; a service that closes it is
    // simply connected to again.
    const std::vector<std::size_t> expected = {0, 0, 0, 0, 1};
    // Requests 0 to 3 (the 529, its retry, and the next two calls) share connection 0. The fourth
    // call reconnects as connection 1.
    for (std::size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(requests[i].connection, expected[i]) << i;
    EXPECT_EQ(server.connections(), 2u);
  }
}

// A directory of its own for files a test makes, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp replaces the trailing XXXXXX in place and creates the directory, so `pattern` must
    // be writable.
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-gateway-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    // Errors from the removal are discarded, so the destructor never throws.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// https to a service on this machine whose certificate the test makes with the openssl tool: the
// certificate is refused (and the key never sent) unless the profile's `ca_file` trusts it.
TEST_F(GatewayTest, HttpsIsRefusedUnlessTheCertificateIsTrusted) {
  ScratchDir dir;
  const std::string certificate = dir.file("server.pem");
  const std::string key = dir.file("server.key");
  const std::string other = dir.file("other.pem");
  const std::string other_key = dir.file("other.key");
  auto make_certificate = [&](const std::string& cert_path, const std::string& key_path) {
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                                "-subj /CN=localhost -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
                                key_path + "' -out '" + cert_path + "' 2>'" + dir.file("openssl.err") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make a certificate: " << command;
  };
  make_certificate(certificate, key);
  // A second, unrelated certificate gives a ca_file that trusts something other than the server.
  make_certificate(other, other_key);

  struct TrustCase {
    const char* what;
    std::string ca_file;
    bool trusted;
  };
  // An empty ca_file falls back to the system's trust store, which does not hold the freshly made
  // certificate.
  const std::vector<TrustCase> cases = {
      {"the system's certificates", "", false},
      {"a ca_file trusting another certificate", other, false},
      {"a ca_file trusting the server's certificate", certificate, true},
  };
  for (const char* dialect : {"messages", "chat-completions"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(dialect) + ": " + c.what);
      ScriptedHttpServer server({Reply{200, {}, R"({"content":[],"stop_reason":"end_turn"})"}},
                                vesk_test_http::TlsFiles{certificate, key});
      ASSERT_TRUE(server.base_url().starts_with("https://127.0.0.1:"));
      Gateway gateway(config_for(server.base_url(), dialect, true, "", c.ca_file));
      auto result = gateway.plan("p", "m-1", planning_request(), milliseconds(5000));
      ASSERT_EQ(result.has_value(), c.trusted) << (result ? *result : result.error().display());
      if (c.trusted) {
        ASSERT_EQ(server.requests().size(), 1u);
        // The header that carries the key depends on the dialect: x-api-key for messages, a Bearer
        // authorization header for chat-completions.
        EXPECT_EQ(server.requests()[0].header(std::string(dialect) == "messages" ? "x-api-key" : "authorization"),
                  std::string(dialect) == "messages" ? std::string(kKey) : std::string("Bearer ") + kKey);
      } else {
        EXPECT_EQ(result.error().kind(), ClientError::Kind::Transport);
        // The transport error names the certificate as the cause.
        EXPECT_NE(result.error().display().find("certificate"), std::string::npos) << result.error().display();
        // The connection was made and given up at the handshake: no request, so no key, went out.
        EXPECT_TRUE(server.requests().empty());
      }
    }
  }
}

}  // namespace
}  // namespace vesk_model_gateway
