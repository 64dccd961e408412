/*
 * Keeps a document's change history in flat arrays and finds changes by hash through an
 * open-addressing table of four-byte indexes into that change list. `record` and `record_loaded`
 * append a change's dep positions to the shared pool and index its hash, then `append` stores the
 * change with its time, side-table entry and author list. Dep ranges, seq numbers and the extras
 * lookup are all derived from a change's position, so `truncate` can only cut from the end, and it
 * rebuilds the hash index from what remains.
 */
#include "change_log.h"

#include <algorithm>

namespace automerge::detail {

std::optional<std::uint32_t> ChangeIndex::find(const ChangeHash& h, const std::vector<StoredChange>& changes) const {
  // An index that was never given a slot holds nothing.
  if (slots_.empty()) return std::nullopt;
  const std::size_t mask = slots_.size() - 1;
  // Linear probing from the low bits of the hash. The loop always reaches an empty slot, because
  // insert keeps at most half of the slots in use.
  for (std::size_t s = start(h, mask);; s = (s + 1) & mask) {
    if (slots_[s] == kNone) return std::nullopt;
    if (changes[slots_[s]].hash == h) return slots_[s];
  }
}

bool ChangeIndex::insert(const ChangeHash& h, std::uint32_t idx, const std::vector<StoredChange>& changes) {
  // At most half the slots used.
  if ((count_ + 1) * 2 > slots_.size()) rehash(std::max<std::size_t>(16, slots_.size() * 2), changes);
  const std::size_t mask = slots_.size() - 1;
  std::size_t s = start(h, mask);
  // Only slots that are already filled are read through `changes`, so `idx` may be one past its
  // end.
  for (; slots_[s] != kNone; s = (s + 1) & mask)
    if (changes[slots_[s]].hash == h) return false;
  slots_[s] = idx;
  ++count_;
  return true;
}

void ChangeIndex::reserve(std::size_t n, const std::vector<StoredChange>& changes) {
  // For n = 100 this doubles 16 up to 256, the first size of at least 200. The table never
  // shrinks.
  std::size_t slots = std::max<std::size_t>(16, slots_.size());
  while (slots < n * 2) slots <<= 1;
  if (slots > slots_.size()) rehash(slots, changes);
}

void ChangeIndex::rehash(std::size_t slots, const std::vector<StoredChange>& changes) {
  std::vector<std::uint32_t> old = std::move(slots_);
  slots_.assign(slots, kNone);
  const std::size_t mask = slots - 1;
  for (auto i : old) {
    if (i == kNone) continue;
    // Entries in the old table are distinct, so no hash comparison is needed, and `count_` stays
    // the same.
    std::size_t s = start(changes[i].hash, mask);
    while (slots_[s] != kNone) s = (s + 1) & mask;
    slots_[s] = i;
  }
}

void ChangeIndex::reindex(const std::vector<StoredChange>& changes) {
  // The first insert grows the table again to the size it needs.
  slots_.clear();
  count_ = 0;
  for (std::uint32_t i = 0; i < changes.size(); ++i) insert(changes[i].hash, i, changes);
}

void ChangeLog::record(StoredChange c, std::span<const ChangeHash> deps, ChangeExtras x) {
  // A recorded dep is no longer a head, and the new change always becomes one.
  for (const auto& d : deps) heads_.erase(d);
  heads_.insert(c.hash);
  c.deps_begin = static_cast<std::uint32_t>(dep_pool_.size());
  // Dereferences without a check: every dep must already be recorded.
  for (const auto& d : deps) dep_pool_.push_back(*index_of(d));
  // The return value is dropped because the hash must be new.
  by_hash_.insert(c.hash, static_cast<std::uint32_t>(changes_.size()), changes_);
  append(c, std::move(x));
}

void ChangeLog::reserve(std::size_t changes, std::size_t deps) {
  changes_.reserve(changes_.size() + changes);
  dep_pool_.reserve(dep_pool_.size() + deps);
  by_hash_.reserve(changes_.size() + changes, changes_);
}

void ChangeLog::reserve_of_actor(std::uint32_t actor, std::size_t n) {
  if (by_actor_.size() <= actor) by_actor_.resize(actor + 1);
  by_actor_[actor].reserve(by_actor_[actor].size() + n);
}

bool ChangeLog::record_loaded(StoredChange c, std::span<const std::uint32_t> deps, ChangeExtras x) {
  // The duplicate check comes first, so a rejected change leaves the pool and the lists untouched.
  if (!by_hash_.insert(c.hash, static_cast<std::uint32_t>(changes_.size()), changes_)) return false;
  c.deps_begin = static_cast<std::uint32_t>(dep_pool_.size());
  dep_pool_.insert(dep_pool_.end(), deps.begin(), deps.end());
  append(c, std::move(x));
  return true;
}

void ChangeLog::append(const StoredChange& c, ChangeExtras x) {
  const auto idx = static_cast<std::uint32_t>(changes_.size());
  if (x.time != 0 || !times_.empty()) {
    // Example: if the first nonzero time arrives at change 5, times_ gets 5 zeros, then the time.
    // After that, every change pushes its time.
    times_.resize(changes_.size(), 0);  // the changes before the first time that is not 0
    times_.push_back(x.time);
  }
  // A change with no operations needs `start_op` kept, so it gets an entry even if it carries
  // nothing else.
  if (c.op_end == c.op_begin || x.message || !x.extra.empty() || !x.raw.empty()) {
    extras_at_.append(idx, static_cast<std::uint32_t>(extras_.size()));
    extras_.push_back(std::move(x));
  }
  if (by_actor_.size() <= c.actor) by_actor_.resize(c.actor + 1);
  // Positions are appended in log order, so each author's list stays ascending, which the
  // `lower_bound` in `seq_of` needs.
  by_actor_[c.actor].push_back(idx);
  changes_.push_back(c);
}

std::vector<ChangeHash> ChangeLog::dep_hashes(const StoredChange& c) const {
  std::vector<ChangeHash> out;
  for (auto d : deps_of(c)) out.push_back(changes_[d].hash);
  return out;
}

// Depth-first walk with an explicit stack. Hashes not in the log are skipped.
std::vector<bool> ChangeLog::ancestors(std::span<const ChangeHash> from) const {
  std::vector<bool> seen(changes_.size(), false);
  std::vector<std::uint32_t> stack;
  for (const auto& h : from)
    if (auto i = index_of(h)) stack.push_back(*i);
  while (!stack.empty()) {
    auto i = stack.back();
    stack.pop_back();
    // Shared ancestors are reached along several paths, but they are expanded only once.
    if (seen[i]) continue;
    seen[i] = true;
    for (auto d : deps_of(changes_[i])) stack.push_back(d);
  }
  return seen;
}

void ChangeLog::truncate(const Size& size) {
  // Held changes are cut even when no recorded change is dropped.
  held_.resize(size.held);
  if (changes_.size() <= size.changes) return;
  changes_.resize(size.changes);
  dep_pool_.resize(size.dep_pool);
  extras_.resize(size.extras);
  extras_at_.truncate(size.changes);
  // times_ may still be empty, or shorter than the kept prefix.
  if (times_.size() > size.changes) times_.resize(size.changes);
  for (auto& mine : by_actor_)
    while (!mine.empty() && mine.back() >= size.changes) mine.pop_back();
  // Removing entries from a linear-probing table would break other entries' probe chains, so the
  // index is rebuilt from the kept changes.
  by_hash_.reindex(changes_);
  heads_ = size.heads;
}

}  // namespace automerge::detail
