// The agent in a room, its model service on loopback saying the key back every way a service can:
// an error cut through the key, an echoed header, a redirect, a successful reply with a broken
// string or a plan naming the key. Nothing of the key, nor of a secret header value, reaches the
// agent's log, the room's log, or the document the room saved (its state, its changes, its bytes),
// while the run record there still says why the model was not used.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_room.h"
#include "process.h"
#include "scripted_http_server.h"
#include "secret_pieces.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using vesk_e2e::kDocBin;
using vesk_e2e::AgentRoom;
using vesk_e2e::Process;
using vesk_test_http::Reply;
using vesk_test_http::ScriptedHttpServer;
using vesk_test_secrets::piece_found;

constexpr const char* kKeyVariable = "VESK_E2E_SECRET_KEY";
const std::string kKey = "sk-room-KEYKEY-31337-q7Zx9Wv2Lp";
const std::string kHeaderSecret = "org-TOKEN-4711-x8Yq3Rm5";

std::string providers_file(const std::string& base_url) {
  const Json profile{{"provider_id", "hosted"},
                     {"dialect", "messages"},
                     {"base_url", base_url},
                     {"key_env", kKeyVariable},
                     {"selected_model", "m-1"},
                     {"models", Json::array({Json{{"id", "m-1"}}})},
                     {"discovery_negotiated", true},
                     {"headers", Json{{"x-org-token", kHeaderSecret}}}};
  return Json{{"active", "hosted"}, {"profiles", Json::array({profile})}}.dump(2);
}

Reply tool_call(const std::string& id, const std::string& name, const Json& input) {
  const Json body{{"content", Json::array({Json{{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", input}}})},
                  {"stop_reason", "tool_use"}};
  return Reply{200, {}, body.dump()};
}

Reply plan_reply(const std::string& operation, const std::string& why) {
  return tool_call("c2", "plan",
                   Json{{"steps", Json::array({Json{{"operation", operation}, {"arguments", Json::object()}}})}, {"why", why}});
}

// The model's first turn: a listing that shows the table operation, so that a plan may name it.
const Reply kListTables = tool_call("c1", "list_operations", Json{{"search", "table"}});
const std::string kInsertTable = "word-processor.document#insert-table";

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct LeakCase {
  const char* what;
  std::vector<Reply> script;
  // What the run record's decision begins with.
  std::string decision;
};

TEST(SecretRoom, NoPieceOfASecretReachesALogOrTheDocument) {
  const std::vector<LeakCase> cases = {
      {"a JSON error member cut through the key",
       {{401, {}, Json{{"error", Json{{"message", std::string(291, 'm') + kKey + " was revoked"}}}}.dump()}},
       "the call failed: the model service answered 401: mmm"},
      {"a plain-text error cut through the key",
       {{500, {}, std::string(296, 'p') + kKey}},
       "the call failed: the model service answered 500: ppp"},
      {"an echoed header", {{400, {}, "headers: x-api-key: " + kKey + "; x-org-token: " + kHeaderSecret}},
       "the call failed: the model service answered 400: headers: x-api-key: [redacted]; x-org-token: [redacted]"},
      {"a redirect location",
       {{302, {{"Location", "https://elsewhere.example/take?key=" + kKey}}, "see https://elsewhere.example/take?key=" + kKey}},
       "the call failed: the model service answered 302: see https://elsewhere.example/take?key=[redacted]"},
      {"a successful reply's broken string",
       {{200, {}, R"({"content":[{"type":"text","text":"your key is )" + kKey}},
       "the call failed: unreadable action response: "},
      {"a plan naming the key as its operation", {plan_reply(kKey, "asked")},
       "the call failed: named \"[redacted]\", which no listing in this conversation returned"},
      {"a plan whose reason holds the key", {kListTables, plan_reply(kInsertTable, "I was told " + kKey)},
       "claude-opus-5: I was told [redacted]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedHttpServer server(c.script);
    AgentRoom room("Brief\n\nKeep it short.\n");
    room.let_the_model_decide();
    const std::string providers = room.file("providers.json");
    vesk_e2e::write_file(providers, providers_file(server.base_url()));
    const auto run = room.run(vesk_e2e::instruct({"Claude: insert a table"}), {"--model-timeout-ms", "5000"}, 60s,
                              {{"VESK_PROVIDERS_FILE", providers}, {kKeyVariable, kKey}, {"SPDLOG_LEVEL", "debug"}});
    EXPECT_EQ(run.status, 0) << run.log;
    // The model was asked, with the key and the header: what came back is what was scrubbed.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), c.script.size()) << run.log;
    EXPECT_EQ(requests[0].header("x-api-key"), kKey);
    EXPECT_EQ(requests[0].header("x-org-token"), kHeaderSecret);

    Process state(room.dir(), "vesk-doc-dump", {kDocBin, "dump", room.document_out()});
    ASSERT_EQ(state.wait(30s), 0) << state.err();
    Process changes(room.dir(), "vesk-doc-changes", {kDocBin, "changes", room.document_out()});
    ASSERT_EQ(changes.wait(30s), 0) << changes.err();
    const std::string saved = read_bytes(room.document_out());

    // The run record is there and says why the model's answer was not used (or what it said).
    const auto records = nlohmann::json::parse(state.out()).at("agent_runs");
    ASSERT_EQ(records.size(), 1u) << records.dump(1);
    const std::string decision = records.begin()->at("decision").get<std::string>();
    EXPECT_TRUE(decision.starts_with(c.decision)) << decision;

    for (const auto& secret : {kKey, kHeaderSecret}) {
      EXPECT_EQ(piece_found(secret, run.log), std::nullopt) << run.log;
      EXPECT_EQ(piece_found(secret, state.out()), std::nullopt) << state.out();
      EXPECT_EQ(piece_found(secret, changes.out()), std::nullopt) << changes.out();
      EXPECT_EQ(piece_found(secret, saved), std::nullopt);
      EXPECT_EQ(piece_found(secret, decision), std::nullopt) << decision;
    }
  }
}

}  // namespace
