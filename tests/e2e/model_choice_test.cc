// How the real vesk-agent chooses actions, with a providers file pointing at a scripted model
// server on loopback: what its start-up line says about the model, that a broken providers file is
// reported and the keyword vocabulary takes over, and that an instruction is decided by the model
// when one is available and never reaches it with --no-model.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "automerge/document.h"
#include "e2e_fixture.h"
#include "process.h"
#include "scripted_http_server.h"
#include "vorel/markdown.h"

namespace {

using namespace std::chrono_literals;
using vesk_e2e::kAgentBin;
using vesk_e2e::kRecord;
using vesk_e2e::kRoomBin;
using vesk_e2e::kWorkspace;
using vesk_e2e::write_file;
using Json = nlohmann::ordered_json;
using vesk_e2e::Process;
using vesk_e2e::TempDir;
using vesk_test_http::Reply;
using vesk_test_http::ScriptedHttpServer;

constexpr const char* kKeyVariable = "VESK_E2E_MODEL_KEY";
constexpr const char* kKey = "sk-e2e-SECRET-5150";

// A providers file with one active profile "local" at `base_url`, its key in kKeyVariable.
std::string providers_file(const std::string& base_url) {
  const Json profile{{"provider_id", "local"},
                     {"label", "Model server on this machine"},
                     {"dialect", "messages"},
                     {"base_url", base_url},
                     {"key_env", kKeyVariable},
                     {"selected_model", "m-1"},
                     {"models", Json::array({Json{{"id", "m-1"}, {"label", "Model One"}}})},
                     {"discovery_negotiated", true}};
  return Json{{"active", "local"}, {"profiles", Json::array({profile})}}.dump(2);
}

// The model's answer to the first request: a plan whose one step stands for the instruction.
Reply plan_reply() {
  const Json input{{"steps", Json::array({Json{{"operation", "none"}, {"arguments", Json::object()}}})},
                   {"why", "nothing listed fits"},
                   {"then", nullptr}};
  const Json body{{"content", Json::array({Json{{"type", "tool_use"}, {"id", "c1"}, {"name", "plan"}, {"input", input}}})},
                  {"stop_reason", "tool_use"}};
  return Reply{200, {}, body.dump()};
}

class ModelChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    socket_ = dir_.file("room.sock");
    providers_ = dir_.file("providers.json");
  }

  // A room holding a two-paragraph document that, once the agent has it, writes `instruction`.
  void start_room(const std::optional<std::string>& instruction) {
    std::vector<std::string> argv{kRoomBin, "--listen", socket_, "--room", kWorkspace, "--record", kRecord};
    if (instruction) {
      auto seed = vorel::markdown::create_document("Brief\n\nKeep it short.", automerge::ActorId::from_string("seed"));
      ASSERT_TRUE(seed);
      const auto bytes = seed->save();
      std::ofstream(dir_.file("brief.automerge"), std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      argv.insert(argv.end(), {"--document", dir_.file("brief.automerge"), "--out", dir_.file("out.automerge"),
                               "--instruct", *instruction});
    }
    room_.emplace(dir_, "room", argv);
    ASSERT_TRUE(vesk_e2e::wait_for_path(socket_, 5s)) << room_->err();
  }

  std::unique_ptr<Process> agent(std::vector<std::string> extra, bool with_key = true) {
    std::vector<std::string> argv{kAgentBin, "--workspace", kWorkspace, "--endpoint", socket_, "--record", kRecord};
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::vector<std::pair<std::string, std::string>> set{{"VESK_PROVIDERS_FILE", providers_}};
    std::vector<std::string> unset{"VESK_SVC_COLLAB_FD", "SPDLOG_LEVEL"};
    if (with_key) {
      set.emplace_back(kKeyVariable, kKey);
    } else {
      unset.emplace_back(kKeyVariable);
    }
    return std::make_unique<Process>(dir_, "agent", argv, set, unset);
  }

  TempDir dir_;
  std::string socket_;
  std::string providers_;
  std::optional<Process> room_;
};

struct StartUpCase {
  const char* label;
  std::optional<std::string> file;  // the providers file's text; nothing: there is no file
  bool with_key;
  std::vector<std::string> options;
  std::string choice;  // the start-up line from its message on
  bool warns;          // the providers file is reported as unreadable
};

