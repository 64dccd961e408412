/*
 * Checks each word processor action against a snapshot of the document before the action is
 * applied. DocumentFacts holds a RegionFacts for each region, which is a list of block facts with
 * an index from each id to the first block that bears it. It also holds the known style ids,
 * tombstoned styles, comment ids and change ids. is_valid visits the action variant with Rules,
 * whose overload for each action kind combines region lookups, offset and range checks and the
 * shared limits. Table edits first rebuild the table's grid from its cell blocks with table_shape.
 */
#include "validation.h"

#include <algorithm>
#include <cmath>

#include "word_processor/limits.h"

namespace word_processor::validation {
namespace {

constexpr std::int64_t kMaxLevel = 9;
constexpr std::int64_t kMaxImageSide = 100'000;
constexpr std::int64_t kMinResizedImageSide = 16;
constexpr std::int64_t kMaxCropInset = 9'500;
constexpr std::int64_t kMaxImageOffset = 100'000;
constexpr std::int64_t kMaxImagePage = 10'000;
constexpr std::uint64_t kMaxTocPage = 100'000;
constexpr std::size_t kMaxNamedStyleBytes = 128;

using limits::char_count;
using limits::is_identifier;
using limits::within_text_limit;

bool between(std::int64_t value, std::int64_t low, std::int64_t high) { return value >= low && value <= high; }

// An absent level passes; a present one must lie between 0 and 9.
bool level_ok(const std::optional<std::int64_t>& level) { return !level || between(*level, 0, kMaxLevel); }

// Not empty, every id a live block of the region, none twice.
bool block_list_ok(const std::vector<std::string>& ids, const RegionFacts& region) {
  if (ids.empty()) return false;
  std::set<std::string_view> seen;
  for (const auto& id : ids) {
    if (!region.find(id) || !seen.insert(id).second) return false;
  }
  return true;
}

// A position in a block: the block is live and the offset lies within its text (its end included).
bool offset_ok(const RegionFacts& region, std::string_view block, std::uint64_t at) {
  const BlockFacts* found = region.find(block);
  return found && at <= found->length;
}

bool range_ok(const RegionFacts& region, std::string_view start_block, std::uint64_t start, std::string_view end_block,
              std::uint64_t end) {
  const BlockFacts* first = region.find(start_block);
  const BlockFacts* last = region.find(end_block);
  if (!first || !last) return false;
  // Blocks are ordered by their position in the region, and across two blocks the offsets need no
  // order, so start 10 in block 3 with end 2 in block 5 passes. Within one block the start must
  // not pass the end, and an empty range with start equal to end is allowed.
  if (region.index_of(start_block) > region.index_of(end_block)) return false;
  if (first == last && start > end) return false;
  return start <= first->length && end <= last->length;
}

// The body block of that id, when it is an image.
bool is_image_block(const DocumentFacts& facts, std::string_view block) {
  const BlockFacts* found = facts.body.find(block);
  return found && found->kind == "image";
}

bool one_of(std::string_view value, std::initializer_list<std::string_view> allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// The span is half-open and must not be empty: start 2 and end 5 cover three characters, and a
// start equal to the end fails.
bool span_on_text_ok(std::uint64_t start, std::uint64_t end, std::size_t length) {
  return start < end && end <= length;
}

bool mark_value_ok(std::string_view name, const std::optional<MarkValue>& value) {
  if (name == "link") {
    if (!value) return true;  // an absent value removes the link
    const auto* target = std::get_if<std::string>(&value->value);
    return target && limits::is_hyperlink_target(*target);
  }
  if (!value) return true;
  // Values of other marks that are not strings get no further check.
  if (const auto* text = std::get_if<std::string>(&value->value)) return within_text_limit(*text);
  return true;
}

bool clip_block_ok(const ClipBlock& block) {
  if (!within_text_limit(block.text) || !is_identifier(block.kind) || !level_ok(block.level)) return false;
  // The alignment becomes a block attribute, so it obeys the same rule as one written directly.
  if (block.align && !limits::attr_accepted(limits::AttrPlace::Block, "align", AttrValue{*block.align})) return false;
  // Mark offsets count characters of the block's text, not bytes.
  const std::size_t length = char_count(block.text);
  return std::all_of(block.marks.begin(), block.marks.end(), [&](const MarkSpan& mark) {
    return is_identifier(mark.name) && span_on_text_ok(mark.start, mark.end, length) &&
           mark_value_ok(mark.name, mark.value);
  });
}

struct Rules {
  const DocumentFacts& facts;

  bool operator()(const wp::SpliceText& a) const {
    const BlockFacts* block = facts.region(a.region).find(a.block);
    // The deletion is bounded by the text left after the position, and it is written as a
    // subtraction so that a huge del cannot wrap a sum around: at 5 in a block of 8 allows del up
    // to 3.
    return block && a.at <= block->length && a.del <= block->length - a.at && within_text_limit(a.ins);
  }

  bool operator()(const wp::ReplaceSelection& a) const {
    return range_ok(facts.region(a.region), a.start_block, a.start, a.end_block, a.end) && within_text_limit(a.ins);
  }

  bool operator()(const wp::SetMark& a) const {
    if (!is_identifier(a.name)) return false;
    if (!std::all_of(a.also_clear.begin(), a.also_clear.end(), [](const auto& n) { return is_identifier(n); })) {
      return false;
    }
    // Between one and kMaxSpans spans are allowed, each a non-empty range inside a live block of
    // the action's region.
    if (a.spans.empty() || a.spans.size() > limits::kMaxSpans) return false;
    const RegionFacts& region = facts.region(a.region);
    for (const Span& span : a.spans) {
      const BlockFacts* block = region.find(span.block);
      if (!block || !span_on_text_ok(span.start, span.end, block->length)) return false;
    }
    return mark_value_ok(a.name, a.value);
  }

  bool operator()(const wp::SetParagraphStyle& a) const {
    return block_list_ok(a.blocks, facts.region(a.region)) && is_identifier(a.kind) && level_ok(a.level);
  }

  bool operator()(const wp::ApplyNamedStyle& a) const {
    // The style name is limited in bytes only and need not be an identifier; a kind, when given,
    // must be one.
    return block_list_ok(a.blocks, facts.region(a.region)) && !a.style.empty() &&
           a.style.size() <= kMaxNamedStyleBytes && (!a.kind || is_identifier(*a.kind)) && level_ok(a.level);
  }

  bool operator()(const wp::SetBlockAttr& a) const {
    return block_list_ok(a.blocks, facts.region(a.region)) &&
           limits::attr_accepted(limits::AttrPlace::Block, a.key, a.value);
  }

  bool operator()(const wp::SetPageMargins& a) const {
    return limits::is_valid_margin(a.top) && limits::is_valid_margin(a.right) && limits::is_valid_margin(a.bottom) &&
           limits::is_valid_margin(a.left);
  }

  bool operator()(const wp::SetStyleProperty& a) const {
    // The style only has to be an identifier that is not tombstoned; it does not have to appear
    // among the known style ids.
    return is_identifier(a.style) && !facts.tombstoned_styles.contains(a.style) &&
           limits::attr_accepted(limits::AttrPlace::Style, a.key, a.value);
  }

  bool operator()(const wp::DeleteStyle& a) const {
    if (!is_identifier(a.style) || is_builtin_style(a.style) || !facts.style_ids.contains(a.style)) return false;
    // Every fallback block must be a body block whose style attribute names the style being
    // deleted; an empty list passes.
    return std::all_of(a.fallback_blocks.begin(), a.fallback_blocks.end(), [&](const std::string& id) {
      const BlockFacts* block = facts.body.find(id);
      const std::string* style = block ? block->str_attr("style") : nullptr;
      return style && *style == a.style;
    });
  }

  bool operator()(const wp::SetImageCrop& a) const {
    const auto inset_ok = [](std::int64_t v) { return between(v, 0, kMaxCropInset); };
    // Each inset lies between 0 and 9 500, and opposite insets together also stay within 9 500:
    // left 5 000 with right 4 500 passes, while 5 000 with 5 000 fails.
    return is_image_block(facts, a.block) && inset_ok(a.left) && inset_ok(a.top) && inset_ok(a.right) &&
           inset_ok(a.bottom) && a.left + a.right <= kMaxCropInset && a.top + a.bottom <= kMaxCropInset;
  }

  bool operator()(const wp::SetImageSize& a) const {
    // A resize needs at least 16 on each side, while an inserted image may declare sides from 1.
    return is_image_block(facts, a.block) && between(a.width, kMinResizedImageSide, kMaxImageSide) &&
           between(a.height, kMinResizedImageSide, kMaxImageSide);
  }

  bool operator()(const wp::SetImagePlacement& a) const {
    return is_image_block(facts, a.block) && one_of(a.anchor, {"inline", "paragraph", "page"}) &&
           one_of(a.wrap, {"none", "left", "right", "both"}) && between(a.x, -kMaxImageOffset, kMaxImageOffset) &&
           between(a.y, -kMaxImageOffset, kMaxImageOffset) && between(a.page, 0, kMaxImagePage);
  }

  bool operator()(const wp::InsertTable& a) const {
    return facts.body.find(a.after) && a.rows >= 1 && a.rows <= limits::kMaxTableSide && a.cols >= 1 &&
           a.cols <= limits::kMaxTableSide;
  }

  bool operator()(const wp::EditTable& a) const {
    if (a.table.empty()) return false;
    const TableShape shape = table_shape(facts.body, a.table);
    // A table with no cells does not exist, and a grid with a cell missing its row or column, a
    // negative one or a position used twice is refused.
    if (shape.cells == 0 || !shape.well_formed) return false;
    // Compared by division: hostile `row`/`col` values must not overflow a product into a match.
    if (shape.cells % shape.rows != 0 || shape.cells / shape.rows != shape.columns) return false;
    return std::visit(
        [&](const auto& edit) {
          using E = std::decay_t<decltype(edit)>;
          if constexpr (std::is_same_v<E, table_edit::InsertRow>) {
            // A row may be inserted at any index up to the current count, where the last index
            // appends, and only while the table is below the largest side. A deletion needs an
            // existing index, and every other edit kind passes here.
            return edit.at <= shape.rows && shape.rows < limits::kMaxTableSide;
          } else if constexpr (std::is_same_v<E, table_edit::InsertColumn>) {
            return edit.at <= shape.columns && shape.columns < limits::kMaxTableSide;
          } else if constexpr (std::is_same_v<E, table_edit::DeleteRow>) {
            return edit.row < shape.rows;
          } else if constexpr (std::is_same_v<E, table_edit::DeleteColumn>) {
            return edit.column < shape.columns;
          } else {
            return true;
          }
        },
        a.edit);
  }

  bool operator()(const wp::InsertImage& a) const {
    const auto side_ok = [](const std::optional<std::int64_t>& v) { return !v || between(*v, 1, kMaxImageSide); };
    // The position must lie in a body block, and the picture must hold between one byte and
    // kMaxImageBytes.
    return offset_ok(facts.body, a.block, a.at) && !a.bytes.empty() && a.bytes.size() <= limits::kMaxImageBytes &&
           side_ok(a.width) && side_ok(a.height);
  }

  bool operator()(const wp::InsertPageBreak& a) const { return offset_ok(facts.region(a.region), a.block, a.at); }

  bool operator()(const wp::SplitBlock& a) const {
    return offset_ok(facts.region(a.region), a.block, a.at) && one_of(a.kind, {"paragraph", "list_item"});
  }

  bool operator()(const wp::InsertField& a) const {
    // Only the page-number field is accepted.
    return offset_ok(facts.region(a.region), a.block, a.at) && a.field == "page-number";
  }

  bool operator()(const wp::GenerateToc& a) const {
    if (a.entries.empty() || a.entries.size() > limits::kMaxTocEntries) return false;
    std::set<std::string_view> headings;
    for (const TocTarget& entry : a.entries) {
      // Each heading may appear only once, and levels start at 1, unlike block levels, which allow
      // 0.
      if (!headings.insert(entry.heading).second) return false;
      if (!between(entry.level, 1, kMaxLevel) || !within_text_limit(entry.text)) return false;
      if (entry.page && *entry.page > kMaxTocPage) return false;
      const BlockFacts* heading = facts.body.find(entry.heading);
      // The entry must name a body block of kind heading.
      if (!heading || heading->kind != "heading") return false;
    }
    return true;
  }

  bool operator()(const wp::PasteFragment& a) const {
    if (!range_ok(facts.region(a.region), a.start_block, a.start, a.end_block, a.end)) return false;
    if (a.blocks.empty() || a.blocks.size() > limits::kMaxPastedBlocks) return false;
    return std::all_of(a.blocks.begin(), a.blocks.end(), clip_block_ok);
  }

  // The new paragraph goes after an existing body block; header and footer blocks cannot be named.
  bool operator()(const wp::InsertParagraph& a) const { return facts.body.find(a.after) && within_text_limit(a.text); }

  bool operator()(const wp::RemoveBlocks& a) const { return block_list_ok(a.blocks, facts.body); }

  // Only the size of the markdown is checked here.
  bool operator()(const wp::ReplaceBody& a) const { return within_text_limit(a.markdown); }

  // An absent id passes without lookup; a given one must be a known change id.
  bool operator()(const wp::AcceptChanges& a) const { return !a.id || facts.change_ids.contains(*a.id); }

  bool operator()(const wp::RejectChanges& a) const { return !a.id || facts.change_ids.contains(*a.id); }

  bool operator()(const wp::ResolveComment& a) const { return !a.id.empty() && facts.comment_ids.contains(a.id); }

  bool operator()(const wp::AddComment& a) const {
    const BlockFacts* block = facts.body.find(a.block);
    return block && span_on_text_ok(a.start, a.end, block->length) && limits::is_valid_author(a.author) &&
           limits::is_valid_date(a.date) && within_text_limit(a.text);
  }

  bool operator()(const wp::ReplyToComment& a) const {
    return facts.comment_ids.contains(a.comment) && limits::is_valid_author(a.author) &&
           limits::is_valid_date(a.date) && within_text_limit(a.text);
  }

  // Whether the run exists and still stands is the document's to say when the undo is made, with a
  // reply that names the reason.
  bool operator()(const wp::UndoRun& a) const { return !a.run.empty() && within_text_limit(a.run); }
};

}  // namespace

// Null when the key is missing or when its value is not a string.
const std::string* BlockFacts::str_attr(std::string_view key) const {
  auto it = attrs.find(key);
  return it == attrs.end() ? nullptr : std::get_if<std::string>(&it->second);
}

std::optional<std::int64_t> BlockFacts::int_attr(std::string_view key) const {
  auto it = attrs.find(key);
  if (it == attrs.end()) return std::nullopt;
  // Only an int64 value counts; any other alternative gives nothing.
  if (const auto* i = std::get_if<std::int64_t>(&it->second)) return *i;
  return std::nullopt;
}

RegionFacts::RegionFacts(std::vector<BlockFacts> blocks) : blocks_(std::move(blocks)) {
  // emplace never overwrites, so a repeated id keeps the index of its first block.
  for (std::size_t i = 0; i < blocks_.size(); ++i) first_by_id_.emplace(blocks_[i].id, i);
}

const BlockFacts* RegionFacts::find(std::string_view id) const {
  auto it = first_by_id_.find(id);
  return it == first_by_id_.end() ? nullptr : &blocks_[it->second];
}

std::size_t RegionFacts::index_of(std::string_view id) const {
  auto it = first_by_id_.find(id);
  // An unknown id gives the block count, an index past every real block.
  return it == first_by_id_.end() ? blocks_.size() : it->second;
}

const RegionFacts& DocumentFacts::region(Region region) const {
  switch (region) {
    case Region::Header: return header;
    case Region::Footer: return footer;
    case Region::Body: break;
  }
  // Body, and any value outside the listed regions, falls to the body facts.
  return body;
}

// Rows and columns are one past the largest row and column seen, so cells in rows 0 to 2 give 3
// rows. A malformed cell still counts among the cells but adds to neither side.
TableShape table_shape(const RegionFacts& body, std::string_view table_id) {
  TableShape shape;
  shape.well_formed = true;
  std::set<std::pair<std::int64_t, std::int64_t>> positions;
  for (const BlockFacts& block : body.blocks()) {
    if (block.kind != "cell") continue;
    const std::string* table = block.str_attr("table");
    if (!table || *table != table_id) continue;
    ++shape.cells;
    const auto row = block.int_attr("row");
    const auto col = block.int_attr("col");
    if (!row || !col || *row < 0 || *col < 0 || !positions.emplace(*row, *col).second) {
      shape.well_formed = false;
      continue;
    }
    shape.rows = std::max(shape.rows, static_cast<std::uint64_t>(*row) + 1);
    shape.columns = std::max(shape.columns, static_cast<std::uint64_t>(*col) + 1);
  }
  return shape;
}

bool is_builtin_style(std::string_view style) {
  return one_of(style, {"body", "heading1", "heading2", "heading3", "list", "quote"});
}

bool is_valid(const WordProcessorAction& action, const DocumentFacts& facts) {
  // Every action alternative needs a Rules overload, or std::visit does not compile.
  return std::visit(Rules{facts}, action);
}

}  // namespace word_processor::validation
