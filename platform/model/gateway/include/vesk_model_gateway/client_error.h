// Why a request to a model service did not give an answer.
//
// Its display text is what a caller logs and records as the failure: which profile or key was
// missing, the service's status and its own error message, the transport failure, or the
// time-out. It never holds the API key: the gateway removes the key from anything a service or
// the transport said before the error leaves it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vesk_model_gateway/secret_texts.h"

namespace vesk_model_gateway {

class ClientError {
 public:
  enum class Kind {
    NotConfigured,     // no such profile, or its key cannot be found
    InsecureEndpoint,  // plain http to a host that is not this machine
    BadRequest,        // the request could not be put into the provider's dialect
    TimedOut,          // no answer within the time allowed (or no time allowed at all)
    Transport,         // the connection or the exchange failed
    Status,            // the service answered with a status other than success
    ResponseTooLarge,  // the answer was longer than the gateway accepts
  };

  static ClientError not_configured(std::string reason);
  static ClientError insecure_endpoint(std::string url);
  static ClientError bad_request(std::string reason);
  static ClientError timed_out(long long time_allowed_ms);
  static ClientError transport(std::string url, std::string reason);
  // `service_message` is what the service's error body says (empty when it says nothing usable);
  // `note` explains why the gateway gave up on a status it would otherwise retry.
  static ClientError status(int status, std::string service_message, std::string note = {});
  static ClientError response_too_large(std::size_t limit);

  Kind kind() const { return kind_; }
  // The HTTP status for Kind::Status.
  std::optional<int> http_status() const { return status_; }

  // What failed, in one sentence.
  std::string display() const;

  // This error with every secret of `secrets` replaced.
  ClientError redacted(const SecretTexts& secrets) &&;

  bool operator==(const ClientError&) const = default;

 private:
  ClientError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
  std::optional<int> status_;
  std::string note_;
};

// The error message an error body carries: the "message" of an "error" object (as Messages-style
// and OpenAI-compatible services write it), an "error" or "message" or "detail" text; otherwise,
// for a body that is not JSON, its first line. The secrets are scrubbed from the body and from the
// message read out of it before anything is cut; then at most 300 bytes, control characters
// replaced.
std::string service_error_message(std::string_view body, const SecretTexts& secrets);

}  // namespace vesk_model_gateway
