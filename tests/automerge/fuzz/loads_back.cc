/*
 * Checks that a loaded document survives the trips a saved document takes: saving, reloading,
 * saving again and resending its changes. check_loads_back tries the fuzzed bytes twice under
 * kFuzzLimits, once as a whole document and once incrementally into an empty document with a fixed
 * actor, and passes each load that succeeds to check_round_trips. Any mismatch goes through
 * violated, which names the loader and the failure and then aborts.
 */
#include "loads_back.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "automerge/document.h"

namespace automerge_fuzz {

namespace {

// Never returns; the ": " separator is printed only when there is a detail, such as a load error's
// chain.
[[noreturn]] void violated(const char* how, const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "after %s: %s%s%s\n", how, what, detail.empty() ? "" : ": ", detail.c_str());
  std::abort();
}

}  // namespace

// Everything the document holds must travel intact.
void check_round_trips(const automerge::Document& doc, const char* how) {
  const auto saved = doc.save();
  auto reloaded = automerge::Document::load(saved);
  if (!reloaded) violated(how, "its save does not load", reloaded.error().display_chain());
  if (reloaded->heads() != doc.heads()) violated(how, "its save loads with other heads");
  if (reloaded->change_count() != doc.change_count()) violated(how, "its save loads with another number of changes");
  // The save must be a fixed point: saving the reloaded document must give back exactly the bytes
  // it was loaded from.
  if (reloaded->save() != saved) violated(how, "saving its save again gives other bytes");

  // What a peer receives when it has nothing yet: every change, as change chunks.
  auto rebuilt = automerge::Document::load(doc.save_after({}));
  if (!rebuilt) violated(how, "its changes do not load", rebuilt.error().display_chain());
  if (rebuilt->heads() != doc.heads()) violated(how, "its changes load with other heads");
  // Compared with the first save's bytes, so the document rebuilt from change chunks must match
  // down to its encoding, not only in its heads.
  if (rebuilt->save() != saved) violated(how, "the document rebuilt from its changes saves to other bytes");
}

void check_loads_back(std::span<const std::uint8_t> bytes) {
  if (auto doc = automerge::Document::load(bytes, kFuzzLimits)) check_round_trips(*doc, "Document::load");
  // A fixed actor: a run depends on its input alone.
  automerge::Document incremental(automerge::ActorId(std::vector<std::uint8_t>{0xf0, 0x22}));
  if (incremental.load_incremental(bytes, kFuzzLimits)) check_round_trips(incremental, "load_incremental");
}

}  // namespace automerge_fuzz
