/*
 * Applies edits to a document through one transaction. Each public method locates its target,
 * checks its inputs, then issues puts, splices, marks or deletions on tx_. A target is either a
 * block found by id within a region, or a top-level map such as metadata, styles, blobs, notes,
 * bookmarks, changes, comments or replies. Reads go through doc_ and block lookups through model_,
 * while ids_ mints every new id, so ids depend on the generator's seed and on call order. Blocks,
 * styles and comments are never removed here; they are flagged deleted or resolved. Body-only
 * methods forward to the *_in variants with Region::Body.
 */
#include "vorel/doc_mut.h"

#include <fmt/format.h>

#include "block_index.h"
#include "layout.h"
#include "vorel/blobstore.h"

namespace vorel::model {
namespace {

using automerge::Expand;
using automerge::ObjId;
using automerge::ObjType;

// Accepts a half-open range with start <= end <= length. start == end passes, so each caller
// decides whether an empty range is a no-op or an error. Example: length 4 allows 4..4 but rejects
// 3..5.
vesk::Result<void> check_range(std::size_t start, std::size_t end, std::size_t length, std::string_view block_id) {
  if (start > end || end > length)
    return vesk::fail(fmt::format("range {}..{} is outside block `{}` (length {})", start, end, block_id, length));
  return {};
}

// Only the empty string is rejected; whitespace-only names pass.
vesk::Result<void> check_name(std::string_view what, std::string_view name) {
  if (name.empty()) return vesk::fail(fmt::format("the {} is empty", what));
  return {};
}

}  // namespace

// Validates the document with model::open before wrapping it. The DocMut holds doc, tx and ids by
// pointer (doc_, tx_, ids_), so all three must outlive it.
vesk::Result<DocMut> DocMut::open(automerge::Document& doc, automerge::Transaction& tx, IdGen& ids) {
  VESK_TRY(model::open(doc));
  return DocMut(doc, tx, ids);
}

// Fails if the block is missing from the region or has no text object; the error names the block.
vesk::Result<ObjId> DocMut::region_text_obj(Region region, std::string_view block_id) {
  auto block = VESK_TRY(block_obj(model_, region, block_id));
  auto text =
      VESK_TRY_CONTEXT(layout::block_text_obj(*doc_, block), fmt::format("find the text of block `{}`", block_id));
  return text;
}

vesk::Result<ObjId> DocMut::text_obj(std::string_view block_id) { return region_text_obj(Region::Body, block_id); }

// Checks against the current text length before splicing. `del > length - at` is evaluated only
// after `at <= length` holds, so the subtraction cannot wrap. Example: with length 5 and at 3, del
// may be up to 2, and del 3 fails.
vesk::Result<void> DocMut::splice_text_in(Region region, std::string_view block_id, std::size_t at, std::size_t del,
                                          std::string_view ins) {
  auto text = VESK_TRY(region_text_obj(region, block_id));
  auto length = VESK_TRY(doc_->length(text));
  if (at > length || del > length - at)
    return vesk::fail(fmt::format("splice {} at {} is outside block `{}` (length {})", del, at, block_id, length));
  VESK_TRY_CONTEXT(tx_->splice_text(text, at, del, ins), fmt::format("splice block `{}`", block_id));
  return {};
}

vesk::Result<void> DocMut::splice_text(std::string_view block_id, std::size_t at, std::size_t del, std::string_view ins) {
  return splice_text_in(Region::Body, block_id, at, del, ins);
}

// Keeps only the new block's id. Used for comment blocks, which are not reported to model_.
static vesk::Result<std::string> write_block(automerge::Transaction& tx, IdGen& ids, const ObjId& list,
                                             std::size_t index, std::string_view kind, std::string_view placement) {
  auto b = VESK_TRY(layout::write_block(tx, ids, list, index, kind, placement));
  return b.id;
}

// Without `after`, the block goes to index 0 of the region. With it, the block goes directly after
// that block, so after a block at index 4 the new one lands at 5. The placement string
// (`after:<id>` or `start:<region key>`) salts the minted id. The insertion is reported to
// note_block_inserted only after write_block succeeds.
vesk::Result<std::string> DocMut::insert_block_in(Region region, const std::optional<std::string>& after,
                                                  std::string_view kind) {
  VESK_TRY(check_name("block kind", kind));
  auto list = VESK_TRY(region_obj(model_, region));
  std::size_t index = 0;
  if (after) {
    auto prev = VESK_TRY(locate_block(model_, region, *after));
    index = prev.index + 1;
  }
  std::string placement = after ? "after:" + *after : fmt::format("start:{}", region_key(region));
  auto block = VESK_TRY_CONTEXT(layout::write_block(*tx_, *ids_, list, index, kind, placement),
                                fmt::format("insert a block in the {}", region_key(region)));
  note_block_inserted(model_, region, index, block.id, block.obj);
  return block.id;
}

vesk::Result<std::string> DocMut::insert_block(const std::optional<std::string>& after, std::string_view kind) {
  return insert_block_in(Region::Body, after, kind);
}

// Flags the block deleted instead of removing it from the list. note_block_removed runs only when
// the put succeeded, and the put's result is returned unchanged.
vesk::Result<void> DocMut::tombstone_block_in(Region region, std::string_view block_id) {
  auto block = VESK_TRY(block_obj(model_, region, block_id));
  auto r = tx_->put(block, std::string("deleted"), true);
  if (r) note_block_removed(model_, region, block_id);
  return r;
}

vesk::Result<void> DocMut::tombstone_block(std::string_view block_id) { return tombstone_block_in(Region::Body, block_id); }

// Overwrites the block's kind. An empty kind is rejected, as it is on insertion.
vesk::Result<void> DocMut::set_kind_in(Region region, std::string_view block_id, std::string_view kind) {
  VESK_TRY(check_name("block kind", kind));
  auto block = VESK_TRY(block_obj(model_, region, block_id));
  return tx_->put(block, std::string("kind"), std::string(kind));
}

vesk::Result<void> DocMut::set_kind(std::string_view block_id, std::string_view kind) {
  return set_kind_in(Region::Body, block_id, kind);
}

// Reuses the block's attrs map, or creates one if absent; this happens even when the call only
// deletes. A monostate value deletes the key, and deleting an absent key is a no-op rather than an
// error. Any other value is stored as a scalar via to_scalar.
vesk::Result<void> DocMut::set_attr_in(Region region, std::string_view block_id, std::string_view key,
                                       const AttrValue& value) {
  VESK_TRY(check_name("attribute key", key));
  auto block = VESK_TRY(block_obj(model_, region, block_id));
  auto attrs = VESK_TRY_CONTEXT(layout::child(*doc_, block, "attrs", ObjType::map),
                                fmt::format("set an attribute of block `{}`", block_id));
  ObjId map;
  if (attrs) {
    map = *attrs;
  } else {
    auto made = VESK_TRY(tx_->put_object(block, std::string("attrs"), ObjType::map));
    map = made;
  }
  if (std::holds_alternative<std::monostate>(value)) {
    auto present = VESK_TRY(doc_->get(map, std::string(key)));
    if (!present) return {};
    return tx_->del(map, std::string(key));
  }
  return tx_->put(map, std::string(key), layout::to_scalar(value));
}

vesk::Result<void> DocMut::set_attr(std::string_view block_id, std::string_view key, const AttrValue& value) {
  return set_attr_in(Region::Body, block_id, key, value);
}

// A monostate value is routed to removal. Otherwise the range is checked against the block text,
// and an empty range returns without writing. Boolean values mark with Expand::after (see
// mark_expand); other values use none.
vesk::Result<void> DocMut::set_mark_in(Region region, std::string_view block_id, std::size_t start, std::size_t end,
                                       std::string_view name, const MarkValue& value) {
  VESK_TRY(check_name("mark name", name));
  if (std::holds_alternative<std::monostate>(value)) return remove_mark_in(region, block_id, start, end, name);
  auto text = VESK_TRY(region_text_obj(region, block_id));
  auto length = VESK_TRY(doc_->length(text));
  VESK_TRY(check_range(start, end, length, block_id));
  if (start == end) return {};
  return tx_->mark(text, start, end, name, layout::to_scalar(value), layout::mark_expand(value));
}

vesk::Result<void> DocMut::set_mark(std::string_view block_id, std::size_t start, std::size_t end,
                                    std::string_view name, const MarkValue& value) {
  return set_mark_in(Region::Body, block_id, start, end, name, value);
}

// Applies the same name, range and empty-range checks as set_mark_in, then unmarks start..end with
// no expansion.
vesk::Result<void> DocMut::remove_mark_in(Region region, std::string_view block_id, std::size_t start, std::size_t end,
                                          std::string_view name) {
  VESK_TRY(check_name("mark name", name));
  auto text = VESK_TRY(region_text_obj(region, block_id));
  auto length = VESK_TRY(doc_->length(text));
  VESK_TRY(check_range(start, end, length, block_id));
  if (start == end) return {};
  return tx_->unmark(text, start, end, name, Expand::none);
}

vesk::Result<void> DocMut::remove_mark(std::string_view block_id, std::size_t start, std::size_t end,
                                       std::string_view name) {
  return remove_mark_in(Region::Body, block_id, start, end, name);
}

// A top-level map of the layout, created when an older or partial document lacks it.
static vesk::Result<ObjId> ensure_top_map(automerge::Document& doc, automerge::Transaction& tx, std::string_view key) {
  auto existing = VESK_TRY(layout::top_map(doc, key));
  if (existing) return *existing;
  return tx.put_object(ObjId::root(), std::string(key), ObjType::map);
}

// Stores the value as a plain string, overwriting any earlier value for the key.
vesk::Result<void> DocMut::set_meta_str(std::string_view key, std::string_view value) {
  VESK_TRY(check_name("metadata key", key));
  auto meta = VESK_TRY_CONTEXT(ensure_top_map(*doc_, *tx_, layout::kMeta), "set document metadata");
  return tx_->put(meta, std::string(key), std::string(value));
}

// A new style gets a name equal to its id, an empty props map and deleted=false. An existing style
// is edited only if it is not tombstoned, and it gains a props map if it had none.
vesk::Result<void> DocMut::set_style(std::string_view style_id, const std::map<std::string, AttrValue>& props) {
  VESK_TRY(check_name("style id", style_id));
  auto styles = VESK_TRY_CONTEXT(ensure_top_map(*doc_, *tx_, layout::kStyles), "set a style");
  auto existing =
      VESK_TRY_CONTEXT(layout::child(*doc_, styles, style_id, ObjType::map), fmt::format("set style `{}`", style_id));
  ObjId style;
  ObjId prop_map;
  if (existing) {
    style = *existing;
    auto deleted = VESK_TRY(layout::get_bool(*doc_, style, "deleted"));
    if (deleted.value_or(false)) return vesk::fail(fmt::format("style `{}` has been deleted", style_id));
    auto pm =
        VESK_TRY_CONTEXT(layout::child(*doc_, style, "props", ObjType::map), fmt::format("set style `{}`", style_id));
    if (pm) {
      prop_map = *pm;
    } else {
      auto made = VESK_TRY(tx_->put_object(style, std::string("props"), ObjType::map));
      prop_map = made;
    }
  } else {
    auto made = VESK_TRY(tx_->put_object(styles, std::string(style_id), ObjType::map));
    style = made;
    VESK_TRY(tx_->put(style, std::string("name"), std::string(style_id)));
    auto pm = VESK_TRY(tx_->put_object(style, std::string("props"), ObjType::map));
    prop_map = pm;
    VESK_TRY(tx_->put(style, std::string("deleted"), false));
  }
  // Properties are applied in std::map key order, and a failure stops the loop after earlier ones
  // are already written to tx. A `name` property must be a string; it overwrites the style's name
  // field and is also kept in props. A monostate value deletes the prop if present.
  for (const auto& [key, value] : props) {
    if (key.empty()) return vesk::fail(fmt::format("set style `{}`: a property key is empty", style_id));
    if (key == "name") {
      auto* name = std::get_if<std::string>(&value);
      if (!name) return vesk::fail(fmt::format("set style `{}`: its name must be text", style_id));
      VESK_TRY(tx_->put(style, std::string("name"), *name));
    }
    if (std::holds_alternative<std::monostate>(value)) {
      auto present = VESK_TRY(doc_->get(prop_map, key));
      if (present) VESK_TRY(tx_->del(prop_map, key));
      continue;
    }
    VESK_TRY(tx_->put(prop_map, key, layout::to_scalar(value)));
  }
  return {};
}

// Fails when the styles map or the style is absent. An existing style is flagged deleted, after
// which set_style refuses to edit it.
vesk::Result<void> DocMut::tombstone_style(std::string_view style_id) {
  auto styles = VESK_TRY(layout::top_map(*doc_, layout::kStyles));
  if (!styles) return vesk::fail(fmt::format("no style `{}`", style_id));
  auto style = VESK_TRY(layout::child(*doc_, *styles, style_id, ObjType::map));
  if (!style) return vesk::fail(fmt::format("no style `{}`", style_id));
  return tx_->put(*style, std::string("deleted"), true);
}

// Entries are keyed by content hash, so storing the same bytes twice writes the document entry
// once and returns the same hash. A new entry records the sniffed MIME type (falling back to
// application/octet-stream), the size as a signed 64-bit int, and the bytes themselves.
vesk::Result<std::string> DocMut::put_blob(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > blobstore::kMaxBlobBytes)
    return vesk::fail(fmt::format("store a blob: {} bytes is outside 1 byte to 64 MiB", bytes.size()));
  std::string hash = blobstore::hash_bytes(bytes);
  auto blobs = VESK_TRY_CONTEXT(ensure_top_map(*doc_, *tx_, layout::kBlobs), "store a blob");
  auto existing = VESK_TRY_CONTEXT(layout::child(*doc_, blobs, hash, ObjType::map), "store a blob");
  if (!existing) {
    auto obj = VESK_TRY(tx_->put_object(blobs, hash, ObjType::map));
    std::string mime = blobstore::sniff(bytes).value_or("application/octet-stream");
    VESK_TRY(tx_->put(obj, std::string("mime"), mime));
    VESK_TRY(tx_->put(obj, std::string("size"), static_cast<std::int64_t>(bytes.size())));
    VESK_TRY(tx_->put(obj, std::string("bytes"), automerge::Bytes(bytes.begin(), bytes.end())));
  }
  // The local copy lets builders on this machine find the content by hash; the document copy is
  // what peers receive, so a failing local write does not fail the edit.
  (void)blobstore::put(bytes);
  return hash;
}

