#include "web_address.h"

#include <arpa/inet.h>

#include <charconv>

namespace vesk_room {

bool WebAddress::loopback() const {
  if (host == "localhost" || host == "::1") return true;
  in_addr v4{};
  return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

bool WebAddress::wildcard() const {
  in6_addr v6{};
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return v4.s_addr == INADDR_ANY;
  return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_UNSPECIFIED(&v6);
}

std::string WebAddress::url_host() const {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

vesk::Result<WebAddress> parse_web_address(std::string_view text) {
  WebAddress address;
  std::string_view port_text = text;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return vesk::fail("\"" + std::string(text) + "\" is not [IPv6]:PORT");
    }
    address.host = std::string(text.substr(1, close - 1));
    port_text = text.substr(close + 2);
    in6_addr v6{};
    if (::inet_pton(AF_INET6, address.host.c_str(), &v6) != 1) {
      return vesk::fail("\"" + address.host + "\" is not an IPv6 address");
    }
  } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
    // ":8080" has its colon at 0 and keeps the default host; text without a colon, like "8080",
    // skips this branch and is read whole as the port. An unbracketed "::1:80" splits at its last
    // colon into host "::1", which is refused.
    if (colon > 0) address.host = std::string(text.substr(0, colon));
    port_text = text.substr(colon + 1);
    in_addr v4{};
    if (address.host != "localhost" && ::inet_pton(AF_INET, address.host.c_str(), &v4) != 1) {
      return vesk::fail("\"" + address.host + "\" is not an IPv4 address, localhost or [IPv6]");
    }
  }
  unsigned port = 0;
  const auto* end = port_text.data() + port_text.size();
  auto [at, error] = std::from_chars(port_text.data(), end, port);
  if (port_text.empty() || error != std::errc{} || at != end || port > 65535) {
    return vesk::fail("\"" + std::string(port_text) + "\" is not a port (0 to 65535)");
  }
  address.port = static_cast<std::uint16_t>(port);
  return address;
}

}  // namespace vesk_room
