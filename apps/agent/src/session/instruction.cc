/*
 * Applies the instruction rule to one block: anything other than a paragraph gives nothing, and a
 * paragraph gives the trimmed, lower-cased text after its name prefix.
 */
#include "session/instruction.h"

#include "vesk/lower_case.h"
#include "vesk/white_space.h"

namespace vesk_agent::session {

std::optional<std::string> instruction_in(std::string_view kind, std::string_view text, std::string_view name) {
  if (kind != "paragraph") return std::nullopt;
  const std::string lowered = vesk::lowercase(vesk::trim_white_space(text));
  const std::string prefix = vesk::lowercase(name) + ":";
  if (!std::string_view(lowered).starts_with(prefix)) return std::nullopt;
  // For example, name "Vesk" and text "  Vesk:  Make It Bold " give "make it bold".
  return std::string(vesk::trim_white_space(std::string_view(lowered).substr(prefix.size())));
}

}  // namespace vesk_agent::session
