// MapKeys: the operations on each key of a map object, keys in the order of their bytes, each
// key's operations by id (arena indexes). Documents hold many small maps whose keys are each set
// once: a key is named by the value table's interned string (which stays put) and its single
// operation is held in its entry; a key with more keeps them in a list beside. A map of few keys
// keeps them in one sorted array (no allocation per key); past kSmallKeys they move to a tree, so
// that adding keys in any order stays logarithmic.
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
    const Ops* k = lookup(key);
    return k ? ops(*k) : std::span<const std::uint32_t>();
  }
  std::span<const std::uint32_t> ops(const Ops& k) const {
    if (k.list != kNoOp) return spill_->lists[k.list];
    if (k.one != kNoOp) return {&k.one, 1};
    return {};
  }
  // The entry of `key`, added (with no operations) when new. `key` must stay put while the map
  // holds it: an interned string of the value table. The entry stays valid until another key is
  // added.
  Ops& entry(const std::string& key);
  // Room for `keys` keys, taken once (a map read from a document, whose keys are counted first).
  void reserve(std::size_t keys) {
    if (!large() && keys <= kSmallKeys) small_.reserve(keys);
  }
  // Puts `op` at position `pos` of the key's operations.
  void insert(Ops& k, std::size_t pos, std::uint32_t op);
  // Calls f(key, operations) for every key, in key order.
  template <typename F>
  void for_each(F&& f) const {
    if (large()) {
      for (const auto& [key, k] : spill_->large) f(*key, ops(k));
    } else {
      for (const auto& e : small_) f(*e.key, ops(e.ops));
    }
  }

 private:
  static constexpr std::uint32_t kNoOp = 0xffffffff;
  static constexpr std::size_t kSmallKeys = 32;
  struct ByBytes {
    using is_transparent = void;
    bool operator()(const std::string* a, const std::string* b) const { return *a < *b; }
    bool operator()(const std::string* a, std::string_view b) const { return std::string_view(*a) < b; }
    bool operator()(std::string_view a, const std::string* b) const { return a < std::string_view(*b); }
  };
  struct Entry {
    const std::string* key;
    Ops ops;
  };
  static bool entry_before(const Entry& e, std::string_view key);
  const Ops* lookup(std::string_view key) const;

  // What few maps need, apart: a document holds a map per paragraph and more, most of them a few
  // keys with an operation each, and each word here is one in every such map.
  struct Spill {
    std::map<const std::string*, Ops, ByBytes> large;  // every key, once there are more than kSmallKeys
    std::vector<std::vector<std::uint32_t>> lists;    // for each key with two operations or more
  };
  bool large() const { return spill_ && !spill_->large.empty(); }
  Spill& spill() {
    if (!spill_) spill_ = std::make_unique<Spill>();
    return *spill_;
  }

  std::vector<Entry> small_;  // every key, sorted, while there are at most kSmallKeys
  std::unique_ptr<Spill> spill_;  // made for the first key with two operations, or the 33rd key
};

}  // namespace automerge::detail
