// Block kinds and attributes, named styles, page margins and the table of contents.
#include <string>

#include "changes.h"
#include "vesk/white_space.h"
#include "word_processor/limits.h"

namespace word_processor::changes {
namespace {

// The visible line of one contents entry: indented two spaces per level below the first, and
// followed by a dotted leader and the page when the page is known.
std::string toc_line(const TocTarget& entry) {
  std::string line;
  for (std::int64_t i = 1; i < entry.level; ++i) line += "  ";
  line += vesk::trim_white_space(entry.text);
  if (entry.page) line += " .......... " + std::to_string(*entry.page);
  return line;
}

}  // namespace

Result<void> Changes::operator()(const wp::SetParagraphStyle& a) {
  for (const std::string& block : a.blocks) {
    VESK_TRY(mut.set_kind_in(to_vorel(a.region), block, a.kind));
    if (a.level) VESK_TRY(write_attr(mut, a.region, block, "level", *a.level));
    if (a.ordered) VESK_TRY(write_attr(mut, a.region, block, "ordered", *a.ordered));
  }
  return {};
}

Result<void> Changes::operator()(const wp::ApplyNamedStyle& a) {
  for (const std::string& block : a.blocks) {
    // A level or numbering only means something together with the kind it belongs to.
    if (a.kind) {
      VESK_TRY(mut.set_kind_in(to_vorel(a.region), block, *a.kind));
      if (a.level) VESK_TRY(write_attr(mut, a.region, block, "level", *a.level));
      if (a.ordered) VESK_TRY(write_attr(mut, a.region, block, "ordered", *a.ordered));
    }
    VESK_TRY(write_attr(mut, a.region, block, "style", a.style));
  }
  return {};
}

Result<void> Changes::operator()(const wp::SetBlockAttr& a) {
  for (const std::string& block : a.blocks) VESK_TRY(write_attr(mut, a.region, block, a.key, to_scalar(a.value)));
  return {};
}

Result<void> Changes::operator()(const wp::SetPageMargins& a) {
  VESK_TRY(mut.set_meta_str("page_margin_top", limits::margin_text(a.top)));
  VESK_TRY(mut.set_meta_str("page_margin_right", limits::margin_text(a.right)));
  VESK_TRY(mut.set_meta_str("page_margin_bottom", limits::margin_text(a.bottom)));
  VESK_TRY(mut.set_meta_str("page_margin_left", limits::margin_text(a.left)));
  return {};
}

Result<void> Changes::operator()(const wp::SetStyleProperty& a) {
  const vorel::AttrValue value = std::visit([](const auto& v) { return vorel::AttrValue{v}; }, a.value.value);
  return mut.set_style(a.style, {{a.key, value}});
}

Result<void> Changes::operator()(const wp::DeleteStyle& a) {
  for (const std::string& block : a.fallback_blocks)
    VESK_TRY(write_attr(mut, Region::Body, block, "style", std::string()));
  return mut.tombstone_style(a.style);
}

Result<void> Changes::operator()(const wp::GenerateToc& a) {
  for (const validation::BlockFacts& block : facts.body.blocks()) {
    const auto toc = block.attrs.find("toc");
    if (toc != block.attrs.end() && toc->second == validation::AttrScalar{true}) {
      VESK_TRY(mut.tombstone_block_in(vorel::Region::Body, block.id));
    }
  }
  std::optional<std::string> previous;  // none: the first entry opens the body
  for (const TocTarget& entry : a.entries) {
    auto fresh = VESK_TRY_CONTEXT(mut.insert_block(previous, "paragraph"), "insert a contents entry");
    VESK_TRY(write_attrs(mut, Region::Body, fresh,
                         {{"toc", true}, {"toc_level", entry.level}, {"toc_heading", entry.heading}}));
    VESK_TRY(mut.splice_text(fresh, 0, 0, toc_line(entry)));
    previous = std::move(fresh);
  }
  return {};
}

}  // namespace word_processor::changes
