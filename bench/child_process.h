// The programs a benchmark runs as real processes (vesk-room, vesk-agent): started with their
// output in a file, waited on by what they print, and their processor time read from /proc. One
// copy for every benchmark program that measures whole processes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vesk_bench {

// A started program; stopped (SIGTERM) and reaped when it goes out of scope.
struct Child {
  pid_t pid = -1;
  std::string out_path;

  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
  }

  // Everything it printed so far (standard output and error).
  std::string out() const {
    std::ifstream in(out_path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  bool wait_for_out(const std::string& needle, std::chrono::seconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (out().find(needle) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

// Starts argv (argv[0] a path) with its output going to DIR/NAME.out.
inline void start(Child& child, const std::string& dir, const std::string& name, std::vector<std::string> argv) {
  child.out_path = dir + "/" + name + ".out";
  const int out = ::open(child.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  child.pid = ::fork();
  if (child.pid == 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out);
}

// User plus system time of a process so far, in seconds.
inline double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name (field 2) may hold spaces; the fields after it follow its closing ')'.
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace vesk_bench
