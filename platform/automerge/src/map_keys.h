// MapKeys: the operations on each key of a map object, keys in the order of their bytes, each
// key's operations by id (arena indexes). Documents hold many small maps whose keys are each set
// once: a key is named by the value table's interned string (which stays put) and its single
// operation is held in its entry; a key with more keeps them in a list beside.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace automerge::detail {

class MapKeys {
 public:
  struct Ops {
    std::uint32_t one = kNoOp;   // the only operation
    std::uint32_t list = kNoOp;  // or the list holding them all
  };

  // The operations on `key`, empty when there are none.
  std::span<const std::uint32_t> find(std::string_view key) const {
    auto it = keys_.find(key);
    return it == keys_.end() ? std::span<const std::uint32_t>() : ops(it->second);
  }
  std::span<const std::uint32_t> ops(const Ops& k) const {
    if (k.list != kNoOp) return (*lists_)[k.list];
    if (k.one != kNoOp) return {&k.one, 1};
    return {};
  }
  // The entry of `key`, added (with no operations) when new. `key` must stay put while the map
  // holds it: an interned string of the value table.
  Ops& entry(const std::string& key) { return keys_.try_emplace(&key).first->second; }
  // Puts `op` at position `pos` of the key's operations.
  void insert(Ops& k, std::size_t pos, std::uint32_t op);
  // Calls f(key, operations) for every key, in key order.
  template <typename F>
  void for_each(F&& f) const {
    for (const auto& [key, k] : keys_) f(*key, ops(k));
  }

 private:
  static constexpr std::uint32_t kNoOp = 0xffffffff;
  struct ByBytes {
    using is_transparent = void;
    bool operator()(const std::string* a, const std::string* b) const { return *a < *b; }
    bool operator()(const std::string* a, std::string_view b) const { return std::string_view(*a) < b; }
    bool operator()(std::string_view a, const std::string* b) const { return a < std::string_view(*b); }
  };
  std::map<const std::string*, Ops, ByBytes> keys_;
  std::unique_ptr<std::vector<std::vector<std::uint32_t>>> lists_;  // made for the first key with two
};

}  // namespace automerge::detail