TEST_F(ModelChoice, TheStartUpLineSaysHowActionsWillBeChosen) {
  ScriptedHttpServer server({plan_reply()});
  const std::string providers = providers_file(server.base_url());
  const std::string broken = "{\n  \"active\": \"local\",\n  \"profiles\": [oops]\n}\n";
  const std::string keyword_choice = "action choice: no model available; the keyword vocabulary chooses live=false ";
  const std::vector<StartUpCase> cases = {
      {"a profile whose key resolves", providers, true, {"--model-timeout-ms", "2500"},
       "action choice: a model chooses from the app's exported actions live=true model=Some(\"m-1\") timeout_ms=2500",
       false},
      {"--no-model", providers, true, {"--no-model"}, keyword_choice + "model=Some(\"m-1\") timeout_ms=9000", false},
      {"a key that is not set", providers, false, {}, keyword_choice + "model=Some(\"m-1\") timeout_ms=9000", false},
      {"no providers file", std::nullopt, true, {}, keyword_choice + "model=None timeout_ms=9000", false},
      {"a broken providers file", broken, true, {}, keyword_choice + "model=None timeout_ms=9000", true},
  };
  start_room(std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(providers_);
    if (c.file) write_file(providers_, *c.file);
    std::vector<std::string> options{"--await-document-ms", "0"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    auto process = agent(options, c.with_key);
    ASSERT_TRUE(process->wait_for_out("action choice: ", 5s)) << process->out() << process->err();
    const std::string out = process->out();
    EXPECT_NE(out.find("INFO vesk_agent::session: " + c.choice), std::string::npos) << out;
    const std::string warning =
        "WARN vesk_agent::session: the model provider configuration cannot be read; the keyword vocabulary decides";
    const auto warned = out.find(warning);
    EXPECT_EQ(warned != std::string::npos, c.warns) << out;
    if (c.warns && warned != std::string::npos) {
      // The line names the file and the line at fault, so the person can fix it.
      const std::string line = out.substr(warned, out.find('\n', warned) - warned);
      EXPECT_NE(line.find(providers_), std::string::npos) << line;
      EXPECT_NE(line.find("line 3"), std::string::npos) << line;
    }
    EXPECT_EQ(out.find("SECRET"), std::string::npos) << out;
  }
  // Starting up asks the model nothing.
  EXPECT_TRUE(server.requests().empty());
}

// The agent asks the model about the instruction and credits the decision to it.
TEST_F(ModelChoice, AnAvailableModelDecidesTheInstruction) {
  ScriptedHttpServer server({plan_reply()});
  write_file(providers_, providers_file(server.base_url()));
  start_room("Claude: insert a table");
  auto process = agent({"--once"});
  ASSERT_TRUE(process->wait_for_out("vesk_agent::session: claude-opus-5: nothing listed fits", 15s))
      << process->out() << process->err();
  EXPECT_NE(process->out().find("decided_by=\"model\""), std::string::npos) << process->out();
  EXPECT_EQ(process->wait(15s), std::optional<int>(0)) << process->out() << process->err();

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/messages");
  EXPECT_EQ(requests[0].header("x-api-key"), std::string(kKey));
  const Json request = Json::parse(requests[0].body);
  EXPECT_EQ(request.at("model"), "m-1");
  const std::string first = request.at("messages").at(0).at("content").get<std::string>();
  EXPECT_EQ(first.rfind("The shared document as it stands:\n\n1. ", 0), 0u) << first;
  EXPECT_NE(first.find(": Keep it short.\n"), std::string::npos) << first;
  EXPECT_TRUE(first.ends_with("\nThe instruction asks for:\n\ninsert a table\n")) << first;
  EXPECT_EQ(process->out().find("SECRET"), std::string::npos) << process->out();
}

// With --no-model the same room and the same providers file never reach the model service.
TEST_F(ModelChoice, NoModelDecidesByKeywordWithoutAskingTheModel) {
  ScriptedHttpServer server({plan_reply()});
  write_file(providers_, providers_file(server.base_url()));
  start_room("Claude: insert a table");
  auto process = agent({"--once", "--no-model"});
  ASSERT_TRUE(process->wait_for_out("vesk_agent::session: switched off", 15s)) << process->out() << process->err();
  EXPECT_NE(process->out().find("decided_by=\"keywords\""), std::string::npos) << process->out();
  EXPECT_EQ(process->wait(15s), std::optional<int>(0)) << process->out() << process->err();
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
