#include "doc_codec.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>

#include "change_codec.h"
#include "columns.h"
#include "document_header.h"
#include "release.h"

namespace automerge::detail {

namespace {

// Change metadata columns of a document chunk.
constexpr std::uint32_t kChActor = column_spec(0, kActor);
constexpr std::uint32_t kChSeq = column_spec(0, kDelta);
constexpr std::uint32_t kChMaxOp = column_spec(1, kDelta);
constexpr std::uint32_t kChTime = column_spec(2, kDelta);
constexpr std::uint32_t kChMessage = column_spec(3, kString);
constexpr std::uint32_t kChDepsNum = column_spec(4, kGroup);
constexpr std::uint32_t kChDepsIndex = column_spec(4, kDelta);
constexpr std::uint32_t kChExtraMeta = column_spec(5, kValueMeta);
constexpr std::uint32_t kChExtraRaw = column_spec(5, kValueRaw);

// Operation columns of a document chunk.
constexpr std::uint32_t kObjActor = column_spec(0, kActor);
constexpr std::uint32_t kObjCtr = column_spec(0, kUleb);
constexpr std::uint32_t kKeyActor = column_spec(1, kActor);
constexpr std::uint32_t kKeyCtr = column_spec(1, kDelta);
constexpr std::uint32_t kKeyStr = column_spec(1, kString);
constexpr std::uint32_t kIdActor = column_spec(2, kActor);
constexpr std::uint32_t kIdCtr = column_spec(2, kDelta);
constexpr std::uint32_t kInsert = column_spec(3, kBool);
constexpr std::uint32_t kAction = column_spec(4, kUleb);
constexpr std::uint32_t kValMeta = column_spec(5, kValueMeta);
constexpr std::uint32_t kValRaw = column_spec(5, kValueRaw);
constexpr std::uint32_t kSuccNum = column_spec(8, kGroup);
constexpr std::uint32_t kSuccActor = column_spec(8, kActor);
constexpr std::uint32_t kSuccCtr = column_spec(8, kDelta);
constexpr std::uint32_t kExpand = column_spec(9, kBool);
constexpr std::uint32_t kMarkName = column_spec(10, kString);

// Columns longer than this are stored compressed, as the reference does.
constexpr std::size_t kDeflateThreshold = 256;

// Asks for a large table of a load (the arena, its index, the change order) to be backed by huge
// pages where the system offers them on request: filling hundreds of megabytes page by page costs
// a fault per 4 KiB, and reading them at random a translation miss per access. Called on reserved
// storage before it is filled.
template <class T>
void prefer_huge_pages(const std::vector<T>& v) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
  const auto at = reinterpret_cast<std::uintptr_t>(v.data());
  const std::uintptr_t begin = (at + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t end = (at + v.capacity() * sizeof(T)) & ~(kPage - 1);
  if (end > begin + kHuge) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)v;
#endif
}

// Arena indexes of operations by id: open addressing over the arena itself, so that a document's
// operations can be found by id while loading at four bytes per slot. A slot keeps five bits of
// its id's hash above the 27-bit index, so that a probe reads the arena (a miss on a large
// document) only for a likely match; `fetch` starts reading an id's slot some lookups ahead.
class IdIndex {
 public:
  IdIndex(const std::vector<Op>& ops, std::size_t expected) : ops_(&ops) { size_for(expected); }
  // False when an operation with the same id is already there.
  bool insert(std::uint32_t idx) { return place((*ops_)[idx].id(), idx); }
  std::optional<std::uint32_t> find(OpId id) const {
    const Probe p = probe(id);
    if (!p.found) return std::nullopt;
    return slots_[p.at] & kIndexBits;
  }
  void fetch(OpId id) const { __builtin_prefetch(&slots_[OpIdHash()(id) & mask()]); }
  // Starts reading the operation an id's slot likely names: called after `fetch`, when the slot
  // has had time to arrive.
  void fetch_match(OpId id) const {
    const std::size_t h = OpIdHash()(id);
    const std::uint32_t slot = slots_[h & mask()];
    if (slot != kEmpty && (slot & ~kIndexBits) == tag_of(h)) __builtin_prefetch(&(*ops_)[slot & kIndexBits]);
  }

