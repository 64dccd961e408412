#include "word_processor/action_json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <tuple>

#include "action_text.h"
#include "vesk/debug_float.h"
#include "vesk/log.h"

namespace word_processor {
namespace {

using vesk::json::Json;
using vesk::Result;

// ---- Field tables: each record's JSON name, its field names and references to its fields, in
// declaration order. One table drives reading (by name or by position), writing and debug output.

template <typename T>
struct Fields;

#define VESK_FIELDS(Type, Name, ...)                          \
  template <>                                                 \
  struct Fields<Type> {                                       \
    static constexpr const char* name = Name;                 \
    static auto refs(Type& v) {                               \
      auto& [__VA_ARGS__] = v;                                \
      return std::tie(__VA_ARGS__);                           \
    }                                                         \
  };

// Structured bindings give the references; the names come from the arrays below, kept next to
// the types so the two cannot drift apart silently (a size mismatch does not compile).
#define VESK_NAMES(Type, ...)                                                          \
  template <>                                                                          \
  constexpr auto field_names<Type>() {                                                 \
    return std::array<const char*, std::tuple_size_v<decltype(Fields<Type>::refs(     \
                                       std::declval<Type&>()))>>{__VA_ARGS__};         \
  }

template <typename T>
constexpr auto field_names();

VESK_FIELDS(Span, "Span", block, start, end)
VESK_NAMES(Span, "block", "start", "end")
VESK_FIELDS(MarkSpan, "MarkSpan", start, end, name, value)
VESK_NAMES(MarkSpan, "start", "end", "name", "value")
VESK_FIELDS(ClipBlock, "ClipBlock", kind, text, marks, level, ordered, align)
VESK_NAMES(ClipBlock, "kind", "text", "marks", "level", "ordered", "align")
VESK_FIELDS(TocTarget, "TocTarget", heading, level, text, page)
VESK_NAMES(TocTarget, "heading", "level", "text", "page")
VESK_FIELDS(table_edit::InsertRow, "InsertRow", at)
VESK_NAMES(table_edit::InsertRow, "at")
VESK_FIELDS(table_edit::InsertColumn, "InsertColumn", at)
VESK_NAMES(table_edit::InsertColumn, "at")
VESK_FIELDS(table_edit::DeleteRow, "DeleteRow", row)
VESK_NAMES(table_edit::DeleteRow, "row")
VESK_FIELDS(table_edit::DeleteColumn, "DeleteColumn", column)
VESK_NAMES(table_edit::DeleteColumn, "column")

VESK_FIELDS(wp::SpliceText, "SpliceText", region, block, at, del, ins)
VESK_NAMES(wp::SpliceText, "region", "block", "at", "del", "ins")
VESK_FIELDS(wp::ReplaceSelection, "ReplaceSelection", region, start_block, start, end_block, end, ins)
VESK_NAMES(wp::ReplaceSelection, "region", "start_block", "start", "end_block", "end", "ins")
VESK_FIELDS(wp::SetMark, "SetMark", region, spans, name, value, also_clear)
VESK_NAMES(wp::SetMark, "region", "spans", "name", "value", "also_clear")
VESK_FIELDS(wp::SetParagraphStyle, "SetParagraphStyle", region, blocks, kind, level, ordered)
VESK_NAMES(wp::SetParagraphStyle, "region", "blocks", "kind", "level", "ordered")
VESK_FIELDS(wp::ApplyNamedStyle, "ApplyNamedStyle", region, blocks, style, kind, level, ordered)
VESK_NAMES(wp::ApplyNamedStyle, "region", "blocks", "style", "kind", "level", "ordered")
VESK_FIELDS(wp::SetBlockAttr, "SetBlockAttr", region, blocks, key, value)
VESK_NAMES(wp::SetBlockAttr, "region", "blocks", "key", "value")
VESK_FIELDS(wp::SetPageMargins, "SetPageMargins", top, right, bottom, left)
VESK_NAMES(wp::SetPageMargins, "top", "right", "bottom", "left")
VESK_FIELDS(wp::SetStyleProperty, "SetStyleProperty", style, key, value)
VESK_NAMES(wp::SetStyleProperty, "style", "key", "value")
VESK_FIELDS(wp::DeleteStyle, "DeleteStyle", style, fallback_blocks)
VESK_NAMES(wp::DeleteStyle, "style", "fallback_blocks")
VESK_FIELDS(wp::SetImageCrop, "SetImageCrop", block, left, top, right, bottom)
VESK_NAMES(wp::SetImageCrop, "block", "left", "top", "right", "bottom")
VESK_FIELDS(wp::SetImageSize, "SetImageSize", block, width, height)
VESK_NAMES(wp::SetImageSize, "block", "width", "height")
VESK_FIELDS(wp::SetImagePlacement, "SetImagePlacement", block, anchor, wrap, x, y, page)
VESK_NAMES(wp::SetImagePlacement, "block", "anchor", "wrap", "x", "y", "page")
VESK_FIELDS(wp::InsertTable, "InsertTable", after, rows, cols)
VESK_NAMES(wp::InsertTable, "after", "rows", "cols")
VESK_FIELDS(wp::EditTable, "EditTable", table, edit)
VESK_NAMES(wp::EditTable, "table", "edit")
VESK_FIELDS(wp::InsertImage, "InsertImage", block, at, bytes, width, height)
VESK_NAMES(wp::InsertImage, "block", "at", "bytes", "width", "height")
VESK_FIELDS(wp::InsertPageBreak, "InsertPageBreak", region, block, at)
VESK_NAMES(wp::InsertPageBreak, "region", "block", "at")
VESK_FIELDS(wp::SplitBlock, "SplitBlock", region, block, at, kind, ordered)
VESK_NAMES(wp::SplitBlock, "region", "block", "at", "kind", "ordered")
VESK_FIELDS(wp::InsertField, "InsertField", region, block, at, field)
VESK_NAMES(wp::InsertField, "region", "block", "at", "field")
VESK_FIELDS(wp::GenerateToc, "GenerateToc", entries)
VESK_NAMES(wp::GenerateToc, "entries")
VESK_FIELDS(wp::PasteFragment, "PasteFragment", region, start_block, start, end_block, end, blocks, adopt_first_style)
VESK_NAMES(wp::PasteFragment, "region", "start_block", "start", "end_block", "end", "blocks", "adopt_first_style")
VESK_FIELDS(wp::InsertParagraph, "InsertParagraph", after, text)
VESK_NAMES(wp::InsertParagraph, "after", "text")
VESK_FIELDS(wp::RemoveBlocks, "RemoveBlocks", blocks)
VESK_NAMES(wp::RemoveBlocks, "blocks")
VESK_FIELDS(wp::ReplaceBody, "ReplaceBody", markdown)
VESK_NAMES(wp::ReplaceBody, "markdown")
VESK_FIELDS(wp::AcceptChanges, "AcceptChanges", id)
VESK_NAMES(wp::AcceptChanges, "id")
VESK_FIELDS(wp::RejectChanges, "RejectChanges", id)
VESK_NAMES(wp::RejectChanges, "id")
VESK_FIELDS(wp::ResolveComment, "ResolveComment", id)
VESK_NAMES(wp::ResolveComment, "id")
VESK_FIELDS(wp::AddComment, "AddComment", block, start, end, author, date, text)
VESK_NAMES(wp::AddComment, "block", "start", "end", "author", "date", "text")
VESK_FIELDS(wp::ReplyToComment, "ReplyToComment", comment, author, date, text)
VESK_NAMES(wp::ReplyToComment, "comment", "author", "date", "text")
VESK_FIELDS(wp::UndoRun, "UndoRun", run)
VESK_NAMES(wp::UndoRun, "run")

#undef VESK_FIELDS
#undef VESK_NAMES

template <typename T>
concept Record = requires(T& v) { Fields<T>::refs(v); };

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};
template <typename T>
struct is_vector : std::false_type {};
template <typename T>
struct is_vector<std::vector<T>> : std::true_type {};


std::string unexpected(const Json& value, const std::string& expected) {
  std::string what;
  switch (value.type()) {
    case Json::value_t::null: what = "null"; break;
    case Json::value_t::boolean: what = "boolean `" + value.dump() + "`"; break;
    case Json::value_t::number_unsigned: what = "integer `" + value.dump() + "`"; break;
    case Json::value_t::number_integer: what = "integer `" + value.dump() + "`"; break;
    case Json::value_t::number_float: what = "floating point `" + value.dump() + "`"; break;
    case Json::value_t::string: what = "string " + value.dump(); break;
    case Json::value_t::array: what = "sequence"; break;
    case Json::value_t::object: what = "map"; break;
    default: what = "value"; break;
  }
  return "invalid type: " + what + ", expected " + expected;
}

std::string unknown_variant(const std::string& name, const std::vector<std::string>& known) {
  std::string message = "unknown variant `" + name + "`, expected one of ";
  for (std::size_t i = 0; i < known.size(); ++i) {
    if (i) message += ", ";
    message += "`" + known[i] + "`";
  }
  return message;
}

// ---- Reading.

Result<void> read(const Json& in, std::string& out);
Result<void> read(const Json& in, std::uint64_t& out);
Result<void> read(const Json& in, std::int64_t& out);
Result<void> read(const Json& in, double& out);
Result<void> read(const Json& in, bool& out);
Result<void> read(const Json& in, std::uint8_t& out);
Result<void> read(const Json& in, Region& out);
Result<void> read(const Json& in, MarkValue& out);
Result<void> read(const Json& in, AttrValue& out);
Result<void> read(const Json& in, TableEdit& out);
Result<void> read(const Json& in, std::vector<std::uint8_t>& out);
template <typename T>
Result<void> read(const Json& in, std::optional<T>& out);
template <typename T>
Result<void> read(const Json& in, std::vector<T>& out);
template <Record T>
Result<void> read(const Json& in, T& out);

Result<void> read(const Json& in, std::string& out) {
  if (!in.is_string()) return vesk::fail(unexpected(in, "a string"));
  out = in.get<std::string>();
  return {};
}

Result<void> read(const Json& in, std::uint64_t& out) {
  if (in.is_number_unsigned()) {
    out = in.get<std::uint64_t>();
    return {};
  }
  if (in.is_number_integer()) return vesk::fail("invalid value: integer `" + in.dump() + "`, expected u64");
  return vesk::fail(unexpected(in, "u64"));
}

Result<void> read(const Json& in, std::int64_t& out) {
  if (in.is_number_unsigned()) {
    auto value = in.get<std::uint64_t>();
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
  return vesk::fail(unexpected(in, "i64"));
}

Result<void> read(const Json& in, double& out) {
  if (!in.is_number()) return vesk::fail(unexpected(in, "f64"));
  out = in.get<double>();
  return {};
}

Result<void> read(const Json& in, bool& out) {
  if (!in.is_boolean()) return vesk::fail(unexpected(in, "a boolean"));
  out = in.get<bool>();
  return {};
}

Result<void> read(const Json& in, std::uint8_t& out) {
  if (in.is_number_unsigned() && in.get<std::uint64_t>() <= 255) {
    out = static_cast<std::uint8_t>(in.get<std::uint64_t>());
    return {};
  }
  if (in.is_number_integer() || in.is_number_unsigned()) {
    return vesk::fail("invalid value: integer `" + in.dump() + "`, expected u8");
  }
  return vesk::fail(unexpected(in, "u8"));
}

Result<void> read(const Json& in, Region& out) {
  static const std::vector<std::string> names = {"Body", "Header", "Footer"};
  if (!in.is_string()) return vesk::fail(unexpected(in, "enum Region"));
  const auto& name = in.get_ref<const std::string&>();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (name == names[i]) {
      out = static_cast<Region>(i);
      return {};
    }
  }
  return vesk::fail(unknown_variant(name, names));
}

// A single-member object {"Variant": payload}.
Result<std::pair<std::string, const Json*>> single_member(const Json& in, const std::string& enum_name) {
  if (!in.is_object() || in.size() != 1) {
    if (in.is_object()) return vesk::fail("invalid length " + std::to_string(in.size()) + ", expected map with a single key");
    return vesk::fail(unexpected(in, "enum " + enum_name));
  }
  auto it = in.begin();
  return std::pair<std::string, const Json*>{it.key(), &it.value()};
}

Result<void> read(const Json& in, MarkValue& out) {
  static const std::vector<std::string> names = {"Bool", "Int", "Str"};
  auto member = VESK_TRY(single_member(in, "MarkValue"));
  const auto& [name, payload] = member;
  if (name == "Bool") { bool v; if (auto r = read(*payload, v); !r) return r; out.value = v; return {}; }
  if (name == "Int") { std::int64_t v; if (auto r = read(*payload, v); !r) return r; out.value = v; return {}; }
  if (name == "Str") { std::string v; if (auto r = read(*payload, v); !r) return r; out.value = v; return {}; }
  return vesk::fail(unknown_variant(name, names));
}

Result<void> read(const Json& in, AttrValue& out) {
  static const std::vector<std::string> names = {"Bool", "Int", "Float", "Str"};
  auto member = VESK_TRY(single_member(in, "AttrValue"));
  const auto& [name, payload] = member;
  if (name == "Bool") { bool v; if (auto r = read(*payload, v); !r) return r; out.value = v; return {}; }
  if (name == "Int") { std::int64_t v; if (auto r = read(*payload, v); !r) return r; out.value = v; return {}; }
  if (name == "Float") { double v; if (auto r = read(*payload, v); !r) return r; out.value = v; return {}; }
  if (name == "Str") { std::string v; if (auto r = read(*payload, v); !r) return r; out.value = v; return {}; }
  return vesk::fail(unknown_variant(name, names));
}

template <typename T>
Result<void> read_variant_payload(const Json& payload, TableEdit& out) {
  T value;
  VESK_TRY(read(payload, value));
  out = std::move(value);
  return {};
}

Result<void> read(const Json& in, TableEdit& out) {
  static const std::vector<std::string> names = {"InsertRow", "InsertColumn", "DeleteRow", "DeleteColumn", "Delete"};
  if (in.is_string()) {
    const auto& name = in.get_ref<const std::string&>();
    if (name == "Delete") {
      out = table_edit::Delete{};
      return {};
    }
    for (const auto& known : names) {
      if (name == known) return vesk::fail("invalid type: unit variant, expected struct variant TableEdit::" + name);
    }
    return vesk::fail(unknown_variant(name, names));
  }
  auto member = VESK_TRY(single_member(in, "TableEdit"));
  const auto& [name, payload] = member;
  if (name == "InsertRow") return read_variant_payload<table_edit::InsertRow>(*payload, out);
  if (name == "InsertColumn") return read_variant_payload<table_edit::InsertColumn>(*payload, out);
  if (name == "DeleteRow") return read_variant_payload<table_edit::DeleteRow>(*payload, out);
  if (name == "DeleteColumn") return read_variant_payload<table_edit::DeleteColumn>(*payload, out);
  if (name == "Delete") {
    if (!payload->is_null()) return vesk::fail(unexpected(*payload, "unit variant TableEdit::Delete"));
    out = table_edit::Delete{};
    return {};
  }
  return vesk::fail(unknown_variant(name, names));
}

template <typename T>
Result<void> read(const Json& in, std::optional<T>& out) {
  if (in.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  VESK_TRY(read(in, value));
  out = std::move(value);
  return {};
}

// An image's bytes: an array of numbers, or what the action text reader makes of one (a byte
// string, or the bytes before the first element that is not a byte followed by that element).
Result<void> read(const Json& in, std::vector<std::uint8_t>& out) {
  if (in.is_binary()) {
    const std::vector<std::uint8_t>& bytes = in.get_binary();
    out = bytes;
    return {};
  }
  if (!in.is_array()) return vesk::fail(unexpected(in, "a sequence"));
  out.clear();
  for (const auto& item : in) {
    if (item.is_binary()) {
      out.insert(out.end(), item.get_binary().begin(), item.get_binary().end());
      continue;
    }
    std::uint8_t byte{};
    VESK_TRY_CONTEXT(read(item, byte), "element " + std::to_string(out.size()));
    out.push_back(byte);
  }
  return {};
}

template <typename T>
Result<void> read(const Json& in, std::vector<T>& out) {
  if (!in.is_array()) return vesk::fail(unexpected(in, "a sequence"));
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    T item{};
    VESK_TRY_CONTEXT(read(in[i], item), "element " + std::to_string(i));
    out.push_back(std::move(item));
  }
  return {};
}

template <Record T>
Result<void> read(const Json& in, T& out) {
  constexpr auto names = field_names<T>();
  const std::string what = std::string("struct ") + Fields<T>::name;
  auto refs = Fields<T>::refs(out);
  Result<void> status;
  if (in.is_object()) {
    std::size_t index = 0;
    std::apply(
        [&](auto&... field) {
          auto one = [&](auto& f) {
            const char* name = names[index++];
            if (!status) return;
            auto it = in.find(name);
            if (it == in.end()) {
              if constexpr (is_optional<std::remove_cvref_t<decltype(f)>>::value) {
                f.reset();
              } else {
                status = vesk::fail(std::string("missing field `") + name + "`");
              }
              return;
            }
            if (auto r = read(*it, f); !r) status = vesk::fail(std::move(r.error()).context(std::string("field `") + name + "`"));
          };
          (one(field), ...);
        },
        refs);
    return status;
  }
  if (in.is_array()) {
    if (in.size() != names.size()) {
      return vesk::fail("invalid length " + std::to_string(in.size()) + ", expected " + what + " with " +
                        std::to_string(names.size()) + " elements");
    }
    std::size_t index = 0;
    std::apply(
        [&](auto&... field) {
          auto one = [&](auto& f) {
            const std::size_t i = index++;
            if (!status) return;
            if (auto r = read(in[i], f); !r) status = vesk::fail(std::move(r.error()).context(std::string("field `") + names[i] + "`"));
          };
          (one(field), ...);
        },
        refs);
    return status;
  }
  return vesk::fail(unexpected(in, what));
}

// ---- Writing.

Json write(const TableEdit& v);
Json write(const MarkValue& v);
Json write(const AttrValue& v);
template <Record T>
Json write(const T& v);
template <typename T>
Json write(const std::optional<T>& v);
template <typename T>
Json write(const std::vector<T>& v);

Json write(const std::string& v) { return v; }
Json write(std::uint64_t v) { return v; }
Json write(std::int64_t v) { return v; }
Json write(double v) { return v; }
Json write(bool v) { return v; }
Json write(std::uint8_t v) { return static_cast<std::uint64_t>(v); }
Json write(Region v) {
  switch (v) {
    case Region::Body: return "Body";
    case Region::Header: return "Header";
    case Region::Footer: return "Footer";
  }
  return "Body";
}
Json write(const MarkValue& v) {
  Json out = Json::object();
  std::visit(
      [&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, bool>) out["Bool"] = x;
        else if constexpr (std::is_same_v<X, std::int64_t>) out["Int"] = x;
        else out["Str"] = x;
      },
      v.value);
  return out;
}
Json write(const AttrValue& v) {
  Json out = Json::object();
  std::visit(
      [&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, bool>) out["Bool"] = x;
        else if constexpr (std::is_same_v<X, std::int64_t>) out["Int"] = x;
        else if constexpr (std::is_same_v<X, double>) out["Float"] = x;
        else out["Str"] = x;
      },
      v.value);
  return out;
}
template <typename T>
Json write(const std::optional<T>& v) {
  return v ? write(*v) : Json(nullptr);
}
template <typename T>
Json write(const std::vector<T>& v) {
  Json out = Json::array();
  for (const auto& item : v) out.push_back(write(item));
  return out;
}
template <Record T>
Json write(const T& v) {
  constexpr auto names = field_names<T>();
  Json out = Json::object();
  std::size_t index = 0;
  std::apply([&](const auto&... field) { ((out[names[index++]] = write(field)), ...); },
             Fields<T>::refs(const_cast<T&>(v)));
  return out;
}
Json write(const TableEdit& v) {
  return std::visit(
      [](const auto& x) -> Json {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, table_edit::Delete>) {
          return "Delete";
        } else {
          Json out = Json::object();
          out[Fields<X>::name] = write(x);
          return out;
        }
      },
      v);
}

