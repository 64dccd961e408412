// Sequence: the elements of a list or text in document order, in blocks, with the visible width
// of each block in a Fenwick tree so that index lookups and edits cost O(log n) plus one block.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace automerge::detail {

// counter@actor with the actor as an index into the document's actor table.
struct OpId {
  std::uint64_t counter = 0;
  std::uint32_t actor = 0;
  bool operator==(const OpId&) const = default;
};

struct OpIdHash {
  std::size_t operator()(const OpId& id) const noexcept {
    return std::hash<std::uint64_t>()(id.counter * 0x9e3779b97f4a7c15ULL ^ id.actor);
  }
};

// One element: the insert operation that created it and the operations that later set it.
struct Element {
  OpId id;
  std::uint32_t insert_op = 0;  // index in the op arena
  std::uint32_t width = 0;      // 1 for a visible list element, code points for text, 0 hidden
  std::unique_ptr<std::vector<std::uint32_t>> later_ops;
};

struct Block {
  std::vector<Element> elems;
  std::uint64_t width = 0;
  std::uint32_t index = 0;  // position in the block list
};

// A position: block and slot. `block == nullptr` is the head (before the first element).
struct Cursor {
  Block* block = nullptr;
  std::uint32_t slot = 0;
  bool is_head() const { return block == nullptr; }
};

class Sequence {
 public:
  Sequence();

  std::uint64_t width() const;
  std::size_t element_count() const { return where_.size(); }
  bool contains(OpId id) const { return where_.count(id) != 0; }

  Cursor find(OpId id) const;  // the element with id (must exist), or head for counter 0
  Element& at(Cursor c) { return c.block->elems[c.slot]; }
  // The element after `c` (the first element after head), or an empty cursor at the end.
  bool next(Cursor& c) const;
  // Inserts after `c`; returns the cursor of the new element.
  Cursor insert_after(Cursor c, Element e);
  // The element holding the width unit at `index` (0-based) and the width before it.
  Cursor find_by_width(std::uint64_t index, std::uint64_t* before = nullptr) const;
  // Width of everything before `c`.
  std::uint64_t width_before(Cursor c) const;
  void set_width(Cursor c, std::uint32_t width);

  // Appends at the end without keeping the widths up to date; `finish_bulk` sets them.
  Element& bulk_append(Element e);
  Element* last() { return blocks_.back()->elems.empty() ? nullptr : &blocks_.back()->elems.back(); }
  template <typename W>
  void finish_bulk(W&& width_of) {
    for (auto& b : blocks_) {
      b->width = 0;
      for (auto& e : b->elems) {
        e.width = width_of(e);
        b->width += e.width;
      }
    }
    rebuild_tree();
  }

  template <typename F>
  void for_each(F&& f) const {
    for (const auto& b : blocks_)
      for (const auto& e : b->elems) f(e);
  }
  const std::vector<std::unique_ptr<Block>>& blocks() const { return blocks_; }

 private:
  static constexpr std::size_t kMaxBlock = 256;
  void split(Block* b);
  void rebuild_tree();
  void tree_add(std::size_t i, std::int64_t delta);

  std::vector<std::unique_ptr<Block>> blocks_;
  std::vector<std::int64_t> tree_;  // Fenwick tree over block widths, 1-based
  std::unordered_map<OpId, Block*, OpIdHash> where_;
};

}  // namespace automerge::detail
