#include "map_keys.h"

#include <algorithm>

#include "release.h"

namespace automerge::detail {

bool MapKeys::entry_before(const Entry& e, std::string_view key) { return std::string_view(*e.key) < key; }

const MapKeys::Ops* MapKeys::lookup(std::string_view key) const {
  if (large()) {
    auto it = spill_->large.find(key);
    return it == spill_->large.end() ? nullptr : &it->second;
  }
  auto it = std::lower_bound(small_.begin(), small_.end(), key, entry_before);
  return it != small_.end() && std::string_view(*it->key) == key ? &it->ops : nullptr;
}

MapKeys::Ops& MapKeys::entry(const std::string& key) {
  if (large()) return spill_->large.try_emplace(&key).first->second;
  auto it = std::lower_bound(small_.begin(), small_.end(), std::string_view(key), entry_before);
  if (it != small_.end() && *it->key == key) return it->ops;
  if (small_.size() < kSmallKeys) return small_.insert(it, Entry{&key, Ops{}})->ops;
  // Many keys: from here on a tree, where adding a key does not move the others.
  auto& large = spill().large;
  for (auto& e : small_) large.emplace_hint(large.end(), e.key, std::move(e.ops));
  release(small_);
  return large.try_emplace(&key).first->second;
}

void MapKeys::insert(Ops& k, std::size_t pos, std::uint32_t op) {
  if (k.list == kNoOp && k.one == kNoOp) {
    k.one = op;
    return;
  }
  if (k.list == kNoOp) {
    // A second operation: the key's operations move to a list of their own.
    auto& lists = spill().lists;
    k.list = static_cast<std::uint32_t>(lists.size());
    lists.push_back({k.one});
    k.one = kNoOp;
  }
  auto& list = spill_->lists[k.list];
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(pos), op);
}

}  // namespace automerge::detail
