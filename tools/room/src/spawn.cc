/*
 * Starts a participant command as a child process joined to the room by a Unix socket pair, and
 * later checks without blocking whether it has ended. The child keeps one end, named in an
 * environment variable, and the room keeps the other.
 */
#include "spawn.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "vesk_ui/collaboration_manager.h"

namespace vesk_room {

vesk::Result<Spawned> spawn_participant(const std::vector<std::string>& command) {
  if (command.empty()) return vesk::fail("no command to start");
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return vesk::fail(vesk::Error(std::strerror(errno)).context("create a socket pair"));
  }
  // Everything the child needs is prepared before fork: only async-signal-safe calls follow.
  std::vector<char*> argv;
  for (const auto& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::string fd_text = std::to_string(pair[1]);

  pid_t pid = ::fork();
  if (pid < 0) {
    int err = errno;
    ::close(pair[0]);
    ::close(pair[1]);
    return vesk::fail(vesk::Error(std::strerror(err)).context("start " + command.front()));
  }
  if (pid == 0) {
    ::close(pair[0]);
    // The pair was made close-on-exec, so the flag is cleared on the child's end alone to let that
    // end survive execvp.
    int flags = ::fcntl(pair[1], F_GETFD);
    ::fcntl(pair[1], F_SETFD, flags & ~FD_CLOEXEC);
    ::setenv(vesk_ui::kCollabFdVariable, fd_text.c_str(), 1);
    ::execvp(argv[0], argv.data());
    // Reached only when execvp fails; 127 is the usual shell exit status for a command that cannot
    // be run.
    const char* why = std::strerror(errno);
    std::fprintf(stderr, "vesk-room: cannot start %s: %s\n", argv[0], why);
    ::_exit(127);
  }
  ::close(pair[1]);
  return Spawned{pid, pair[0]};
}

std::optional<int> exit_status_if_ended(pid_t pid) {
  int status = 0;
  pid_t r = ::waitpid(pid, &status, WNOHANG);
  // Both 0 (still running) and -1 (an error, such as an unknown pid) read as not ended.
  if (r != pid) return std::nullopt;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace vesk_room
