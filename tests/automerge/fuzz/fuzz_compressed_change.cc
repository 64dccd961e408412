// Fuzz target: the contents of a change chunk, sent compressed. The input is DEFLATE'd into a
// compressed change chunk whose checksum is that of the plain change, as senders write it, so
// every input passes through inflating and reaches the change decoder.
#include <cstddef>
#include <cstdint>
#include <span>

#include "chunk.h"
#include "encoding.h"
#include "loads_back.h"

namespace {

automerge::detail::Bytes compressed_change_chunk(std::span<const std::uint8_t> contents) {
  using namespace automerge::detail;
  const Bytes plain_chunk = make_chunk(kChangeChunk, contents);
  const Bytes deflated = deflate_raw(contents);
  // Magic and checksum as the plain chunk has them, then the compressed type, length and data.
  Bytes out(plain_chunk.begin(), plain_chunk.begin() + 8);
  out.push_back(kCompressedChangeChunk);
  write_uleb(out, deflated.size());
  write_bytes(out, deflated);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  automerge_fuzz::check_loads_back(compressed_change_chunk(std::span(data, size)));
  return 0;
}
