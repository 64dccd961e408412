// The instruction rule: which paragraph of the document speaks to the agent, and what it asks.
//
// Only blocks of kind "paragraph" count. A paragraph holds an instruction when its trimmed,
// lower-cased text begins with the agent's lower-cased name and a colon; the instruction is the
// rest, trimmed, in lower case. The first such paragraph in document order wins.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_agent::session {

// The instruction a block holds for the agent called `name`, if any.
std::optional<std::string> instruction_in(std::string_view kind, std::string_view text, std::string_view name);

struct FoundInstruction {
  std::size_t index = 0;  // position of the block in the list searched
  std::string text;
};

// Any block type with `kind` and `text` members (the rich-text model's blocks).
template <typename Block>
std::optional<FoundInstruction> find_instruction(const std::vector<Block>& blocks, std::string_view name) {
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (auto found = instruction_in(blocks[i].kind, blocks[i].text, name)) return FoundInstruction{i, std::move(*found)};
  }
  return std::nullopt;
}

}  // namespace vesk_agent::session
