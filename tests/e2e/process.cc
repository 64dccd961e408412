/*
 * Runs the programs an end-to-end test drives and gives the test ways to watch them from outside.
 * TempDir makes a short, unique directory under /tmp; Process takes file paths from it, forks,
 * points the child's standard output and error at those files and execs the program with an edited
 * copy of the environment. The parent only ever reads the files back, whole, by polling: wait
 * reaps the child and caches its status, and the destructor and signal look at that cache so a
 * reaped pid is never signalled again. The free helpers poll the same way, for a path to exist,
 * for a predicate to hold, or for the finished lines of a file.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vesk_e2e {
namespace {

// Reads the whole file each call; a file that cannot be opened reads as an empty string, so
// pollers simply see nothing yet.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace

TempDir::TempDir() {
  char pattern[] = "/tmp/vesk-e2e-XXXXXX";
  // mkdtemp replaces the trailing XXXXXX in place and creates the directory with owner-only
  // access, so `pattern` holds the real path afterwards.
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::filesystem::remove_all(path_, ignored);
}

Process::Process(const TempDir& dir, const std::string& name, std::vector<std::string> argv,
                 std::vector<std::pair<std::string, std::string>> set, std::vector<std::string> unset)
    : out_path_(dir.file(name + ".out")), err_path_(dir.file(name + ".err")) {
  // The child's environment and arguments are prepared before fork.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    // A key named in `set` is dropped here too, so the appended `k=v` below is its only entry and
    // the child never sees two values for one name.
    std::string key = entry.substr(0, entry.find('='));
    bool dropped = false;
    for (const auto& u : unset) dropped = dropped || key == u;
    for (const auto& [k, v] : set) dropped = dropped || key == k;
    if (!dropped) env.push_back(entry);
  }
  for (const auto& [k, v] : set) env.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  // O_CLOEXEC keeps these descriptors out of later children; dup2 onto 1 and 2 yields descriptors
  // without that flag, so the child's stdout and stderr survive execve.
  int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_ = ::fork();
  // A child whose execve fails exits with 127, which wait then reports as the status.
  if (pid_ == 0) {
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(out);
  ::close(err);
}

Process::~Process() {
  // A child already reaped by wait is skipped, since its pid may belong to another process by now.
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // A child killed by signal N reads as 128 + N, so SIGKILL (9) gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

void Process::signal(int sig) {
  // Once a status is cached the child is gone, so no signal goes to a pid that could have been
  // reused.
  if (!status_) ::kill(pid_, sig);
}

std::string Process::out() const { return slurp(out_path_); }
std::string Process::err() const { return slurp(err_path_); }

bool Process::wait_for_out(const std::string& needle, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (out().find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look after the deadline, so a zero timeout still checks the output once.
  return out().find(needle) != std::string::npos;
}

bool wait_for_path(const std::string& path, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  struct stat info {};
  while (true) {
    // stat runs before the deadline check, so a 0 ms timeout still answers whether the path exists
    // now.
    if (::stat(path.c_str(), &info) == 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<std::string> ended_lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  // Only text ended by a newline becomes a line: "a\nb" gives {"a"}, and "b" waits for its
  // newline.
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The predicate is always asked at least once, so a zero limit returns its current answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace vesk_e2e
