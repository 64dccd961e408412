/*
 * Sends one POST through a libcurl easy handle that a Connection keeps between requests. post
 * resets and reconfigures the handle on each call, fills a Received through the body and header
 * callbacks, then maps curl's result onto ClientError. A time-out is checked first, then size,
 * then any other failure. libcurl's global setup runs once before the first handle.
 */
#include "http_exchange.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <string_view>

namespace vesk_model_gateway::detail {
namespace {

// Shared by both callbacks through their user pointers for the length of one transfer.
struct Received {
  std::string body;
  std::optional<std::string> retry_after;
  std::size_t limit = 0;
  bool over_limit = false;
};

// With a limit of 1000, 900 bytes held and a chunk of 200, the chunk is refused. curl then aborts,
// and over_limit makes post report the answer as too large rather than as a write error.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* received = static_cast<Received*>(user);
  const auto bytes = size * count;
  if (received->body.size() + bytes > received->limit) {
    received->over_limit = true;
    return 0;  // curl stops the transfer with a write error
  }
  received->body.append(data, bytes);
  return bytes;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Called once per header line. The name matches whatever its case, and a later retry-after line
// replaces an earlier one in the same set. The value is trimmed of leading blanks and tabs and of
// trailing CR, LF and blanks.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* received = static_cast<Received*>(user);
  const auto bytes = size * count;
  std::string_view line(data, bytes);
  // A new status line (after an interim 100 Continue) starts a new set of headers.
  if (line.starts_with("HTTP/")) received->retry_after.reset();
  const auto colon = line.find(':');
  if (colon != std::string_view::npos && lower(line.substr(0, colon)) == "retry-after") {
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
    received->retry_after = std::string(value);
  }
  return bytes;
}

// std::call_once makes concurrent first constructions run curl_global_init once.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

Connection::Connection() {
  init_curl_once();
  // A null handle is not an error here; post reports it when it is used.
  handle_ = curl_easy_init();
}

Connection::~Connection() {
  if (handle_ != nullptr) curl_easy_cleanup(handle_);
}

std::expected<HttpAnswer, ClientError> Connection::post(const HttpPost& request, long long time_allowed_ms) {
  if (handle_ == nullptr) return std::unexpected(ClientError::transport(request.url, "the HTTP client could not be started"));
  std::unique_ptr<curl_slist, ListDeleter> headers;
  // curl_slist_append returns the list's head, often the same pointer as before. Releasing before
  // reset keeps unique_ptr from freeing the list it is about to take back. On failure the old list
  // stays owned and is freed.
  for (const auto& line : request.headers) {
    auto* extended = curl_slist_append(headers.get(), line.c_str());
    if (extended == nullptr) return std::unexpected(ClientError::transport(request.url, "out of memory for headers"));
    headers.release();
    headers.reset(extended);
  }
  Received received;
  received.limit = request.max_response_bytes;
  char error_text[CURL_ERROR_SIZE] = {};
  // A left of zero or less becomes 1 ms, because a 0 timeout would mean no limit to libcurl.
  const long time_ms = static_cast<long>(std::max<long long>(1, request.time_left.count()));

  CURL* h = handle_;
  // Every option is set again for each request; the reset keeps the handle's open connection.
  curl_easy_reset(h);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are not followed, so the request goes only to the URL that endpoint_for checked.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Time-outs must not rely on signals, which are not usable from any thread.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, time_ms);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, time_ms);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.trusted_certificates.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, request.trusted_certificates.c_str());
  // A loopback request skips every proxy, so it stays on this machine.
  if (request.loopback) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  // libcurl reads the body from the caller's buffer without copying it, so request must outlive
  // curl_easy_perform. Here it does, since it is a reference held for this call.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  // Lets curl refuse an answer whose announced length is already too large; on_body catches
  // answers that only grow past the limit.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_response_bytes));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &received);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);

  const CURLcode code = curl_easy_perform(h);
  // The buffers given above end with this call; the handle must not point at them afterwards.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  // The time-out names the caller's whole allowance, not the time left for this attempt.
  if (code == CURLE_OPERATION_TIMEDOUT) return std::unexpected(ClientError::timed_out(time_allowed_ms));
  if (received.over_limit || code == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected(ClientError::response_too_large(request.max_response_bytes));
  }
  if (code != CURLE_OK) {
    // curl's generic text, followed by the detail from the error buffer when it holds any.
    std::string reason = curl_easy_strerror(code);
    if (error_text[0] != '\0') reason += " (" + std::string(error_text) + ")";
    return std::unexpected(ClientError::transport(request.url, std::move(reason)));
  }
  long status = 0;
  // The status of the last response received, so an interim 100 is never returned.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return HttpAnswer{static_cast<int>(status), std::move(received.body), std::move(received.retry_after)};
}

}  // namespace vesk_model_gateway::detail
