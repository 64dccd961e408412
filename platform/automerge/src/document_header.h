// The header of a document chunk: its actor table and the heads it names, which come before its
// columns. Read on its own where only the heads matter, and first by the document decoder.
#pragma once

#include <algorithm>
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

// Whether the chunk brings nothing beyond the changes `has` says are held, told without decoding
// it: a change chunk whose hash (checked against its checksum) is held, or a document chunk whose
// header names only held changes as its heads (a held change comes with all its ancestors). A
// peer sending again what it sent before then costs a hash of each chunk, not a decoded copy. A
// chunk that does not read is not held: the decoder says what is wrong with it.
template <typename Has>
bool chunk_already_held(const RawChunk& chunk, Has&& has) {
  if (chunk.type == kChangeChunk) {
    const ChangeHash hash = chunk_hash(kChangeChunk, chunk.contents);
    return std::equal(chunk.checksum.begin(), chunk.checksum.end(), hash.bytes.begin()) && has(hash);
  }
  if (chunk.type != kDocumentChunk) return false;
  Reader in(chunk.contents);
  auto header = read_document_header(chunk, in);
  if (!header || header->heads.empty()) return false;
  for (const ChangeHash& h : header->heads)
    if (!has(h)) return false;
  return true;
}

}  // namespace automerge::detail
