/*
 * Maps Region values to their key strings and back, formats mark values for display, and picks one
 * region's block list out of Materialized. region_key and Materialized::region both fall back to
 * the body for a value outside the three regions, while region_from_key returns nullopt for an
 * unknown key.
 */
#include "vorel/values.h"

#include <fmt/format.h>

#include "vorel/view.h"

namespace vorel {

std::string_view region_key(Region region) {
  switch (region) {
    case Region::Body: return "body";
    case Region::Header: return "header";
    case Region::Footer: return "footer";
  }
  // Reached only for a Region value outside the three enumerators.
  return "body";
}

std::optional<Region> region_from_key(std::string_view key) {
  if (key == "body") return Region::Body;
  if (key == "header") return Region::Header;
  if (key == "footer") return Region::Footer;
  return std::nullopt;
}

std::string to_display(const MarkValue& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    // fmt prints the shortest form that reads back as the same double, e.g. 0.5 prints as "0.5".
    std::string operator()(double d) const { return fmt::format("{}", d); }
    // Quotes and backslashes get a backslash, and a newline becomes the two characters \n. For
    // example a"b followed by a newline shows as "a\"b\n". Other control characters are copied as
    // they are.
    std::string operator()(const std::string& s) const {
      std::string out = "\"";
      for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') { out += "\\n"; continue; }
        out += c;
      }
      return out + "\"";
    }
  };
  return std::visit(Visitor{}, value);
}

// Any kind other than Insertion displays as "deletion".
std::string_view to_string(ChangeKind kind) { return kind == ChangeKind::Insertion ? "insertion" : "deletion"; }

const std::vector<Block>& Materialized::region(Region r) const {
  switch (r) {
    case Region::Header: return header;
    case Region::Footer: return footer;
    case Region::Body: break;
  }
  return body;
}

}  // namespace vorel
