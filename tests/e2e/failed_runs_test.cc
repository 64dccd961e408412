// A run that fails late is that run's failure: real vesk-room and vesk-agent processes, a broker
// step that fails, is refused, is cancelled or is never answered while somebody removes the
// instruction, a block that breaks while a run goes on, a peer's stray value where run records
// live. Each time the agent says what happened (in the document where it can, in its log where it
// cannot), closes every activity it opened, keeps watching, and carries out the next instruction.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent_room.h"
#include "automerge/document.h"
#include "person.h"
#include "process.h"
#include "vesk_ui/history_source.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using vesk_e2e::AgentRoom;
using vesk_e2e::kAgentBin;
using vesk_e2e::kWorkspace;
using vesk_e2e::Person;
using vesk_e2e::Process;
using vesk_e2e::wait_until;
using vesk_e2e::write_file;


constexpr const char* kMarkdown = "# Launch brief\n\nThe launch moves to March.\n\n- Marketing owns it\n";

// A photo editor published through the broker, whose album archive the room answers per scenario.
constexpr const char* kCatalogue = R"([{"application": "so.vesk.photos", "route": 7, "live": true, "actions": [
  {"resource_id": "photos.album:beach", "action_id": "archive", "resource_kind": "photos.album",
   "resource_label": "Beach album", "action_label": "Archive album", "contract": {"permission": "Write",
   "risk": "Low", "confirmation": "None", "retry": "AtMostOnce", "reversible": false, "execution": "Immediate",
   "result": "None"}}]}])";

// The instruction every scenario starts with. Its trailing colon makes it, whole, the address of a
// second agent named after it (kRemover), for which it is an empty instruction: that agent removes
// the paragraph.
const std::string kInstruction = "Claude: archive the beach album:";
const std::string kRemover = "Claude: archive the beach album";
// What must be carried out after each failed run.
const std::string kFollowUp = "Claude: insert a table";

enum class Disturbance {
  SecondAgentRemovesTheInstruction,
  PersonBreaksABlock,
  PersonWritesAgentRunsAsText,
};

struct Scenario {
  const char* name;
  std::string archive;  // the room's rule for the archive request
  Disturbance disturbance;
  std::string logged;  // how the agent reports the run's end
  std::string detail;  // and what the same line says
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool logged_with(const std::string& log, const std::string& message, const std::string& detail) {
  for (const auto& line : lines_of(log)) {
    if (line.find(message) != std::string::npos && line.find(detail) != std::string::npos) return true;
  }
  return false;
}

// Whether the document the room wrote holds a run record for `instruction`.
bool recorded(const std::string& file, const std::string& instruction) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto document = automerge::Document::load(bytes);
  if (!document) return false;
  auto runs = vesk_ui::history_source::runs::recorded_runs(*document);
  if (!runs) return false;
  for (const auto& run : *runs) {
    if (run.details.instruction == instruction) return true;
  }
  return false;
}

std::vector<Json> json_lines(const std::string& path) {
  std::vector<Json> lines;
  for (const auto& line : vesk_e2e::ended_lines(path)) {
    if (!line.empty()) lines.push_back(Json::parse(line));
  }
  return lines;
}

// Every activity the agent started is closed, with the same invocation, by a later one.
void expect_every_activity_closed(const std::vector<Json>& notices) {
  for (std::size_t i = 0; i < notices.size(); ++i) {
    const Json& n = notices[i];
    if (n["from"] != "Claude" || n["notice"] != "activity" || n["phase"]["kind"] != "started") continue;
    bool closed = false;
    for (std::size_t j = i + 1; j < notices.size() && !closed; ++j) {
      const Json& later = notices[j];
      closed = later["notice"] == "activity" && later["invocation"] == n["invocation"] &&
               later["phase"]["kind"] != "started";
    }
    EXPECT_TRUE(closed) << "activity " << n["invocation"] << " (" << n["summary"] << ") was never closed";
  }
}

