// Small rules on texts shared by the photo editor's checks: control characters and hex digits.
#pragma once

#include <string_view>

namespace photos {

// U+0000 to U+001F and U+007F to U+009F.
bool has_control_character(std::string_view utf8);
// Only tab, line feed and carriage return among the control characters.
bool has_control_character_except_line_breaks(std::string_view utf8);
// Exactly 64 lowercase hexadecimal digits (an image content reference).
bool is_content_hash(std::string_view text);
bool is_hex(std::string_view text);

}  // namespace photos
