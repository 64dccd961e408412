// Strict JSON reading for text that comes from outside (actions, model replies, broker payloads).
//
// nlohmann's reader silently keeps the last of two members with the same name and accepts any
// nesting depth; here a duplicate member name is an error naming the member, nesting is bounded,
// and anything but white space after the value is an error.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vesk/error.h"

namespace vesk::json {

using Json = nlohmann::ordered_json;

struct ReadLimits {
  std::size_t max_bytes = 16 * 1024 * 1024;
  std::size_t max_depth = 128;
};

Result<Json> parse_strict(std::string_view text, ReadLimits limits = {});

// A refused text with where reading stopped: the byte offset of the last character read, so that
// a reader of a file can name the line at fault.
struct LocatedFailure {
  Error error;
  std::size_t offset = 0;
};

// parse_strict, with the offset of the failure.
std::expected<Json, LocatedFailure> parse_strict_located(std::string_view text, ReadLimits limits = {});

// The JSON type name used in messages: "null", "boolean", "number", "string", "array", "object".
const char* type_name(const Json& value);

}  // namespace vesk::json
