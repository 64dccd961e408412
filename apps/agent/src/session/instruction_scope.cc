/*
 * Finds the paragraph by id in the body. The caret is set at its character count, and the target
 * list holds the previous block's id.
 */
#include "session/instruction_scope.h"

#include "vesk/characters.h"

namespace vesk_agent::session {

adapters::CatalogueScope instruction_scope(const std::vector<vorel::Block>& body, std::string_view block_id) {
  adapters::CatalogueScope scope;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i].id != block_id) continue;
    scope.caret_block = body[i].id;
    scope.caret_offset = vesk::count_characters(body[i].text);
    // Emplacing marks the paragraph as found: the first block gets an empty list, while a missing
    // id leaves the list unset.
    scope.target_blocks.emplace();
    if (i > 0) scope.target_blocks->push_back(body[i - 1].id);
    return scope;
  }
  return scope;
}

}  // namespace vesk_agent::session
