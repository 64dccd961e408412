// Writes change chunks from hand-made rows, for tests and benchmarks that need changes no document
// would make (operations on missing objects, seq gaps, reused counters, thousands of concurrent
// values in one change). A library of its own beside `automerge`, which encodes changes only from
// a document's operations.
#pragma once

#include "change_codec.h"

namespace automerge::detail {

// Encodes the change: fills `meta.bytes`, `meta.hash`, `meta.op_count`. Operations must refer to
// actors by their index in `actors` (the author first, then the others sorted by bytes).
void encode_change(ChangeData& change);
// The chunk of the change, and its hash, leaving the change as it is.
Bytes encode_change_bytes(const ChangeData& change, ChangeHash& hash);

}  // namespace automerge::detail
