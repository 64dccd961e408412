// A room whose other participants and model service are hostile, in real processes: vesk-room
// holds a Markdown-made document and writes an instruction into it, a peer of the test's own
// publishes a broker catalogue built to hurt (a parameter and a result schema nested 100,000 deep,
// labels holding bytes that are not UTF-8), and in the model case a scripted model service answers
// with such a byte. The agent must neither crash nor end, and must carry the instruction out: a
// table inserted, the instruction removed, the run recorded, exit status 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_room.h"
#include "process.h"
#include "room_participant.h"
#include "scripted_http_server.h"
#include "vesk/uuid.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using vesk_e2e::AgentRoom;
using vesk_e2e::kAgentBin;
using vesk_e2e::kRoomBin;
using vesk_e2e::kWorkspace;
using vesk_e2e::Process;
using vesk_e2e::RoomParticipant;
using vesk_test_http::Reply;
using vesk_test_http::ScriptedHttpServer;

constexpr const char* kMarkdown = "# Launch brief\n\nThe launch moves to March.\n";
constexpr const char* kKeyVariable = "VESK_E2E_MODEL_KEY";
const std::string kInserted = "performed a discovered operation id=\"word-processor.document#insert-table\"";

// 100,000 arrays inside each other: 200 KB that a recursive reader or copier does not survive.
std::string deep_schema() { return std::string(100000, '[') + std::string(100000, ']'); }

std::vector<vesk_ui::ProviderRecord> hostile_catalogue(std::uint64_t route) {
  vesk_ui::PublishedAction action;
  action.resource_id = "files.home";
  action.action_id = "list";
  action.resource_kind = "files.entry";
  action.resource_label = "Sh\xff" "red f\xc3" "older";
  action.action_label = "list the f\xf0lder \xed\xa0\x80";
  action.contract.permission = vesk_ui::Permission::Read;
  action.contract.result = vesk_ui::result::Json{deep_schema()};
  vesk_ui::Parameter depth;
  depth.name = "depth";
  depth.kind = vesk_ui::ParameterKind::Integer;
  depth.description = "Levels \xfe";
  depth.constraints_json = deep_schema();
  action.parameters.push_back(depth);
  action.note = "A note \xc0\xaf";
  vesk_ui::ProviderRecord provider;
  provider.application = "so.vesk.files";
  provider.actions = {action};
  provider.route_number = route;
  provider.live = true;
  return {provider};
}

class HostilePeer : public ::testing::Test {
 protected:
  // The room holding the document, typing `instruction` and then a paragraph after it once the
  // agent has the document: the change that begins the next paragraph finds the instruction
  // settled, seconds after the agent joined, by when the peer's catalogue is in place.
  void start_room(const std::string& instruction) {
    room_process_ = std::make_unique<Process>(
        room_.dir(), "vesk-room",
        std::vector<std::string>{kRoomBin, "--listen", room_.socket(), "--room", kWorkspace, "--document",
                                 room_.file("in.automerge"), "--out", room_.document_out(), "--type-ms", "100",
                                 "--instruct", instruction, "--instruct", "thanks"});
    ASSERT_TRUE(vesk_e2e::wait_for_path(room_.socket(), 5s)) << room_process_->err();
  }

  // The agent, connecting at the room's socket, acting on an instruction that has not changed for
  // 50 ms.
  std::unique_ptr<Process> start_agent(std::vector<std::string> options, std::vector<std::pair<std::string, std::string>> set = {}) {
    std::vector<std::string> argv{kAgentBin, "--workspace", kWorkspace, "--endpoint", room_.socket(), "--once",
                                  "--pace-ms", "0", "--settle-ms", "50"};
    argv.insert(argv.end(), options.begin(), options.end());
    return std::make_unique<Process>(room_.dir(), "agent", argv, set,
                                     std::vector<std::string>{"VESK_SVC_COLLAB_FD", "SPDLOG_LEVEL"});
  }

