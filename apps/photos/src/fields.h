// One table per record (its name and its fields: JSON name, member, whether it must be present)
// drives reading, writing and the debug rendering, so the three cannot drift apart.
//
// Reading and writing are overloads named json_read / json_write / json_debug in namespace photos:
// overloads for further types (the action's update forms) are found where they are used.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "vesk/error.h"
#include "vesk/json.h"
#include "vesk/log.h"

namespace photos {

using Json = vesk::json::Json;

// Required and Default are written alike. OmitWhenAbsent leaves a field out only when its member
// is an empty std::optional; a non-optional member is always written. On reading, a missing
// Default or OmitWhenAbsent field leaves the member untouched.
enum class Need {
  Required,        // missing: the record does not decode
  Default,         // missing: the field keeps its default; always written
  OmitWhenAbsent,  // an optional field left out of the JSON when absent
};

template <typename R, typename M>
struct Field {
  const char* name;
  M R::*member;
  Need need;
};

template <typename R, typename M>
constexpr Field<R, M> required(const char* name, M R::*member) {
  return {name, member, Need::Required};
}
template <typename R, typename M>
constexpr Field<R, M> defaulted(const char* name, M R::*member) {
  return {name, member, Need::Default};
}
template <typename R, typename M>
constexpr Field<R, M> omitted_when_absent(const char* name, M R::*member) {
  return {name, member, Need::OmitWhenAbsent};
}

// Specialised per record: `static constexpr const char* name` and `static constexpr auto fields`
// (a tuple of Field).
template <typename T>
struct Record;

// Only types with a Record specialisation that has `fields` satisfy this, so the record overloads
// never capture strings, optionals or vectors.
template <typename T>
concept IsRecord = requires { Record<T>::fields; };

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// "invalid type: string "x", expected a boolean"
std::string type_error(const Json& value, std::string_view expected);

// ---- Reading.

vesk::Result<void> json_read(const Json& in, std::string& out);
vesk::Result<void> json_read(const Json& in, bool& out);
vesk::Result<void> json_read(const Json& in, double& out);
vesk::Result<void> json_read(const Json& in, std::uint8_t& out);
vesk::Result<void> json_read(const Json& in, std::uint32_t& out);
vesk::Result<void> json_read(const Json& in, std::uint64_t& out);
// All overloads are declared before any body, so nested types such as an optional of a vector of
// records find each other whatever the definition order.
template <typename T>
vesk::Result<void> json_read(const Json& in, std::optional<T>& out);
template <typename T>
vesk::Result<void> json_read(const Json& in, std::vector<T>& out);
template <IsRecord T>
vesk::Result<void> json_read(const Json& in, T& out);

template <typename T>
vesk::Result<void> json_read(const Json& in, std::optional<T>& out) {
  // JSON null empties the optional. Anything else is read into a temporary, so on failure `out`
  // keeps its previous value.
  if (in.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  VESK_TRY(json_read(in, value));
  out = std::move(value);
  return {};
}

template <typename T>
vesk::Result<void> json_read(const Json& in, std::vector<T>& out) {
  // A non-array fails before `out` is cleared. An element that fails later leaves the elements
  // read so far: [1,"x"] read as vector<uint32_t> ends as {1}, with the context "element 1".
  if (!in.is_array()) return vesk::fail(type_error(in, "a sequence"));
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    T item{};
    VESK_TRY_CONTEXT(json_read(in[i], item), "element " + std::to_string(i));
    out.push_back(std::move(item));
  }
  return {};
}

template <IsRecord T>
vesk::Result<void> json_read(const Json& in, T& out) {
  if (!in.is_object()) return vesk::fail(type_error(in, std::string("struct ") + Record<T>::name));
  // Fields are read in tuple order, because the comma fold runs left to right. After the first
  // failure, the check in `one` skips every later field, so `out` may be partly filled. JSON keys
  // that are not fields are ignored.
  vesk::Result<void> status;
  std::apply(
      [&](const auto&... field) {
        auto one = [&](const auto& f) {
          if (!status) return;
          auto it = in.find(f.name);
          if (it == in.end()) {
            if (f.need == Need::Required) status = vesk::fail(std::string("missing field `") + f.name + "`");
            return;
          }
          // Nested errors build a path outward, such as "field `x`" around "element 0".
          if (auto r = json_read(*it, out.*(f.member)); !r) {
            status = vesk::fail(std::move(r.error()).context(std::string("field `") + f.name + "`"));
          }
        };
        (one(field), ...);
      },
      Record<T>::fields);
  return status;
}

// ---- Writing.

inline Json json_write(const std::string& v) { return v; }
inline Json json_write(bool v) { return v; }
inline Json json_write(double v) { return v; }
inline Json json_write(std::uint8_t v) { return static_cast<std::uint64_t>(v); }
inline Json json_write(std::uint32_t v) { return static_cast<std::uint64_t>(v); }
inline Json json_write(std::uint64_t v) { return v; }
template <typename T>
Json json_write(const std::optional<T>& v);
template <typename T>
Json json_write(const std::vector<T>& v);
template <IsRecord T>
Json json_write(const T& v);

template <typename T>
Json json_write(const std::optional<T>& v) {
  // An empty optional becomes JSON null, which json_read turns back into an empty optional.
  return v ? json_write(*v) : Json(nullptr);
}
template <typename T>
Json json_write(const std::vector<T>& v) {
  Json out = Json::array();
  for (const auto& item : v) out.push_back(json_write(item));
  return out;
}
template <IsRecord T>
Json json_write(const T& v) {
  Json out = Json::object();
  std::apply(
      [&](const auto&... field) {
        auto one = [&](const auto& f) {
          const auto& member = v.*(f.member);
          // With `if constexpr`, `!member` is compiled only for optionals. Required and Default
          // optionals are still written, as null when empty.
          if constexpr (IsOptional<std::remove_cvref_t<decltype(member)>>::value) {
            if (f.need == Need::OmitWhenAbsent && !member) return;
          }
          // A name used twice keeps whichever member was written last.
          out[f.name] = json_write(member);
        };
        (one(field), ...);
      },
      Record<T>::fields);
  return out;
}

// ---- Debug rendering: Name { field: value, ... }, texts quoted, Some(..) / None.

inline std::string json_debug(const std::string& v) { return vesk::log::quoted(v); }
inline std::string json_debug(bool v) { return v ? "true" : "false"; }
inline std::string json_debug(std::uint8_t v) { return std::to_string(v); }
inline std::string json_debug(std::uint32_t v) { return std::to_string(v); }
inline std::string json_debug(std::uint64_t v) { return std::to_string(v); }
std::string json_debug(double v);
template <typename T>
std::string json_debug(const std::optional<T>& v);
template <typename T>
std::string json_debug(const std::vector<T>& v);
template <IsRecord T>
std::string json_debug(const T& v);

template <typename T>
std::string json_debug(const std::optional<T>& v) {
  // Nested optionals render as Some(Some(1)) or Some(None).
  return v ? "Some(" + json_debug(*v) + ")" : "None";
}
template <typename T>
std::string json_debug(const std::vector<T>& v) {
  std::string out = "[";
  // For example, {1, 2} renders as "[1, 2]" and an empty vector as "[]".
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + json_debug(v[i]);
  return out + "]";
}
template <IsRecord T>
std::string json_debug(const T& v) {
  // Every field is rendered whatever its Need, for example "R { a: 1, b: None }". With no fields,
  // `first` stays true and the result is "R {}".
  std::string out = std::string(Record<T>::name) + " {";
  bool first = true;
  std::apply(
      [&](const auto&... field) {
        auto one = [&](const auto& f) {
          out += std::string(first ? " " : ", ") + f.name + ": " + json_debug(v.*(f.member));
          first = false;
        };
        (one(field), ...);
      },
      Record<T>::fields);
  return out + (first ? "}" : " }");
}

}  // namespace photos