// ---- Debug rendering, in the style of a derived Debug: Name { field: value, … }.

std::string debug(const TableEdit& v);
std::string debug(const MarkValue& v);
std::string debug(const AttrValue& v);
template <Record T>
std::string debug(const T& v);
template <typename T>
std::string debug(const std::optional<T>& v);
template <typename T>
std::string debug(const std::vector<T>& v);

std::string debug(const std::string& v) { return vesk::log::quoted(v); }
std::string debug(std::uint64_t v) { return std::to_string(v); }
std::string debug(std::int64_t v) { return std::to_string(v); }
std::string debug(std::uint8_t v) { return std::to_string(v); }
std::string debug(bool v) { return v ? "true" : "false"; }
std::string debug(double v) { return vesk::debug_float(v); }
std::string debug(Region v) { return write(v).get<std::string>(); }
std::string debug(const MarkValue& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, bool>) return "Bool(" + debug(x) + ")";
        else if constexpr (std::is_same_v<X, std::int64_t>) return "Int(" + debug(x) + ")";
        else return "Str(" + debug(x) + ")";
      },
      v.value);
}
std::string debug(const AttrValue& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, bool>) return "Bool(" + debug(x) + ")";
        else if constexpr (std::is_same_v<X, std::int64_t>) return "Int(" + debug(x) + ")";
        else if constexpr (std::is_same_v<X, double>) return "Float(" + debug(x) + ")";
        else return "Str(" + debug(x) + ")";
      },
      v.value);
}
template <typename T>
std::string debug(const std::optional<T>& v) {
  return v ? "Some(" + debug(*v) + ")" : "None";
}
template <typename T>
std::string debug(const std::vector<T>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ", ";
    out += debug(v[i]);
  }
  return out + "]";
}
template <Record T>
std::string debug(const T& v) {
  constexpr auto names = field_names<T>();
  std::string out = std::string(Fields<T>::name) + " {";
  std::size_t index = 0;
  std::apply(
      [&](const auto&... field) {
        ((out += std::string(index ? ", " : " ") + names[index] + ": " + debug(field), ++index), ...);
      },
      Fields<T>::refs(const_cast<T&>(v)));
  return out + " }";
}
std::string debug(const TableEdit& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, table_edit::Delete>) return "Delete";
        else return debug(x);
      },
      v);
}

