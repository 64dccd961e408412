// What an idle agent costs: starts vesk-room holding a small rich-text document and vesk-agent
// (--no-model) joined to it as real processes, waits until the agent has its document and nothing
// more happens, then reads both processes' processor time (user + system, from /proc/PID/stat)
// over a quiet window. Prints one JSON object.
//
//   idle_agent_cpu [SECONDS]        the quiet window, 10 seconds unless given
//
// An idle agent should cost next to nothing: it sleeps on its broker socket and wakes only for
// its watch loop's turns.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "automerge/document.h"
#include "child_process.h"
#include "vorel/schema.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kWorkspace = "6f1c1f2e-2b9a-4c1e-9a59-0d3e2f1a7b10";
constexpr const char* kRecord = "file:/srv/idle.docx";

using vesk_bench::Child;
using vesk_bench::cpu_seconds;
using vesk_bench::start;

int fail(const std::string& why) {
  std::cerr << "idle_agent_cpu: " << why << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const double window = argc > 1 ? std::atof(argv[1]) : 10.0;
  if (!(window > 0)) return fail("the window must be a positive number of seconds");

  std::string pattern = (std::filesystem::temp_directory_path() / "vesk-idle-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return fail("cannot make a temporary directory");
  const std::string dir = pattern;
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  } cleanup{dir};

  auto created = vorel::create(automerge::ActorId::from_string("seed"), true);
  if (!created) return fail("cannot create the document: " + created.error().display_chain());
  {
    auto bytes = created->save();
    std::ofstream file(dir + "/idle.automerge", std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  const std::string socket = dir + "/room.sock";
  Child room;
  start(room, dir, "room",
        {VESK_ROOM_BIN, "--listen", socket, "--room", kWorkspace, "--record", kRecord, "--document",
         dir + "/idle.automerge", "-v"});
  if (!room.wait_for_out("listening", 10s)) return fail("the room did not start:\n" + room.out());

  Child agent;
  start(agent, dir, "agent",
        {VESK_AGENT_BIN, "--workspace", kWorkspace, "--endpoint", socket, "--record", kRecord, "--no-model"});
  // The room logs the whole document going to the agent; after that nothing is left to do.
  if (!room.wait_for_out("routed frame kind=DocumentMutation from=\"room\"", 10s)) {
    return fail("the agent did not get its document:\n" + agent.out() + room.out());
  }
  std::this_thread::sleep_for(1s);

  const double agent_before = cpu_seconds(agent.pid);
  const double room_before = cpu_seconds(room.pid);
  const auto started = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(window));
  const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  const double agent_cpu = cpu_seconds(agent.pid) - agent_before;
  const double room_cpu = cpu_seconds(room.pid) - room_before;

  // Still running: an agent that had exited would cost nothing and prove nothing.
  int status = 0;
  if (::waitpid(agent.pid, &status, WNOHANG) != 0) return fail("the agent ended during the window:\n" + agent.out());

  nlohmann::json result = {
      {"window_s", elapsed},
      {"agent_cpu_ms", agent_cpu * 1000.0},
      {"agent_cpu_percent", 100.0 * agent_cpu / elapsed},
      {"room_cpu_ms", room_cpu * 1000.0},
      {"clock_tick_ms", 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK))},
  };
  std::cout << result.dump() << '\n';
  return 0;
}
