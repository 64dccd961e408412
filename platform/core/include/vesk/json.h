// Strict JSON reading for text that comes from outside (actions, model replies, broker payloads,
// task envelopes, files), and writing that cannot fail.
//
// nlohmann's reader silently keeps the last of two members with the same name, accepts any
// nesting depth and any number of values, and its callback reader slows down with the square of
// the number of objects. Here one reader builds the value from the parser's events in time linear
// in the text: a duplicate member name is an error naming the member, nesting depth, the number of
// values and the text's size are bounded and checked as it reads (the size before it starts),
// anything but white space after the value is an error, and a string that is not UTF-8 is refused.
// nlohmann's reader also takes a NUL byte for the end of the input, which would read `{}` out of
// "{}\0anything"; JSON text never holds one (a string must escape it), so it is refused up front.
// Code that walks a value read here recursively is bounded by the depth limit it was read with.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vesk/error.h"

namespace vesk::json {

using Json = nlohmann::ordered_json;

struct ReadLimits {
  std::size_t max_bytes = 16 * 1024 * 1024;
  // Containers open at once: a value at top level is at depth 0, so 1 admits `[]` but not `[[]]`.
  std::size_t max_depth = 128;
  // Every value counts, containers and scalars alike (member names do not).
  std::size_t max_values = std::size_t{1} << 21;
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

// The refusal of a text that holds a NUL byte, at the first one, or nothing. For readers that feed
// nlohmann's parser with events of their own; parse_strict checks it itself.
std::optional<LocatedFailure> refuse_nul_byte(std::string_view text);

// The JSON text of `value` (compact, or indented by `indent` spaces). A string that is not UTF-8
// is written with U+FFFD in place of each malformed byte instead of throwing, so building output
// from texts that came from outside never ends the process.
std::string to_text(const Json& value, int indent = -1);

// The JSON type name used in messages: "null", "boolean", "number", "string", "array", "object".
const char* type_name(const Json& value);

}  // namespace vesk::json
