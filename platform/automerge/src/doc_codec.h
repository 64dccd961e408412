// Document chunks: the whole history in one compact chunk.
#pragma once

#include "chunk.h"
#include "op_set.h"

namespace automerge::detail {

// Adds the changes stored in a document chunk to `doc`, drawing on the budget of the load it is
// part of; the first form has a budget of its own with the default limits and turns a failed
// allocation into an error.
vesk::Result<void> load_document_chunk(OpSet& doc, const RawChunk& chunk);
vesk::Result<void> load_document_chunk(OpSet& doc, const RawChunk& chunk, DecodeBudget& budget);

// The whole document as one document chunk. A document holding a change that must be kept as it
// came (one a document chunk cannot reproduce) is saved as all its changes, each as its chunk,
// in the order they were applied: a form every reader loads.
Bytes save_document(const OpSet& doc);

}  // namespace automerge::detail
