/*
 * Sets up an end-to-end room run. The constructor turns Markdown into the room's starting document
 * with vesk-doc. start builds the vesk-room command line, with the agent spawned after "--".
 * finish waits for the room and gathers its status and logs, and run is start followed by finish.
 * read_with_reference runs a node interop script on a file and parses what the script prints as
 * JSON.
 */
#include "agent_room.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>

namespace vesk_e2e {

using namespace std::chrono_literals;

namespace {

// The interop scripts' directory, fixed at build time by the VESK_INTEROP_DIR macro;
// read_with_reference joins it to the script name.
const std::string kInterop = VESK_INTEROP_DIR;

}  // namespace

// Each text adds an option pair, so {"a", "b"} gives "--instruct a --instruct b", in the order
// given.
std::vector<std::string> instruct(const std::vector<std::string>& texts) {
  std::vector<std::string> options;
  for (const auto& text : texts) {
    options.push_back("--instruct");
    options.push_back(text);
  }
  return options;
}

AgentRoom::AgentRoom(const std::string& markdown) {
  write_file(file("in.md"), markdown);
  Process make(dir_, "vesk-doc", {kDocBin, "new", "--markdown", file("in.md"), "-o", file("in.automerge")});
  EXPECT_EQ(make.wait(30s), 0) << make.err();
}

std::unique_ptr<Process> AgentRoom::start(const std::vector<std::string>& room_options,
                                          const std::vector<std::string>& agent_options,
                                          const Environment& environment) const {
  std::vector<std::string> argv = {kRoomBin, "--listen", socket(), "--room", kWorkspace};
  argv.insert(argv.end(), {"--document", file("in.automerge"), "--out", document_out()});
  argv.insert(argv.end(), room_options.begin(), room_options.end());
  // Everything after "--" is the spawned agent's own command line, so once_, model_decides_ and
  // agent_options from here on reach the agent, not the room.
  for (const auto& a : {"--spawn", "--", kAgentBin.c_str(), "--workspace", kWorkspace.c_str(), "--pace-ms", "0"}) {
    argv.push_back(a);
  }
  if (once_) argv.push_back("--once");
  if (!model_decides_) argv.push_back("--no-model");
  argv.insert(argv.end(), agent_options.begin(), agent_options.end());
  // "--settle-ms 0" is added only when the caller names no settle time, so a caller's value is
  // never followed by a second one.
  if (std::find(agent_options.begin(), agent_options.end(), "--settle-ms") == agent_options.end()) {
    argv.push_back("--settle-ms");
    argv.push_back("0");
  }
  return std::make_unique<Process>(dir_, "vesk-room", argv, environment);
}

RoomRun AgentRoom::finish(Process& room, std::chrono::milliseconds limit) {
  auto status = room.wait(limit);
  // Past the limit the room gets SIGINT and five more seconds; if it still runs, the status is
  // reported as -1.
  if (!status) room.signal(SIGINT), status = room.wait(5s);
  return {status.value_or(-1), room.out() + room.err()};
}

RoomRun AgentRoom::run(const std::vector<std::string>& room_options, const std::vector<std::string>& agent_options,
                       std::chrono::milliseconds limit, const Environment& environment) const {
  auto room = start(room_options, agent_options, environment);
  return finish(*room, limit);
}

nlohmann::json read_with_reference(const TempDir& dir, const std::string& script, const std::string& file) {
  // Node runs inside dir with the script's full path under kInterop and the file as its only
  // argument; a non-zero exit fails the test, but its output is still parsed.
  Process node(dir, "node-" + script, {"/usr/bin/env", "node", kInterop + "/" + script, file});
  EXPECT_EQ(node.wait(60s), 0) << node.err();
  return nlohmann::json::parse(node.out());
}

nlohmann::json AgentRoom::read_with_reference(const std::string& script, const std::string& file) const {
  return vesk_e2e::read_with_reference(dir_, script, file);
}

}  // namespace vesk_e2e
