// Reading JSON text from outside with the checks nlohmann's reader leaves out.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vesk/error.h"

namespace vesk_actions::detail {

using Json = nlohmann::ordered_json;

struct JsonLimits {
  std::size_t max_bytes = 1 << 20;
  std::size_t max_depth = 64;
};

// One JSON value (white space around it allowed). A member name given twice in one object, nesting
// deeper than the limit, or text longer than the limit is an error, as is malformed JSON.
vesk::Result<Json> read_json(std::string_view text, JsonLimits limits = {});

}  // namespace vesk_actions::detail