// ---- The action enum.

template <std::size_t I = 0>
Result<WordProcessorAction> read_variant_named(const std::string& name, const Json& payload) {
  if constexpr (I == std::variant_size_v<WordProcessorAction>) {
    return vesk::fail(unknown_variant(name, variant_names()));
  } else {
    using V = std::variant_alternative_t<I, WordProcessorAction>;
    if (name != Fields<V>::name) return read_variant_named<I + 1>(name, payload);
    if (!payload.is_object() && !payload.is_array()) {
      return vesk::fail(unexpected(payload, std::string("struct variant WordProcessorAction::") + Fields<V>::name));
    }
    V value{};
    VESK_TRY_CONTEXT(read(payload, value), std::string("variant ") + Fields<V>::name);
    return WordProcessorAction(std::move(value));
  }
}

}  // namespace

const std::vector<std::string>& variant_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (out.push_back(Fields<std::variant_alternative_t<I, WordProcessorAction>>::name), ...);
    }(std::make_index_sequence<std::variant_size_v<WordProcessorAction>>());
    return out;
  }();
  return names;
}

const char* variant_name(const WordProcessorAction& action) {
  return std::visit([](const auto& v) { return Fields<std::decay_t<decltype(v)>>::name; }, action);
}

Result<WordProcessorAction> action_from_json(const Json& value) {
  if (value.is_string()) {
    const auto& name = value.get_ref<const std::string&>();
    for (const auto& known : variant_names()) {
      if (name == known) return vesk::fail("invalid type: unit variant, expected struct variant WordProcessorAction::" + name);
    }
    return vesk::fail(unknown_variant(name, variant_names()));
  }
  if (!value.is_object()) return vesk::fail(unexpected(value, "enum WordProcessorAction"));
  if (value.size() != 1) {
    return vesk::fail("invalid length " + std::to_string(value.size()) +
                      ", expected an object with exactly one member naming the variant");
  }
  auto it = value.begin();
  return read_variant_named(it.key(), it.value());
}

