// Document chunks: the whole history in one compact chunk.
#pragma once

#include "chunk.h"
#include "op_set.h"

namespace automerge::detail {

// Adds the changes stored in a document chunk to `doc`.
vesk::Result<void> load_document_chunk(OpSet& doc, const RawChunk& chunk);

// The whole document as one document chunk.
Bytes save_document(const OpSet& doc);

}  // namespace automerge::detail
