// vesk-room's command line, run as the real program: usage errors are status 2 whatever kind they
// are, and --help documents every option.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "process.h"

namespace {

using namespace std::chrono_literals;
using vesk_e2e::Process;
using vesk_e2e::TempDir;

TEST(RoomCommandLine, EveryUsageErrorIsStatusTwoAndStartsNothing) {
  TempDir dir;
  const std::string socket = dir.file("room.sock");
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"an unknown option", {"--listen", socket, "--bogus"}},
      {"an unexpected argument", {"--listen", socket, "stray"}},
      {"no --listen", {}},
      {"--listen without its value", {"--listen"}},
      {"a room that is not a UUID", {"--listen", socket, "--room", "kitchen"}},
      {"--out without --room", {"--listen", socket, "--out", dir.file("o")}},
      {"no participants allowed", {"--listen", socket, "--max-participants", "0"}},
      {"a negative join cap", {"--listen", socket, "--max-joins", "-1"}},
      {"an outbox cap that is not a number", {"--listen", socket, "--max-outbox-mib", "lots"}},
      {"an outbox cap of nothing", {"--listen", socket, "--max-outbox-mib", "0"}},
      {"--spawn without a command", {"--listen", socket, "--spawn", "--"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{VESK_ROOM_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Process room(dir, "room", argv);
    EXPECT_EQ(room.wait(10s), std::optional<int>(2)) << c.name << "\n" << room.err();
    EXPECT_FALSE(room.err().empty()) << c.name << ": a usage error says what was wrong";
    EXPECT_FALSE(vesk_e2e::wait_for_path(socket, 0ms)) << c.name << ": nothing may listen";
  }
}

TEST(RoomCommandLine, HelpDocumentsEveryOptionAndTheExitStatuses) {
  TempDir dir;
  Process room(dir, "room", {VESK_ROOM_BIN, "--help"});
  ASSERT_EQ(room.wait(10s), std::optional<int>(0)) << room.err();
  const std::string help = room.out();
  for (const char* option : {"--listen", "--room", "--app", "--record", "--document", "--out", "--verbose",
                             "--max-participants", "--max-joins", "--max-outbox-mib", "--spawn", "Exit status", "--instruct",
                             "--type-ms", "--catalogue", "--answers", "--notices"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option << " is missing from:\n" << help;
  }
  // The caps show their defaults.
  for (const char* text : {"default 256", "default 64", "default 128"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text << " is missing from:\n" << help;
  }
}

}  // namespace
