/*
 * Converts a Duration to milliseconds, steady-clock spans and deadlines, each clamping at its
 * type's largest value rather than overflowing.
 */
#include "vesk/duration.h"

#include <limits>

namespace vesk {

std::uint64_t Duration::as_millis_saturating() const {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // The bound is solved for secs, so the check itself cannot overflow.
  if (secs > (kMax - nanos / 1'000'000) / 1000) return kMax;
  return secs * 1000 + nanos / 1'000'000;
}

std::chrono::steady_clock::duration Duration::to_steady_saturating() const {
  using Clock = std::chrono::steady_clock;
  using std::chrono::duration_cast;
  // One second under the clock's limit leaves room for nanos, which stay below a second.
  const auto max_secs = duration_cast<std::chrono::seconds>(Clock::duration::max()).count() - 1;
  if (secs >= static_cast<std::uint64_t>(max_secs)) return Clock::duration::max();
  return duration_cast<Clock::duration>(std::chrono::seconds(static_cast<std::int64_t>(secs)) +
                                        std::chrono::nanoseconds(nanos));
}

std::chrono::steady_clock::time_point deadline_after(std::chrono::steady_clock::time_point now, Duration span) {
  using Clock = std::chrono::steady_clock;
  const auto step = span.to_steady_saturating();
  // Checked by subtraction, so the overflowing sum is never formed.
  if (step > Clock::time_point::max() - now) return Clock::time_point::max();
  return now + step;
}

}  // namespace vesk
