/*
 * Checks a JSON value against a subset of JSON Schema and returns the first rule it breaks, as a
 * sentence fragment, or nothing when it passes. check tests type, then enum, then const, and then
 * hands strings, numbers and arrays to their own checker; within each checker the first failing
 * keyword wins. check_array calls check again for every item with depth + 1, so kMaxDepth bounds
 * how deep nested items schemas are followed. A keyword that is absent, or whose value is of the
 * wrong JSON kind, is skipped rather than reported.
 */
#include "schema_check.h"

#include <cmath>
#include <regex>
#include <set>

#include <fmt/format.h>

#include "vesk/characters.h"
#include "vesk_actions/params.h"

namespace vesk_actions::detail {
namespace {

// Item schemas nest; applications do not nest them deeply, and the bound keeps a hostile value
// from turning the check into deep recursion.
constexpr int kMaxDepth = 32;
// std::regex matches recursively per character; longer texts are refused rather than risking the
// stack.
constexpr std::size_t kMaxPatternSubject = 4096;

// A value as the sentence repeats it: values come from models and peers and can be megabytes.
std::string shown(const Json& value) { return vesk::cut_characters(value.dump(), params::kMaxQuotedCharacters); }

// Counts UTF-8 code points by counting every byte that is not a continuation byte (10xxxxxx). For
// example, "é" is the bytes 0xC3 0xA9 and counts as 1.
std::size_t code_points(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

// "integer" also accepts a float with no fractional part. So 3.0 passes, while 3.5, NaN and
// infinity fail.
bool has_type(const Json& value, const std::string& type) {
  if (type == "null") return value.is_null();
  if (type == "boolean") return value.is_boolean();
  if (type == "string") return value.is_string();
  if (type == "array") return value.is_array();
  if (type == "object") return value.is_object();
  if (type == "number") return value.is_number();
  if (type == "integer") {
    if (value.is_number_integer()) return true;
    if (value.is_number_float()) {
      double d = value.get<double>();
      return std::isfinite(d) && std::trunc(d) == d;
    }
    return false;
  }
  return true;  // an unknown type word constrains nothing
}

// A bound that is missing or not a number reads as nullopt, and its check is skipped.
std::optional<double> number_of(const Json& schema, const char* key) {
  auto it = schema.find(key);
  if (it == schema.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// Only an integer-typed keyword counts; a float such as 2.0 is ignored. A negative count is
// clamped to 0, so maxLength -1 admits only the empty string and minLength -1 admits everything.
std::optional<std::size_t> count_of(const Json& schema, const char* key) {
  auto it = schema.find(key);
  if (it == schema.end() || !it->is_number_integer()) return std::nullopt;
  auto v = it->get<long long>();
  return v < 0 ? 0 : static_cast<std::size_t>(v);
}

// A string type must match exactly. An array passes when any of its string entries matches;
// non-string entries are skipped, and an empty array always fails. A type that is neither a string
// nor an array constrains nothing.
std::optional<std::string> check_type(const Json& value, const Json& schema) {
  auto it = schema.find("type");
  if (it == schema.end()) return std::nullopt;
  if (it->is_string()) {
    if (!has_type(value, it->get<std::string>())) return fmt::format("must be of JSON type {}", it->get<std::string>());
  } else if (it->is_array()) {
    for (const auto& t : *it) {
      if (t.is_string() && has_type(value, t.get<std::string>())) return std::nullopt;
    }
    return fmt::format("must be of one of the JSON types {}", it->dump());
  }
  return std::nullopt;
}

// Length bounds are checked before the pattern, so a too-short string reports its length even if
// it would also fail the pattern.
std::optional<std::string> check_string(const std::string& text, const Json& schema) {
  std::size_t n = code_points(text);
  if (auto min = count_of(schema, "minLength"); min && n < *min) {
    return fmt::format("must be at least {} characters long", *min);
  }
  if (auto max = count_of(schema, "maxLength"); max && n > *max) {
    return fmt::format("must be at most {} characters long", *max);
  }
  auto pattern = schema.find("pattern");
  if (pattern != schema.end() && pattern->is_string()) {
    // The limit counts bytes, not code points, because the regex walks bytes.
    if (text.size() > kMaxPatternSubject) return "is too long to check against its pattern";
    try {
      // The pattern is compiled on every call. regex_search is unanchored, so the pattern "a"
      // matches "cat".
      std::regex re(pattern->get<std::string>(), std::regex::ECMAScript);
      if (!std::regex_search(text, re)) return fmt::format("must match the pattern {}", pattern->get<std::string>());
    } catch (const std::regex_error&) {
      return "cannot be checked: its pattern does not compile";
    }
  }
  return std::nullopt;
}

// Inclusive bounds are tested before exclusive ones. With minimum 0 and exclusiveMinimum 0, the
// value -1 reports "must be at least 0".
std::optional<std::string> check_number(double v, const Json& schema) {
  if (auto min = number_of(schema, "minimum"); min && v < *min) return fmt::format("must be at least {}", *min);
  if (auto max = number_of(schema, "maximum"); max && v > *max) return fmt::format("must be at most {}", *max);
  if (auto min = number_of(schema, "exclusiveMinimum"); min && v <= *min) {
    return fmt::format("must be greater than {}", *min);
  }
  if (auto max = number_of(schema, "exclusiveMaximum"); max && v >= *max) {
    return fmt::format("must be less than {}", *max);
  }
  return std::nullopt;
}

std::optional<std::string> check(const Json& value, const Json& schema, int depth);

std::optional<std::string> check_array(const Json& array, const Json& schema, int depth) {
  if (auto min = count_of(schema, "minItems"); min && array.size() < *min) {
    // Picks the singular for a count of 1: minItems 1 gives "at least 1 item", and 2 gives "at
    // least 2 items".
    return fmt::format("must have at least {} item{}", *min, *min == 1 ? "" : "s");
  }
  if (auto max = count_of(schema, "maxItems"); max && array.size() > *max) {
    return fmt::format("must have at most {} item{}", *max, *max == 1 ? "" : "s");
  }
  auto unique = schema.find("uniqueItems");
  if (unique != schema.end() && unique->is_boolean() && unique->get<bool>()) {
    // Duplicates are found through std::set's ordering of Json values. The first item that repeats
    // an earlier one is the one named.
    std::set<Json> seen;
    for (const auto& item : array) {
      if (!seen.insert(item).second) return fmt::format("must not list {} twice", shown(item));
    }
  }
  auto items = schema.find("items");
  // Only the single-schema form of items is applied; an array-valued items is ignored. Indexes in
  // the message are zero-based.
  if (items != schema.end() && items->is_object()) {
    for (std::size_t i = 0; i < array.size(); ++i) {
      if (auto bad = check(array[i], *items, depth + 1)) return fmt::format("item {} {}", i, *bad);
    }
  }
  return std::nullopt;
}

std::optional<std::string> check(const Json& value, const Json& schema, int depth) {
  // A schema that is not an object, such as true, constrains nothing.
  if (!schema.is_object()) return std::nullopt;
  // Depth 0 is the top value, so the top value plus 32 levels of nested items are checked; the
  // 33rd nested level is refused.
  if (depth > kMaxDepth) return "is nested deeper than its schema can be checked";
  if (auto bad = check_type(value, schema)) return bad;
  if (auto e = schema.find("enum"); e != schema.end() && e->is_array()) {
    bool found = false;
    for (const auto& allowed : *e) found = found || allowed == value;
    if (!found) return fmt::format("must be one of {}", shown(*e));
  }
  if (auto c = schema.find("const"); c != schema.end() && *c != value) {
    return fmt::format("must be {}", shown(*c));
  }
  // get_ref reads the string in place, without a copy.
  if (value.is_string()) return check_string(value.get_ref<const std::string&>(), schema);
  if (value.is_number()) return check_number(value.get<double>(), schema);
  if (value.is_array()) return check_array(value, schema, depth);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> schema_violation(const Json& value, const Json& schema) { return check(value, schema, 0); }

}  // namespace vesk_actions::detail
