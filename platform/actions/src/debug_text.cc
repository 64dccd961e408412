/*
 * Renders text as a double-quoted debug literal. Quotes, backslashes and common control characters
 * get backslash escapes, other control bytes and DEL get a hex escape, and every other byte is
 * copied as is. debug_optional wraps the result as Some(...) or None.
 */
#include "vesk_actions/debug_text.h"

#include <fmt/format.h>

namespace vesk_actions {

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", byte);
        } else {
          out.push_back(c);  // UTF-8 continuation and lead bytes pass through unchanged
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string debug_optional(const std::optional<std::string>& text) {
  return text ? "Some(" + debug_quote(*text) + ")" : "None";
}

}  // namespace vesk_actions
