// Change chunks: encoding and decoding.
#pragma once

#include <deque>
#include <map>
#include <span>
#include <vector>

#include "automerge/change.h"
#include "chunk.h"
#include "columns.h"
#include "op_row.h"

namespace automerge::detail {

// Whether a change's chunk is what encoding its operations gives, which decides whether a document
// keeps the chunk as it came or encodes it again when asked for it.
enum class ChunkForm : std::uint8_t {
  unchecked,  // received in the shape of one that encodes back: its operations are encoded once
              // more when it is applied, to tell
  encodes_back,
  own,  // a valid change written in a form of its own: kept, and stored, as it came
};

// A decoded change: metadata, its actor table (the author first) and its operations.
struct ChangeData {
  Change meta;  // hash, actor, seq, start_op, time, message, deps, extra, op_count, bytes
  std::vector<ActorId> actors;
  std::vector<OpRow> ops;
  ChunkForm form = ChunkForm::unchecked;  // of the chunk in `meta.bytes`
};

// Operation counters (and so sequence positions) fit 32 bits, as in the reference; a chunk naming
// a larger one is refused.
constexpr std::uint64_t kMaxCounter = 0xffffffff;

// Decodes the change in `chunk` (a change or compressed change chunk), drawing on the budget of
// the load it is part of; the second form has a budget of its own with the default limits and
// turns a failed allocation into an error.
vesk::Result<ChangeData> decode_change_chunk(const RawChunk& chunk, DecodeBudget& budget);
vesk::Result<ChangeData> decode_change_chunk(const RawChunk& chunk);


// ---- recorded changes ----
// A change an op set has recorded (or is about to) is encoded straight from the op set's arena.
class OpSet;
struct StoredChange;
struct ChangeExtras;

// A change's chunk, encoded from its head `c`, its deps (sorted) and `x` (its first counter,
// message and extra bytes), its operations read from the arena; sets `hash`.
Bytes encode_change_chunk(const OpSet& set, const StoredChange& c, std::span<const ChangeHash> deps,
                          const ChangeExtras& x, ChangeHash& hash);
// The actor table of a change's chunk: returns the actors other than the author, sorted by
// bytes, and fills `local` (by the op set's actor index) with each one's position in the table
// (the author 0, absent actors kNoString).
std::vector<std::uint32_t> change_actor_table(const OpSet& set, const StoredChange& c, std::vector<std::uint32_t>& local);
// A recorded change as it is reported, and as it is decoded (both with its chunk: the one kept,
// or the one its operations encode to, and its recorded hash).
Change reported_change(const OpSet& set, const StoredChange& c);
ChangeData decoded_change(const OpSet& set, const StoredChange& c);
// The chunk of a recorded change: the one kept, or one encoded into `scratch`.
const Bytes& change_chunk(const OpSet& set, const StoredChange& c, Bytes& scratch);

// The operation columns of a change chunk, filled op by op, and the chunk they end up in.
struct ChangeHeader {
  std::span<const ChangeHash> deps;  // sorted
  const ActorId* author = nullptr;
  std::uint64_t seq = 0, start_op = 0;
  std::int64_t time = 0;
  std::string_view message;
  std::vector<const ActorId*> others;  // sorted by bytes
  const Bytes* extra = nullptr;
};

struct ChangeEncoder {
  RleEncoder<std::uint64_t> obj_actor, obj_ctr, key_actor, action, pred_group, pred_actor;
  DeltaEncoder key_ctr, pred_ctr;
  RleEncoder<std::string> key_str, mark_name;
  BoolEncoder insert, expand{true};
  ValueEncoder value;
  bool any_mark = false;

  void obj(std::uint64_t counter, std::uint32_t actor) {
    if (counter == 0) {
      obj_actor.append_null();
      obj_ctr.append_null();
    } else {
      obj_actor.append(std::uint64_t(actor));
      obj_ctr.append(counter);
    }
  }
  void key_string(const std::string& k) {
    key_actor.append_null();
    key_ctr.append(std::nullopt);
    key_str.append(k);
  }
  void key_elem(std::uint64_t counter, std::uint32_t actor) {
    if (counter == 0)
      key_actor.append_null();
    else
      key_actor.append(std::uint64_t(actor));
    key_ctr.append(static_cast<std::int64_t>(counter));
    key_str.append_null();
  }
  Bytes finish(const ChangeHeader& h, ChangeHash& hash);
  // The chunk's contents (what its hash is taken over) into `body`, the columns left in the
  // encoders: `reset` makes it ready for the next change, keeping the storage it has grown.
  void finish_body(const ChangeHeader& h, Bytes& body);
  void reset();
};

// Encodes recorded changes one after another with the same encoder and buffers, to tell whether
// they encode back to the chunks they came in (comparing the bytes rather than hashing them) or to
// take their hashes: a batch of many small changes does not allocate again for each.
class ChangeReencoder {
 public:
  // Whether the recorded change `c` (deps sorted, `x` its first counter, seq, time, message and
  // extra bytes) encodes to exactly `contents`, a change chunk's contents.
  bool encodes_to(const OpSet& set, const StoredChange& c, std::span<const ChangeHash> deps, const ChangeExtras& x,
                  std::span<const std::uint8_t> contents);
  // The hash of the chunk the change encodes to (the chunk itself is not made).
  ChangeHash hash_of(const OpSet& set, const StoredChange& c, std::span<const ChangeHash> deps, const ChangeExtras& x);

 private:
  // The change's contents into `body_`.
  void encode(const OpSet& set, const StoredChange& c, std::span<const ChangeHash> deps, const ChangeExtras& x);
  // Drops storage one large change grew, which every small one after it would otherwise keep.
  void trim();
  static constexpr std::size_t kKeep = std::size_t(1) << 20;
  ChangeEncoder enc_;
  std::vector<std::uint32_t> local_;
  Bytes body_;
};

}  // namespace automerge::detail

namespace automerge::detail {
// Column layout (specification, length) pairs and the column data that follows them; compressed
// columns come back inflated, keyed by their specification without the compression bit.
using ColumnLayout = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
vesk::Result<void> read_column_layout(Reader& in, ColumnLayout& layout);
// The data of each column: a view of the chunk, or of the inflated copy held here.
struct Columns {
  std::map<std::uint32_t, std::span<const std::uint8_t>> by_spec;
  std::deque<Bytes> inflated;
  // An absent column reads as empty.
  std::span<const std::uint8_t> operator[](std::uint32_t spec) const;
};
vesk::Result<Columns> read_column_data(Reader& in, const ColumnLayout& layout, DecodeBudget& budget);
// The number of operations the action column holds, each taken `weight` times from the budget.
vesk::Result<std::uint64_t> count_rows(std::span<const std::uint8_t> action_column, DecodeBudget& budget, std::uint64_t weight = 1);
}  // namespace automerge::detail