 private:
  static constexpr std::uint32_t kEmpty = 0xffffffff;
  static constexpr std::uint32_t kIndexBits = kMaxOps - 1;
  static_assert(kMaxOps == 1u << 27, "an arena index and a five-bit tag share a slot");
  // The top five bits of the hash, 31 folded to 30 so that no slot reads as empty.
  static std::uint32_t tag_of(std::size_t h) {
    return std::min<std::uint32_t>(static_cast<std::uint32_t>(h >> 59), 30) << 27;
  }
  std::size_t mask() const { return slots_.size() - 1; }
  void size_for(std::size_t expected) {
    std::size_t n = 16;
    while (n < expected * 2) n <<= 1;
    slots_.reserve(n);
    prefer_huge_pages(slots_);
    slots_.assign(n, kEmpty);
  }
  // The slot that holds `id`, or the empty one where it would go.
  struct Probe {
    std::size_t at;
    bool found;
  };
  Probe probe(OpId id) const {
    const std::size_t h = OpIdHash()(id);
    const std::uint32_t tag = tag_of(h);
    for (std::size_t s = h & mask();; s = (s + 1) & mask()) {
      const std::uint32_t slot = slots_[s];
      if (slot == kEmpty) return {s, false};
      if ((slot & ~kIndexBits) == tag && (*ops_)[slot & kIndexBits].id() == id) return {s, true};
    }
  }
  bool place(OpId id, std::uint32_t idx) {
    const Probe p = probe(id);
    if (p.found) return false;
    slots_[p.at] = tag_of(OpIdHash()(id)) | idx;
    return true;
  }
  const std::vector<Op>* ops_;
  std::vector<std::uint32_t> slots_;
};


// Sorts an author's operations, each given as its counter above its arena index, by counter
// (unique within an author). An author's counters are usually dense, or spread among a few other
// authors' (concurrent edits), so they are placed by counter in one pass over a table of their
// range, while it is under four slots an operation; sparser ones are sorted.
void sort_by_counter(std::span<std::uint64_t> v) {
  if (v.size() < 2) return;
  std::uint64_t lo = UINT64_MAX, hi = 0;
  for (auto e : v) {
    lo = std::min(lo, e >> 32);
    hi = std::max(hi, e >> 32);
  }
  if (hi - lo >= 4 * v.size()) {
    std::sort(v.begin(), v.end());
    return;
  }
  constexpr std::uint32_t kFree = 0xffffffff;
  std::vector<std::uint32_t> slots(hi - lo + 1, kFree);
  for (auto e : v) slots[(e >> 32) - lo] = static_cast<std::uint32_t>(e);
  std::size_t k = 0;
  for (std::uint64_t c = 0; c < slots.size(); ++c)
    if (slots[c] != kFree) v[k++] = (lo + c) << 32 | slots[c];
}

// Puts the arena in the order `order` gives (the operation at order[k] moves to k) and leaves in
// `order` where each operation went (its inverse), both in place. Walking a cycle of the
// permutation waits on memory at every step, since each step's address is read by the step
// before; so the cycles are cut at every kStride-th position into walks, and kWalks walks advance
// in turn, each fetching its next operation and order entry while the others work. Cycles that no
// cut crosses (short ones, mostly operations already in place) are walked one by one afterwards.
void permute_and_invert(std::vector<Op>& ops, std::vector<std::uint32_t>& order) {
  constexpr std::uint32_t kStride = 256, kWalks = 16;
  const auto n = static_cast<std::uint32_t>(ops.size());
  const std::uint32_t nleaders = (n + kStride - 1) / kStride;
  // A walk ends where the next one begins: the operation found there is the one held before any
  // walk wrote over it, and where it went is kept aside until no walk reads that entry of `order`.
  std::vector<Op> held(nleaders);
  std::vector<std::uint32_t> leader_to(nleaders);
  for (std::uint32_t l = 0; l < nleaders; ++l) held[l] = ops[l * kStride];
  std::vector<bool> done(n, false);
  auto fetch = [&](std::uint32_t at) {
    __builtin_prefetch(&order[at], 1);
    const char* op = reinterpret_cast<const char*>(&ops[at]);
    __builtin_prefetch(op, 1);
    __builtin_prefetch(op + sizeof(Op) - 1, 1);
  };
  struct Walk {
    std::uint32_t to, from;  // its next move: ops[to] = ops[from]
  };
  std::array<Walk, kWalks> walks;
  std::uint32_t next_leader = 0;
  auto start = [&](Walk& w) {
    if (next_leader == nleaders) return false;
    const std::uint32_t at = next_leader++ * kStride;
    w = {at, order[at]};
    fetch(w.from);
    return true;
  };
  std::uint32_t active = 0;
  while (active < kWalks && start(walks[active])) ++active;
  while (active > 0) {
    for (std::uint32_t k = 0; k < active;) {
      Walk& w = walks[k];
      done[w.to] = true;
      if (w.from % kStride == 0) {
        ops[w.to] = held[w.from / kStride];
        leader_to[w.from / kStride] = w.to;
        if (!start(w)) {
          w = walks[--active];
          continue;
        }
      } else {
        const std::uint32_t next = order[w.from];
        order[w.from] = w.to;
        ops[w.to] = std::move(ops[w.from]);
        w = {w.from, next};
        fetch(next);
      }
      ++k;
    }
  }
  for (std::uint32_t l = 0; l < nleaders; ++l) order[l * kStride] = leader_to[l];
  for (std::uint32_t i = 0; i < n; ++i) {
    if (done[i] || order[i] == i) continue;
    Op first = std::move(ops[i]);
    std::uint32_t to = i, from = order[i];
    while (from != i) {
      done[to] = true;
      const std::uint32_t next = order[from];
      order[from] = to;
      ops[to] = std::move(ops[from]);
      to = from;
      from = next;
    }
    done[to] = true;
    ops[to] = std::move(first);
    order[i] = to;
  }
}

// How many operations a byte of (inflated) operation columns is taken to hold at most when the
// arena is reserved before the rows are read: real documents stay well below it (a typed text
// holds a byte of value per character), while runs that claim millions of rows in a few bytes
// reserve no more than this until the rows are there.
constexpr std::uint64_t kOpsPerColumnByte = 16;

std::uint64_t column_bytes(const Columns& cols) {
  std::uint64_t n = 0;
  for (const auto& [spec, data] : cols.by_spec) n += data.size();
  return n;
}

// Bits set in a word. Built for processors without the instruction (the default target),
// std::popcount is a call into the compiler's runtime library; this form stays inline.
int count_ones(std::uint64_t w) {
#ifdef __POPCNT__
  return std::popcount(w);
#else
  w -= (w >> 1) & 0x5555555555555555ULL;
  w = (w & 0x3333333333333333ULL) + ((w >> 2) & 0x3333333333333333ULL);
  w = (w + (w >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
  return static_cast<int>((w * 0x0101010101010101ULL) >> 56);
#endif
}

// The successors of every operation, worked out from the predecessors (operations keep only the
// latter). Only overwritten operations have any, so the table costs in proportion to the deletions
// and overwrites, not to the document: it is built from the predecessor lists alone, without a
// walk of the arena. Those operations are ranked in arena order (a bit per operation and a running
// count per 64, small enough to stay in cache), and the successors laid out by rank, each
// operation's run in id order: a save walks the operations in document order, which for typed
// text is close to arena order, so the runs are read close to one another.
class SuccessorTable {
 public:
  explicit SuccessorTable(const OpSet& doc) : ops_(doc.ops()) {
    // Each predecessor reference that names an operation with successors, as that operation's
    // arena index and the id of the operation naming it, in arena order of the latter. Most name
    // the element their operation sets (a deletion, an overwrite of a list element), which is
    // checked before looking the id up among every operation with successors.
    std::vector<std::pair<std::uint32_t, OpId>> found;
    doc.for_each_preds([&](std::uint32_t i, std::span<const OpId> preds) {
      const Op& op = ops_[i];
      for (const OpId& p : preds) {
        std::uint32_t target = kNone;
        if (!op.on_key && op.elem() < ops_.size() && ops_[op.elem()].id() == p)
          target = op.elem();
        else
          target = find(p);
        if (target != kNone && ops_[target].has_successor) found.emplace_back(target, op.id());
      }
    });
    if (found.empty()) return;
    const std::size_t words = ops_.size() / 64 + 1;
    bits_.assign(words, 0);
    for (const auto& f : found) bits_[f.first / 64] |= std::uint64_t{1} << (f.first % 64);
    before_.assign(words, 0);
    std::uint32_t targets = 0;
    for (std::size_t w = 0; w < words; ++w) {
      before_[w] = targets;
      targets += static_cast<std::uint32_t>(count_ones(bits_[w]));
    }
    begin_.assign(std::size_t{targets} + 1, 0);
    for (auto& f : found) {
      f.first = rank(f.first);
      ++begin_[f.first + 1];
    }
    for (std::size_t r = 0; r < targets; ++r) begin_[r + 1] += begin_[r];
    successors_.resize(found.size());
    std::vector<std::uint32_t> next(begin_.begin(), begin_.end() - 1);
    for (const auto& [r, succ] : found) successors_[next[r]++] = succ;
    // Arena order is id order within one change, not across changes: a run of more than one
    // (concurrent overwrites) is put in id order.
    for (std::size_t r = 0; r < targets; ++r)
      if (begin_[r + 1] - begin_[r] > 1)
        std::sort(successors_.begin() + begin_[r], successors_.begin() + begin_[r + 1],
                  [&](const OpId& a, const OpId& b) { return doc.less(a, b); });
  }
  // The successors of the operation at arena index `op`, in id order: empty when no predecessor
  // list names it (one marked as overwritten by an operation since taken back, say).
  std::span<const OpId> of(std::uint32_t op) const {
    if (begin_.empty() || (bits_[op / 64] >> (op % 64) & 1) == 0) return {};
    const std::uint32_t r = rank(op);
    return std::span<const OpId>(successors_).subspan(begin_[r], begin_[r + 1] - begin_[r]);
  }

 private:
  static constexpr std::uint32_t kNone = 0xffffffff;
  // Among the operations with successors, how many come before `op` in the arena.
  std::uint32_t rank(std::uint32_t op) const {
    const std::uint64_t below = (std::uint64_t{1} << (op % 64)) - 1;
    return before_[op / 64] + static_cast<std::uint32_t>(count_ones(bits_[op / 64] & below));
  }
  // The arena index of the operation `id` among those with successors (kNone when not there),
  // through an open-addressed table of them by id, built when first needed.
  std::uint32_t find(OpId id) {
    if (slots_.empty()) {
      std::size_t with_successors = 0;
      for (const Op& op : ops_) with_successors += op.has_successor;
      std::size_t size = 16;
      while (size < with_successors * 2) size <<= 1;
      slots_.assign(size, kNone);
      for (std::uint32_t i = 0; i < ops_.size(); ++i) {
        if (!ops_[i].has_successor) continue;
        std::size_t at = OpIdHash()(ops_[i].id()) & (size - 1);
        while (slots_[at] != kNone) at = (at + 1) & (size - 1);
        slots_[at] = i;
      }
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = OpIdHash()(id) & mask; slots_[at] != kNone; at = (at + 1) & mask)
      if (ops_[slots_[at]].id() == id) return slots_[at];
    return kNone;
  }
  std::span<const Op> ops_;
  std::vector<std::uint64_t> bits_;    // which operations have successors
  std::vector<std::uint32_t> before_;  // how many of them come before each word of `bits_`
  std::vector<std::uint32_t> slots_;
  std::vector<std::uint32_t> begin_;  // per rank, where its run begins in `successors_`; one more at the end
  std::vector<OpId> successors_;
};

}  // namespace

vesk::Result<void> load_document_chunk(OpSet& doc, const RawChunk& chunk) {
  DecodeBudget budget;
  return guard_allocation("load a document chunk", [&] { return load_document_chunk(doc, chunk, budget); });
}

vesk::Result<void> load_document_chunk(OpSet& doc, const RawChunk& chunk, DecodeBudget& budget) {
  // The document is decoded into a fresh op set: its operations in change order, its changes as
  // records. Loaded into an empty document, the objects are built straight from the operations
  // (which the chunk stores in document order); otherwise, or when that order does not hold, the
  // changes are replayed.
  OpSet fresh;
  std::vector<std::uint32_t> doc_order;
  VESK_TRY(decode_document(fresh, chunk, doc_order, budget));
  bool empty = doc.log().empty() && doc.log().held().empty() && doc.ops().empty();
  if (empty && fresh.bulk_load(doc_order)) {
    fresh.set_local_actor(doc.local_actor());
    doc = std::move(fresh);
    return {};
  }
  VESK_TRY(doc.merge(fresh, OpSet::HeldBack::leave));
  return {};
}

namespace {
// Checked for every id of every row: the checks are inline, the refusals are not.
[[gnu::noinline, gnu::cold]] vesk::Result<void> counter_too_large(std::uint64_t counter) {
  return vesk::fail("counter too large: " + std::to_string(counter));
}
[[gnu::noinline, gnu::cold]] vesk::Result<void> counter_negative(std::int64_t counter) {
  return vesk::fail("negative counter: " + std::to_string(counter));
}
inline vesk::Result<void> counter_in_range(std::uint64_t counter) {
  if (counter > kMaxCounter) [[unlikely]]
    return counter_too_large(counter);
  return {};
}
inline vesk::Result<void> counter_in_range(std::int64_t counter) {
  if (counter < 0) [[unlikely]]
    return counter_negative(counter);
  return counter_in_range(static_cast<std::uint64_t>(counter));
}

// A mark is two operations, its start and (one counter later, from the same actor) its end; in
// the element order a document stores, the end never comes before the start.
vesk::Result<void> check_mark_order(const std::vector<Op>& ops, const ValueTable& values) {
  std::unordered_map<OpId, std::pair<std::uint32_t, std::size_t>, OpIdHash> starts;  // id -> object, row
  for (std::size_t i = 0; i < ops.size(); ++i)
    if (ops[i].action == Action::mark && values.mark_name(ops[i].value()) != kNoString) starts.emplace(ops[i].id(), std::pair{ops[i].obj, i});
  if (starts.empty()) return {};
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const Op& op = ops[i];
    if (op.action != Action::mark || values.mark_name(op.value()) != kNoString || op.id().counter < 2) continue;
    auto it = starts.find(OpId{op.id().counter - 1, op.id().actor});
    if (it != starts.end() && it->second.first == op.obj && it->second.second > i)
      return vesk::fail("invalid mark operation order: the end of mark " + std::to_string(op.id().counter - 1) +
                        " comes before its start");
  }
  return {};
}

}  // namespace

// Decodes a document chunk into `doc`, a fresh op set: the operations into its arena in change
// order and the changes into its log; `doc_order` gets the arena indexes in the chunk's order.
vesk::Result<void> decode_document(OpSet& doc, const RawChunk& chunk, std::vector<std::uint32_t>& doc_order, DecodeBudget& budget) {
  Reader in(chunk.contents);
  DocumentHeader header = VESK_TRY(read_document_header(chunk, in));
  const std::vector<ActorId>& actors = header.actors;
  std::vector<ChangeHash>& heads = header.heads;
  ColumnLayout change_layout, op_layout;
  VESK_TRY_CONTEXT(read_column_layout(in, change_layout), "change columns");
  VESK_TRY_CONTEXT(read_column_layout(in, op_layout), "operation columns");
  const Columns ccols = VESK_TRY_CONTEXT(read_column_data(in, change_layout, budget), "change columns");
  const Columns ocols = VESK_TRY_CONTEXT(read_column_data(in, op_layout, budget), "operation columns");
  // What follows (indexes of the heads among the changes) is redundant with the heads above.

  auto actor_ok = [&](std::uint64_t a) { return a < actors.size(); };
  // Actor numbers of the chunk to indexes of the op set (a repeated actor maps to one index).
  VESK_TRY(doc.room_for(0, actors.size()));
  std::vector<std::uint32_t> amap;
  for (const auto& a : actors) amap.push_back(doc.values_.actor_index(a));
  // Each author's operations, counted as they are read (entry a + 1 for author a), to cut the
  // changes from later.
  const std::size_t nactors = doc.values().actor_count();
  std::vector<std::uint32_t> actor_end(nactors + 1, 0);

  // The change columns are read twice: first each change's author and last counter, to cut the
  // operations into changes; then everything, to record the changes.
  struct ChangeColumns {
    RleDecoder<std::uint64_t> actor, deps_num;
    DeltaDecoder seq, max_op, time, deps_index;
    RleDecoder<std::string> message;
    ValueDecoder extra;
    bool ok() const {
      return actor.ok() && seq.ok() && max_op.ok() && time.ok() && message.ok() && deps_num.ok() && deps_index.ok() && extra.ok();
    }
  };
  auto change_columns = [&] {
    return ChangeColumns{RleDecoder<std::uint64_t>(ccols[kChActor]), RleDecoder<std::uint64_t>(ccols[kChDepsNum]),
                         DeltaDecoder(ccols[kChSeq]), DeltaDecoder(ccols[kChMaxOp]),
                         DeltaDecoder(ccols[kChTime]), DeltaDecoder(ccols[kChDepsIndex]),
                         RleDecoder<std::string>(ccols[kChMessage]),
                         ValueDecoder(ccols[kChExtraMeta], ccols[kChExtraRaw])};
  };
  // A change record costs about what an operation does: changes count against the same limit.
  const std::uint64_t nchanges = VESK_TRY_CONTEXT(count_rows(ccols[kChActor], budget), "change actor column");
  if (nchanges > 0xfffffff0) return vesk::fail("too many changes");

  // ---- operations, in document order, straight into the arena ----
  const std::uint64_t rows = VESK_TRY(count_rows(ocols[kAction], budget));
  RleDecoder<std::uint64_t> obj_actor(ocols[kObjActor]), obj_ctr(ocols[kObjCtr]);
  RleDecoder<std::uint64_t> key_actor(ocols[kKeyActor]);
  DeltaDecoder key_ctr(ocols[kKeyCtr]);
  RleDecoder<std::string> key_str(ocols[kKeyStr]);
  RleDecoder<std::uint64_t> id_actor(ocols[kIdActor]);
  DeltaDecoder id_ctr(ocols[kIdCtr]);
  BoolDecoder insert(ocols[kInsert]);
  RleDecoder<std::uint64_t> action(ocols[kAction]);
  ValueDecoder value(ocols[kValMeta], ocols[kValRaw]);
  RleDecoder<std::uint64_t> succ_num(ocols[kSuccNum]), succ_actor(ocols[kSuccActor]);
  DeltaDecoder succ_ctr(ocols[kSuccCtr]);
  BoolDecoder expand(ocols[kExpand]);
  RleDecoder<std::string> mark_name(ocols[kMarkName]);

  // Room for every operation and for a deletion behind each successor, taken once so that the
  // arena never moves while it fills (moving it holds the old arena and the new one at once). The
  // counts are only what runs claim: they are within the load's limits, and are taken at once
  // only while the columns' bytes could plausibly hold them; past that the arena is reserved up to
  // that bound, and the rest in one step once the rows have been read.
  std::uint64_t succ_total = 0;
  {
    RleDecoder<std::uint64_t> count(ocols[kSuccNum]);
    for (std::uint64_t i = 0; i < rows && !count.done(); ++i) succ_total += count.next().value_or(0);
    if (!count.ok()) return vesk::fail("malformed successor column");
    VESK_TRY(budget.take_references(succ_total));
  }
  constexpr std::uint64_t kReserveAtMost = std::uint64_t(1) << 20;
  constexpr std::uint64_t kEditRoom = 4096;
  const std::uint64_t plausible = std::max(kReserveAtMost, kOpsPerColumnByte * column_bytes(ocols));
  const std::uint64_t arena_rows = rows + succ_total;
  // And room for the edits that follow a load: the first edits after it would otherwise find the
  // arena full and move it, holding two arenas at once, which for a large document costs as much
  // again as the document. Room not written to is only address space.
  const std::uint64_t arena_room = arena_rows + arena_rows / 8 + kEditRoom;
  // Successors are only read to find each operation's predecessors: (row, successor) pairs until
  // then, since operations do not keep them.
  struct RowSuccessor {
    std::uint32_t row;
    OpId id;
  };
  std::vector<RowSuccessor> successors;
  successors.reserve(std::min<std::uint64_t>(succ_total, plausible));
  std::vector<Op>& ops = doc.ops_;
  ops.reserve(std::min<std::uint64_t>(arena_room, plausible));
  prefer_huge_pages(ops);
  auto null_in = [](const char* column, std::uint64_t row) {
    return vesk::fail(std::string("unexpected null in column ") + column + " in row " + std::to_string(row));
  };
  // Operations name their object and element by row. An object's operations are one run of
  // rows, whose object is found once all rows are read (by id, through an index of the rows built
  // then: built as the rows are read, its lookups would each wait on memory in turn).
  VESK_TRY(doc.room_for(rows + succ_total, 0));
  struct RowName {
    std::uint32_t row;
    OpId id;
  };
  std::vector<RowName> object_runs;  // the first row of each run, and its object
  // Elements: the inserts on the way from the head to the last element read of the object (each
  // one after the one before it, or after an element inserted after it). Elements are stored depth
  // first through the tree of what was inserted after what, so the element an insert goes after
  // is on this path, and the element a later operation sets is its end. The few found elsewhere
  // (in a document stored in another order) are looked up by id once all rows are read.
  std::vector<std::uint32_t> path;
  std::vector<RowName> elements_elsewhere;
  auto find_elem = [&](std::uint32_t row, bool inserting, OpId id) -> std::uint32_t {
    if (inserting)
      while (!path.empty() && !(ops[path.back()].id() == id)) path.pop_back();
    if (!path.empty() && ops[path.back()].id() == id) return path.back();
    elements_elsewhere.push_back({row, id});
    return kUnresolved;
  };
  for (std::uint64_t i = 0; i < rows; ++i) {
    Op op;
    auto ia = id_actor.next();
    auto ic = id_ctr.next();
    if (!ia || !ic) return null_in("id", i);
    if (!actor_ok(*ia) || *ic <= 0) return vesk::fail("bad operation id in row " + std::to_string(i));
    VESK_TRY(counter_in_range(*ic));
    op.set_id({static_cast<std::uint64_t>(*ic), amap[*ia]});
    ++actor_end[op.actor + 1];
    auto oa = obj_actor.next();
    auto oc = obj_ctr.next();
    if (oa.has_value() != oc.has_value()) return vesk::fail("object actor and counter disagree");
    OpId obj{};
    if (oa) {
      if (!actor_ok(*oa) || *oc == 0) return vesk::fail("bad object id");
      VESK_TRY(counter_in_range(*oc));
      obj = {*oc, amap[*oa]};
    }
    if (object_runs.empty() || !(object_runs.back().id == obj)) {
      object_runs.push_back({static_cast<std::uint32_t>(i), obj});
      path.clear();
    }
    auto ka = key_actor.next();
    auto kc = key_ctr.next();
    auto ks = key_str.next();
    if (!ks && !kc) return null_in("key", i);
    auto ins = insert.next_or_null();
    if (!ins) return null_in("insert", i);
    op.insert = *ins;
    if (ks) {
      if (!valid_utf8(*ks)) return vesk::fail("key is not UTF-8");
      op.set_key(doc.values_.intern(*ks));
    } else if (kc) {
      VESK_TRY(counter_in_range(*kc));
      if (*kc > 0) {
        if (!ka || !actor_ok(*ka)) return vesk::fail("bad element id");
        op.set_elem(find_elem(static_cast<std::uint32_t>(i), op.insert, OpId{static_cast<std::uint64_t>(*kc), amap[*ka]}));
      } else if (op.insert) {
        path.clear();
      }
    }
    if (op.insert && !op.on_key) path.push_back(static_cast<std::uint32_t>(i));
    auto act = action.next();
    if (!act) return null_in("action", i);
    if (*act > kMaxAction || *act == static_cast<std::uint64_t>(Action::del)) return vesk::fail("bad action in row " + std::to_string(i));
    op.action = static_cast<Action>(*act);
    auto v = value.next_or_null();
    if (!v) return null_in("value", i);
    op.set_value(doc.values_.store(*v));
    auto n = succ_num.next();
    if (!n) return null_in("succ:num", i);
    for (std::uint64_t k = 0; k < *n; ++k) {
      auto sa = succ_actor.next();
      auto sc = succ_ctr.next();
      if (!sa || !sc) return null_in("succ", i);
      if (!actor_ok(*sa) || *sc <= 0) return vesk::fail("bad successor id");
      VESK_TRY(counter_in_range(*sc));
      successors.push_back({static_cast<std::uint32_t>(i), OpId{static_cast<std::uint64_t>(*sc), amap[*sa]}});
    }
    op.expand = expand.next();
    if (auto m = mark_name.next()) op.set_value(doc.values_.store_mark(doc.values_.intern(*m), op.value()));
    if (ops.size() == ops.capacity()) {
      ops.reserve(arena_room);
      prefer_huge_pages(ops);
    }
    ops.push_back(std::move(op));
  }
  if (ops.capacity() < arena_rows) {
    // The rows were fewer than the bound but the deletions behind them are not: they are read
    // by now, so room for them (and the edits after) is taken in one step rather than by doubling.
    ops.reserve(arena_room);
    prefer_huge_pages(ops);
  }
  if (!obj_actor.ok() || !obj_ctr.ok() || !key_actor.ok() || !key_ctr.ok() || !key_str.ok() || !id_actor.ok() || !id_ctr.ok() ||
      !insert.ok() || !action.ok() || !value.ok() || !succ_num.ok() || !succ_actor.ok() || !succ_ctr.ok() || !expand.ok() ||
      !mark_name.ok())
    return vesk::fail("malformed operation columns");

  // ---- back to changes: predecessors from successors, deletions from successors without op ----
  const std::size_t doc_rows = ops.size();
  IdIndex index(ops, doc_rows + succ_total);
  constexpr std::size_t kAhead = 16;  // how many lookups ahead an id's slot is fetched
  for (std::uint32_t i = 0; i < doc_rows; ++i) {
    if (i + kAhead < doc_rows) index.fetch(ops[i + kAhead].id());
    if (!index.insert(i)) return vesk::fail("duplicate operation ids");
  }
  // Names not found while reading (an id no row has stays unresolved: validation refuses it).
  for (std::size_t k = 0; k < object_runs.size(); ++k) {
    const OpId id = object_runs[k].id;
    const std::uint32_t at = id.counter == 0 ? kRootObj : index.find(id).value_or(kUnresolved);
    const std::uint32_t end = k + 1 < object_runs.size() ? object_runs[k + 1].row : static_cast<std::uint32_t>(doc_rows);
    for (std::uint32_t r = object_runs[k].row; r < end; ++r) ops[r].obj = at;
  }
  release(object_runs);
  for (const auto& [row, id] : elements_elsewhere) ops[row].set_elem(index.find(id).value_or(kUnresolved));
  release(elements_elsewhere);
  VESK_TRY(check_mark_order(ops, doc.values()));
  {  // the index goes before the arena is permuted
    for (std::size_t k = 0; k < successors.size(); ++k) {
      if (k + kAhead < successors.size()) index.fetch(successors[k + kAhead].id);
      if (k + kAhead / 2 < successors.size()) index.fetch_match(successors[k + kAhead / 2].id);
      auto& [i, s] = successors[k];
      auto j = index.find(s);
      if (!j) {
        // A deletion: it left no operation of its own, only this successor entry.
        Op del;
        del.set_id(s);
        del.obj = ops[i].obj;
        del.action = Action::del;
        if (ops[i].on_key)
          del.set_key(ops[i].key());
        else
          del.set_elem(ops[i].insert ? i : ops[i].elem());
        j = static_cast<std::uint32_t>(ops.size());
        ++actor_end[del.actor + 1];
        ops.push_back(std::move(del));
        index.insert(*j);
      }
      const Op& target = ops[*j];
      ops[i].has_successor = true;
      if (target.action != Action::inc)
        ops[i].overwritten = true;
      else if (ops[i].value().is<Counter>())
        doc.add_increment(ops[i].id(), doc.increment_of(target.value()));
      // The pair becomes (successor's arena index, predecessor's id).
      s = ops[i].id();
      i = *j;
    }
  }
  std::size_t lists = 0;  // operations with predecessors
  {
    // Each operation's predecessors, gathered into one list of the pool, in id order.
    // Sorted in place by operation and then by id (no merge buffer beside a list this long), and
    // the pool reserved once for every list and its length entry.
    std::sort(successors.begin(), successors.end(), [&](const RowSuccessor& a, const RowSuccessor& b) {
      return a.row != b.row ? a.row < b.row : doc.less(a.id, b.id);
    });
    std::size_t length_entries = 0;  // one for each list of more than one
    for (std::size_t k = 1; k < successors.size(); ++k)
      length_entries += successors[k].row == successors[k - 1].row && (k == 1 || successors[k - 2].row != successors[k].row);
    doc.pred_pool_.reserve(doc.pred_pool_.size() + successors.size() + length_entries);
    std::vector<OpId> pred;
    for (std::size_t k = 0; k < successors.size(); ++lists) {
      const std::uint32_t at = successors[k].row;
      pred.clear();
      for (; k < successors.size() && successors[k].row == at; ++k) pred.push_back(successors[k].id);
      // Carried in the word that holds an insert's block number once elements are placed (none
      // is yet), so that the list follows its operation into change order with nothing beside.
      static_assert(kNoPreds == kUnplaced, "an operation without a list reads as one not placed");
      ops[at].block = doc.add_preds(pred);
    }
  }
  // `successors` is kept until the lists of each author's operations are gone: freed here, with
  // those allocated next, loads of many small changes took a quarter longer (page faults, measured).
  index = IdIndex(ops, 0);  // done with: its slots go before the changes are cut

  // ---- changes: each author's operations in counter order, cut at each change's last counter ----
  // Each author's operations take one range of `by_actor`, counted first so that no list grows.
  // Entry a + 1 of `actor_end` becomes where author a's range ends.
  for (std::size_t a = 0; a < nactors; ++a) actor_end[a + 1] += actor_end[a];
  std::vector<std::uint32_t> cursor(actor_end.begin(), actor_end.end() - 1);  // next of each author's range
  // Entries are an operation's counter above its arena index, so that cutting the changes reads
  // no operation. Every entry is written below, so none is zeroed first.
  auto by_actor = std::make_unique_for_overwrite<std::uint64_t[]>(ops.size());
  for (std::uint32_t i = 0; i < ops.size(); ++i) by_actor[cursor[ops[i].actor]++] = std::uint64_t{ops[i].counter} << 32 | i;
  for (std::size_t a = 0; a < nactors; ++a)
    sort_by_counter(std::span(by_actor.get() + actor_end[a], actor_end[a + 1] - actor_end[a]));
  std::copy(actor_end.begin(), actor_end.end() - 1, cursor.begin());
  std::vector<std::uint32_t> order;  // arena indexes in change order
  order.reserve(ops.size());
  prefer_huge_pages(order);
  // Each author's changes and every change's deps, counted so that the log takes its room once.
  std::vector<std::uint32_t> changes_of(nactors, 0);
  std::uint64_t deps_total = 0;
  {
    ChangeColumns cols = change_columns();
    for (std::uint64_t i = 0; i < nchanges; ++i) {
      auto a = cols.actor.next();
      auto m = cols.max_op.next();
      if (!a || !actor_ok(*a) || !m || *m < 0) return vesk::fail("bad change metadata in row " + std::to_string(i));
      VESK_TRY(counter_in_range(*m));
      std::uint64_t max_op = static_cast<std::uint64_t>(*m);
      std::uint32_t author = amap[*a];
      ++changes_of[author];
      deps_total += cols.deps_num.next().value_or(0);
      const std::uint32_t begin = cursor[author];
      std::uint32_t end = begin;
      while (end < actor_end[author + 1] && (by_actor[end] >> 32) <= max_op) ++end;
      cursor[author] = end;
      std::uint64_t count = end - begin;
      if (count > max_op) return vesk::fail("inconsistent operation counters");
      std::uint64_t start_op = max_op + 1 - count;
      for (std::uint32_t k = begin; k < end; ++k) {
        if ((by_actor[k] >> 32) != start_op + (k - begin)) return vesk::fail("gap in operation counters");
        order.push_back(static_cast<std::uint32_t>(by_actor[k]));
      }
    }
    if (!cols.actor.ok() || !cols.max_op.ok() || !cols.deps_num.ok()) return vesk::fail("malformed change columns");
  }
  // The deps are what runs claim until they are read: taken from the budget now.
  VESK_TRY(budget.take_references(deps_total));
  for (std::size_t a = 0; a < nactors; ++a)
    if (cursor[a] != actor_end[a + 1]) return vesk::fail("operations that belong to no change");
  by_actor.reset();
  release(cursor);
  release(actor_end);
  release(successors);
  // The log's room, taken once the lists above are gone; the deps only as far as the change
  // columns' bytes could plausibly hold them, each author's changes only when all are reserved.
  const std::uint64_t reserved_changes = std::min<std::uint64_t>(nchanges, kReserveAtMost);
  doc.log_.reserve(reserved_changes,
                   std::min<std::uint64_t>(deps_total, std::max(kReserveAtMost, kOpsPerColumnByte * column_bytes(ccols))));
  for (std::uint32_t a = 0; a < nactors && reserved_changes == nchanges; ++a)
    if (changes_of[a] > 0) doc.log_.reserve_of_actor(a, changes_of[a]);
  release(changes_of);

  // The arena goes into change order; the document order becomes a list of arena indexes: where
  // each row went, which is the order inverted, in the order's own storage.
  permute_and_invert(ops, order);
  order.resize(doc_rows);
  doc_order.swap(order);
  release(order);
  doc.pred_index_.reserve(ops.size(), lists);
  for (std::uint32_t k = 0; k < ops.size(); ++k)
    if (const std::uint32_t ref = std::exchange(ops[k].block, kUnplaced); ref != kNoPreds) doc.pred_index_.append(k, ref);
  // Objects and elements named by row are named by arena index from here on (every one names a
  // row: deletions are never made or inserted into).
  for (Op& op : ops) {
    if (op.obj < doc_rows) op.obj = doc_order[op.obj];
    if (!op.on_key && op.where < doc_rows) op.where = doc_order[op.where];
  }

  // ---- the changes, each hashed from its operations, its deps named by earlier hashes ----
  std::vector<bool> has_child(nchanges, false);
  {
    ChangeColumns cols = change_columns();
    std::uint32_t op_begin = 0;
    ChangeReencoder reencoder;  // one encoder and buffer for every change
    // A change's deps as positions and as hashes, both in the order of the hashes (buffers
    // shared by every change).
    std::vector<std::uint32_t> dep_at;
    std::vector<ChangeHash> deps;
    for (std::uint64_t i = 0; i < nchanges; ++i) {
      auto a = cols.actor.next();
      auto s = cols.seq.next();
      auto m = cols.max_op.next();
      if (!a || !actor_ok(*a) || !s || *s <= 0 || !m || *m < 0) return vesk::fail("bad change metadata in row " + std::to_string(i));
      const std::uint32_t author = amap[*a];
      const auto seq = static_cast<std::uint64_t>(*s);
      StoredChange rec;
      rec.actor = author;
      rec.op_begin = op_begin;
      // The arena is in change order: the change's operations are its author's that follow, up
      // to its last counter (the next change of the same author begins past it).
      std::uint32_t op_end = op_begin;
      while (op_end < ops.size() && ops[op_end].actor == author && ops[op_end].counter <= static_cast<std::uint64_t>(*m)) ++op_end;
      rec.op_end = op_begin = op_end;
      ChangeExtras extras;
      extras.start_op = static_cast<std::uint64_t>(*m) + 1 - (rec.op_end - rec.op_begin);
      extras.time = cols.time.next().value_or(0);
      extras.message = cols.message.next();
      if (extras.message && extras.message->empty()) extras.message.reset();
      auto n = cols.deps_num.next().value_or(0);
      dep_at.clear();
      for (std::uint64_t k = 0; k < n; ++k) {
        auto d = cols.deps_index.next();
        if (!d || *d < 0 || static_cast<std::uint64_t>(*d) >= i) return vesk::fail("bad dependency index in change " + std::to_string(i));
        has_child[*d] = true;
        dep_at.push_back(static_cast<std::uint32_t>(*d));
      }
      const ChangeLog& log = doc.log();
      std::sort(dep_at.begin(), dep_at.end(), [&](std::uint32_t x, std::uint32_t y) { return log[x].hash < log[y].hash; });
      deps.clear();
      for (const std::uint32_t d : dep_at) deps.push_back(log[d].hash);
      auto x = cols.extra.next();
      if (auto* b = std::get_if<Bytes>(&x)) extras.extra = std::move(*b);
      if (seq != doc.log().of_actor(author).size() + 1)
        return vesk::fail("change " + std::to_string(i) + " has sequence number " + std::to_string(seq) + " but " +
                          std::to_string(doc.log().of_actor(author).size() + 1) + " was expected");
      extras.seq = seq;
      rec.hash = reencoder.hash_of(doc, rec, deps, extras);
      if (!doc.log_.record_loaded(rec, dep_at, std::move(extras))) return vesk::fail("change " + std::to_string(i) + " appears twice");
    }
    if (!cols.ok()) return vesk::fail("malformed change columns");
  }
  std::vector<ChangeHash> computed_heads;
  for (std::size_t i = 0; i < has_child.size(); ++i)
    if (!has_child[i]) computed_heads.push_back(doc.log()[i].hash);
  std::sort(computed_heads.begin(), computed_heads.end());
  std::sort(heads.begin(), heads.end());
  if (computed_heads != heads) return vesk::fail("the document's heads do not match its changes");
  doc.log_.set_heads(std::set<ChangeHash>(computed_heads.begin(), computed_heads.end()));
  return {};
}

Bytes save_document(const OpSet& doc) {
  // A document keeps a change's chunk only when it cannot be encoded again (and rebuilt from a
  // document chunk) as it was: one such change and the document goes out as change chunks.
  if (doc.log().keeps_a_chunk()) {
    Bytes out, scratch;
    for (const auto& c : doc.log()) write_bytes(out, change_chunk(doc, c, scratch));
    return out;
  }
  // Actors that appear anywhere, sorted by bytes; numbers in the chunk index this table.
  // A log of one change per keystroke is megabytes: the authors are read from each actor's list of
  // changes instead of from every change.
  std::vector<std::uint8_t> used(doc.values().actor_count(), 0);
  std::size_t used_count = 0;
  for (std::uint32_t a = 0; a < used.size(); ++a) {
    used[a] = !doc.log().of_actor(a).empty();
    used_count += used[a];
  }
  // Operations can only add actors; usually every actor has authored a change and the long scan
  // of the operations is not needed.
  if (used_count < used.size()) {
    // An object or element is an operation's, whose actor is seen there.
    for (const auto& op : doc.ops()) used[op.id().actor] = 1;
  }
  std::vector<std::uint32_t> order;
  for (std::uint32_t a = 0; a < used.size(); ++a)
    if (used[a]) order.push_back(a);
  std::sort(order.begin(), order.end(), [&](auto a, auto b) { return doc.values().actor_less(a, b); });
  std::vector<std::uint32_t> num(doc.values().actor_count(), 0);
  for (std::uint32_t i = 0; i < order.size(); ++i) num[order[i]] = i;

  // ---- change columns ----
  RleEncoder<std::uint64_t> ch_actor, ch_deps_num;
  DeltaEncoder ch_seq, ch_max_op, ch_time, ch_deps_index;
  RleEncoder<std::string> ch_message;
  ValueEncoder ch_extra;
  const Bytes no_extra;
  // A change's seq number is its place among its author's changes, and the log is in the order
  // recorded: counted here as the changes go by, rather than searched for change by change.
  std::vector<std::uint64_t> seq(doc.values().actor_count(), 0);
  for (std::uint64_t i = 0; i < doc.log().size(); ++i) {
    const auto& c = doc.log()[i];
    const ChangeExtras* x = doc.log().extras_of(c);
    ch_actor.append(std::uint64_t(num[c.actor]));
    ch_seq.append(static_cast<std::int64_t>(++seq[c.actor]));
    ch_max_op.append(static_cast<std::int64_t>(doc.start_op_of(c) + (c.op_end - c.op_begin) - 1));
    ch_time.append(doc.log().time_of(c));
    if (x && x->message)
      ch_message.append(*x->message);
    else
      ch_message.append_null();
    auto deps = doc.log().deps_of(c);  // in the order of the hashes
    ch_deps_num.append(std::uint64_t(deps.size()));
    for (auto d : deps) ch_deps_index.append(static_cast<std::int64_t>(d));
    ch_extra.append_bytes(x ? x->extra : no_extra);
  }

  // ---- operation columns: objects in id order, map keys sorted, sequences in element order ----
  RleEncoder<std::uint64_t> obj_actor, obj_ctr, key_actor, id_actor, action, succ_num, succ_actor;
  DeltaEncoder key_ctr, id_ctr, succ_ctr;
  RleEncoder<std::string> key_str, mark_name;
  BoolEncoder insert, expand(true);
  ValueEncoder value;
  bool any_mark = false;
  const SuccessorTable successors(doc);
  // Interned strings (a text's characters among them) as views, so that an operation's string is
  // one lookup rather than a walk through the table's deque.
  std::vector<std::string_view> strings(doc.values().string_count());
  for (std::uint32_t i = 0; i < strings.size(); ++i) strings[i] = doc.values().str(i);
  // The object's columns, the same for every operation of one object, are written once per
  // object as a run of its rows; the key string column, null for every element of a sequence,
  // gets each run of nulls at once before the next key or at the end.
  std::uint64_t object_rows = 0, key_nulls = 0;
  auto emit = [&](const Op& op, std::uint32_t at) {
    ++object_rows;
    if (op.on_key) {
      key_actor.append_null();
      key_ctr.append(std::nullopt);
      key_str.append_run(std::nullopt, std::exchange(key_nulls, 0));
      key_str.append(doc.values().str(op.key()));
    } else {
      const OpId elem = doc.elem_id(op);
      if (elem.counter == 0)
        key_actor.append_null();
      else
        key_actor.append(std::uint64_t(num[elem.actor]));
      key_ctr.append(static_cast<std::int64_t>(elem.counter));
      ++key_nulls;
    }
    id_actor.append(std::uint64_t(num[op.actor]));
    id_ctr.append(static_cast<std::int64_t>(op.counter));
    insert.append(op.insert);
    action.append(static_cast<std::uint64_t>(op.action));
    if (const OpValue v = op.value(); v.is<std::string>())
      value.append_string(strings[v.payload()]);
    else
      value.append(doc.values().scalar(v));
    if (!op.has_successor) {
      succ_num.append(std::uint64_t{0});
    } else {
      const auto succ = successors.of(at);
      succ_num.append(std::uint64_t(succ.size()));
      for (const OpId& s : succ) {
        succ_actor.append(std::uint64_t(num[s.actor]));
        succ_ctr.append(static_cast<std::int64_t>(s.counter));
      }
    }
    expand.append(op.expand);
    const std::uint32_t name = doc.mark_name(op);
    if (name != kNoString)
      mark_name.append(doc.values().str(name));
    else
      mark_name.append_null();
    if (op.action == Action::mark || op.expand || name != kNoString) any_mark = true;
  };
  std::vector<const Object*> objects;
  doc.for_each_object([&](const Object& o) { objects.push_back(&o); });
  std::sort(objects.begin(), objects.end(), [&](const Object* x, const Object* y) {
    const OpId a = doc.object_id(*x), b = doc.object_id(*y);
    if (a.counter == 0 || b.counter == 0) return a.counter == 0 && b.counter != 0;
    return doc.less(a, b);
  });
  for (const Object* object : objects) {
    const Object& o = *object;
    object_rows = 0;
    if (!o.seq) {
      o.map.for_each([&](const std::string&, std::span<const std::uint32_t> ops) {
        for (auto i : ops) emit(doc.ops()[i], i);
      });
    } else {
      // Element order jumps around the operation arena: fetch the operations (and then their
      // successor lists) some elements ahead, so the encoding does not wait on memory.
      constexpr std::size_t kAhead = 16;
      for (const auto& block : o.seq->blocks()) {
        const auto& elems = block->elems;
        for (std::size_t i = 0; i < elems.size(); ++i) {
          if (i + kAhead < elems.size()) __builtin_prefetch(&doc.ops()[elems[i + kAhead].insert_op]);
          const Element& e = elems[i];
          emit(doc.ops()[e.insert_op], e.insert_op);
          if (auto kept = o.seq->later_ops(e); !kept.empty()) {
            std::vector<std::uint32_t> later(kept.begin(), kept.end());
            std::sort(later.begin(), later.end(), [&](auto a, auto b) { return doc.less(doc.ops()[a].id(), doc.ops()[b].id()); });
            for (auto k : later) emit(doc.ops()[k], k);
          }
        }
      }
    }
    if (const OpId obj = doc.object_id(o); obj.counter == 0) {
      obj_actor.append_run(std::nullopt, object_rows);
      obj_ctr.append_run(std::nullopt, object_rows);
    } else {
      obj_actor.append_run(std::uint64_t(num[obj.actor]), object_rows);
      obj_ctr.append_run(obj.counter, object_rows);
    }
  }
  key_str.append_run(std::nullopt, key_nulls);

  auto write_columns = [](Bytes& meta, Bytes& data, std::vector<std::pair<std::uint32_t, Bytes>> cols) {
    std::vector<std::pair<std::uint32_t, Bytes>> kept;
    for (auto& [spec, bytes] : cols) {
      if (bytes.empty()) continue;
      if (bytes.size() > kDeflateThreshold) {
        // Keys, mark names and values (mostly text) repeat; columns of numbers seldom do.
        const auto type = static_cast<ColumnType>(spec & 7);
        const bool text = type == kString || type == kValueRaw;
        kept.emplace_back(spec | kDeflateBit, deflate_raw(bytes, text ? DeflateEffort::thorough : DeflateEffort::quick));
      } else {
        kept.emplace_back(spec, std::move(bytes));
      }
    }
    write_uleb(meta, kept.size());
    for (auto& [spec, bytes] : kept) {
      write_uleb(meta, spec);
      write_uleb(meta, bytes.size());
      write_bytes(data, bytes);
    }
  };

  Bytes body;
  write_uleb(body, order.size());
  for (auto a : order) {
    write_uleb(body, doc.values().actor_at(a).bytes().size());
    write_bytes(body, doc.values().actor_at(a).bytes());
  }
  std::vector<ChangeHash> heads(doc.log().heads().begin(), doc.log().heads().end());
  write_uleb(body, heads.size());
  for (const auto& h : heads) write_bytes(body, h.bytes);
  Bytes change_data, op_data;
  write_columns(body, change_data, {{kChActor, ch_actor.finish()},
                                    {kChSeq, ch_seq.finish()},
                                    {kChMaxOp, ch_max_op.finish()},
                                    {kChTime, ch_time.finish()},
                                    {kChMessage, ch_message.finish()},
                                    {kChDepsNum, ch_deps_num.finish()},
                                    {kChDepsIndex, ch_deps_index.finish()},
                                    {kChExtraMeta, ch_extra.finish_meta()},
                                    {kChExtraRaw, ch_extra.finish_raw()}});
  std::vector<std::pair<std::uint32_t, Bytes>> op_cols{{kObjActor, obj_actor.finish()},
                                                       {kObjCtr, obj_ctr.finish()},
                                                       {kKeyActor, key_actor.finish()},
                                                       {kKeyCtr, key_ctr.finish()},
                                                       {kKeyStr, key_str.finish()},
                                                       {kIdActor, id_actor.finish()},
                                                       {kIdCtr, id_ctr.finish()},
                                                       {kInsert, insert.finish()},
                                                       {kAction, action.finish()},
                                                       {kValMeta, value.finish_meta()},
                                                       {kValRaw, value.finish_raw()},
                                                       {kSuccNum, succ_num.finish()},
                                                       {kSuccActor, succ_actor.finish()},
                                                       {kSuccCtr, succ_ctr.finish()}};
  if (any_mark) {
    op_cols.emplace_back(kExpand, expand.finish());
    op_cols.emplace_back(kMarkName, mark_name.finish());
  }
  write_columns(body, op_data, std::move(op_cols));
  write_bytes(body, change_data);
  write_bytes(body, op_data);
  // Where each head sits among the changes.
  for (const auto& h : heads) write_uleb(body, *doc.log().index_of(h));
  return make_chunk(kDocumentChunk, body);
}

}  // namespace automerge::detail
