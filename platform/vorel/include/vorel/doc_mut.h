// DocMut: every edit of the rich-text model, made inside the caller's open transaction.
//
// Positions and lengths are code points of the block's text. Every operation checks its target
// first and returns an error (changing nothing) for an unknown or tombstoned block, an unknown
// style, comment or change, or a range outside the text. Operations without a region act on the
// body. New ids come from the IdGen given at open, so replaying the same operations on the same
// state gives the same ids.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "automerge/document.h"
#include "automerge/transaction.h"
#include "vesk/error.h"
#include "vorel/ids.h"
#include "vorel/model.h"
#include "vorel/values.h"
#include "vorel/view.h"

namespace vorel::model {

class DocMut {
 public:
  // Fails like model::open when the document has no schema. `tx` must be a transaction of `doc`;
  // the three must outlive the DocMut.
  static vesk::Result<DocMut> open(automerge::Document& doc, automerge::Transaction& tx, IdGen& ids);

  const Model& model() const { return model_; }
  automerge::Document& doc() { return *doc_; }
  automerge::Transaction& tx() { return *tx_; }
  IdGen& ids() { return *ids_; }

  // ---- blocks and their text ----
  vesk::Result<automerge::ObjId> text_obj(std::string_view block_id);
  vesk::Result<automerge::ObjId> region_text_obj(Region region, std::string_view block_id);
  // Deletes `del` code points at `at` and inserts `ins` there.
  vesk::Result<void> splice_text(std::string_view block_id, std::size_t at, std::size_t del, std::string_view ins);
  vesk::Result<void> splice_text_in(Region region, std::string_view block_id, std::size_t at, std::size_t del,
                                    std::string_view ins);
  // Inserts an empty block of `kind` right after `after` (none: at the start of the flow);
  // returns its new id.
  vesk::Result<std::string> insert_block(const std::optional<std::string>& after, std::string_view kind);
  vesk::Result<std::string> insert_block_in(Region region, const std::optional<std::string>& after,
                                            std::string_view kind);
  // Marks a block deleted; it stays in the list so concurrent edits still find it.
  vesk::Result<void> tombstone_block(std::string_view block_id);
  vesk::Result<void> tombstone_block_in(Region region, std::string_view block_id);
  vesk::Result<void> set_kind(std::string_view block_id, std::string_view kind);
  vesk::Result<void> set_kind_in(Region region, std::string_view block_id, std::string_view kind);
  // Writes one entry of the block's `attrs` map (a null value deletes the entry).
  vesk::Result<void> set_attr(std::string_view block_id, std::string_view key, const AttrValue& value);
  vesk::Result<void> set_attr_in(Region region, std::string_view block_id, std::string_view key,
                                 const AttrValue& value);

  // ---- inline marks ----
  // Sets the mark `name` to `value` over [start, end) (a null value removes it). Marks with a
  // text value such as "link" do not grow when text is typed at their edges; on/off marks grow
  // at their end, as typing continues the formatting.
  vesk::Result<void> set_mark(std::string_view block_id, std::size_t start, std::size_t end, std::string_view name,
                              const MarkValue& value);
  vesk::Result<void> set_mark_in(Region region, std::string_view block_id, std::size_t start, std::size_t end,
                                 std::string_view name, const MarkValue& value);
  vesk::Result<void> remove_mark(std::string_view block_id, std::size_t start, std::size_t end, std::string_view name);
  vesk::Result<void> remove_mark_in(Region region, std::string_view block_id, std::size_t start, std::size_t end,
                                    std::string_view name);

  // ---- document data ----
  vesk::Result<void> set_meta_str(std::string_view key, std::string_view value);
  // Creates the style when missing (named after its id) and writes each property; the property
  // "name" also renames it. A tombstoned style is an error.
  vesk::Result<void> set_style(std::string_view style_id, const std::map<std::string, AttrValue>& props);
  vesk::Result<void> tombstone_style(std::string_view style_id);
  // Stores image bytes (1 byte to 64 MiB) in the document's `blobs` map, keyed by their content
  // hash, and in the local blob store; returns the hash (the blob id).
  vesk::Result<std::string> put_blob(std::span<const std::uint8_t> bytes);
  // Inserts a page-number field (one U+FFFC character with the mark "field" = "page-number").
  vesk::Result<void> insert_page_number_field(Region region, std::string_view block_id, std::size_t at);
  vesk::Result<std::string> insert_note(std::string_view marker, std::string_view text);
  vesk::Result<void> set_bookmark(std::string_view name, std::string_view block_id, std::size_t offset);

  // ---- tracked changes ----
  // Records a tracked change over [start, end) of a body block (the text is already there).
  vesk::Result<std::string> insert_tracked_change(ChangeKind kind, std::string_view author, std::string_view date,
                                                  std::string_view block_id, std::size_t start, std::size_t end);
  // Accepting keeps an insertion's text and removes a deletion's; rejecting does the opposite.
  // Either way the change leaves the pending list.
  vesk::Result<void> accept_change(std::string_view change_id);
  vesk::Result<void> reject_change(std::string_view change_id);

  // ---- comments ----
  // A new open comment thread with no body yet; returns its id.
  vesk::Result<std::string> insert_comment(std::string_view author, std::string_view date);
  // Appends a body block of `kind` to the comment; returns its id.
  vesk::Result<std::string> insert_comment_block(std::string_view comment_id, std::string_view kind);
  vesk::Result<void> splice_comment_text(std::string_view comment_id, std::string_view block_id, std::size_t at,
                                         std::size_t del, std::string_view ins);
  // Anchors the comment on [start, end) of a body block (the "comment" mark, value the id).
  vesk::Result<void> add_comment_mark(std::string_view block_id, std::size_t start, std::size_t end,
                                      std::string_view comment_id);
  vesk::Result<std::string> add_comment_reply(std::string_view comment_id, std::string_view author,
                                              std::string_view date, std::string_view text);
  // Marks the comment resolved; it stays readable.
  vesk::Result<void> tombstone_comment(std::string_view comment_id);
  // Deletes the comment's replies and then its own entry from the reply map.
  vesk::Result<void> delete_comment_replies(std::string_view comment_id);

 private:
  DocMut(automerge::Document& doc, automerge::Transaction& tx, IdGen& ids)
      : doc_(&doc), tx_(&tx), ids_(&ids), model_(doc) {}

  automerge::Document* doc_;
  automerge::Transaction* tx_;
  IdGen* ids_;
  Model model_;
};

}  // namespace vorel::model

namespace vorel {
using model::DocMut;
}  // namespace vorel
