// What the benchmarks read off their own process: time since a point, processor time so far and
// the most memory held so far. One copy for every benchmark program, so that their figures are
// taken the same way.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace vesk_bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Processor time of this process so far, user and system, in ms.
inline double cpu_ms() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The most this process has held resident so far, in KiB.
inline long peak_rss_kib() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// A field of /proc/self/status in KiB (VmRSS: resident now, VmHWM: the peak so far); -1 when the
// field cannot be read.
inline long status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  return -1;
}

// Sets the peak (VmHWM) back to what is resident now, so that the next figure read is the peak of
// what follows alone. False where the kernel does not allow it; the peak then still counts what
// came before, and is an upper bound.
inline bool restart_peak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace vesk_bench
