// WebAddress: where `vesk-room --web` serves its page, read from "ADDRESS:PORT".
//
// The address defaults to loopback (127.0.0.1) when only a port is given (":8080" or "8080"); port
// 0 lets the system pick a free one. An IPv6 address is written in brackets ("[::1]:0"). Any
// address other than loopback serves the room to the network, which happens only when it is
// written out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vesk/error.h"

namespace vesk_room {

struct WebAddress {
  std::string host = "127.0.0.1";  // without brackets
  std::uint16_t port = 0;
  bool operator==(const WebAddress&) const = default;

  // 127.0.0.0/8, ::1 or "localhost".
  bool loopback() const;
  // 0.0.0.0 or ::, which serve every address of the machine.
  bool wildcard() const;
  // The host as written in a URL: IPv6 in brackets.
  std::string url_host() const;
};

vesk::Result<WebAddress> parse_web_address(std::string_view text);

}  // namespace vesk_room