TEST(FailedRuns, EachFailureEndsItsRunOnlyAndTheNextInstructionIsCarriedOut) {
  const std::vector<Scenario> scenarios = {
      {"the step fails after the instruction was removed",
       R"({"operation": "photos.album:beach#archive", "after": 100,
           "answer": {"fail": {"code": "vesk.locked", "message": "The album is locked"}}})",
       Disturbance::SecondAgentRemovesTheInstruction, "could not answer: the instruction paragraph is gone",
       "reply=\"Claude: I couldn't do that - The album is locked\""},
      {"the step is refused after the instruction was removed",
       R"({"operation": "photos.album:beach#archive", "hold_ms": 4000,
           "answer": {"refuse": {"message": "Archiving is not allowed here"}}})",
       Disturbance::SecondAgentRemovesTheInstruction, "could not answer: the instruction paragraph is gone",
       "reply=\"Claude: I couldn't do that - Archiving is not allowed here\""},
      {"the step is cancelled after the instruction was removed",
       R"({"operation": "photos.album:beach#archive", "after": 100,
           "answer": {"cancel": {"reason": "The archive was withdrawn"}}})",
       Disturbance::SecondAgentRemovesTheInstruction, "could not answer: the instruction paragraph is gone",
       "reply=\"Claude: The archive was withdrawn\""},
      {"the step times out after the instruction was removed",
       R"({"operation": "photos.album:beach#archive", "hold_ms": 15000, "answer": {"complete": {}}})",
       Disturbance::SecondAgentRemovesTheInstruction, "could not answer: the instruction paragraph is gone",
       "reply=\"Claude: I couldn't do that - the broker did not answer the action request\""},
      {"a block breaks while the step runs",
       R"({"operation": "photos.album:beach#archive", "after": 60, "answer": {"complete": {}}})",
       Disturbance::PersonBreaksABlock, "the agent run failed; the watch goes on", "error="},
      {"a peer writes the run records' key as a text",
       R"({"operation": "photos.album:beach#archive", "after": 60, "answer": {"complete": {}}})",
       Disturbance::PersonWritesAgentRunsAsText, "replaced a root agent_runs that was not a map with the run records",
       "run_id=\"agent-run:"},
  };
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.name);
    AgentRoom setup(kMarkdown);
    setup.keep_watching();
    write_file(setup.file("catalogue.json"), kCatalogue);
    write_file(setup.file("answers.json"), "[" + s.archive + "]");
    auto started = setup.start({"--catalogue", setup.file("catalogue.json"), "--answers", setup.file("answers.json"),
                                "--notices", setup.file("notices.jsonl"), "--instruct", kInstruction, "--instruct",
                                kFollowUp});
    Process& room = *started;
    ASSERT_TRUE(room.wait_for_out("answered as the broker request=\"ActionRequest\"", 30s)) << room.out() << room.err();

    std::unique_ptr<Process> remover;
    std::optional<Person> person;
    std::string broken;
    std::string unanswered;
    switch (s.disturbance) {
      case Disturbance::SecondAgentRemovesTheInstruction:
        remover = std::make_unique<Process>(
            setup.dir(), "remover",
            std::vector<std::string>{kAgentBin, "--workspace", kWorkspace, "--endpoint", setup.socket(), "--name", kRemover,
                                     "--no-model", "--once", "--pace-ms", "0", "--settle-ms", "0"},
            std::vector<std::pair<std::string, std::string>>{}, std::vector<std::string>{"VESK_SVC_COLLAB_FD"});
        ASSERT_EQ(remover->wait(30s), 0) << remover->out() << remover->err();
        break;
      case Disturbance::PersonBreaksABlock:
        person.emplace(setup.socket(), kWorkspace);
        unanswered = person->block_starting(kInstruction);
        ASSERT_FALSE(unanswered.empty());
        broken = person->blocks().at(0);
        person->put_in_block(broken, "kind", automerge::ScalarValue(std::int64_t{7}));
        break;
      case Disturbance::PersonWritesAgentRunsAsText:
        person.emplace(setup.socket(), kWorkspace);
        person->put_at_root("agent_runs", automerge::ScalarValue(std::string("kept by a peer")));
        break;
    }

    ASSERT_TRUE(wait_until([&] { return logged_with(room.out(), s.logged, s.detail); }, 40s))
        << room.out() << room.err();
    if (s.disturbance == Disturbance::PersonBreaksABlock) {
      // Mended, and the instruction nobody could answer taken away: the next one comes up.
      person->put_in_block(broken, "kind", automerge::ScalarValue(std::string("heading")));
      person->edit([&](vorel::DocMut& mut) { ASSERT_TRUE(mut.tombstone_block(unanswered)); });
    }

    // The follow-up is carried out and recorded while the agent keeps watching.
    ASSERT_TRUE(wait_until([&] { return recorded(setup.document_out(), "insert a table"); }, 30s))
        << room.out() << room.err();
    EXPECT_EQ(room.wait(0ms), std::nullopt) << "the agent ended:\n" << room.out() << room.err();
    room.signal(SIGINT);
    EXPECT_EQ(room.wait(10s), 128 + SIGINT);

    const Json document = setup.written_document();
    int cells = 0;
    for (const auto& block : document["body"]) {
      cells += block["kind"] == "cell";
      EXPECT_FALSE(block["text"].get<std::string>().starts_with("Claude")) << block.dump();
    }
    EXPECT_EQ(cells, 4) << document.dump(1);
    ASSERT_TRUE(document["agent_runs"].is_object()) << document["agent_runs"].dump();
    if (s.disturbance == Disturbance::PersonWritesAgentRunsAsText) {
      // The first run's record took the key over; the second joined it.
      std::vector<std::string> instructions;
      for (const auto& [id, run] : document["agent_runs"].items()) instructions.push_back(run["instruction"]);
      std::sort(instructions.begin(), instructions.end());
      EXPECT_EQ(instructions, (std::vector<std::string>{"archive the beach album:", "insert a table"}));
    }
    expect_every_activity_closed(json_lines(setup.file("notices.jsonl")));
  }
}

