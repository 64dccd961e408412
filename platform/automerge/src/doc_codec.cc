#include "doc_codec.h"

namespace automerge::detail {

vesk::Result<void> load_document_chunk(OpSet&, const RawChunk&) { return vesk::fail("document chunks are not supported yet"); }

Bytes save_document(const OpSet& doc) {
  Bytes out, scratch;
  for (const auto& c : doc.changes) {
    const auto& b = doc.change_bytes(c, scratch);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

}  // namespace automerge::detail
