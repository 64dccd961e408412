/*
 * Converts the adapter's region, mark and attribute values to the model's, and holds the
 * block-attribute and text-cutting writes the edit operators share. write_attr goes through
 * write_attrs, and cut_tail uses byte_offset to turn a code-point index into a place in the UTF-8
 * text.
 */
#include "changes.h"

#include "vorel/model.h"
#include "word_processor/limits.h"

namespace word_processor::changes {

vorel::Region to_vorel(Region region) {
  switch (region) {
    case Region::Header: return vorel::Region::Header;
    case Region::Footer: return vorel::Region::Footer;
    case Region::Body: break;
  }
  // Body, and any region value the switch does not name, maps to the model's body.
  return vorel::Region::Body;
}

vorel::MarkValue to_vorel(const MarkValue& value) {
  return std::visit([](const auto& v) { return vorel::MarkValue{v}; }, value.value);
}

automerge::ScalarValue to_scalar(const AttrValue& value) {
  return std::visit([](const auto& v) { return automerge::ScalarValue{v}; }, value.value);
}

Result<void> write_attrs(vorel::DocMut& mut, Region region, std::string_view block, std::vector<AttrWrite> writes) {
  auto object = VESK_TRY_CONTEXT(vorel::model::block_obj(mut.model(), to_vorel(region), block),
                                 "find the block to write its attributes");
  auto attrs = VESK_TRY_CONTEXT(mut.doc().get(object, std::string("attrs")), "read the block's attributes");
  // A block with no attrs entry, or one that is not a map, gets no write and still succeeds.
  if (!attrs) return {};
  const auto* map = std::get_if<automerge::ObjectRef>(&*attrs);
  if (!map || map->type != automerge::ObjType::map) return {};
  // Writes go in the given order; a failing put returns at once, leaving the earlier puts in the
  // transaction for the caller to roll back.
  for (auto& [key, value] : writes) {
    VESK_TRY_CONTEXT(mut.tx().put(map->id, std::string(key), std::move(value)),
                     "write the block attribute " + std::string(key));
  }
  return {};
}

Result<void> write_attr(vorel::DocMut& mut, Region region, std::string_view block, std::string_view key,
                        automerge::ScalarValue value) {
  std::vector<AttrWrite> one;
  one.emplace_back(key, std::move(value));
  return write_attrs(mut, region, block, std::move(one));
}

std::size_t byte_offset(std::string_view text, std::size_t index) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes (10xxxxxx) are skipped, so only lead bytes count as code points: in
    // "aéb", index 2 gives byte 3.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == index) return i;
    ++seen;
  }
  return text.size();
}

Result<std::string> cut_tail(vorel::DocMut& mut, Region region, std::string_view block, std::size_t at) {
  auto text = VESK_TRY_CONTEXT(vorel::model::block_text(mut.model(), to_vorel(region), block), "read the text to cut");
  std::string tail = text.substr(byte_offset(text, at));
  // An offset at or past the end gives an empty tail and returns before length - at is taken, so
  // nothing is spliced.
  if (tail.empty()) return tail;
  const std::size_t length = limits::char_count(text);
  VESK_TRY_CONTEXT(mut.splice_text_in(to_vorel(region), block, at, length - at, ""), "cut the block's text");
  return tail;
}

}  // namespace word_processor::changes
