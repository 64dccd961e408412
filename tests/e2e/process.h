// Process: a program the test starts, with its standard output and error captured in files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk_e2e {

// A fresh directory under /tmp (short, so Unix socket paths fit), removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Asks `done` every 50 ms until it holds (true) or `limit` has passed (false).
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

class Process {
 public:
  // Starts argv[0] with the test's environment, minus `unset`, plus `set`.
  Process(const TempDir& dir, const std::string& name, std::vector<std::string> argv,
          std::vector<std::pair<std::string, std::string>> set = {}, std::vector<std::string> unset = {});
  ~Process();

  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // The exit status (a signal N reads as 128 + N), or nothing if still running after `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout);

  void signal(int sig);

  std::string out() const;
  std::string err() const;

  // Waits until standard output contains `needle`.
  bool wait_for_out(const std::string& needle, std::chrono::milliseconds timeout) const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string out_path_;
  std::string err_path_;
};

// Waits until `path` exists (a socket the room has bound).
bool wait_for_path(const std::string& path, std::chrono::milliseconds timeout);

// The lines of a file another process may still be appending to. A last line without its line end
// is left out: a reader can catch a write half done, and that line is read whole next time.
std::vector<std::string> ended_lines(const std::string& path);

}  // namespace vesk_e2e
