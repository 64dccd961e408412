// Where the agent stands in the document while it acts on an instruction paragraph.
//
// A person writes an instruction where they want something done: what the agent inserts goes where
// the instruction stands, and commands on a block that the instruction does not name act on the
// block just above it, the one its writer was looking at. The catalogue is built in this scope, both
// for deciding and again for performing each step, so both read the same places.
#pragma once

#include <string_view>
#include <vector>

#include "adapters/app_adapter.h"
#include "vorel/view.h"

namespace vesk_agent::session {

// The scope for the instruction paragraph `block_id` of `body` (the materialized body, in document
// order). The caret stands at the end of the paragraph's text, so a page break or an image split
// off there comes after the instruction and outlives the paragraph's removal; a table follows the
// paragraph anyway. The target is the block right before the paragraph, or none when the paragraph
// comes first. A paragraph that is not in `body` gives the scope of nobody in particular.
adapters::CatalogueScope instruction_scope(const std::vector<vorel::Block>& body, std::string_view block_id);

}  // namespace vesk_agent::session