// Inserts a three-byte placeholder at `at` through splice_text_in, which also range-checks the
// position. It then marks at..at+1 with field=page-number and no expansion, so text typed beside
// it does not join the field.
vesk::Result<void> DocMut::insert_page_number_field(Region region, std::string_view block_id, std::size_t at) {
  VESK_TRY(splice_text_in(region, block_id, at, 0, "\xEF\xBF\xBC"));
  auto text = VESK_TRY(region_text_obj(region, block_id));
  return tx_->mark(text, at, at + 1, "field", std::string("page-number"), Expand::none);
}

// Each note is a map under an id minted with the marker as salt. Its body is a text object filled
// by a single splice.
vesk::Result<std::string> DocMut::insert_note(std::string_view marker, std::string_view text) {
  auto notes = VESK_TRY_CONTEXT(ensure_top_map(*doc_, *tx_, layout::kNotes), "insert a note");
  std::string id = ids_->mint(fmt::format("note/{}", marker));
  auto obj = VESK_TRY(tx_->put_object(notes, id, ObjType::map));
  VESK_TRY(tx_->put(obj, std::string("marker"), std::string(marker)));
  auto t = VESK_TRY(tx_->put_object(obj, std::string("text"), ObjType::text));
  VESK_TRY(tx_->splice_text(t, 0, 0, text));
  return id;
}

