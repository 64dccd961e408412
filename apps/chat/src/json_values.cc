/*
 * Overloads of read each check a JSON value's kind before storing it into the out parameter. On a
 * mismatch they return an error built by invalid_type and leave out untouched. The 32-bit reader
 * goes through the 64-bit unsigned one and then checks the range. The signed reader also accepts
 * unsigned values that fit.
 */
#include "json_values.h"

#include <limits>

namespace chat {

using Json = json_fields::Json;

std::string JsonValues::invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + std::string(vesk::json::type_name(value)) + ", expected " + std::string(expected);
}

vesk::Result<void> JsonValues::read(const Json& in, std::string& out) {
  if (!in.is_string()) return vesk::fail(invalid_type(in, "a string"));
  out = in.get<std::string>();
  return {};
}

vesk::Result<void> JsonValues::read(const Json& in, bool& out) {
  if (!in.is_boolean()) return vesk::fail(invalid_type(in, "a boolean"));
  out = in.get<bool>();
  return {};
}

vesk::Result<void> JsonValues::read(const Json& in, std::uint64_t& out) {
  // Non-negative signed integers count as unsigned too, so 5 stored as signed is read, while -1 is
  // refused.
  if (in.is_number_unsigned()) out = in.get<std::uint64_t>();
  else if (in.is_number_integer() && in.get<std::int64_t>() >= 0) out = static_cast<std::uint64_t>(in.get<std::int64_t>());
  else return vesk::fail(invalid_type(in, "an unsigned integer"));
  return {};
}

vesk::Result<void> JsonValues::read(const Json& in, std::uint32_t& out) {
  std::uint64_t wide = 0;
  VESK_TRY(read(in, wide));
  // For example, 4294967296 passes the 64-bit read but is refused here with a value message rather
  // than a type one.
  if (wide > std::numeric_limits<std::uint32_t>::max()) {
    return vesk::fail("invalid value: " + std::to_string(wide) + ", expected an unsigned integer of 32 bits");
  }
  out = static_cast<std::uint32_t>(wide);
  return {};
}

vesk::Result<void> JsonValues::read(const Json& in, std::int64_t& out) {
  if (in.is_number_unsigned()) {
    // An unsigned value above the signed maximum has no int64 form, so it is refused even though
    // it is an integer.
    if (in.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return vesk::fail(invalid_type(in, "an integer of 64 bits"));
    }
    out = static_cast<std::int64_t>(in.get<std::uint64_t>());
    return {};
  }
  if (!in.is_number_integer()) return vesk::fail(invalid_type(in, "an integer"));
  out = in.get<std::int64_t>();
  return {};
}

}  // namespace chat
