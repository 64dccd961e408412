// The small value types of the rich-text model: regions, inline mark values and spans, block
// attribute values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vorel {

// The three flows of a document. Each is an ordered list of blocks.
enum class Region { Body, Header, Footer };

// "body", "header" or "footer": the document key of the region and its name in tools.
std::string_view region_key(Region region);
std::optional<Region> region_from_key(std::string_view key);

// The value of an inline mark or of a block attribute. `std::monostate` is the null-like value
// (a mark read back with it is absent; writing it removes the mark).
using MarkValue = std::variant<std::monostate, bool, std::int64_t, double, std::string>;
// Block attributes and style properties use the same scalar set.
using AttrValue = MarkValue;

// One inline mark over [start, end) of a block's text, in code points.
struct MarkSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string name;
  MarkValue value;
  bool operator==(const MarkSpan&) const = default;
};

// A character range of one block: [start, end) in code points.
struct TextRange {
  std::string block;
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const TextRange&) const = default;
};

// The debug form used in tools and test messages: true, 3, 1.5, "text", null.
std::string to_display(const MarkValue& value);

}  // namespace vorel
