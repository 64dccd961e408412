// The edits each action makes once it has passed validation, one call operator per variant.
//
// The operators are spread over files by concern (text, block styles, images, tables, review);
// the helpers below are the adapter's own writes that the document model leaves to it: block
// attributes, cutting a block's text at an offset, converting values to the model's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automerge/value.h"
#include "validation.h"
#include "vesk/error.h"
#include "vorel/doc_mut.h"
#include "word_processor/action.h"

namespace word_processor::changes {

using vesk::Result;

// Performs one validated action through the model's edit handle. `facts` is the snapshot the
// action was validated against (taken before the first write). An error means the model would
// not make a change validation could not foresee (the blob store refusing bytes, Markdown that
// does not import, a write on a target that vanished); the caller refuses and rolls back.
struct Changes {
  vorel::DocMut& mut;
  const validation::DocumentFacts& facts;

  // Text (changes_text.cc)
  Result<void> operator()(const wp::SpliceText& a);
  Result<void> operator()(const wp::ReplaceSelection& a);
  Result<void> operator()(const wp::SetMark& a);
  Result<void> operator()(const wp::PasteFragment& a);
  Result<void> operator()(const wp::InsertParagraph& a);
  Result<void> operator()(const wp::RemoveBlocks& a);
  Result<void> operator()(const wp::ReplaceBody& a);
  Result<void> operator()(const wp::InsertPageBreak& a);
  Result<void> operator()(const wp::SplitBlock& a);
  Result<void> operator()(const wp::InsertField& a);
  // Block kinds, attributes, named styles, margins, table of contents (changes_styles.cc)
  Result<void> operator()(const wp::SetParagraphStyle& a);
  Result<void> operator()(const wp::ApplyNamedStyle& a);
  Result<void> operator()(const wp::SetBlockAttr& a);
  Result<void> operator()(const wp::SetPageMargins& a);
  Result<void> operator()(const wp::SetStyleProperty& a);
  Result<void> operator()(const wp::DeleteStyle& a);
  Result<void> operator()(const wp::GenerateToc& a);
  // Images (changes_images.cc)
  Result<void> operator()(const wp::SetImageCrop& a);
  Result<void> operator()(const wp::SetImageSize& a);
  Result<void> operator()(const wp::SetImagePlacement& a);
  Result<void> operator()(const wp::InsertImage& a);
  // Tables (changes_tables.cc)
  Result<void> operator()(const wp::InsertTable& a);
  Result<void> operator()(const wp::EditTable& a);
  // Tracked changes and comments (changes_review.cc)
  Result<void> operator()(const wp::AcceptChanges& a);
  Result<void> operator()(const wp::RejectChanges& a);
  Result<void> operator()(const wp::ResolveComment& a);
  Result<void> operator()(const wp::AddComment& a);
  Result<void> operator()(const wp::ReplyToComment& a);
  // Agent runs (changes_review.cc)
  Result<void> operator()(const wp::UndoRun& a);
};

vorel::Region to_vorel(Region region);
vorel::MarkValue to_vorel(const MarkValue& value);
automerge::ScalarValue to_scalar(const AttrValue& value);

// Writes `key` = `value` into the block's `attrs` map. A block whose object has no `attrs` map is
// left as it is: an attribute is never worth inventing structure the model did not create.
Result<void> write_attr(vorel::DocMut& mut, Region region, std::string_view block, std::string_view key,
                        automerge::ScalarValue value);

// Several attributes of one block in the order given, finding the block once.
using AttrWrite = std::pair<std::string_view, automerge::ScalarValue>;
Result<void> write_attrs(vorel::DocMut& mut, Region region, std::string_view block, std::vector<AttrWrite> writes);

// Removes and returns the block's text from code point `at` to its end.
Result<std::string> cut_tail(vorel::DocMut& mut, Region region, std::string_view block, std::size_t at);

// Byte offset of the code point `index` of UTF-8 `text` (its size when `index` is past the end).
std::size_t byte_offset(std::string_view text, std::size_t index);

}  // namespace word_processor::changes
