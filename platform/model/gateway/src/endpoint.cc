/*
 * Joins a profile's base URL with a dialect path, parses it with libcurl's URL API and decides
 * whether it may be used: http only to a loopback host, https to any host, any other scheme
 * refused. The URL returned is curl's normalised form of the joined text.
 */
#include "endpoint.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <cctype>
#include <memory>

namespace vesk_model_gateway::detail {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// An absent or unreadable component comes back empty, which the scheme checks below then refuse.
std::string part(CURLU* url, CURLUPart which) {
  char* value = nullptr;
  std::string out;
  if (curl_url_get(url, which, &value, 0) == CURLUE_OK && value != nullptr) out = value;
  curl_free(value);
  return out;
}

bool is_loopback_host(std::string host) {
  for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

}  // namespace

std::expected<Endpoint, ClientError> endpoint_for(std::string_view base_url, std::string_view path) {
  // Trailing slashes are dropped first, so a base ending "v1//" plus "/messages" gives
  // "v1/messages" with one slash.
  std::string joined(base_url);
  while (joined.ends_with('/')) joined.pop_back();
  joined += path;

  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, joined.c_str(), 0) != CURLUE_OK) {
    return std::unexpected(ClientError::not_configured("the base URL " + std::string(base_url) + " is not a URL"));
  }
  const auto scheme = part(url.get(), CURLUPART_SCHEME);
  const bool loopback = is_loopback_host(part(url.get(), CURLUPART_HOST));
  // The http check comes before the general scheme check, so plain http to another host gets its
  // own error naming the full URL.
  if (scheme == "http" && !loopback) return std::unexpected(ClientError::insecure_endpoint(joined));
  if (scheme != "http" && scheme != "https") {
    return std::unexpected(ClientError::not_configured("the base URL " + std::string(base_url) + " is not an https URL"));
  }
  return Endpoint{part(url.get(), CURLUPART_URL), loopback};
}

}  // namespace vesk_model_gateway::detail
