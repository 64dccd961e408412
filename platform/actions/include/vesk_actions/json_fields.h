// The JSON form of an application's action records, driven by one field table per record: its
// name and, for each field, the JSON name, the member and whether it must be present. The same
// table reads (strictly: a missing field, a value of the wrong type and an unknown variant each
// say which), writes and renders for logs, so the three cannot drift apart.
//
// An application describes its records in a codec: a struct, usually derived from `Values`, with
//   - `static constexpr auto table(Of<R>)` for each record R, made with `record(...)` of
//     `field(...)` (required unless optional), `required`, `defaulted` or `omitted_when_absent`;
//   - `static read(const Json&, X&)`, `static write(const X&)` and `static debug(const X&)` for
//     its leaf types (enums, tagged unions, values with a form of their own);
//   - `invalid_type(value, expected)`: how a value of the wrong type is named;
//   - `null_is_absent`: whether a member that is null counts as missing;
//   - `positional_records`: whether a record may also come as an array of its fields in order.
// Optional values, vectors and records with a table are handled here; everything else is asked
// of the codec, so a type without either does not compile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "vesk/error.h"
#include "vesk/json.h"

namespace vesk_actions::json_fields {

using Json = vesk::json::Json;

template <typename T>
using Of = std::type_identity<T>;

template <typename T>
inline constexpr bool is_optional = false;
template <typename T>
inline constexpr bool is_optional<std::optional<T>> = true;
template <typename T>
inline constexpr bool is_vector = false;
template <typename T, typename A>
inline constexpr bool is_vector<std::vector<T, A>> = true;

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

template <typename... F>
struct Table {
  const char* name;
  std::tuple<F...> fields;
};

// What a codec's tables are written with; a codec derives from it (through `Values`, mostly) so
// that its tables name them unqualified.
struct TableWords {
  template <typename T>
  using Of = std::type_identity<T>;

  // A record's table: its name and its fields, in the order its JSON text writes them.
  template <typename... F>
  static constexpr Table<F...> record(const char* name, F... fields) {
    return {name, std::tuple<F...>(fields...)};
  }

  // Required unless the member is optional, which may be missing.
  template <typename R, typename M>
  static constexpr Field<R, M> field(const char* name, M R::*member) {
    return {name, member, is_optional<M> ? Need::Default : Need::Required};
  }
  template <typename R, typename M>
  static constexpr Field<R, M> required(const char* name, M R::*member) {
    return {name, member, Need::Required};
  }
  template <typename R, typename M>
  static constexpr Field<R, M> defaulted(const char* name, M R::*member) {
    return {name, member, Need::Default};
  }
  template <typename R, typename M>
  static constexpr Field<R, M> omitted_when_absent(const char* name, M R::*member) {
    return {name, member, Need::OmitWhenAbsent};
  }
};

template <typename Codec, typename T>
concept HasTable = requires { Codec::table(Of<T>{}); };
template <typename Codec, typename T>
concept ReadsLeaf = requires(const Json& in, T& out) { Codec::read(in, out); };
template <typename Codec, typename T>
concept WritesLeaf = requires(const T& value) { Codec::write(value); };
template <typename Codec, typename T>
concept DebugsLeaf = requires(const T& value) { Codec::debug(value); };

template <typename Codec, typename T>
constexpr const char* table_name() {
  return Codec::table(Of<T>{}).name;
}

// ---- Messages every codec shares.

std::string missing_field(std::string_view name);
std::string field_context(std::string_view name);
// "unknown variant `x`, expected one of `A`, `B`"
std::string unknown_variant(std::string_view name, const std::vector<std::string>& known);

// The leaf values most records are made of, in the wording of a typed decoder ("invalid type:
// string "x", expected u32"); a codec derives from it and adds or replaces what it needs.
struct Values : TableWords {
  static constexpr bool null_is_absent = false;
  static constexpr bool positional_records = false;

  // "invalid type: string "x", expected a boolean"
  static std::string invalid_type(const Json& value, std::string_view expected);

  static vesk::Result<void> read(const Json& in, std::string& out);
  static vesk::Result<void> read(const Json& in, bool& out);
  static vesk::Result<void> read(const Json& in, double& out);
  static vesk::Result<void> read(const Json& in, std::uint8_t& out);
  static vesk::Result<void> read(const Json& in, std::uint32_t& out);
  static vesk::Result<void> read(const Json& in, std::uint64_t& out);
  static vesk::Result<void> read(const Json& in, std::int64_t& out);

  static Json write(const std::string& v) { return v; }
  static Json write(bool v) { return v; }
  static Json write(double v) { return v; }
  static Json write(std::uint8_t v) { return static_cast<std::uint64_t>(v); }
  static Json write(std::uint32_t v) { return static_cast<std::uint64_t>(v); }
  static Json write(std::uint64_t v) { return v; }
  static Json write(std::int64_t v) { return v; }

