// Keeping a Model's block index in step with the edits DocMut makes itself, so that a run of
// insertions does not rescan the flow after each one.
#pragma once

#include <string>
#include <string_view>

#include "vorel/model.h"

namespace vorel::model {

void note_block_inserted(const Model& model, Region region, std::size_t index, const std::string& id,
                         const automerge::ObjId& obj);
void note_block_removed(const Model& model, Region region, std::string_view id);

}  // namespace vorel::model
