// Fuzz target: raw bytes as they arrive from a peer or a file, any concatenation of chunks of any
// type. Most mutations stop at a header or a checksum; the other targets wrap their input in a
// valid header to go deeper, this one keeps the chunk reader and the chunk sequencing honest.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "automerge/change.h"
#include "automerge/document.h"
#include "loads_back.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  auto changes = automerge::decode_changes(bytes);
  std::uint64_t operations = 0;
  if (changes) {
    for (const auto& change : *changes) operations += change.op_count;
  }
  if (changes && operations <= automerge_fuzz::kFuzzLimits.max_operations) {
    automerge::Document doc(automerge::ActorId(std::vector<std::uint8_t>{0xf0, 0x11}));
    if (doc.apply_changes(*changes)) automerge_fuzz::check_round_trips(doc, "apply_changes");
  }
  automerge_fuzz::check_loads_back(bytes);
  return 0;
}
