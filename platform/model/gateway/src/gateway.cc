/*
 * Sends one model request to a configured provider and returns the answer's body as text. plan
 * looks up the profile, resolves its key, builds the SecretTexts that scrub every error, prepares
 * the endpoint, headers and body for the profile's dialect, then posts over the provider's
 * Connection. Connections are kept per provider id across calls, so later calls reuse the handle.
 * Overloaded statuses are retried until a limit of attempts or until the next wait would pass the
 * single deadline set at the start.
 */
#include "vesk_model_gateway/gateway.h"

#include <map>
#include <thread>

#include "endpoint.h"
#include "http_exchange.h"
#include "kestrow/api_key.h"
#include "retry_policy.h"
#include "vesk/json.h"
#include "vesk/log.h"
#include "vesk_model_gateway/chat_completions.h"

namespace vesk_model_gateway {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::string_view kTarget = "vesk_model_gateway";

// Truncates toward zero, so 1.9 ms counts as 1.
long long count_ms(Clock::duration duration) {
  return std::chrono::duration_cast<milliseconds>(duration).count();
}

// What goes over the wire for one profile: the endpoint, the headers (the key among them) and the
// body in the profile's dialect.
struct PreparedRequest {
  detail::Endpoint endpoint;
  std::vector<std::string> headers;
  std::string body;
};

// The chat dialect sends to "/chat/completions" with a Bearer header and a translated body. Any
// other dialect sends to "/messages" with an x-api-key header and the request text unchanged. The
// profile's extra headers follow the key.
std::expected<PreparedRequest, ClientError> prepare(const kestrow::ProviderProfile& profile,
                                                    const std::optional<kestrow::ApiKey>& key,
                                                    std::string_view model_id, const nlohmann::ordered_json& request) {
  const bool chat = profile.dialect == kestrow::Dialect::ChatCompletions;
  PreparedRequest prepared;
  auto endpoint = detail::endpoint_for(profile.base_url, chat ? "/chat/completions" : "/messages");
  if (!endpoint) return std::unexpected(endpoint.error());
  prepared.endpoint = std::move(*endpoint);

  prepared.headers = {"Content-Type: application/json", "Accept: application/json",
                      // No "100 Continue" round trip before the body: it would spend the deadline.
                      "Expect:"};
  // No key means the profile needs none, so no authorisation header is sent.
  if (key) {
    prepared.headers.push_back(chat ? "Authorization: Bearer " + key->reveal() : "x-api-key: " + key->reveal());
  }
  for (const auto& [name, value] : profile.extra_headers) prepared.headers.push_back(name + ": " + value);

  if (chat) {
    auto translated = chat_completions::request_from_messages(request, model_id);
    // A request that cannot be translated is reported as a bad request, not as a service error.
    if (!translated) return std::unexpected(ClientError::bad_request(translated.error().display_chain()));
    prepared.body = vesk::json::to_text(*translated);
  } else {
    prepared.body = vesk::json::to_text(request);
  }
  return prepared;
}

// An empty path keeps the system's certificates; otherwise the home-expanded path is used.
std::string trusted_certificates(const kestrow::ProviderProfile& profile) {
  return profile.ca_file.empty() ? std::string() : kestrow::expand_home(profile.ca_file).string();
}

}  // namespace

namespace detail {
// The connection of each provider asked so far, by provider id.
class Connections {
 public:
  // std::less<> lets the lookup use the string_view without building a string. A provider's
  // Connection is created on its first request, and std::map keeps its address stable for later
  // calls.
  Connection& of(std::string_view provider_id) {
    auto found = by_provider_.find(provider_id);
    if (found == by_provider_.end()) found = by_provider_.try_emplace(std::string(provider_id)).first;
    return found->second;
  }

 private:
  std::map<std::string, Connection, std::less<>> by_provider_;
};
}  // namespace detail

Gateway::Gateway(kestrow::ProviderConfig config)
    : config_(std::move(config)), connections_(std::make_unique<detail::Connections>()) {}

Gateway::~Gateway() = default;
Gateway::Gateway(Gateway&&) noexcept = default;
Gateway& Gateway::operator=(Gateway&&) noexcept = default;

// An unknown profile gives no secrets. When the key cannot be resolved, or the profile needs none,
// only the long extra header values are scrubbed.
SecretTexts Gateway::secrets(std::string_view provider_id) const {
  const auto* profile = config_.profile(provider_id);
  if (profile == nullptr) return {};
  auto key = kestrow::resolve_key(*profile);
  const kestrow::ApiKey* found = key && *key ? &**key : nullptr;
  return SecretTexts::of(*profile, found);
}

// A profile that needs no key also counts as available; only a resolution error makes it
// unavailable.
bool Gateway::available() const {
  const auto* profile = config_.active_profile();
  return profile != nullptr && kestrow::resolve_key(*profile).has_value();
}

