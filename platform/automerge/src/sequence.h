// Sequence: the elements of a list or text in document order, in blocks, with the visible width
// of each block in a Fenwick tree so that index lookups and edits cost O(log n) plus one block.
// Which block holds an element is noted by block number in its insert operation in the op arena,
// kept up to date as elements are placed and blocks split: an element is found from its id by
// finding its insert operation in the arena (which needs no index of its own), then its block,
// then the element in the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "op.h"

namespace automerge::detail {

// One element: the insert operation that created it and the operations that later set it. Its id
// is the insert operation's, read from the arena (OpSet::element_id), not kept twice: a text holds
// one element per character, so an element is eight bytes.
struct Element {
  std::uint32_t insert_op = 0;  // index in the op arena
  // Most elements are never set again: for them this is the width (1 for a visible list element,
  // code points for text, 0 hidden). An element with an entry in its sequence's list beside (its
  // later operations, and its width when not 0) has kEntry here and the entry's index, and kShown
  // when its width is not 0. Read through Sequence::width_of.
  std::uint32_t state = 0;

  static constexpr std::uint32_t kEntry = 0x80000000;
  static constexpr std::uint32_t kShown = 0x40000000;
  static constexpr std::uint32_t kIndex = 0x3fffffff;
  bool has_entry() const { return (state & kEntry) != 0; }
};
static_assert(sizeof(Element) == 8);

struct Block {
  std::vector<Element> elems;
  std::uint64_t width = 0;
  std::uint32_t index = 0;   // position in the block list
  std::uint32_t number = 0;  // fixed for the block's life (insert operations name their block by it)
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
  std::size_t element_count() const { return count_; }

  // The element made by the insert operation at arena index `insert_op`, which the arena places in
  // this sequence.
  Cursor find(std::uint32_t insert_op, std::span<const Op> arena) const;
  Element& at(Cursor c) { return c.block->elems[c.slot]; }
  // Operations that set an element after its insert (arena indexes), empty for most elements.
  std::span<const std::uint32_t> later_ops(const Element& e) const {
    if (!e.has_entry()) return {};
    return entries_[e.state & Element::kIndex].later;
  }
  void add_later_op(Element& e, std::uint32_t op) { entry_of(e).later.push_back(op); }
  // Puts `op` at position `pos` of the element's later operations (which the op set keeps in id
  // order).
  void insert_later_op(Element& e, std::size_t pos, std::uint32_t op) {
    auto& list = entry_of(e).later;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(pos), op);
  }
  std::uint32_t width_of(const Element& e) const {
    if (!e.has_entry()) return e.state;
    return (e.state & Element::kShown) ? entries_[e.state & Element::kIndex].width : 0;
  }
  // The element after `c` (the first element after head), or an empty cursor at the end.
  bool next(Cursor& c) const;
  // Inserts after `c`; returns the cursor of the new element. Its insert operation in `arena` is
  // told where it went (as are those of the elements of a split block).
  Cursor insert_after(Cursor c, Element e, std::span<Op> arena);
  // The element holding the width unit at `index` (0-based) and the width before it.
  Cursor find_by_width(std::uint64_t index, std::uint64_t* before = nullptr) const;
  // Width of everything before `c`.
  std::uint64_t width_before(Cursor c) const;
  void set_width(Cursor c, std::uint32_t width);

  // Appends at the end without keeping the widths up to date; `finish_bulk` sets them.
  Element& bulk_append(Element e, std::span<Op> arena);
  void reserve(std::size_t elements);
  Element* last() { return blocks_.back()->elems.empty() ? nullptr : &blocks_.back()->elems.back(); }
  template <typename W>
  void finish_bulk(W&& measure) {
    for (auto& b : blocks_) {
      b->width = 0;
      for (auto& e : b->elems) {
        const std::uint32_t w = measure(e);
        store_width(e, w);
        b->width += w;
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
  void split(Block* b, std::span<Op> arena);
  // Notes where an element went.
  static void place(std::span<Op> arena, const Element& e, const Block* b);
  void rebuild_tree();
  void tree_add(std::size_t i, std::int64_t delta);

  // Most sequences of a document are short texts of one block, which keep neither table: both
  // sit in one allocation made when the first block splits.
  std::vector<std::unique_ptr<Block>> blocks_;
  struct Tables {
    std::vector<std::int64_t> tree;  // Fenwick tree over block widths, 1-based
    std::vector<Block*> by_number;   // blocks by number
  };
  std::unique_ptr<Tables> tables_;
  std::span<const std::int64_t> fenwick() const {
    return tables_ ? std::span<const std::int64_t>(tables_->tree) : std::span<const std::int64_t>();
  }
  Block* new_block();
  // The block of number `number`, nullptr when there is none.
  Block* numbered(std::uint32_t number) const;

  // What an element set after its insert keeps beside it.
  struct Entry {
    std::vector<std::uint32_t> later;
    std::uint32_t width = 0;
  };
  // The element's entry, made when it has none.
  Entry& entry_of(Element& e);
  void store_width(Element& e, std::uint32_t width);

  std::vector<Entry> entries_;
  std::size_t count_ = 0;
};

}  // namespace automerge::detail
