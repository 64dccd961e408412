// How long to wait before asking an overloaded model service again.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace vesk_model_gateway::detail {

// Statuses by which a service says it is too busy now and may answer later: 429, 503, 529.
bool is_overloaded(int status);

// The wait a retry-after value asks for: a number of seconds, or an HTTP date (a date already
// past asks for no wait). nullopt when the value is neither.
std::optional<std::chrono::milliseconds> retry_after_wait(std::string_view value,
                                                          std::chrono::system_clock::time_point now);

// The wait before attempt `next_attempt` (2, 3, ...) when the service did not say: doubling from
// 200 ms, at most 2 s.
std::chrono::milliseconds backoff(int next_attempt);

}  // namespace vesk_model_gateway::detail
