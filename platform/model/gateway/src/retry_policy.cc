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
  if (value.find_first_not_of("0123456789") == std::string_view::npos) {
    // Seconds; a number too large to read is a wait past any deadline.
    std::uint64_t seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    constexpr std::uint64_t kLongest = 365ULL * 24 * 3600;
    if (error != std::errc() || end != value.data() + value.size() || seconds > kLongest) seconds = kLongest;
    return std::chrono::seconds(seconds);
  }
  const std::string date(value);
  const time_t when = curl_getdate(date.c_str(), nullptr);
  if (when < 0) return std::nullopt;
  const auto wait = std::chrono::system_clock::from_time_t(when) - now;
  return std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(wait));
}

std::chrono::milliseconds backoff(int next_attempt) {
  const int doublings = std::clamp(next_attempt - 2, 0, 4);
  return std::min(std::chrono::milliseconds(200 << doublings), std::chrono::milliseconds(2000));
}

}  // namespace vesk_model_gateway::detail
