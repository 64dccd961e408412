// Creating a rich-text document.
//
// The schema (the `vorel` map, the regions and the other top-level maps, the built-in styles) is
// written by one genesis change made with a fixed actor and time and no dependencies, so every
// peer that creates a document makes the byte-identical change (same hash) and two documents
// created apart merge without conflicting schema objects.
#pragma once

#include "automerge/document.h"
#include "automerge/types.h"
#include "vesk/error.h"

namespace vorel {

inline constexpr std::int64_t kSchemaVersion = 1;

// A new document holding the genesis change (and one empty body paragraph when `with_paragraph`,
// written by `actor` in a second change), with `actor` as its actor afterwards.
vesk::Result<automerge::Document> create(automerge::ActorId actor, bool with_paragraph = false);
// Writes the genesis change into an empty document (no change yet). An error otherwise.
vesk::Result<void> initialize(automerge::Document& doc);

// The actor of the genesis change and its hash.
const automerge::ActorId& genesis_actor();
const automerge::ChangeHash& genesis_hash();

}  // namespace vorel
