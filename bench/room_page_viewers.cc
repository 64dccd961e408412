// What watching the room costs the room: vesk-room --web holds a rich-text document and types a
// text into it one character per change (1,000 changes) while a participant (vesk-agent, no model)
// has the document, once with nobody watching the page and once with 20 viewers reading its event
// stream as plain HTTP clients. Prints one JSON object with the room's processor time per change
// (user + system, from /proc) for each, the median of RUNS runs.
//
//   room_page_viewers [VIEWERS [RUNS]]     20 viewers and 3 runs unless given
//
// Every viewer must have seen the whole text arrive, or the run fails: a viewer that was cut off or
// never served would make the room look cheaper than it is.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "automerge/document.h"
#include "child_process.h"
#include "vorel/schema.h"

namespace {

using namespace std::chrono_literals;
using vesk_bench::Child;

constexpr const char* kWorkspace = "6f1c1f2e-2b9a-4c1e-9a59-0d3e2f1a7b10";
constexpr const char* kRecord = "file:/srv/watched.docx";
constexpr std::size_t kCharacters = 1000;

// 1,000 characters no part of which repeats its end, so the end shows only once all of it is there.
std::string typed_text() {
  std::string text;
  for (int word = 0; text.size() < kCharacters; ++word) text += "w" + std::to_string(word) + " ";
  text.resize(kCharacters);
  return text;
}

// One viewer: reads the page's event stream until `needle` has gone by or `deadline` passes.
struct Viewer {
  std::atomic<bool> attached{false};
  std::atomic<bool> saw_all{false};

  void watch(int port, const std::string& needle, std::chrono::steady_clock::time_point deadline) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    timeval wait{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const std::string request =
        "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAccept: text/event-stream\r\n\r\n";
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // Only the tail that may still hold the start of a needle is kept.
    std::string window;
    char buffer[64 * 1024];
    while (std::chrono::steady_clock::now() < deadline) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n == 0) break;
      if (n < 0) continue;
      window.append(buffer, static_cast<std::size_t>(n));
      if (!attached && window.find("\"snapshot\"") != std::string::npos) attached = true;
      if (window.find(needle) != std::string::npos) {
        saw_all = true;
        break;
      }
      if (window.size() > needle.size()) window.erase(0, window.size() - needle.size());
    }
    ::close(fd);
  }
};

struct RunResult {
  double room_cpu_ms = 0;
  std::string failure;
};

RunResult run_once(const std::string& dir, std::size_t viewers, const std::string& text) {
  const std::string document = dir + "/watched.automerge";
  {
    auto created = vorel::create(automerge::ActorId::from_string("seed"), true);
    if (!created) return {0, "cannot create the document: " + created.error().display_chain()};
    auto bytes = created->save();
    std::ofstream file(document, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string socket = dir + "/room.sock";
  Child room;
  vesk_bench::start(room, dir, "room",
                    {VESK_ROOM_BIN, "--web", "127.0.0.1:0", "--web-max-viewers", std::to_string(std::max<std::size_t>(viewers, 1)),
                     "--listen", socket, "--room", kWorkspace, "--record", kRecord, "--document", document,
                     "--instruct", text, "--type-ms", "1"});
  if (!room.wait_for_out("listening", 10s)) return {0, "the room did not start:\n" + room.out()};
  const std::string out = room.out();
  const auto colon = out.find(':', out.find("http://") + 7);
  const int port = std::atoi(out.c_str() + colon + 1);

  // The whole text, as the page's JSON writes it at the end of the block.
  const std::string needle = text.substr(text.size() - 40) + "\"";
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  std::vector<Viewer> watching(viewers);
  std::vector<std::thread> threads;
  for (auto& viewer : watching) threads.emplace_back([&, port] { viewer.watch(port, needle, deadline); });
  struct Join {
    std::vector<std::thread>& threads;
    ~Join() {
      for (auto& t : threads) t.join();
    }
  } join{threads};
  while (std::ranges::any_of(watching, [](const Viewer& v) { return !v.attached; })) {
    if (std::chrono::steady_clock::now() > deadline) return {0, "a viewer was never served the page's stream"};
    std::this_thread::sleep_for(10ms);
  }

  const double before = vesk_bench::cpu_seconds(room.pid);
  Child agent;
  vesk_bench::start(agent, dir, "agent",
                    {VESK_AGENT_BIN, "--workspace", kWorkspace, "--endpoint", socket, "--record", kRecord, "--no-model"});
  if (!room.wait_for_out("wrote an instruction into the document", 120s)) {
    return {0, "the room did not finish typing:\n" + room.out() + agent.out()};
  }
  const double after = vesk_bench::cpu_seconds(room.pid);
  for (auto& t : threads) t.join();
  threads.clear();
  if (!std::ranges::all_of(watching, [](const Viewer& v) { return v.saw_all.load(); })) {
    return {0, "a viewer did not see the whole text arrive:\n" + room.out()};
  }
  return {(after - before) * 1000.0, ""};
}

int fail(const std::string& why) {
  std::cerr << "room_page_viewers: " << why << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const long viewers = argc > 1 ? std::atol(argv[1]) : 20;
  const long runs = argc > 2 ? std::atol(argv[2]) : 3;
  if (viewers < 1 || viewers > 1024 || runs < 1) return fail("usage: room_page_viewers [VIEWERS (1-1024) [RUNS]]");

  std::string pattern = (std::filesystem::temp_directory_path() / "vesk-watched-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return fail("cannot make a temporary directory");
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  } cleanup{pattern};

  const std::string text = typed_text();
  // The empty paragraph, then one change per character.
  const double changes = static_cast<double>(kCharacters + 1);
  nlohmann::json result{{"changes", changes}, {"runs", runs}};
  double per_change[2] = {0, 0};
  for (int watched = 0; watched < 2; ++watched) {
    std::vector<double> cpu;
    for (long i = 0; i < runs; ++i) {
      auto run = run_once(pattern, watched ? static_cast<std::size_t>(viewers) : 0, text);
      if (!run.failure.empty()) return fail(run.failure);
      cpu.push_back(run.room_cpu_ms);
    }
    std::ranges::sort(cpu);
    const double median = cpu[cpu.size() / 2];
    per_change[watched] = median / changes;
    result[watched ? "watched" : "unwatched"] = {{"viewers", watched ? viewers : 0},
                                                 {"room_cpu_ms", median},
                                                 {"room_cpu_us_per_change", 1000.0 * median / changes},
                                                 {"room_cpu_ms_each_run", cpu}};
  }
  result["watched_over_unwatched"] = per_change[0] > 0 ? per_change[1] / per_change[0] : 0.0;
  result["clock_tick_ms"] = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::cout << result.dump() << '\n';
  return 0;
}
