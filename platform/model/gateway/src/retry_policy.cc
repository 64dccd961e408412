#include "retry_policy.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

namespace vesk_model_gateway::detail {

bool is_overloaded(int status) { return status == 429 || status == 503 || status == 529; }

std::optional<std::chrono::milliseconds> retry_after_wait(std::string_view value,
                                                          std::chrono::system_clock::time_point now) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  // Any wait longer than a year is a wait past every deadline; it is held at a year so that no
  // arithmetic on it can overflow.
  constexpr std::int64_t kLongest = 365LL * 24 * 3600;
  if (value.find_first_not_of("0123456789") == std::string_view::npos) {
    // Seconds; a number too large to read is a wait past any deadline.
    std::uint64_t seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (error != std::errc() || end != value.data() + value.size() || seconds > static_cast<std::uint64_t>(kLongest)) {
      seconds = kLongest;
    }
    return std::chrono::seconds(seconds);
  }
  const std::string date(value);
  const time_t when = curl_getdate(date.c_str(), nullptr);
  if (when < 0) return std::nullopt;
  // Compared in whole seconds first: the clock's own ticks (nanoseconds) cannot hold a date much
  // past the year 2262, and a date converted past it would wrap around into the past.
  const std::int64_t now_seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  const std::int64_t ahead = static_cast<std::int64_t>(when) - now_seconds;
  if (ahead > kLongest) return std::chrono::seconds(kLongest);
  if (ahead < -1) return std::chrono::milliseconds(0);
  const auto wait = std::chrono::system_clock::from_time_t(when) - now;
  return std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(wait));
}

std::chrono::milliseconds backoff(int next_attempt) {
  const int doublings = std::clamp(next_attempt - 2, 0, 4);
  return std::min(std::chrono::milliseconds(200 << doublings), std::chrono::milliseconds(2000));
}

}  // namespace vesk_model_gateway::detail
