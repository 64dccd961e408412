// Sequence: the elements of a list or text in document order, in blocks, with the visible width
// of each block in a Fenwick tree so that index lookups and edits cost O(log n) plus one block.
// Which block holds an element is kept in a map only once there is more than one block: a short
// sequence (most texts of a document: a paragraph each) is searched in its one block instead,
// which costs no more than a lookup and saves the map's room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace automerge::detail {

// counter@actor with the actor as an index into the document's actor table.
// Packed to 12 bytes (4-byte aligned): operations hold three, and documents hold an operation per
// character typed.
struct __attribute__((packed, aligned(4))) OpId {
  std::uint64_t counter = 0;
  std::uint32_t actor = 0;
  bool operator==(const OpId& other) const { return counter == other.counter && actor == other.actor; }
};
static_assert(sizeof(OpId) == 12);

struct OpIdHash {
  std::size_t operator()(const OpId& id) const noexcept {
    return std::hash<std::uint64_t>()(id.counter * 0x9e3779b97f4a7c15ULL ^ id.actor);
  }
};

// One element: the insert operation that created it and the operations that later set it.
// Kept in 24 bytes (the id's parts side by side with the rest, no padding): a text holds one per
// character.
struct Element {
  std::uint64_t counter = 0;    // of the id (the insert operation's)
  std::uint32_t actor = 0;
  std::uint32_t insert_op = 0;  // index in the op arena
  std::uint32_t width = 0;      // 1 for a visible list element, code points for text, 0 hidden
  std::uint32_t later = kNoLater;  // the operations that set it later, in the sequence's lists

  static constexpr std::uint32_t kNoLater = 0xffffffff;
  OpId id() const { return OpId{counter, actor}; }
  void set_id(OpId id) {
    counter = id.counter;
    actor = id.actor;
  }
};

struct Block {
  std::vector<Element> elems;
  std::uint64_t width = 0;
  std::uint32_t index = 0;   // position in the block list
  std::uint32_t number = 0;  // fixed for the block's life (the block map names blocks by it)
};

// Which block holds each element, by element id: open addressing with the id and the block's
// number in each 16-byte slot. Element ids never have counter 0, which marks a free slot.
class BlockMap {
 public:
  static constexpr std::uint32_t kMissing = 0xffffffff;
  std::size_t size() const { return count_; }
  std::uint32_t find(OpId id) const;
  void set(OpId id, std::uint32_t block);  // adds or moves
  void reserve(std::size_t n) {
    while ((n + 1) * 10 > slots_.size() * 7) grow();
  }

 private:
  struct Slot {
    std::uint64_t counter = 0;
    std::uint32_t actor = 0;
    std::uint32_t block = 0;
  };
  std::size_t start(OpId id) const { return OpIdHash()(id) & (slots_.size() - 1); }
  void grow();
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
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
  bool contains(OpId id) const {
    return indexed_ ? where_.find(id) != BlockMap::kMissing : !search(id).is_head();
  }

  Cursor find(OpId id) const;  // the element with id (must exist), or head for counter 0
  Element& at(Cursor c) { return c.block->elems[c.slot]; }
  // Operations that set an element after its insert (arena indexes), empty for most elements.
  std::span<const std::uint32_t> later_ops(const Element& e) const {
    if (e.later == Element::kNoLater) return {};
    return later_[e.later];
  }
  void add_later_op(Element& e, std::uint32_t op) {
    if (e.later == Element::kNoLater) {
      e.later = static_cast<std::uint32_t>(later_.size());
      later_.emplace_back();
    }
    later_[e.later].push_back(op);
  }
  // Puts `op` at position `pos` of the element's later operations (which the op set keeps in id
  // order).
  void insert_later_op(Element& e, std::size_t pos, std::uint32_t op) {
    if (e.later == Element::kNoLater) {
      add_later_op(e, op);
      return;
    }
    auto& list = later_[e.later];
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(pos), op);
  }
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
  void reserve(std::size_t elements);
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
  // Finds an element by scanning the blocks (while there is no block map).
  Cursor search(OpId id) const;
  // Notes where a new element went, and starts the block map once a second block is there.
  void placed(OpId id, const Block* b);
  void rebuild_tree();
  void tree_add(std::size_t i, std::int64_t delta);

  std::vector<std::unique_ptr<Block>> blocks_;
  std::vector<std::int64_t> tree_;  // Fenwick tree over block widths, 1-based
  Block* new_block();

  std::vector<Block*> by_number_;
  std::vector<std::vector<std::uint32_t>> later_;
  std::size_t count_ = 0;
  bool indexed_ = false;  // whether where_ is kept
  BlockMap where_;
};

}  // namespace automerge::detail
