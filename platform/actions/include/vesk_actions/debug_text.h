// Debug rendering helpers shared by every record of the library.
//
// Values meant for a reader (a model, a log line, a refusal) are shown in one standard form: a text
// between double quotes with its quotes, backslashes and control characters escaped; an optional
// value as Some(…) or None.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk_actions {

// `text` between double quotes, escaping `"`, `\`, and control characters (\n, \r, \t, \u{…}).
std::string debug_quote(std::string_view text);

// Some("…") or None.
std::string debug_optional(const std::optional<std::string>& text);

}  // namespace vesk_actions