  // Publishes the hostile catalogue to the document's route again and again until the agent ends,
  // so that it is in place however the agent's join and the instruction fall; the agent's status.
  std::optional<int> publish_until_the_agent_ends(Process& agent) {
    const vesk_ui::Route route{"so.vesk.word-processor", std::nullopt, *vesk::Uuid::parse(kWorkspace)};
    auto peer = RoomParticipant::connect(room_.socket(), route, "files-peer", "broker-peer");
    const auto catalogue = hostile_catalogue(peer.manager().route_number().value_or(0));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      peer.send(vesk_ui::message::PublishCatalogue{catalogue});
      peer.wait_until([](const auto&) { return false; }, 100ms);
      if (auto status = agent.wait(0ms)) return status;
    }
    return agent.wait(5s);
  }

  void expect_carried_out(Process& agent, std::optional<int> status) {
    const std::string out = agent.out();
    EXPECT_EQ(status, std::optional<int>(0)) << out << agent.err();
    EXPECT_NE(out.find(kInserted), std::string::npos) << out;
    // The agent saw the peer's catalogue before it decided.
    EXPECT_NE(out.find("updated broker action catalogue"), std::string::npos) << out;
    // The agent ends with success only once the room has read its last edits, and the room writes
    // its copy as it takes each change in: the copy holds the whole run now, without waiting.
    const auto document = room_.written_document();
    std::vector<std::string> texts;
    for (const auto& block : document["body"]) texts.push_back(block["text"].get<std::string>());
    ASSERT_FALSE(texts.empty()) << document.dump();
    EXPECT_EQ(texts.front(), "Launch brief");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Claude: insert a table"), 0) << document.dump();
    // The table's four cells are empty paragraphs.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), ""), 4) << document.dump();
    EXPECT_EQ(document["agent_runs"].size(), 1u) << document.dump() << "\nThe room:\n" << room_process_->out()
                                                 << "\nThe agent:\n" << out;
  }

  AgentRoom room_{kMarkdown};
  std::unique_ptr<Process> room_process_;
};

// A schema nested 100,000 deep used to kill the agent at the next instruction even without a
// model: the catalogue view read it with no depth limit and copied it recursively.
TEST_F(HostilePeer, ACatalogueOfDeepSchemasAndBrokenLabelsDoesNotStopTheWork) {
  start_room("Claude: insert a table");
  auto agent = start_agent({"--no-model"}, {{"SPDLOG_LEVEL", "debug"}});
  const auto status = publish_until_the_agent_ends(*agent);
  expect_carried_out(*agent, status);
}

// A label that is not UTF-8 used to abort the agent when the model's next request was written; a
// reply holding such a byte used to end it when the refusal quoting the byte was recorded.
TEST_F(HostilePeer, BrokenBytesFromPeerAndModelEndNeitherTheRunNorTheAgent) {
  const Json discover{
      {"content", Json::array({Json{{"type", "tool_use"}, {"id", "c1"}, {"name", "list_operations"},
                                    {"input", Json::object()}}})},
      {"stop_reason", "tool_use"}};
  const std::string broken = "{\"content\":[{\"type\":\"text\",\"text\":\"caf\xe9\"}],\"stop_reason\":\"end_turn\"}";
  ScriptedHttpServer server({Reply{200, {}, discover.dump()}, Reply{200, {}, broken}});
  const Json profile{{"provider_id", "local"},
                     {"label", "Model server on this machine"},
                     {"dialect", "messages"},
                     {"base_url", server.base_url()},
                     {"key_env", kKeyVariable},
                     {"selected_model", "m-1"},
                     {"models", Json::array({Json{{"id", "m-1"}, {"label", "Model One"}}})},
                     {"discovery_negotiated", true}};
  vesk_e2e::write_file(room_.file("providers.json"),
                       Json{{"active", "local"}, {"profiles", Json::array({profile})}}.dump(2));

  start_room("Claude: insert a table");
  auto agent = start_agent({"--model-timeout-ms", "20000"}, {{"VESK_PROVIDERS_FILE", room_.file("providers.json")},
                                                             {kKeyVariable, "sk-e2e-key"},
                                                             {"SPDLOG_LEVEL", "debug"}});
  const auto status = publish_until_the_agent_ends(*agent);
  expect_carried_out(*agent, status);

  // The model was asked twice: the second request carried the peer's labels, repaired.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].body.find("list the f\uFFFDlder"), std::string::npos) << requests[1].body;
  // The reply it could not read is the run's reason, and the keywords decided.
  EXPECT_NE(agent->out().find("decided_by=\"keywords\""), std::string::npos) << agent->out();
  const auto document = room_.written_document();
  ASSERT_FALSE(document["agent_runs"].empty()) << document.dump();
  const std::string decision = document["agent_runs"].begin().value()["decision"].get<std::string>();
  EXPECT_NE(decision.find("unreadable action response"), std::string::npos) << decision;
}

}  // namespace
