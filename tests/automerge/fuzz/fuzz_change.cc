// Fuzz target: the contents of a change chunk. The input is wrapped in a chunk header with the
// right checksum, so every input reaches the change decoder and its columns instead of stopping
// at the checksum.
#include <cstddef>
#include <cstdint>
#include <span>

#include "chunk.h"
#include "loads_back.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto chunk = automerge::detail::make_chunk(automerge::detail::kChangeChunk, std::span(data, size));
  automerge_fuzz::check_loads_back(chunk);
  return 0;
}
