// Fuzz target: the contents of a document chunk, wrapped in a chunk header with the right
// checksum, so every input reaches the document decoder: its change and operation columns, the
// rebuilding of its changes and the check of its heads.
#include <cstddef>
#include <cstdint>
#include <span>

#include "chunk.h"
#include "loads_back.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto chunk = automerge::detail::make_chunk(automerge::detail::kDocumentChunk, std::span(data, size));
  automerge_fuzz::check_loads_back(chunk);
  return 0;
}
