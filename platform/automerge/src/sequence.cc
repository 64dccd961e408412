/*
 * Keeps a list's or text's elements in blocks that split once they pass kMaxBlock elements, with
 * block widths summed in a 1-based Fenwick tree and each block reachable by a fixed number stored
 * in its elements' insert operations. insert_after and set_width change the element, its block's
 * width and the tree together. A split moves the upper half into a new block, rewrites later block
 * indexes and rebuilds the tree. Bulk loading appends with bulk_append and leaves widths stale
 * until finish_bulk recomputes them and rebuilds the tree. While only one block exists, neither
 * table is allocated and that block's own width stands in for the tree.
 */
#include "sequence.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "release.h"

namespace automerge::detail {

// Starts with one empty block numbered 0; rebuild_tree sees a single block and allocates nothing.
Sequence::Sequence() {
  blocks_.push_back(std::unique_ptr<Block>(new_block()));
  rebuild_tree();
}

Block* Sequence::new_block() {
  auto* b = new Block();
  if (blocks_.empty()) return b;  // number 0, found without the table while it is the only one
  // The second block allocates the tables, and the first block is entered as number 0 before the
  // new one takes the next number, so a number is always its position in by_number: the second
  // block made is 1, the third 2.
  if (!tables_) tables_ = std::make_unique<Tables>();
  auto& by_number = tables_->by_number;
  if (by_number.empty()) by_number.push_back(blocks_.front().get());
  b->number = static_cast<std::uint32_t>(by_number.size());
  by_number.push_back(b);
  return b;
}

// Without tables only block 0 exists, so any other number has no block.
Block* Sequence::numbered(std::uint32_t number) const {
  if (!tables_ || tables_->by_number.empty()) return number == 0 ? blocks_.front().get() : nullptr;
  return number < tables_->by_number.size() ? tables_->by_number[number] : nullptr;
}

std::uint64_t Sequence::width() const {
  const auto tree = fenwick();
  if (tree.empty()) return blocks_.front()->width;
  std::uint64_t w = 0;
  // Fenwick prefix sum over all blocks, stepping down by the lowest set bit: with 6 blocks it adds
  // tree[6] (blocks 5 and 6) and tree[4] (blocks 1 to 4).
  for (std::size_t i = blocks_.size(); i > 0; i -= i & (~i + 1)) w += tree[i];
  return w;
}

void Sequence::reserve(std::size_t elements) {
  // A sequence filled in bulk: the first block is sized to what it will hold.
  blocks_.front()->elems.reserve(std::min(elements, kMaxBlock * 3 / 4));
}

// Records the block's number, not its position, because positions shift on a split while numbers
// stay fixed.
void Sequence::place(std::span<Op> arena, const Element& e, const Block* b) { arena[e.insert_op].block = b->number; }

// Reads the block number noted in the arena, then scans only that block for the slot.
Cursor Sequence::find(std::uint32_t insert_op, std::span<const Op> arena) const {
  Block* b = insert_op < arena.size() ? numbered(arena[insert_op].block) : nullptr;
  if (!b) return {};  // unreachable: callers check
  for (std::uint32_t s = 0; s < b->elems.size(); ++s)
    if (b->elems[s].insert_op == insert_op) return {b, s};
  return {};  // unreachable while the arena's block numbers are kept up to date
}

// From head it starts at block 0, slot 0; empty blocks, such as an empty first block, are skipped.
bool Sequence::next(Cursor& c) const {
  std::size_t bi = c.block ? c.block->index : 0;
  std::size_t slot = c.block ? c.slot + 1 : 0;
  while (bi < blocks_.size()) {
    if (slot < blocks_[bi]->elems.size()) {
      c = {blocks_[bi].get(), static_cast<std::uint32_t>(slot)};
      return true;
    }
    ++bi;
    slot = 0;
  }
  return false;
}

Cursor Sequence::insert_after(Cursor c, Element e, std::span<Op> arena) {
  Block* b;
  std::uint32_t slot;
  // At head the element goes to slot 0 of the first block; otherwise right after the cursor's slot
  // in the same block.
  if (c.is_head()) {
    b = blocks_.front().get();
    slot = 0;
  } else {
    b = c.block;
    slot = c.slot + 1;
  }
  const std::uint32_t w = width_of(e);
  // The insert op is told the block before any split; if the split moves this element, split
  // places it again.
  place(arena, e, b);
  ++count_;
  b->elems.insert(b->elems.begin() + slot, std::move(e));
  b->width += w;
  // Element, block width and tree change together so width() and find_by_width stay consistent.
  tree_add(b->index, w);
  if (b->elems.size() > kMaxBlock) {
    split(b, arena);
    // A slot in the moved upper half maps into the next block: with 257 elements and slot 200, 128
    // stay and the new element becomes slot 72 of the new block.
    if (slot >= b->elems.size()) return {blocks_[b->index + 1].get(), static_cast<std::uint32_t>(slot - b->elems.size())};
  }
  return {b, slot};
}

Element& Sequence::bulk_append(Element e, std::span<Op> arena) {
  // Fill blocks to three quarters so later inserts have room before splitting.
  if (blocks_.back()->elems.size() >= kMaxBlock * 3 / 4) {
    std::unique_ptr<Block> fresh(new_block());
    // The block index is set but the tree is not rebuilt and block widths are not updated here;
    // finish_bulk does both.
    fresh->index = static_cast<std::uint32_t>(blocks_.size());
    fresh->elems.reserve(kMaxBlock * 3 / 4);
    blocks_.push_back(std::move(fresh));
  }
  Block* b = blocks_.back().get();
  place(arena, e, b);
  ++count_;
  b->elems.push_back(std::move(e));
  return b->elems.back();
}

void Sequence::split(Block* b, std::span<Op> arena) {
  std::unique_ptr<Block> fresh(new_block());
  // The upper half, including the middle element for odd sizes, moves to the new block; its width
  // is summed from the moved elements and taken off the old block.
  std::size_t half = b->elems.size() / 2;
  for (std::size_t i = half; i < b->elems.size(); ++i) {
    fresh->width += width_of(b->elems[i]);
    fresh->elems.push_back(std::move(b->elems[i]));
  }
  b->elems.resize(half);
  b->width -= fresh->width;
  // Moved elements' insert ops now name the new block's number.
  for (const auto& e : fresh->elems) place(arena, e, fresh.get());
  blocks_.insert(blocks_.begin() + b->index + 1, std::move(fresh));
  // Every block after the insertion point shifts by one, so their indexes are rewritten and the
  // tree is rebuilt in O(n).
  for (std::size_t i = b->index + 1; i < blocks_.size(); ++i) blocks_[i]->index = static_cast<std::uint32_t>(i);
  rebuild_tree();
}

void Sequence::rebuild_tree() {
  if (blocks_.size() == 1) {
    if (tables_) release(tables_->tree);  // one block's width is its own
    return;
  }
  if (!tables_) tables_ = std::make_unique<Tables>();
  auto& tree = tables_->tree;
  tree.assign(blocks_.size() + 1, 0);
  for (std::size_t i = 1; i <= blocks_.size(); ++i) {
    tree[i] += static_cast<std::int64_t>(blocks_[i - 1]->width);
    // Linear build: each node's sum is complete before it is added into its parent i + lowbit(i),
    // e.g. node 3 into node 4.
    std::size_t parent = i + (i & (~i + 1));
    if (parent <= blocks_.size()) tree[parent] += tree[i];
  }
}

void Sequence::tree_add(std::size_t block_index, std::int64_t delta) {
  // No tables means a single block, whose own width is the total; the tree index is block_index +
  // 1 because the tree is 1-based.
  if (delta == 0 || !tables_) return;
  auto& tree = tables_->tree;
  for (std::size_t i = block_index + 1; i < tree.size(); i += i & (~i + 1)) tree[i] += delta;
}

Cursor Sequence::find_by_width(std::uint64_t index, std::uint64_t* before) const {
  // Fenwick descent: the last block whose prefix width is <= index.
  std::size_t pos = 0;
  std::uint64_t acc = 0;
  std::size_t n = blocks_.size();
  const auto tree = fenwick();
  // With block widths 4, 2, 5 and index 7: step 2 takes tree[2] = 6 (pos 2), step 1 rejects 6 + 5,
  // so the unit lies in blocks_[2] with 6 before it. Zero-width blocks are passed over because
  // they do not raise the sum.
  for (std::size_t step = tree.empty() ? 0 : std::bit_floor(n); step > 0; step >>= 1) {
    if (pos + step <= n && acc + static_cast<std::uint64_t>(tree[pos + step]) <= index) {
      pos += step;
      acc += tree[pos];
    }
  }
  // The index is at or past the total width.
  if (pos >= n) return {};
  Block* b = blocks_[pos].get();
  for (std::uint32_t s = 0; s < b->elems.size(); ++s) {
    const std::uint32_t w = width_of(b->elems[s]);
    // Zero-width (hidden) elements are never returned.
    if (w > 0 && index < acc + w) {
      if (before) *before = acc;
      return {b, s};
    }
    acc += w;
  }
  return {};
}

std::uint64_t Sequence::width_before(Cursor c) const {
  if (c.is_head()) return 0;
  std::uint64_t w = 0;
  const auto tree = fenwick();
  // The tree prefix up to c.block->index covers exactly the blocks before c's block.
  for (std::size_t i = c.block->index; i > 0; i -= i & (~i + 1)) w += tree[i];
  for (std::uint32_t s = 0; s < c.slot; ++s) w += width_of(c.block->elems[s]);
  return w;
}

void Sequence::set_width(Cursor c, std::uint32_t width) {
  Element& e = c.block->elems[c.slot];
  // delta may be negative; adding it to the unsigned block width still lands on the right value by
  // modular arithmetic.
  const std::int64_t delta = std::int64_t(width) - std::int64_t(width_of(e));
  store_width(e, width);
  c.block->width += delta;
  tree_add(c.block->index, delta);
}

Sequence::Entry& Sequence::entry_of(Element& e) {
  if (!e.has_entry()) {
    // The index shares its word with two flags: past 2^30 entries the sequence is full.
    if (entries_.size() > Element::kIndex) throw std::length_error("sequence entries");
    const auto index = static_cast<std::uint32_t>(entries_.size());
    // The new entry takes over the inline width, and kShown is set only if that width was
    // non-zero.
    entries_.push_back(Entry{{}, e.state});
    e.state = Element::kEntry | index | (e.state != 0 ? Element::kShown : 0);
  }
  return entries_[e.state & Element::kIndex];
}

void Sequence::store_width(Element& e, std::uint32_t width) {
  // A width that would read as the flags needs an entry to hold it.
  if (!e.has_entry() && width < Element::kShown) {
    e.state = width;
    return;
  }
  Entry& entry = entry_of(e);
  entry.width = width;
  // An element keeps its entry once made; only kShown changes with the width.
  e.state = (e.state & (Element::kEntry | Element::kIndex)) | (width != 0 ? Element::kShown : 0);
}

}  // namespace automerge::detail