  static std::string debug(const std::string& v);
  static std::string debug(bool v) { return v ? "true" : "false"; }
  static std::string debug(double v);
  static std::string debug(std::uint8_t v) { return std::to_string(v); }
  static std::string debug(std::uint32_t v) { return std::to_string(v); }
  static std::string debug(std::uint64_t v) { return std::to_string(v); }
  static std::string debug(std::int64_t v) { return std::to_string(v); }
};

// ---- Reading.

template <typename Codec, typename T>
vesk::Result<void> read(const Json& in, T& out);

// A record from its object (or, where the codec allows it, the array of its fields); `what` names
// the record in a type error ("struct Span", "struct variant Action::Split").
template <typename Codec, typename T>
vesk::Result<void> read_record(const Json& in, T& out, std::string_view what) {
  constexpr auto table = Codec::table(Of<T>{});
  vesk::Result<void> status;
  if (in.is_object()) {
    std::apply(
        [&](const auto&... field) {
          auto one = [&](const auto& f) {
            if (!status) return;
            auto it = in.find(f.name);
            if (it == in.end() || (Codec::null_is_absent && it->is_null())) {
              if (f.need == Need::Required) status = vesk::fail(missing_field(f.name));
              return;
            }
            if (auto r = read<Codec>(*it, out.*(f.member)); !r) {
              status = vesk::fail(std::move(r.error()).context(field_context(f.name)));
            }
          };
          (one(field), ...);
        },
        table.fields);
    return status;
  }
  if constexpr (Codec::positional_records) {
    if (in.is_array()) {
      constexpr std::size_t count = std::tuple_size_v<decltype(table.fields)>;
      if (in.size() != count) {
        return vesk::fail("invalid length " + std::to_string(in.size()) + ", expected struct " + table.name +
                          " with " + std::to_string(count) + " elements");
      }
      std::size_t index = 0;
      std::apply(
          [&](const auto&... field) {
            auto one = [&](const auto& f) {
              const std::size_t i = index++;
              if (!status) return;
              if (auto r = read<Codec>(in[i], out.*(f.member)); !r) {
                status = vesk::fail(std::move(r.error()).context(field_context(f.name)));
              }
            };
            (one(field), ...);
          },
          table.fields);
      return status;
    }
  }
  return vesk::fail(Codec::invalid_type(in, what));
}

template <typename Codec, typename T>
vesk::Result<void> read(const Json& in, T& out) {
  if constexpr (is_optional<T>) {
    if (in.is_null()) {
      out.reset();
      return {};
    }
    typename T::value_type value{};
    VESK_TRY(read<Codec>(in, value));
    out = std::move(value);
    return {};
  } else if constexpr (HasTable<Codec, T>) {
    return read_record<Codec>(in, out, std::string("struct ") + table_name<Codec, T>());
  } else if constexpr (ReadsLeaf<Codec, T>) {
    return Codec::read(in, out);
  } else if constexpr (is_vector<T>) {
    if (!in.is_array()) return vesk::fail(Codec::invalid_type(in, "a sequence"));
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
      typename T::value_type item{};
      VESK_TRY_CONTEXT(read<Codec>(in[i], item), "element " + std::to_string(i));
      out.push_back(std::move(item));
    }
    return {};
  } else {
    static_assert(ReadsLeaf<Codec, T>, "the codec has no table and no reader for this type");
  }
}

// A required member of an object read on its own, as a record's field is: missing (or, for a
// codec that says so, null) is "missing field `name`"; an optional one is then empty.
template <typename Codec, typename T>
vesk::Result<T> member(const Json& object, std::string_view name) {
  T value{};
  auto it = object.find(std::string(name));
  if (it == object.end() || (Codec::null_is_absent && it->is_null())) {
    if constexpr (is_optional<T>) return value;
    else return vesk::fail(missing_field(name));
  }
  VESK_TRY_CONTEXT(read<Codec>(*it, value), field_context(name));
  return value;
}

// The member when it is there (and, for a codec where null is absent, not null).
template <typename Codec>
const Json* present(const Json& object, std::string_view name) {
  auto it = object.find(std::string(name));
  if (it == object.end() || (Codec::null_is_absent && it->is_null())) return nullptr;
  return &*it;
}

// `json` when it is an object, else the codec's type error naming `what` was expected.
template <typename Codec>
vesk::Result<const Json*> object(const Json& json, std::string_view what) {
  if (!json.is_object()) return vesk::fail(Codec::invalid_type(json, what));
  return &json;
}

// The externally tagged form `{"Variant": payload}`: the variant's name and its payload.
struct Tagged {
  std::string name;
  const Json* payload;
};

inline constexpr std::string_view kSingleKey = "map with a single key";

