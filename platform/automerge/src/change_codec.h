// Change chunks: encoding and decoding.
#pragma once

#include <map>
#include <span>
#include <vector>

#include "automerge/change.h"
#include "chunk.h"
#include "op_row.h"

namespace automerge::detail {

// A decoded change: metadata, its actor table (the author first) and its operations.
struct ChangeData {
  Change meta;  // hash, actor, seq, start_op, time, message, deps, extra, op_count, bytes
  std::vector<ActorId> actors;
  std::vector<OpRow> ops;
};

// Decodes the change in `chunk` (a change or compressed change chunk).
vesk::Result<ChangeData> decode_change_chunk(const RawChunk& chunk);

// Encodes the change: fills `meta.bytes`, `meta.hash`, `meta.op_count`. Operations must refer to
// actors by their index in `actors` (the author first, then the others sorted by bytes).
void encode_change(ChangeData& change);

// Upper bound on operations a chunk may declare, given its size, so that hostile run lengths
// cannot make us allocate without limit.
std::uint64_t max_rows_for(std::size_t chunk_bytes);

}  // namespace automerge::detail

namespace automerge::detail {
// Column layout (specification, length) pairs and the column data that follows them; compressed
// columns come back inflated, keyed by their specification without the compression bit.
using ColumnLayout = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
vesk::Result<void> read_column_layout(Reader& in, ColumnLayout& layout);
vesk::Result<std::map<std::uint32_t, Bytes>> read_column_data(Reader& in, const ColumnLayout& layout);
}  // namespace automerge::detail