// The offset may equal the length, meaning the position after the last character. A new map is
// written under the name, replacing any earlier bookmark with that name.
vesk::Result<void> DocMut::set_bookmark(std::string_view name, std::string_view block_id, std::size_t offset) {
  VESK_TRY(check_name("bookmark name", name));
  auto text = VESK_TRY(text_obj(block_id));
  auto length = VESK_TRY(doc_->length(text));
  if (offset > length) return vesk::fail(fmt::format("offset {} is outside block `{}`", offset, block_id));
  auto marks = VESK_TRY_CONTEXT(ensure_top_map(*doc_, *tx_, layout::kBookmarks), "set a bookmark");
  auto obj = VESK_TRY(tx_->put_object(marks, std::string(name), ObjType::map));
  VESK_TRY(tx_->put(obj, std::string("block"), std::string(block_id)));
  return tx_->put(obj, std::string("offset"), static_cast<std::int64_t>(offset));
}

// Unlike set_mark, an empty range is an error here. The record stores kind, author, date, block
// and status=pending. The text range carries an insertion or deletion mark whose value is the
// change id, which ties the span to its record.
vesk::Result<std::string> DocMut::insert_tracked_change(ChangeKind kind, std::string_view author, std::string_view date,
                                                        std::string_view block_id, std::size_t start, std::size_t end) {
  auto text = VESK_TRY(text_obj(block_id));
  auto length = VESK_TRY(doc_->length(text));
  VESK_TRY(check_range(start, end, length, block_id));
  if (start == end) return vesk::fail("a tracked change needs a non-empty range");
  auto changes = VESK_TRY_CONTEXT(ensure_top_map(*doc_, *tx_, layout::kChanges), "record a tracked change");
  std::string id = ids_->mint(fmt::format("change/{}/{}/{}/{}", to_string(kind), block_id, start, end));
  auto obj = VESK_TRY(tx_->put_object(changes, id, ObjType::map));
  for (auto [key, value] : {std::pair<std::string_view, std::string_view>{"kind", to_string(kind)},
                            {"author", author}, {"date", date}, {"block", block_id}, {"status", "pending"}})
    VESK_TRY(tx_->put(obj, std::string(key), std::string(value)));
  auto mark = kind == ChangeKind::Insertion ? layout::kInsertionMark : layout::kDeletionMark;
  VESK_TRY(tx_->mark(text, start, end, mark, id, Expand::none));
  return id;
}

