// Edits of block text and of the block sequence: splices, selections, marks, pastes, splits.
#include <algorithm>

#include "changes.h"
#include "vorel/markdown.h"
#include "vorel/model.h"
#include "word_processor/limits.h"

namespace word_processor::changes {
namespace {

// Replaces the range from (start_block, start) to (end_block, end) by `ins`. Across blocks the end
// block's remaining text joins the start block after `ins`, and the blocks after the start block up
// to the end block are tombstoned; the start block keeps its kind and attributes.
Result<void> replace_range(vorel::DocMut& mut, Region region, const std::string& start_block, std::size_t start,
                           const std::string& end_block, std::size_t end, std::string_view ins) {
  const vorel::Region where = to_vorel(region);
  if (start_block == end_block) return mut.splice_text_in(where, start_block, start, end - start, ins);

  auto end_text =
      VESK_TRY_CONTEXT(vorel::model::block_text(mut.model(), where, end_block), "read the end of the selection");
  const std::string tail = end_text.substr(byte_offset(end_text, end));
  auto start_text =
      VESK_TRY_CONTEXT(vorel::model::block_text(mut.model(), where, start_block), "read the start of the selection");
  const std::size_t start_length = limits::char_count(start_text);

  VESK_TRY(mut.splice_text_in(where, start_block, start, start_length - start, ins));
  if (!tail.empty()) VESK_TRY(mut.splice_text_in(where, start_block, start + limits::char_count(ins), 0, tail));

  auto order = VESK_TRY_CONTEXT(vorel::model::blocks_in_order(mut.model(), where), "list the blocks of the selection");
  const auto first = std::find(order.begin(), order.end(), start_block);
  const auto last = std::find(order.begin(), order.end(), end_block);
  if (first == order.end() || last == order.end() || last < first)
    return vesk::fail("the selection is no longer in order");
  for (auto it = first + 1; it <= last; ++it) VESK_TRY(mut.tombstone_block_in(where, *it));
  return {};
}

// Splits `block` at `at`: its text from there moves into a new block of `kind` inserted right
// after it. Returns the new block's id.
Result<std::string> split_off(vorel::DocMut& mut, Region region, const std::string& block, std::size_t at,
                              std::string_view kind) {
  auto tail = VESK_TRY(cut_tail(mut, region, block, at));
  auto fresh = VESK_TRY_CONTEXT(mut.insert_block_in(to_vorel(region), block, kind), "insert the block split off");
  if (!tail.empty()) {
    VESK_TRY_CONTEXT(mut.splice_text_in(to_vorel(region), fresh, 0, 0, tail), "move the text after the split");
  }
  return fresh;
}

}  // namespace

Result<void> Changes::operator()(const wp::SpliceText& a) {
  return mut.splice_text_in(to_vorel(a.region), a.block, a.at, a.del, a.ins);
}

Result<void> Changes::operator()(const wp::ReplaceSelection& a) {
  return replace_range(mut, a.region, a.start_block, a.start, a.end_block, a.end, a.ins);
}

Result<void> Changes::operator()(const wp::SetMark& a) {
  const vorel::Region where = to_vorel(a.region);
  for (const Span& span : a.spans) {
    if (span.start >= span.end) continue;
    for (const std::string& other : a.also_clear)
      VESK_TRY(mut.remove_mark_in(where, span.block, span.start, span.end, other));
    VESK_TRY(mut.remove_mark_in(where, span.block, span.start, span.end, a.name));
    if (a.value) VESK_TRY(mut.set_mark_in(where, span.block, span.start, span.end, a.name, to_vorel(*a.value)));
  }
  return {};
}

Result<void> Changes::operator()(const wp::PasteFragment& a) {
  VESK_TRY(replace_range(mut, a.region, a.start_block, a.start, a.end_block, a.end, ""));
  const vorel::Region where = to_vorel(a.region);
  std::string current = a.start_block;
  std::size_t offset = a.start;
  for (std::size_t i = 0; i < a.blocks.size(); ++i) {
    const ClipBlock& pasted = a.blocks[i];
    if (i > 0) {
      auto fresh = VESK_TRY(split_off(mut, a.region, current, offset, "paragraph"));
      current = std::move(fresh);
      offset = 0;
    }
    if (!pasted.text.empty()) VESK_TRY(mut.splice_text_in(where, current, offset, 0, pasted.text));
    for (const MarkSpan& mark : pasted.marks) {
      VESK_TRY(
          mut.set_mark_in(where, current, offset + mark.start, offset + mark.end, mark.name, to_vorel(mark.value)));
    }
    if (i > 0 || a.adopt_first_style) {
      VESK_TRY(mut.set_kind_in(where, current, pasted.kind));
      if (pasted.level) VESK_TRY(write_attr(mut, a.region, current, "level", *pasted.level));
      if (pasted.ordered) VESK_TRY(write_attr(mut, a.region, current, "ordered", *pasted.ordered));
      if (pasted.align) VESK_TRY(write_attr(mut, a.region, current, "align", *pasted.align));
    }
    offset += limits::char_count(pasted.text);
  }
  return {};
}

Result<void> Changes::operator()(const wp::InsertParagraph& a) {
  auto fresh = VESK_TRY_CONTEXT(mut.insert_block(a.after, "paragraph"), "insert the paragraph");
  if (!a.text.empty()) VESK_TRY(mut.splice_text(fresh, 0, 0, a.text));
  return {};
}

Result<void> Changes::operator()(const wp::RemoveBlocks& a) {
  for (const std::string& block : a.blocks) VESK_TRY(mut.tombstone_block_in(vorel::Region::Body, block));
  return {};
}

Result<void> Changes::operator()(const wp::ReplaceBody& a) {
  // Read the Markdown before touching the body: text that does not import must leave the old body
  // in place rather than an empty one.
  auto imported = VESK_TRY_CONTEXT(vorel::markdown::import(a.markdown), "import the new body");
  auto old = VESK_TRY_CONTEXT(vorel::model::blocks_in_order(mut.model(), vorel::Region::Body), "list the old body");
  for (const std::string& block : old) VESK_TRY(mut.tombstone_block_in(vorel::Region::Body, block));
  if (imported.empty()) {
    // Empty Markdown clears the body, but a body keeps one paragraph to type into and to address.
    VESK_TRY_CONTEXT(mut.insert_block(std::nullopt, "paragraph"), "write the new body");
    return {};
  }
  VESK_TRY_CONTEXT(vorel::markdown::write_blocks(mut, vorel::Region::Body, imported), "write the new body");
  return {};
}

Result<void> Changes::operator()(const wp::InsertPageBreak& a) {
  auto fresh = VESK_TRY(split_off(mut, a.region, a.block, a.at, "paragraph"));
  return write_attr(mut, a.region, fresh, "page_break_before", true);
}

Result<void> Changes::operator()(const wp::SplitBlock& a) {
  // The new block's attribute goes on before its text, as the split describes the block first.
  auto tail = VESK_TRY(cut_tail(mut, a.region, a.block, a.at));
  auto fresh = VESK_TRY_CONTEXT(mut.insert_block_in(to_vorel(a.region), a.block, a.kind), "insert the block split off");
  if (a.ordered) VESK_TRY(write_attr(mut, a.region, fresh, "ordered", *a.ordered));
  if (!tail.empty()) VESK_TRY(mut.splice_text_in(to_vorel(a.region), fresh, 0, 0, tail));
  return {};
}

Result<void> Changes::operator()(const wp::InsertField& a) {
  return mut.insert_page_number_field(to_vorel(a.region), a.block, a.at);
}

}  // namespace word_processor::changes
