/*
 * Checks the members of a parsed JSON object one at a time and turns each refusal into a message
 * that names the member and, for a wrong type, the kind it found. Every member reader first goes
 * through present, so an absent member and a null one are both treated as missing. The required
 * readers then fail, while optional_text and optional_member return nothing. The pointers that
 * object, optional_member and tagged return point into the Json passed in, so that value must
 * outlive them.
 */
#include "json_members.h"

namespace chat::json_members {
namespace {

std::string missing(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

std::string wrong_type(std::string_view name, const Json& value, std::string_view expected) {
  return "field `" + std::string(name) + "`: invalid type: " + vesk::json::type_name(value) + ", expected " +
         std::string(expected);
}

// The member when present and not null.
const Json* present(const Json& object, std::string_view name) {
  // The key is copied into a std::string because find takes one.
  auto it = object.find(std::string(name));
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

}  // namespace

vesk::Result<const Json*> object(const Json& json, std::string_view what) {
  if (!json.is_object()) {
    return vesk::fail("invalid type: " + std::string(vesk::json::type_name(json)) + ", expected " + std::string(what));
  }
  return &json;
}

vesk::Result<std::string> text(const Json& object, std::string_view name) {
  const Json* value = present(object, name);
  if (!value) return vesk::fail(missing(name));
  if (!value->is_string()) return vesk::fail(wrong_type(name, *value, "a string"));
  return value->get<std::string>();
}

vesk::Result<bool> boolean(const Json& object, std::string_view name) {
  const Json* value = present(object, name);
  if (!value) return vesk::fail(missing(name));
  if (!value->is_boolean()) return vesk::fail(wrong_type(name, *value, "a boolean"));
  return value->get<bool>();
}

vesk::Result<std::uint64_t> unsigned_integer(const Json& object, std::string_view name, std::uint64_t max) {
  const Json* value = present(object, name);
  if (!value) return vesk::fail(missing(name));
  // A JSON integer may be held as signed or unsigned, so a non-negative signed one is accepted
  // too; -1 is refused here as a wrong type.
  if (!value->is_number_unsigned() && !(value->is_number_integer() && value->get<std::int64_t>() >= 0)) {
    return vesk::fail(wrong_type(name, *value, "an unsigned integer"));
  }
  auto number = value->get<std::uint64_t>();
  // The bound is checked only after the type, so with max 10 the value 11 gives "field `n`: 11 is
  // above 10" rather than a type error.
  if (number > max) {
    return vesk::fail("field `" + std::string(name) + "`: " + std::to_string(number) + " is above " +
                      std::to_string(max));
  }
  return number;
}

vesk::Result<std::int64_t> integer(const Json& object, std::string_view name) {
  const Json* value = present(object, name);
  if (!value) return vesk::fail(missing(name));
  if (value->is_number_unsigned()) {
    // An unsigned value above INT64_MAX, such as 9223372036854775808, has no 64-bit signed form
    // and is refused; any smaller one converts unchanged.
    if (value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return vesk::fail(wrong_type(name, *value, "an integer of 64 bits"));
    }
    return static_cast<std::int64_t>(value->get<std::uint64_t>());
  }
  if (!value->is_number_integer()) return vesk::fail(wrong_type(name, *value, "an integer"));
  return value->get<std::int64_t>();
}

vesk::Result<std::optional<std::string>> optional_text(const Json& object, std::string_view name) {
  const Json* value = present(object, name);
  // An absent or null member gives an empty optional with no error; only a present non-string
  // fails.
  if (!value) return std::optional<std::string>{};
  if (!value->is_string()) return vesk::fail(wrong_type(name, *value, "a string"));
  return std::optional<std::string>(value->get<std::string>());
}

const Json* optional_member(const Json& object, std::string_view name) { return present(object, name); }

vesk::Result<Tagged> tagged(const Json& json, std::string_view what) {
  if (!json.is_object()) {
    return vesk::fail("invalid type: " + std::string(vesk::json::type_name(json)) + ", expected enum " +
                      std::string(what));
  }
  // Exactly one key is allowed, so both {} and {"A":1,"B":2} fail, reporting lengths 0 and 2.
  if (json.size() != 1) {
    return vesk::fail("invalid length " + std::to_string(json.size()) + ", expected map with a single key");
  }
  auto it = json.begin();
  // The variant name is copied, but the payload pointer refers into json.
  return Tagged{it.key(), &it.value()};
}

}  // namespace chat::json_members
