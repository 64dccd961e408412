// PredIndex: where the list of predecessors of each operation that has one begins in the op set's
// pool. Most operations (an insert, the first value of a key) have none, so the arena does not
// spend a word on each: a bit per operation says whether it has a list, a running count per 64
// operations ranks it among those that do, and the lists' pool references follow in arena order.
// Lists are noted in arena order only, as the arena grows at its end.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace automerge::detail {

class PredIndex {
 public:
  static constexpr std::uint32_t kNone = 0xffffffff;

  // The pool reference of the list of the operation at arena index `op`, kNone without one.
  std::uint32_t at(std::size_t op) const {
    const std::size_t word = op / 64;
    if (word >= bits_.size()) return kNone;
    const std::uint64_t bit = std::uint64_t{1} << (op % 64);
    if ((bits_[word] & bit) == 0) return kNone;
    return refs_[before_[word] + static_cast<std::size_t>(std::popcount(bits_[word] & (bit - 1)))];
  }

  // Notes the list of the operation at `op`, which must be past every operation noted so far.
  void append(std::size_t op, std::uint32_t ref) {
    if (op < next_) throw std::logic_error("predecessor lists noted out of arena order");
    const std::size_t word = op / 64;
    while (bits_.size() <= word) {
      before_.push_back(static_cast<std::uint32_t>(refs_.size()));
      bits_.push_back(0);
    }
    bits_[word] |= std::uint64_t{1} << (op % 64);
    refs_.push_back(ref);
    next_ = op + 1;
  }

  // Forgets the lists of the operations from `ops` on.
  void truncate(std::size_t ops) {
    const std::size_t word = ops / 64;
    if (word < bits_.size()) {
      bits_[word] &= (std::uint64_t{1} << (ops % 64)) - 1;
      refs_.resize(before_[word] + static_cast<std::size_t>(std::popcount(bits_[word])));
      bits_.resize(word + 1);
      before_.resize(word + 1);
    }
    next_ = std::min(next_, ops);
  }

  // Calls `f(op, ref)` for each operation that has a list, in arena order, reading only the words
  // of operations that have one.
  template <typename F>
  void for_each(F&& f) const {
    std::size_t k = 0;
    for (std::size_t word = 0; word < bits_.size(); ++word)
      for (std::uint64_t w = bits_[word]; w != 0; w &= w - 1)
        f(word * 64 + static_cast<std::size_t>(std::countr_zero(w)), refs_[k++]);
  }

  // The references noted, in arena order.
  const std::vector<std::uint32_t>& refs() const { return refs_; }
  // Room for `lists` lists among `ops` operations, taken once.
  void reserve(std::size_t ops, std::size_t lists) {
    bits_.reserve(ops / 64 + 1);
    before_.reserve(ops / 64 + 1);
    refs_.reserve(lists);
  }

 private:
  std::vector<std::uint64_t> bits_;
  std::vector<std::uint32_t> before_;  // lists noted before each word of `bits_`
  std::vector<std::uint32_t> refs_;
  std::size_t next_ = 0;  // the first operation a list may be noted for
};

}  // namespace automerge::detail