// Settles a pending change: `drop_text` deletes its range, otherwise only its mark goes.
static vesk::Result<void> settle_change(DocMut& mut, std::string_view change_id, bool accept) {
  // Outcome by kind and decision: an accepted insertion or rejected deletion keeps the text and
  // drops the mark, while a rejected insertion or accepted deletion deletes the range. A missing
  // status counts as pending. Any kind other than `insertion`, including a missing one, is handled
  // as a deletion.
  auto& doc = mut.doc();
  auto changes = VESK_TRY(layout::top_map(doc, layout::kChanges));
  std::optional<ObjId> obj;
  if (changes) {
    auto c = VESK_TRY(layout::child(doc, *changes, change_id, ObjType::map));
    obj = c;
  }
  if (!obj) return vesk::fail(fmt::format("no tracked change `{}`", change_id));
  auto status = layout::get_string(doc, *obj, "status");
  auto kind = layout::get_string(doc, *obj, "kind");
  if (!status) return std::unexpected(status.error());
  if (!kind) return std::unexpected(kind.error());
  // Settling twice fails, for example accepting a change whose status is already `rejected`.
  if (status->value_or("pending") != "pending")
    return vesk::fail(fmt::format("tracked change `{}` is already {}", change_id, **status));
  bool insertion = kind->value_or("") == "insertion";
  auto range = VESK_TRY(change_range(mut.model(), change_id));
  // When change_range finds no span, only the status is updated.
  if (range) {
    auto text = VESK_TRY(mut.text_obj(range->block));
    bool drop_text = insertion != accept;
    auto r = drop_text ? mut.tx().splice_text(text, range->start, range->end - range->start, "")
                       : mut.tx().unmark(text, range->start, range->end,
                                         insertion ? layout::kInsertionMark : layout::kDeletionMark, Expand::none);
    if (!r) return r;
  }
  return mut.tx().put(*obj, std::string("status"), std::string(accept ? "accepted" : "rejected"));
}

