// One measured step in a child process of its own, so that the peak memory it reports is its own
// and not what an earlier step left behind. The step fills a JSON object; the child's resident
// memory before it and its peak after it are added around it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "process_meter.h"

namespace vesk_bench {

// Runs `step` in a child process and returns what it wrote, with "rss_before_kib" and
// "peak_rss_kib" added; {"error": ...} when the child died without answering.
inline nlohmann::ordered_json in_child(const std::function<void(nlohmann::ordered_json&)>& step) {
  using Json = nlohmann::ordered_json;
  int fds[2];
  if (::pipe(fds) != 0) return Json{{"error", "pipe"}};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    Json out;
    out["rss_before_kib"] = status_kib("VmRSS");
    step(out);
    out["peak_rss_kib"] = status_kib("VmHWM");
    std::string text = out.dump();
    (void)!::write(fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  auto j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) return Json{{"error", "the step's process died (status " + std::to_string(status) + ")"}};
  return j;
}

}  // namespace vesk_bench
