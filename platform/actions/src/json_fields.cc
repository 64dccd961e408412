/*
 * Builds the error sentences and typed readers used when decoding action fields from JSON. Each
 * Values::read overload checks the JSON type before converting. On a mismatch it fails with
 * invalid_type's sentence, which names what was found, such as integer `5`, and what was expected.
 * The unsigned readers share read_unsigned, which tells a number out of range apart from a value
 * of the wrong type. The i64 reader accepts signed and unsigned JSON integers that fit.
 */
#include "vesk_actions/json_fields.h"

#include <limits>

#include "vesk/debug_float.h"
#include "vesk/log.h"

namespace vesk_actions::json_fields {

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

std::string field_context(std::string_view name) { return "field `" + std::string(name) + "`"; }

std::string unknown_variant(std::string_view name, const std::vector<std::string>& known) {
  std::string message = "unknown variant `" + std::string(name) + "`, expected one of ";
  // Each name is backquoted and joined with commas: for {"a","b"} the tail reads `a`, `b`. An
  // empty list leaves the sentence ending in "expected one of ".
  for (std::size_t i = 0; i < known.size(); ++i) message += (i ? ", `" : "`") + known[i] + "`";
  return message;
}

std::string Values::invalid_type(const Json& value, std::string_view expected) {
  std::string what;
  switch (value.type()) {
    case Json::value_t::null: what = "null"; break;
    case Json::value_t::boolean: what = "boolean `" + value.dump() + "`"; break;
    case Json::value_t::number_unsigned:
    case Json::value_t::number_integer: what = "integer `" + value.dump() + "`"; break;
    case Json::value_t::number_float: what = "floating point `" + value.dump() + "`"; break;
    // dump() of a string already includes its double quotes, so no backquotes are added here.
    case Json::value_t::string: what = "string " + value.dump(); break;
    case Json::value_t::array: what = "sequence"; break;
    case Json::value_t::object: what = "map"; break;
    default: what = "value"; break;
  }
  return "invalid type: " + what + ", expected " + std::string(expected);
}

vesk::Result<void> Values::read(const Json& in, std::string& out) {
  if (!in.is_string()) return vesk::fail(invalid_type(in, "a string"));
  out = in.get<std::string>();
  return {};
}

vesk::Result<void> Values::read(const Json& in, bool& out) {
  if (!in.is_boolean()) return vesk::fail(invalid_type(in, "a boolean"));
  out = in.get<bool>();
  return {};
}

vesk::Result<void> Values::read(const Json& in, double& out) {
  // Any JSON number, integer or floating point, is accepted and converted to double.
  if (!in.is_number()) return vesk::fail(invalid_type(in, "f64"));
  out = in.get<double>();
  return {};
}

namespace {

// A whole number that fits `U`; a negative or too large one is named as a value out of range.
template <typename U>
vesk::Result<void> read_unsigned(const Json& in, U& out, std::string_view name) {
  // Only values stored as number_unsigned can pass. A number_integer, which the parser uses for
  // negative values, falls to the out-of-range branch below. For U = uint8_t, 300 is unsigned but
  // above 255, so it is reported as invalid value: integer `300`, expected u8.
  if (in.is_number_unsigned() && in.get<std::uint64_t>() <= std::numeric_limits<U>::max()) {
    out = static_cast<U>(in.get<std::uint64_t>());
    return {};
  }
  if (in.is_number_integer() || in.is_number_unsigned()) {
    return vesk::fail("invalid value: integer `" + in.dump() + "`, expected " + std::string(name));
  }
  return vesk::fail(Values::invalid_type(in, name));
}

}  // namespace

vesk::Result<void> Values::read(const Json& in, std::uint8_t& out) { return read_unsigned(in, out, "u8"); }
vesk::Result<void> Values::read(const Json& in, std::uint32_t& out) { return read_unsigned(in, out, "u32"); }
vesk::Result<void> Values::read(const Json& in, std::uint64_t& out) { return read_unsigned(in, out, "u64"); }

vesk::Result<void> Values::read(const Json& in, std::int64_t& out) {
  if (in.is_number_unsigned()) {
    auto value = in.get<std::uint64_t>();
    // An unsigned value above 9223372036854775807 does not fit in i64, so it is reported as out of
    // range instead of being wrapped.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return vesk::fail("invalid value: integer `" + in.dump() + "`, expected i64");
    }
    out = static_cast<std::int64_t>(value);
    return {};
  }
  if (in.is_number_integer()) {
    out = in.get<std::int64_t>();
    return {};
  }
  return vesk::fail(invalid_type(in, "i64"));
}

std::string Values::debug(const std::string& v) { return vesk::log::quoted(v); }
std::string Values::debug(double v) { return vesk::debug_float(v); }

}  // namespace vesk_actions::json_fields