Result<WordProcessorAction> decode_action(std::string_view text) {
  return action_from_json(VESK_TRY(detail::read_action_text(text)));
}

Json action_to_json(const WordProcessorAction& action) {
  return std::visit(
      [](const auto& v) {
        Json out = Json::object();
        out[Fields<std::decay_t<decltype(v)>>::name] = write(v);
        return out;
      },
      action);
}

std::string encode_action(const WordProcessorAction& action) {
  const auto* image = std::get_if<wp::InsertImage>(&action);
  if (!image) return action_to_json(action).dump();
  // An image's bytes are written straight into the text: as JSON values they would take sixteen
  // times their size. The rest is written without them, and the empty array left in their place
  // is filled; it cannot be mistaken for text inside the block id, where a quote is escaped.
  wp::InsertImage without_bytes{image->block, image->at, {}, image->width, image->height};
  std::string text = action_to_json(WordProcessorAction(std::move(without_bytes))).dump();
  static constexpr std::string_view kEmptyBytes = "\"bytes\":[]";
  const std::size_t at = text.find(kEmptyBytes) + kEmptyBytes.size() - 1;
  std::string bytes;
  bytes.reserve(image->bytes.size() * 4);
  char digits[4];
  for (std::size_t i = 0; i < image->bytes.size(); ++i) {
    if (i) bytes += ',';
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, image->bytes[i]);
    bytes.append(digits, end);
  }
  text.insert(at, bytes);
  return text;
}

std::string debug_render(const WordProcessorAction& action) {
  return std::visit([](const auto& v) { return debug(v); }, action);
}
std::string debug_render(const MarkValue& value) { return debug(value); }
std::string debug_render(const AttrValue& value) { return debug(value); }

}  // namespace word_processor
