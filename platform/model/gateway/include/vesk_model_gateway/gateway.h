// The model gateway: sends one planning request to the model service of a provider profile and
// returns the service's answer.
//
// Requests and answers are in the Messages shape ("model", "max_tokens", "system", "tools",
// "messages" with "text", "tool_use" and "tool_result" blocks; answers with "content" blocks and a
// "stop_reason"). A profile of the "messages" dialect receives the request as it is; a profile of
// the "chat-completions" dialect (OpenAI-compatible, as model servers on one's own machine offer)
// receives it translated, and its answer is translated back (chat_completions.h).
//
// Time: `plan` never takes longer than the time it is allowed, retries included. A service that
// turns a request away as overloaded (429, 503, 529) is asked again after a short backoff, or
// after the wait its `retry-after` header asks for; when that wait would end past the deadline the
// call fails at once with that status. A time of zero sends nothing.
//
// Safety: https is required except towards this machine (localhost, 127.0.0.0/8, [::1]), checked
// against the system's certificates or the profile's own `ca_file`; redirects are not followed, so
// the key only ever goes to the configured host; answers longer than kMaxResponseBytes are cut off
// and refused; the key and the profile's header values (secret_texts.h) appear in no log line, no
// error and no answer as written; a caller scrubs what it reads out of an answer with `secrets`.
//
// Connections: each provider's connection is kept open between requests, so the turns of one
// conversation and the retries of one request reuse it. A Gateway is used by one thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kestrow/provider_config.h"
#include "vesk_model_gateway/client_error.h"
#include "vesk_model_gateway/secret_texts.h"

namespace vesk_model_gateway {

namespace detail {
class Connections;
}

class Gateway {
 public:
  explicit Gateway(kestrow::ProviderConfig config);
  ~Gateway();
  Gateway(Gateway&&) noexcept;
  Gateway& operator=(Gateway&&) noexcept;

  // The secrets of the profile `provider_id` (none for an unknown profile or one whose key cannot
  // be found): what a caller scrubs from texts it builds out of an answer before it keeps them.
  SecretTexts secrets(std::string_view provider_id) const;

  // True when the configuration has an active profile whose key can be found (or that needs none).
  bool available() const;

  // Sends `request` to the model service of the profile `provider_id` and returns the answer's
  // body in the Messages shape (a chat-completions answer that is not JSON comes back as it was,
  // for the caller to report as unreadable). `model_id` names the model for services whose
  // dialect carries it outside the request's own "model".
  std::expected<std::string, ClientError> plan(std::string_view provider_id, std::string_view model_id,
                                               const nlohmann::ordered_json& request,
                                               std::chrono::milliseconds time_allowed) const;

  const kestrow::ProviderConfig& config() const { return config_; }

  static constexpr std::size_t kMaxResponseBytes = 8 * 1024 * 1024;
  // Requests made for one call at most, however short the waits an overloaded service asks for.
  static constexpr int kMaxAttempts = 5;

 private:
  kestrow::ProviderConfig config_;
  std::unique_ptr<detail::Connections> connections_;
};

}  // namespace vesk_model_gateway
