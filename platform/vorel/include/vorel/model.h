// The rich-text model read from an Automerge document.
//
// Layout under the document root (every peer creates it with the same genesis change, see
// schema.h):
//   vorel     map   { schema: "vorel", version: 1 }
//   body, header, footer
//             list of block maps { id, kind, text (text object), attrs (map), deleted (bool) }
//             Blocks are never erased: removing one sets `deleted`, and ids are never reused.
//             Inline marks are Automerge marks on the block's text.
//   styles    map id -> { name, props (map), deleted }
//   comments  map id -> { author, date, resolved, blocks (list of block maps) }; the anchor is the
//             "comment" mark (value: the comment id) on body text
//   replies   map comment id -> map reply id -> { author, date, text, order }
//   changes   map id -> { kind, author, date, block, status }; the range is the mark
//             "tracked_insertion" / "tracked_deletion" (value: the change id) on the block's text
//   meta      map key -> text      notes  map id -> { marker, text }
//   bookmarks map name -> { block, offset }      blobs  map hash -> { mime, size, bytes }
//
// A Model is a handle on a document known to carry the schema; every read goes to the live
// document, so a Model stays valid while a transaction edits it. Reads of a hostile document
// (wrong types under these keys) return errors, never crash; a block element that is not a map
// or has no text id is skipped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automerge/document.h"
#include "vesk/error.h"
#include "vorel/values.h"
#include "vorel/view.h"

namespace vorel::model {

class Model {
 public:
  explicit Model(const automerge::Document& doc);
  const automerge::Document& doc() const { return *doc_; }

  // Where blocks were last found, shared by copies of this handle so that a run of edits does not
  // scan the whole flow for every block it touches. Every hit is checked against the document
  // and a stale entry falls back to a scan, so it never changes an answer.
  struct BlockIndex;
  BlockIndex& block_index() const { return *index_; }

 private:
  const automerge::Document* doc_;
  std::shared_ptr<BlockIndex> index_;
};

// Succeeds exactly when the root holds the vorel schema map. The error is
// "the document has no vorel schema: {}" with the reason.
vesk::Result<Model> open(const automerge::Document& doc);

vesk::Result<Materialized> materialize(const Model& model);
// The live blocks of one region, in order.
vesk::Result<std::vector<Block>> materialize_region(const Model& model, Region region);

// Ids of the live blocks of a region, in order.
vesk::Result<std::vector<std::string>> blocks_in_order(const Model& model, Region region = Region::Body);

// The list object of a region.
vesk::Result<automerge::ObjId> region_obj(const Model& model, Region region);
// The map object of the first live block with this id (body, or the given region).
vesk::Result<automerge::ObjId> block_obj(const Model& model, std::string_view block_id);
vesk::Result<automerge::ObjId> block_obj(const Model& model, Region region, std::string_view block_id);
// Finds a live block in a region's list object (as returned by region_obj).
vesk::Result<automerge::ObjId> block_obj_in(const automerge::Document& doc, const automerge::ObjId& region_list,
                                            std::string_view block_id);
// The current text of a live block.
vesk::Result<std::string> block_text(const Model& model, std::string_view block_id);
vesk::Result<std::string> block_text(const Model& model, Region region, std::string_view block_id);
// Where a live block sits: its index in the region's list (tombstones included).
vesk::Result<std::size_t> block_index(const Model& model, Region region, std::string_view block_id);
// A live block's list index and map object together.
struct BlockLocation {
  std::size_t index = 0;
  automerge::ObjId obj;
};
vesk::Result<BlockLocation> locate_block(const Model& model, Region region, std::string_view block_id);

// Styles: ids of the live (not tombstoned) styles, sorted. A style that does not exist is not
// tombstoned.
vesk::Result<std::vector<std::string>> style_ids(const Model& model);
vesk::Result<bool> style_is_tombstoned(const Model& model, std::string_view style_id);

// Tracked changes: ids of the pending ones, sorted; the body range of one (none when its text is
// gone or it was accepted or rejected).
vesk::Result<std::vector<std::string>> change_ids(const Model& model);
vesk::Result<std::optional<TextRange>> change_range(const Model& model, std::string_view change_id);

// Comments: whether one exists, where its "comment" mark lies in the body (none when it does not),
// and its reply ids in the order they were added.
vesk::Result<bool> comment_exists(const Model& model, std::string_view comment_id);
vesk::Result<std::optional<TextRange>> comment_range(const Model& model, std::string_view comment_id);
vesk::Result<std::vector<std::string>> comment_reply_ids(const Model& model, std::string_view comment_id);
// The reply map (comment id -> its replies), when the document has one.
vesk::Result<std::optional<automerge::ObjId>> reply_map_obj(const Model& model);

// The bytes of a blob kept in the document, by its content hash.
vesk::Result<std::optional<std::vector<std::uint8_t>>> blob(const Model& model, std::string_view hash);

}  // namespace vorel::model
