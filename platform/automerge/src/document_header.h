// The header of a document chunk: its actor table and the heads it names, which come before its
// columns. Read on its own where only the heads matter, and first by the document decoder.
#pragma once

#include <vector>

#include "automerge/types.h"
#include "chunk.h"
#include "encoding.h"

namespace automerge::detail {

struct DocumentHeader {
  std::vector<ActorId> actors;
  std::vector<ChangeHash> heads;
};

// Checks the chunk's checksum and reads its header from `in` (positioned at the contents' start),
// leaving `in` at the column layouts. Counts are checked against the bytes left before anything
// is allocated for them.
vesk::Result<DocumentHeader> read_document_header(const RawChunk& chunk, Reader& in);

}  // namespace automerge::detail
