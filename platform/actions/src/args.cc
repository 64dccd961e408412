/*
 * Binds a JSON object of arguments against an action's parameter list and reads bound values back.
 * Binding checks each supplied value's kind, then its choices, then its schema, and rejects names
 * no parameter declares before it checks required parameters. The typed getters report a missing
 * or mistyped argument with the same wording as binding, using the private word helpers.
 */
#include <cmath>

#include "schema_check.h"
#include "vesk_actions/params.h"

namespace vesk_actions::params {
namespace {

// Words for the value actually received in error messages; signed and unsigned integers both read
// as "an integer", and the default covers any other JSON value type.
std::string found_word(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::number_float: return "a number";
    case Json::value_t::string: return "a text";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "an unsupported value";
  }
}

// Secret is described like Text, so an error never hints that the parameter is secret; the
// fallback return covers an enum value outside the listed cases.
std::string expected_word(ParamKind kind) {
  switch (kind) {
    case ParamKind::Text: return "a text";
    case ParamKind::Integer: return "an integer";
    case ParamKind::Number: return "a number";
    case ParamKind::Boolean: return "a boolean";
    case ParamKind::Object: return "an object";
    case ParamKind::Array: return "an array";
    case ParamKind::Resource: return "a resource id (text)";
    case ParamKind::Datetime: return "a date-time text";
    case ParamKind::Secret: return "a text";
  }
  return "a value";
}

// Accepts floats with no fraction, so 3.0 counts as an integer while 3.5, infinity and NaN do not.
bool is_integral(const Json& value) {
  if (value.is_number_integer()) return true;
  if (!value.is_number_float()) return false;
  double d = value.get<double>();
  return std::isfinite(d) && std::trunc(d) == d;
}

// Resource, Datetime and Secret are only checked for being strings here; any finer format is left
// to the parameter's schema.
bool fits_kind(const Json& value, ParamKind kind) {
  switch (kind) {
    case ParamKind::Text:
    case ParamKind::Resource:
    case ParamKind::Datetime:
    case ParamKind::Secret: return value.is_string();
    case ParamKind::Integer: return is_integral(value);
    case ParamKind::Number: return value.is_number();
    case ParamKind::Boolean: return value.is_boolean();
    case ParamKind::Object: return value.is_object();
    case ParamKind::Array: return value.is_array();
  }
  return false;
}

const ActionParam* find_param(std::span<const ActionParam> params, const std::string& name) {
  for (const auto& p : params) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

std::optional<ArgError> check_value(const ActionParam& p, const Json& value) {
  if (!fits_kind(value, p.kind)) return ArgError::wrong_type(p.name, expected_word(p.kind), found_word(value));
  if (!p.choices.empty()) {
    // Choices are texts; a choice list on a non-text kind compares the value's JSON text.
    std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    bool allowed = false;
    for (const auto& c : p.choices) allowed = allowed || c == text;
    if (!allowed) return ArgError::not_a_choice(p.name, text, p.choices);
  }
  // The schema runs last, only on values that already fit the kind and the choices.
  if (p.schema) {
    if (auto bad = detail::schema_violation(value, *p.schema)) return ArgError::constraint(p.name, *bad);
  }
  return std::nullopt;
}

}  // namespace

// Stops at the first problem: a non-object, then each member in the object's iteration order, then
// the first required parameter left unbound.
std::expected<ActionArgs, ArgError> ActionArgs::bind_json(std::span<const ActionParam> params, const Json& object) {
  if (!object.is_object()) {
    std::string found = object.is_null() ? "null" : found_word(object);
    return std::unexpected(ArgError::not_an_object(found));
  }
  Json bound = Json::object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    const ActionParam* p = find_param(params, it.key());
    // The name is looked up before the null check, so an unknown name fails even when its value is
    // null.
    if (p == nullptr) return std::unexpected(ArgError::unknown(it.key()));
    if (it->is_null()) continue;  // an explicit null reads as leaving the argument out
    if (auto bad = check_value(*p, *it)) return std::unexpected(*bad);
    bound[it.key()] = *it;
  }
  for (const auto& p : params) {
    // A required parameter given as null was skipped above, so it fails here as missing.
    if (p.required && !bound.contains(p.name)) return std::unexpected(ArgError::missing(p.name));
  }
  return ActionArgs(std::move(bound));
}

// Returns a pointer into the bound object, valid only while this ActionArgs lives unchanged.
const Json* ActionArgs::get(std::string_view name) const {
  auto it = values_.find(std::string(name));
  return it == values_.end() ? nullptr : &*it;
}

bool ActionArgs::contains(std::string_view name) const { return get(name) != nullptr; }

std::expected<std::string, ArgError> ActionArgs::text(std::string_view name) const {
  const Json* v = get(name);
  if (v == nullptr) return std::unexpected(ArgError::missing(std::string(name)));
  if (!v->is_string()) return std::unexpected(ArgError::wrong_type(std::string(name), "a text", found_word(*v)));
  return v->get<std::string>();
}

std::expected<double, ArgError> ActionArgs::number(std::string_view name) const {
  const Json* v = get(name);
  if (v == nullptr) return std::unexpected(ArgError::missing(std::string(name)));
  if (!v->is_number()) return std::unexpected(ArgError::wrong_type(std::string(name), "a number", found_word(*v)));
  // Integer arguments are converted to double, so integers beyond 2^53 may lose precision.
  return v->get<double>();
}

std::expected<bool, ArgError> ActionArgs::boolean(std::string_view name) const {
  const Json* v = get(name);
  if (v == nullptr) return std::unexpected(ArgError::missing(std::string(name)));
  if (!v->is_boolean()) return std::unexpected(ArgError::wrong_type(std::string(name), "a boolean", found_word(*v)));
  return v->get<bool>();
}

std::expected<Json, ArgError> ActionArgs::array(std::string_view name) const {
  const Json* v = get(name);
  if (v == nullptr) return std::unexpected(ArgError::missing(std::string(name)));
  if (!v->is_array()) return std::unexpected(ArgError::wrong_type(std::string(name), "an array", found_word(*v)));
  // Returns a copy of the bound array.
  return *v;
}

}  // namespace vesk_actions::params
