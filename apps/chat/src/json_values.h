// How the chat reads the JSON of its records: a member that is null counts as missing, and a
// value of the wrong type is named by its kind ("invalid type: string, expected a boolean").
// Its action, operation and agent-work codecs build on it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vesk_actions/json_fields.h"

namespace chat {

namespace json_fields = vesk_actions::json_fields;

struct JsonValues : json_fields::Values {
  using Values::debug;
  using Values::write;

  static constexpr bool null_is_absent = true;

  static std::string invalid_type(const json_fields::Json& value, std::string_view expected);

  static vesk::Result<void> read(const json_fields::Json& in, std::string& out);
  static vesk::Result<void> read(const json_fields::Json& in, bool& out);
  static vesk::Result<void> read(const json_fields::Json& in, std::uint32_t& out);
  static vesk::Result<void> read(const json_fields::Json& in, std::uint64_t& out);
  static vesk::Result<void> read(const json_fields::Json& in, std::int64_t& out);
};

}  // namespace chat
