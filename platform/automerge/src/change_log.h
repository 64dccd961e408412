// ChangeLog: the history of a document: its recorded changes (an index of them by hash, their
// deps, what few of them carry besides), its heads, each author's changes, the changes held back
// until their deps arrive, and which changes a set of heads reaches.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "automerge/types.h"
#include "change_codec.h"
#include "pred_index.h"

template <>
struct std::hash<automerge::ChangeHash> {
  std::size_t operator()(const automerge::ChangeHash& h) const noexcept {
    std::size_t v;
    std::memcpy(&v, h.bytes.data(), sizeof v);
    return v;
  }
};

namespace automerge::detail {

constexpr std::uint32_t kNone = 0xffffffff;

// A recorded change, kept small because documents hold one per transaction: its deps are indexes
// of earlier changes (in the log's dep pool, in hash order), and what most changes lack (a
// message, extra bytes, a received chunk kept as it came) sits in a side table, found by the
// change's place in the log (so a change without any spends no word on it).
// Its first counter is that of its first operation (kept aside for a change without any), its
// deps end where the next change's begin, its seq number is its place among its author's changes
// and its time is in the log's times (none while every time is 0).
struct StoredChange {
  ChangeHash hash;
  std::uint32_t actor = 0;
  std::uint32_t op_begin = 0, op_end = 0;  // range in the op arena
  std::uint32_t deps_begin = 0;
};
static_assert(sizeof(StoredChange) == 48);

// What a recorded change may carry besides (and, while a change is made or received, what it
// carries besides its head and deps).
struct ChangeExtras {
  std::uint64_t start_op = 0;  // kept for a change without operations
  std::optional<std::string> message;
  Bytes extra;
  Bytes raw;
  std::int64_t time = 0;  // carried to the log's times when recorded
  std::uint64_t seq = 0;  // while a change is made or encoded (a recorded one's is its place)
};

// Indexes of recorded changes by hash: open addressing over the change list, four bytes a slot.
class ChangeIndex {
 public:
  std::optional<std::uint32_t> find(const ChangeHash& h, const std::vector<StoredChange>& changes) const;
  // Adds the change at `idx` (about to be changes[idx]) with hash `h`, in the one probe that
  // looks for it: false, and nothing added, when `h` is there already.
  bool insert(const ChangeHash& h, std::uint32_t idx, const std::vector<StoredChange>& changes);
  // Room for `n` changes in all, so that a load does not grow the table (holding the old one and
  // the new at once) change by change.
  void reserve(std::size_t n, const std::vector<StoredChange>& changes);
  // Indexes exactly `changes` again (after changes were dropped from its end).
  void reindex(const std::vector<StoredChange>& changes);

 private:
  static std::size_t start(const ChangeHash& h, std::size_t mask) {
    std::size_t v;
    std::memcpy(&v, h.bytes.data(), sizeof v);
    return v & mask;
  }
  // Places every change again in a table of `slots` slots.
  void rehash(std::size_t slots, const std::vector<StoredChange>& changes);
  std::vector<std::uint32_t> slots_;
  std::size_t count_ = 0;
};

class ChangeLog {
 public:
  std::size_t size() const { return changes_.size(); }
  bool empty() const { return changes_.empty(); }
  const StoredChange& operator[](std::size_t i) const { return changes_[i]; }
  std::span<const StoredChange> all() const { return changes_; }
  auto begin() const { return changes_.begin(); }
  auto end() const { return changes_.end(); }
  // Where `c`, an element of the log, sits in it.
  std::uint32_t position(const StoredChange& c) const { return static_cast<std::uint32_t>(&c - changes_.data()); }

