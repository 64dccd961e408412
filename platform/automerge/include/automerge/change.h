// Changes: the unit of history and of exchange between peers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "automerge/types.h"
#include "vesk/error.h"

namespace automerge {

// The metadata of one change and its encoded chunk.
struct Change {
  ChangeHash hash;
  ActorId actor;
  std::uint64_t seq = 0;       // 1 for an actor's first change
  std::uint64_t start_op = 0;  // counter of its first operation
  std::int64_t time = 0;       // milliseconds since the Unix epoch, 0 when not given
  std::optional<std::string> message;
  std::vector<ChangeHash> deps;  // sorted
  std::vector<std::uint8_t> extra_bytes;
  std::size_t op_count = 0;
  std::vector<std::uint8_t> bytes;  // the change chunk (uncompressed form)

  // Counter of the last operation (start_op + op_count - 1; start_op - 1 when empty).
  std::uint64_t max_op() const { return start_op + op_count - 1; }
};

// What a change says of itself, without its operations or its chunk: what a reader of the history
// (who wrote what, when, under which message) needs, at no cost of encoding.
struct ChangeInfo {
  ChangeHash hash;
  ActorId actor;
  std::uint64_t seq = 0;
  std::int64_t time = 0;
  std::optional<std::string> message;
};

// What one load may spend, whatever its bytes claim. A load past either limit is refused with an
// error naming the limit; the defaults take documents of tens of millions of operations.
struct LoadLimits {
  // Bytes that DEFLATE'd columns and compressed change chunks may inflate to, all together.
  std::size_t max_inflated_bytes = std::size_t(256) << 20;
  // Operations decoded, all chunks together (an operation of a change chunk counts three times:
  // until applied it is held twice, in a larger form); predecessor and successor references, and
  // changes of a document chunk, count against the same figure each. Two gigabytes or so at most.
  std::uint64_t max_operations = std::uint64_t(1) << 24;
};

// Reads one change chunk (plain or compressed) from the start of `bytes`.
vesk::Result<Change> decode_change(std::span<const std::uint8_t> bytes);

// Reads a concatenation of change chunks.
vesk::Result<std::vector<Change>> decode_changes(std::span<const std::uint8_t> bytes);

}  // namespace automerge