vesk::Result<void> DocMut::accept_change(std::string_view change_id) { return settle_change(*this, change_id, true); }
vesk::Result<void> DocMut::reject_change(std::string_view change_id) { return settle_change(*this, change_id, false); }

// Fails with the same message whether the comments map or the entry is missing.
static vesk::Result<ObjId> comment_obj(const automerge::Document& doc, std::string_view comment_id) {
  auto comments = VESK_TRY(layout::top_map(doc, layout::kComments));
  if (comments) {
    auto c = VESK_TRY(layout::child(doc, *comments, comment_id, ObjType::map));
    if (c) return *c;
  }
  return vesk::fail(fmt::format("no comment `{}`", comment_id));
}

// A new comment starts unresolved, with an empty blocks list that insert_comment_block appends to.
vesk::Result<std::string> DocMut::insert_comment(std::string_view author, std::string_view date) {
  auto comments = VESK_TRY_CONTEXT(ensure_top_map(*doc_, *tx_, layout::kComments), "insert a comment");
  std::string id = ids_->mint(fmt::format("comment/{}/{}", author, date));
  auto obj = VESK_TRY(tx_->put_object(comments, id, ObjType::map));
  VESK_TRY(tx_->put(obj, std::string("author"), std::string(author)));
  VESK_TRY(tx_->put(obj, std::string("date"), std::string(date)));
  VESK_TRY(tx_->put(obj, std::string("resolved"), false));
  VESK_TRY(tx_->put_object(obj, std::string("blocks"), ObjType::list));
  return id;
}

