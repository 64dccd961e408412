// Duration: a span of time as whole seconds plus sub-second nanoseconds, wide enough for any
// number of milliseconds a 64-bit option can hold (std::chrono's signed milliseconds are not).
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>

namespace vesk {

struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;  // always below 1 000 000 000

  static constexpr Duration from_millis(std::uint64_t millis) {
    return Duration{millis / 1000, static_cast<std::uint32_t>((millis % 1000) * 1'000'000)};
  }

  bool is_zero() const { return secs == 0 && nanos == 0; }

  // Whole milliseconds, saturating at the largest 64-bit value.
  std::uint64_t as_millis_saturating() const;

  // The same span as a steady-clock duration, saturating at the clock's largest duration.
  std::chrono::steady_clock::duration to_steady_saturating() const;

  auto operator<=>(const Duration&) const = default;
};

// now + span, saturating at the clock's last instant rather than wrapping into the past.
std::chrono::steady_clock::time_point deadline_after(std::chrono::steady_clock::time_point now, Duration span);

}  // namespace vesk