  std::optional<std::uint32_t> index_of(const ChangeHash& h) const { return by_hash_.find(h, changes_); }
  bool has(const ChangeHash& h) const { return index_of(h).has_value(); }
  // `c` must be an element of the log.
  std::span<const std::uint32_t> deps_of(const StoredChange& c) const {
    std::size_t next = position(c) + 1;
    std::size_t end = next < changes_.size() ? changes_[next].deps_begin : dep_pool_.size();
    return std::span<const std::uint32_t>(dep_pool_).subspan(c.deps_begin, end - c.deps_begin);
  }
  const ChangeExtras* extras_of(const StoredChange& c) const {
    const std::uint32_t at = extras_at_.at(position(c));
    return at == PredIndex::kNone ? nullptr : &extras_[at];
  }
  // Whether some change is kept as the chunk it came in (one a document chunk cannot reproduce):
  // asked of the side table, which holds only the few changes that carry anything besides, so a
  // save does not walk every change to learn it.
  bool keeps_a_chunk() const {
    return std::any_of(extras_.begin(), extras_.end(), [](const ChangeExtras& x) { return !x.raw.empty(); });
  }
  // `c`, an element of the log: its time, and its seq number (its place among its author's).
  std::int64_t time_of(const StoredChange& c) const { return times_.empty() ? 0 : times_[position(c)]; }
  std::uint64_t seq_of(const StoredChange& c) const {
    const auto& mine = by_actor_[c.actor];
    return static_cast<std::uint64_t>(std::lower_bound(mine.begin(), mine.end(), position(c)) - mine.begin()) + 1;
  }
  // The changes of an author (by actor index), in seq order.
  std::span<const std::uint32_t> of_actor(std::uint32_t actor) const {
    if (actor >= by_actor_.size()) return {};
    return by_actor_[actor];
  }
  const std::set<ChangeHash>& heads() const { return heads_; }
  // Which changes `from` reaches (the changes themselves and their ancestors), by position.
  std::vector<bool> ancestors(std::span<const ChangeHash> from) const;

  // The deps of `c`, an element of the log, by hash (sorted).
  std::vector<ChangeHash> dep_hashes(const StoredChange& c) const;
  // Records a change whose deps (sorted) are all recorded and whose hash is new; `c`'s deps and
  // side-table entry are filled here, and `x` kept only when the change needs it.
  void record(StoredChange c, std::span<const ChangeHash> deps, ChangeExtras x);

  // ---- loading a whole history ----
  // Room for `changes` changes (their index too) and `deps` dep references, taken once.
  void reserve(std::size_t changes, std::size_t deps);
  // Room for `n` changes of the author `actor`.
  void reserve_of_actor(std::uint32_t actor, std::size_t n);
  // Records a change as `record` does, but with its deps given as positions of earlier changes
  // (in the order of their hashes), and without keeping the heads up to date: a load knows which
  // changes have none after them once all are read, and sets them with `set_heads`. False, with
  // nothing recorded, when a change with its hash is recorded already.
  bool record_loaded(StoredChange c, std::span<const std::uint32_t> deps, ChangeExtras x);
  void set_heads(std::set<ChangeHash> heads) { heads_ = std::move(heads); }

  // Changes whose deps have not all arrived, as they were decoded.
  const std::vector<ChangeData>& held() const { return held_; }
  std::vector<ChangeData>& held() { return held_; }

  // How far save_incremental has handed the changes out.
  std::size_t saved_up_to() const { return saved_up_to_; }
  void mark_saved() { saved_up_to_ = changes_.size(); }

  // ---- undoing a batch ----
  struct Size {
    std::size_t changes = 0, dep_pool = 0, extras = 0, held = 0;
    std::set<ChangeHash> heads;
  };
  Size size_now() const { return {changes_.size(), dep_pool_.size(), extras_.size(), held_.size(), heads_}; }
  // Drops what was recorded or held back after `size` was taken.
  void truncate(const Size& size);

 private:
  // Adds `c`, its deps already in the pool and its hash in the index, with what it carries besides.
  void append(const StoredChange& c, ChangeExtras x);

  std::vector<StoredChange> changes_;
  ChangeIndex by_hash_;
  std::vector<std::uint32_t> dep_pool_;
  // What the changes that carry something besides carry, and which ones those are: a bit a change
  // (the sparse table the op set keeps its predecessor lists in).
  std::vector<ChangeExtras> extras_;
  PredIndex extras_at_;
  std::vector<std::int64_t> times_;  // one per change, once a change's time is not 0
  std::set<ChangeHash> heads_;
  std::vector<std::vector<std::uint32_t>> by_actor_;
  std::vector<ChangeData> held_;
  std::size_t saved_up_to_ = 0;
};

}  // namespace automerge::detail
