#include "session/instruction.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "vesk/white_space.h"

namespace vesk_agent::session {

std::string lowercase(std::string_view text) {
  // Most texts are ASCII, whose lower case is the same with or without Unicode's rules; only the
  // others need the full conversion.
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

std::optional<std::string> instruction_in(std::string_view kind, std::string_view text, std::string_view name) {
  if (kind != "paragraph") return std::nullopt;
  const std::string lowered = lowercase(vesk::trim_white_space(text));
  const std::string prefix = lowercase(name) + ":";
  if (!std::string_view(lowered).starts_with(prefix)) return std::nullopt;
  return std::string(vesk::trim_white_space(std::string_view(lowered).substr(prefix.size())));
}

}  // namespace vesk_agent::session
