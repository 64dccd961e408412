// Reading the members of a JSON object that came from outside: each reader names the member it
// refuses and what it expected, so a decoding error says where the text is wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/error.h"
#include "vesk/json.h"

namespace chat::json_members {

using Json = vesk::json::Json;

// `json` when it is an object, else an error naming `what` was expected.
vesk::Result<const Json*> object(const Json& json, std::string_view what);

// Required members: missing (or null) is "missing field `name`".
vesk::Result<std::string> text(const Json& object, std::string_view name);
vesk::Result<bool> boolean(const Json& object, std::string_view name);
vesk::Result<std::uint64_t> unsigned_integer(const Json& object, std::string_view name,
                                             std::uint64_t max = UINT64_MAX);
vesk::Result<std::int64_t> integer(const Json& object, std::string_view name);

// Optional members: missing or null is nothing.
vesk::Result<std::optional<std::string>> optional_text(const Json& object, std::string_view name);
// The member itself, or nullptr when missing or null.
const Json* optional_member(const Json& object, std::string_view name);

// The externally tagged form `{"Variant": payload}`: the variant name and its payload.
struct Tagged {
  std::string name;
  const Json* payload;
};
vesk::Result<Tagged> tagged(const Json& json, std::string_view what);

}  // namespace chat::json_members
