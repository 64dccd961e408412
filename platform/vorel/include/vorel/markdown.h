// Markdown import (CommonMark, through cmark) into blocks.
//
// Headings become "heading" blocks with `level` 1-6; paragraphs "paragraph"; list items
// "list_item" with `level` (nesting depth from 0) and `ordered`; block quotes "quote" (their
// paragraphs); code blocks "code" (with `language` when the fence names one); thematic breaks
// "rule". Inline: emphasis "italic", strong emphasis "bold", code spans "code" (each true) and
// links "link" (the destination). Soft breaks read as a space, hard breaks as "\n".
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "automerge/document.h"
#include "vesk/error.h"
#include "vorel/doc_mut.h"
#include "vorel/values.h"

namespace vorel::markdown {

inline constexpr std::size_t kMaxMarkdownBytes = 16u * 1024u * 1024u;

struct ImportedBlock {
  std::string kind;
  std::string text;
  std::map<std::string, AttrValue> attrs;
  std::vector<MarkSpan> marks;
  bool operator==(const ImportedBlock&) const = default;
};

vesk::Result<std::vector<ImportedBlock>> import(std::string_view text);

// Writes blocks at the end of a region's live blocks; returns their ids.
vesk::Result<std::vector<std::string>> write_blocks(DocMut& mut, Region region,
                                                    const std::vector<ImportedBlock>& blocks);
// Imports the text and appends its blocks to the region.
vesk::Result<std::vector<std::string>> import_into(DocMut& mut, Region region, std::string_view text);

// A new document (see vorel::create) whose body is the imported text, written by `actor` in one
// change after the genesis. An empty text gives one empty paragraph.
vesk::Result<automerge::Document> create_document(std::string_view text, automerge::ActorId actor);

}  // namespace vorel::markdown

namespace vorel {

// A document format that can be read into the model.
class FormatProvider {
 public:
  virtual ~FormatProvider() = default;
  virtual std::string_view format_id() const = 0;
  // Appends the content of `text` to the body; returns the new block ids.
  virtual vesk::Result<std::vector<std::string>> import(DocMut& mut, std::string_view text) const = 0;
};

class MarkdownCodec final : public FormatProvider {
 public:
  std::string_view format_id() const override { return "markdown"; }
  vesk::Result<std::vector<std::string>> import(DocMut& mut, std::string_view text) const override {
    return markdown::import_into(mut, Region::Body, text);
  }
};

}  // namespace vorel
