// What the benchmarks read off their own process: time since a point, processor time so far and
// the most memory held so far. One copy for every benchmark program, so that their figures are
// taken the same way.
#pragma once

#include <sys/resource.h>

#include <chrono>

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

}  // namespace vesk_bench