// Appends at the list's current length; the placement `comment:<id>` salts the minted id.
vesk::Result<std::string> DocMut::insert_comment_block(std::string_view comment_id, std::string_view kind) {
  VESK_TRY(check_name("block kind", kind));
  auto comment = VESK_TRY(comment_obj(*doc_, comment_id));
  auto blocks = VESK_TRY_CONTEXT(layout::require_child(*doc_, comment, "blocks", ObjType::list),
                                 fmt::format("read comment `{}`", comment_id));
  auto length = VESK_TRY(doc_->length(blocks));
  return write_block(*tx_, *ids_, blocks, length, kind, fmt::format("comment:{}", comment_id));
}

// Finds the block with find_block, which skips deleted entries, then applies the same bounds check
// as splice_text_in.
vesk::Result<void> DocMut::splice_comment_text(std::string_view comment_id, std::string_view block_id, std::size_t at,
                                               std::size_t del, std::string_view ins) {
  auto comment = VESK_TRY(comment_obj(*doc_, comment_id));
  auto blocks = VESK_TRY_CONTEXT(layout::require_child(*doc_, comment, "blocks", ObjType::list),
                                 fmt::format("read comment `{}`", comment_id));
  auto block = VESK_TRY(layout::find_block(*doc_, blocks, block_id, fmt::format("comment `{}`", comment_id)));
  auto text = VESK_TRY(layout::block_text_obj(*doc_, block.obj));
  auto length = VESK_TRY(doc_->length(text));
  if (at > length || del > length - at)
    return vesk::fail(
        fmt::format("splice {} at {} is outside comment block `{}` (length {})", del, at, block_id, length));
  return tx_->splice_text(text, at, del, ins);
}

// Requires start < end up front, because set_mark would accept an empty range as a silent no-op.
// The mark goes on a body block and carries the comment id as a string value, so it does not
// expand.
vesk::Result<void> DocMut::add_comment_mark(std::string_view block_id, std::size_t start, std::size_t end,
                                            std::string_view comment_id) {
  VESK_TRY(comment_obj(*doc_, comment_id));
  if (start >= end) return vesk::fail("a comment needs a non-empty range");
  return set_mark(block_id, start, end, layout::kCommentMark, std::string(comment_id));
}

// Replies live in a per-comment map under the replies top-level map, created on first use. `order`
// is the thread's key count before this reply, so the first reply gets 0 and the third gets 2.
vesk::Result<std::string> DocMut::add_comment_reply(std::string_view comment_id, std::string_view author,
                                                    std::string_view date, std::string_view text) {
  VESK_TRY(comment_obj(*doc_, comment_id));
  auto replies = VESK_TRY_CONTEXT(ensure_top_map(*doc_, *tx_, layout::kReplies), "add a reply");
  auto thread = VESK_TRY_CONTEXT(layout::child(*doc_, replies, comment_id, ObjType::map), "add a reply");
  ObjId map;
  if (thread) {
    map = *thread;
  } else {
    auto made = VESK_TRY(tx_->put_object(replies, std::string(comment_id), ObjType::map));
    map = made;
  }
  auto count = VESK_TRY(doc_->length(map));
  std::string id = ids_->mint(fmt::format("reply/{}/{}/{}", comment_id, author, date));
  auto obj = VESK_TRY(tx_->put_object(map, id, ObjType::map));
  VESK_TRY(tx_->put(obj, std::string("author"), std::string(author)));
  VESK_TRY(tx_->put(obj, std::string("date"), std::string(date)));
  VESK_TRY(tx_->put(obj, std::string("text"), std::string(text)));
  VESK_TRY(tx_->put(obj, std::string("order"), static_cast<std::int64_t>(count)));
  return id;
}

// Sets resolved=true; the comment map and its replies stay in the document.
vesk::Result<void> DocMut::tombstone_comment(std::string_view comment_id) {
  auto comment = VESK_TRY(comment_obj(*doc_, comment_id));
  return tx_->put(comment, std::string("resolved"), true);
}

// A missing replies map or thread is a no-op. The thread's keys are read first and deleted one by
// one, then the thread entry itself is deleted.
vesk::Result<void> DocMut::delete_comment_replies(std::string_view comment_id) {
  VESK_TRY(comment_obj(*doc_, comment_id));
  auto replies = VESK_TRY(layout::top_map(*doc_, layout::kReplies));
  if (!replies) return {};
  auto thread = VESK_TRY(layout::child(*doc_, *replies, comment_id, ObjType::map));
  if (!thread) return {};
  auto keys = VESK_TRY(doc_->keys(*thread));
  for (const auto& key : keys) VESK_TRY(tx_->del(*thread, key));
  return tx_->del(*replies, std::string(comment_id));
}

}  // namespace vorel::model