// allowed_ms, the whole allowance, is what every time-out error names, even when less time was
// left.
std::expected<std::string, ClientError> Gateway::plan(std::string_view provider_id, std::string_view model_id,
                                                      const nlohmann::ordered_json& request,
                                                      milliseconds time_allowed) const {
  const auto start = Clock::now();
  const auto deadline = start + time_allowed;
  const long long allowed_ms = time_allowed.count();

  const auto* profile = config_.profile(provider_id);
  if (profile == nullptr) {
    return std::unexpected(ClientError::not_configured("no provider profile has the id \"" + std::string(provider_id) + "\""));
  }
  auto key = kestrow::resolve_key(*profile);
  if (!key) return std::unexpected(ClientError::not_configured(key.error().display_chain()));
  const SecretTexts secrets = SecretTexts::of(*profile, *key ? &**key : nullptr);
  // Every error leaving through failed is scrubbed of the key and the long header values first.
  auto failed = [&](ClientError error) { return std::unexpected(std::move(error).redacted(secrets)); };
  auto& connection = connections_->of(profile->provider_id);

  auto prepared = prepare(*profile, *key, model_id, request);
  if (!prepared) return failed(std::move(prepared.error()));
  // Checked after prepare, so configuration errors are reported even when no time was given.
  if (time_allowed <= milliseconds(0)) return failed(ClientError::timed_out(allowed_ms));

  const bool chat = profile->dialect == kestrow::Dialect::ChatCompletions;
  for (int attempt = 1;; ++attempt) {
    // The time left is measured again before each attempt, so retries share one deadline rather
    // than each getting the full allowance.
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left <= milliseconds(0)) return failed(ClientError::timed_out(allowed_ms));
    vesk::log::event(spdlog::level::debug, kTarget, "model request",
                     {vesk::log::field("provider", profile->provider_id),
                      vesk::log::field("dialect", std::string(kestrow::dialect_name(profile->dialect))),
                      vesk::log::field("url", prepared->endpoint.url), vesk::log::field("model", std::string(model_id)),
                      vesk::log::field("attempt", attempt), vesk::log::field("time_left_ms", static_cast<std::int64_t>(left.count()))});

    // A transport failure, time-out or oversized answer is not retried: it returns at once.
    auto answer = connection.post({prepared->endpoint.url, prepared->headers, prepared->body, left, kMaxResponseBytes,
                                   prepared->endpoint.loopback, trusted_certificates(*profile)},
                                  allowed_ms);
    if (!answer) {
      auto error = std::move(answer.error()).redacted(secrets);
      vesk::log::event(spdlog::level::debug, kTarget, "model request failed",
                       {vesk::log::field("attempt", attempt), vesk::log::field("error", error.display())});
      return std::unexpected(std::move(error));
    }
    vesk::log::event(spdlog::level::debug, kTarget, "model answer",
                     {vesk::log::field("attempt", attempt), vesk::log::field("status", answer->status),
                      vesk::log::field("bytes", static_cast<std::uint64_t>(answer->body.size())),
                      vesk::log::field("elapsed_ms", static_cast<std::int64_t>(count_ms(Clock::now() - start)))});

    if (answer->status >= 200 && answer->status < 300) {
      // A successful answer is text the caller goes on to quote (in a parse error, a refused
      // plan): it leaves without the secrets as written. The caller scrubs what the JSON read
      // out of it says, which may spell them with escapes.
      secrets.scrub_in_place(answer->body);
      if (chat) return chat_completions::answer_to_messages(answer->body);
      return std::move(answer->body);
    }
    // The message is drawn from a non-2xx body before deciding whether to retry, so both failure
    // paths can quote it.
    const auto message = service_error_message(answer->body, secrets);
    if (!detail::is_overloaded(answer->status)) return failed(ClientError::status(answer->status, message));

    std::optional<milliseconds> asked;
    if (answer->retry_after) asked = detail::retry_after_wait(*answer->retry_after, std::chrono::system_clock::now());
    // The service's retry-after wins when it can be read; otherwise backoff(attempt + 1). After
    // attempt 1 that is 200 ms, after attempt 2 it is 400 ms, and from attempt 5 on it is capped
    // at 2000 ms.
    const auto wait = asked.value_or(detail::backoff(attempt + 1));
    // The attempt limit is checked only after the wait is worked out, but the wait is not used
    // once the limit is reached.
    if (attempt >= kMaxAttempts) {
      return failed(ClientError::status(answer->status, message, "still overloaded after " + std::to_string(attempt) + " attempts"));
    }
    // A wait that would reach the deadline fails now rather than sleeping into a certain time-out.
    if (Clock::now() + wait >= deadline) {
      return failed(ClientError::status(
          answer->status, message,
          "a retry after " + std::to_string(wait.count()) + " ms would pass the " + std::to_string(allowed_ms) + " ms allowed"));
    }
    vesk::log::event(spdlog::level::debug, kTarget, "model service overloaded; retrying",
                     {vesk::log::field("status", answer->status), vesk::log::field("wait_ms", static_cast<std::int64_t>(wait.count()))});
    // The sleep blocks the calling thread.
    std::this_thread::sleep_for(wait);
  }
}

}  // namespace vesk_model_gateway
