// Fuzz target: decoding change chunks (and, through Document, documents and concatenations).
// Built against libFuzzer's driver when it is installed, else against replay_main.cc.
#include <cstddef>
#include <cstdint>
#include <span>

#include "automerge/change.h"
#include "automerge/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  auto changes = automerge::decode_changes(bytes);
  if (changes) {
    automerge::Document doc;
    if (doc.apply_changes(*changes)) (void)doc.save();
  }
  auto doc = automerge::Document::load(bytes);
  if (doc) (void)doc->save();
  return 0;
}