// With --once the agent ends after the first run that succeeded, not after one that failed: the
// removed instruction's failure is logged, the next instruction is carried out, and then it ends
// with status 0.
TEST(FailedRuns, OnceEndsOnlyAfterARunThatSucceeded) {
  AgentRoom setup(kMarkdown);
  write_file(setup.file("catalogue.json"), kCatalogue);
  write_file(setup.file("answers.json"), R"([{"operation": "photos.album:beach#archive", "after": 100,
      "answer": {"fail": {"code": "vesk.locked", "message": "The album is locked"}}}])");
  auto started = setup.start({"--catalogue", setup.file("catalogue.json"), "--answers", setup.file("answers.json"),
                              "--instruct", kInstruction, "--instruct", kFollowUp});
  Process& room = *started;
  ASSERT_TRUE(room.wait_for_out("answered as the broker request=\"ActionRequest\"", 30s)) << room.out() << room.err();
  Process remover(setup.dir(), "remover",
                  {kAgentBin, "--workspace", kWorkspace, "--endpoint", setup.socket(), "--name", kRemover, "--no-model",
                   "--once", "--pace-ms", "0", "--settle-ms", "0"},
                  {}, {"VESK_SVC_COLLAB_FD"});
  ASSERT_EQ(remover.wait(30s), 0) << remover.out() << remover.err();
  ASSERT_EQ(room.wait(40s), 0) << room.out() << room.err();
  EXPECT_TRUE(logged_with(room.out(), "could not answer: the instruction paragraph is gone", "The album is locked"))
      << room.out();
  EXPECT_NE(room.out().find("performed a discovered operation id=\"word-processor.document#insert-table\""),
            std::string::npos)
      << room.out();
}

}  // namespace
