// Where a request goes: the profile's base URL with the dialect's path, and whether the key may
// travel to it.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "vesk_model_gateway/client_error.h"

namespace vesk_model_gateway::detail {

struct Endpoint {
  std::string url;
  // The host is this machine (localhost, 127.0.0.0/8, ::1).
  bool loopback = false;
};

// The endpoint for `path` ("/messages") under `base_url`. Plain http is refused unless the host is
// this machine: a key sent in the clear to another host is a key given away.
std::expected<Endpoint, ClientError> endpoint_for(std::string_view base_url, std::string_view path);

}  // namespace vesk_model_gateway::detail
