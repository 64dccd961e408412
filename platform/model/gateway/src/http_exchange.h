// One HTTP POST over libcurl, bounded in time and in the size of what it receives, on a
// connection kept for the next one.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "vesk_model_gateway/client_error.h"

namespace vesk_model_gateway::detail {

struct HttpAnswer {
  int status = 0;
  std::string body;
  // The value of the answer's retry-after header, when it has one.
  std::optional<std::string> retry_after;
};

struct HttpPost {
  std::string url;
  // "name: value" lines; they may hold the key, so nothing here is ever logged.
  std::vector<std::string> headers;
  std::string body;
  // Allowed for the whole exchange, connection included.
  std::chrono::milliseconds time_left{0};
  std::size_t max_response_bytes = 0;
  // The host is this machine: no proxy stands between.
  bool loopback = false;
  // A file of certificates to trust for https instead of the system's; empty: the system's.
  std::string trusted_certificates;
};

// The libcurl handle of one provider. Its connection outlives each request, so that the turns of a
// planning conversation and the retries of an overloaded request go over one connection (and one
// TLS handshake) rather than a new one each.
class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends the POST and reads the answer, whatever its status. A time-out, a transport failure or
  // an answer over the size limit is an error (a time-out names `time_allowed_ms`, the caller's
  // whole allowance, not what was left of it).
  std::expected<HttpAnswer, ClientError> post(const HttpPost& request, long long time_allowed_ms);

 private:
  CURL* handle_ = nullptr;
};

}  // namespace vesk_model_gateway::detail