// `enum_name` names the enum in a type error; `one_member` says what a wrong number of members
// should have been.
template <typename Codec>
vesk::Result<Tagged> tagged(const Json& in, std::string_view enum_name, std::string_view one_member = kSingleKey) {
  if (!in.is_object()) return vesk::fail(Codec::invalid_type(in, "enum " + std::string(enum_name)));
  if (in.size() != 1) {
    return vesk::fail("invalid length " + std::to_string(in.size()) + ", expected " + std::string(one_member));
  }
  auto it = in.begin();
  return Tagged{it.key(), &it.value()};
}

// ---- Variants whose alternatives are records: the alternative's table names the variant.

template <typename Codec, typename Variant>
const std::vector<std::string>& variant_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (out.push_back(table_name<Codec, std::variant_alternative_t<I, Variant>>()), ...);
    }(std::make_index_sequence<std::variant_size_v<Variant>>());
    return out;
  }();
  return names;
}

template <typename Codec, typename Variant>
const char* variant_name(const Variant& value) {
  return std::visit([](const auto& v) { return table_name<Codec, std::decay_t<decltype(v)>>(); }, value);
}

// The alternative called `name`, read from its payload. With `enum_name` a payload of the wrong
// type names "struct variant Enum::Name", without it "struct Name".
template <typename Codec, typename Variant, std::size_t I = 0>
vesk::Result<Variant> read_variant(const std::string& name, const Json& payload, std::string_view enum_name = {}) {
  if constexpr (I == std::variant_size_v<Variant>) {
    return vesk::fail(unknown_variant(name, variant_names<Codec, Variant>()));
  } else {
    using V = std::variant_alternative_t<I, Variant>;
    if (name != table_name<Codec, V>()) return read_variant<Codec, Variant, I + 1>(name, payload, enum_name);
    const std::string what = enum_name.empty() ? "struct " + name : "struct variant " + std::string(enum_name) + "::" + name;
    V value{};
    VESK_TRY_CONTEXT(read_record<Codec>(payload, value, what), "variant " + name);
    return Variant(std::move(value));
  }
}

// ---- Writing.

template <typename Codec, typename T>
Json write(const T& value) {
  if constexpr (is_optional<T>) {
    return value ? write<Codec>(*value) : Json(nullptr);
  } else if constexpr (HasTable<Codec, T>) {
    constexpr auto table = Codec::table(Of<T>{});
    Json out = Json::object();
    std::apply(
        [&](const auto&... field) {
          auto one = [&](const auto& f) {
            const auto& member = value.*(f.member);
            if constexpr (is_optional<std::remove_cvref_t<decltype(member)>>) {
              if (f.need == Need::OmitWhenAbsent && !member) return;
            }
            out[f.name] = write<Codec>(member);
          };
          (one(field), ...);
        },
        table.fields);
    return out;
  } else if constexpr (WritesLeaf<Codec, T>) {
    return Codec::write(value);
  } else if constexpr (is_vector<T>) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(write<Codec>(item));
    return out;
  } else {
    static_assert(WritesLeaf<Codec, T>, "the codec has no table and no writer for this type");
  }
}

// `{"Name": fields}` for a variant whose alternatives are records.
template <typename Codec, typename Variant>
Json write_variant(const Variant& value) {
  return std::visit(
      [](const auto& v) {
        Json out = Json::object();
        out[table_name<Codec, std::decay_t<decltype(v)>>()] = write<Codec>(v);
        return out;
      },
      value);
}

// ---- Debug rendering, in the style of a derived Debug: Name { field: value, ... }, texts quoted,
// Some(..) / None, [a, b].

template <typename Codec, typename T>
std::string debug(const T& value) {
  if constexpr (is_optional<T>) {
    return value ? "Some(" + debug<Codec>(*value) + ")" : "None";
  } else if constexpr (HasTable<Codec, T>) {
    constexpr auto table = Codec::table(Of<T>{});
    std::string out = std::string(table.name) + " {";
    bool first = true;
    std::apply(
        [&](const auto&... field) {
          auto one = [&](const auto& f) {
            out += std::string(first ? " " : ", ") + f.name + ": " + debug<Codec>(value.*(f.member));
            first = false;
          };
          (one(field), ...);
        },
        table.fields);
    return out + (first ? "}" : " }");
  } else if constexpr (DebugsLeaf<Codec, T>) {
    return Codec::debug(value);
  } else if constexpr (is_vector<T>) {
    std::string out = "[";
    for (std::size_t i = 0; i < value.size(); ++i) out += (i ? ", " : "") + debug<Codec>(value[i]);
    return out + "]";
  } else {
    static_assert(DebugsLeaf<Codec, T>, "the codec has no table and no rendering for this type");
  }
}

// The alternative's own rendering, for a variant whose alternatives are records.
template <typename Codec, typename Variant>
std::string debug_variant(const Variant& value) {
  return std::visit([](const auto& v) { return debug<Codec>(v); }, value);
}

}  // namespace vesk_actions::json_fields
