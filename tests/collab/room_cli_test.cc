// vesk-room's command line, run as the real program: usage errors are status 2 whatever kind they
// are, and --help documents every option.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "process.h"

namespace {

using namespace std::chrono_literals;
using vesk_e2e::Process;
using vesk_e2e::TempDir;

TEST(RoomCommandLine, EveryUsageErrorIsStatusTwoAndStartsNothing) {
  // Each case runs the real program with one bad or missing argument. The test requires exit
  // status 2, some text on stderr, and no socket at the listen path, so every check must reject
  // the arguments before the room binds anything.
  TempDir dir;
  // The socket path is inside the temporary directory, so whether it exists afterwards shows
  // whether the room began to listen.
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
      {"a page address that is a name", {"--listen", socket, "--web", "example.org:80"}},
      {"a page port past 65535", {"--listen", socket, "--web", "127.0.0.1:65536"}},
      {"a page port that is not a number", {"--listen", socket, "--web", "127.0.0.1:http"}},
      {"a page address without a port", {"--listen", socket, "--web", "127.0.0.1:"}},
      {"an IPv6 page address without brackets closed", {"--listen", socket, "--web", "[::1:80"}},
      {"a bracketed page address that is not IPv6", {"--listen", socket, "--web", "[127.0.0.1]:80"}},
      {"no viewers allowed", {"--listen", socket, "--web", ":0", "--web-max-viewers", "0"}},
  };
  for (const auto& c : cases) {
    // The program path comes first, then the case's arguments, for example "--listen <socket>
    // --bogus".
    std::vector<std::string> argv{VESK_ROOM_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Process room(dir, "room", argv);
    // An empty optional fails this comparison too, as does any status other than 2.
    EXPECT_EQ(room.wait(10s), std::optional<int>(2)) << c.name << "\n" << room.err();
    EXPECT_FALSE(room.err().empty()) << c.name << ": a usage error says what was wrong";
    // A zero wait checks the path once, right away, without waiting for it to appear.
    EXPECT_FALSE(vesk_e2e::wait_for_path(socket, 0ms)) << c.name << ": nothing may listen";
  }
}

// A page address that is taken is no usage error: the room cannot start, and says which option.
TEST(RoomCommandLine, APagePortAlreadyTakenStopsTheRoomBeforeItListens) {
  TempDir dir;
  const std::string socket = dir.file("room.sock");
  // Binding to port 0 lets the kernel choose a free loopback port. getsockname then reads back
  // which port it chose, so the room is sent to a port this listening socket surely holds.
  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(taken, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // ntohs converts the port from network byte order before it is turned into text.
  const std::string port = std::to_string(ntohs(address.sin_port));

  Process room(dir, "room", {VESK_ROOM_BIN, "--listen", socket, "--web", "127.0.0.1:" + port});
  // Status 1 rather than 2: the arguments are well formed, and the failure comes from binding.
  // Stderr must quote both the option and its value.
  EXPECT_EQ(room.wait(10s), std::optional<int>(1)) << room.err();
  EXPECT_NE(room.err().find("--web 127.0.0.1:" + port), std::string::npos) << room.err();
  // stdout must stay empty, because the room has not printed the page URL before the bind failed.
  EXPECT_TRUE(room.out().empty()) << "no URL is printed for a page that is not served:\n" << room.out();
  EXPECT_FALSE(vesk_e2e::wait_for_path(socket, 0ms));
  ::close(taken);
}

// --help must exit with status 0 and print to stdout. Every option name and the "Exit status"
// heading must appear somewhere in that text.
TEST(RoomCommandLine, HelpDocumentsEveryOptionAndTheExitStatuses) {
  TempDir dir;
  Process room(dir, "room", {VESK_ROOM_BIN, "--help"});
  ASSERT_EQ(room.wait(10s), std::optional<int>(0)) << room.err();
  const std::string help = room.out();
  for (const char* option : {"--listen", "--room", "--app", "--record", "--document", "--out", "--verbose",
                             "--max-participants", "--max-joins", "--max-outbox-mib", "--spawn", "Exit status", "--instruct",
                             "--type-ms", "--catalogue", "--answers", "--notices", "--web", "--web-max-viewers"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option << " is missing from:\n" << help;
  }
  // The caps show their defaults.
  for (const char* text : {"default 256", "default 64", "default 128", "default 16"}) {
    // This checks only that each default string appears somewhere in the help, not which option it
    // belongs to.
    EXPECT_NE(help.find(text), std::string::npos) << text << " is missing from:\n" << help;
  }
}

}  // namespace
