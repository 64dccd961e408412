/*
 * Reads the vorel layout of an Automerge document into model values. open checks the root's schema
 * marker and yields a Model that points at the document. materialize reads the three regions' live
 * blocks, then the styles, the comments with their replies, the pending tracked changes, notes,
 * bookmarks and text metadata, placing comments and changes through one index of the body's
 * anchoring marks. Lookups of a block by id go through a per-region cache of list positions. The
 * cache is trusted only while the document's heads and the list object match and the entry still
 * points at the same block, and is rebuilt otherwise; note_block_inserted and note_block_removed
 * adjust it in place.
 */
#include "vorel/model.h"

#include <algorithm>
#include <array>
#include <map>

#include <fmt/format.h>

#include "block_index.h"
#include "layout.h"

namespace vorel::model {
namespace {

using automerge::Document;
using automerge::ObjId;
using automerge::ObjType;

// Turns a failed result into an error with `what` added as context; call it only on a result that
// holds an error.
template <typename T>
std::unexpected<vesk::Error> wrap(const vesk::Result<T>& r, std::string what) {
  return std::unexpected(r.error().context(std::move(what)));
}

// The ids of a map's keys whose value is a map, with that map.
vesk::Result<std::vector<std::pair<std::string, ObjId>>> map_entries(const Document& doc, const ObjId& map) {
  // Keys come in the document's order. A key whose value is not a map, or whose lookup fails, is
  // skipped rather than reported.
  auto keys = VESK_TRY(doc.keys(map));
  std::vector<std::pair<std::string, ObjId>> out;
  for (const auto& key : keys) {
    auto c = layout::child(doc, map, key, ObjType::map);
    if (!c || !*c) continue;  // entries of another shape are not records of this map
    out.emplace_back(key, **c);
  }
  return out;
}

// The range of the first body block whose marks carry `name` with the string value `id`: from
// the first such span's start to the last one's end in that block.
vesk::Result<std::optional<TextRange>> find_mark_range(const Model& model, std::string_view name,
                                                       std::string_view id) {
  auto body = VESK_TRY(region_obj(model, Region::Body));
  auto entries = VESK_TRY(layout::block_entries(model.doc(), body));
  for (const auto& e : entries) {
    if (e.deleted) continue;
    // Blocks whose text is missing or is not a text object are passed over.
    auto text = layout::child(model.doc(), e.obj, "text", ObjType::text);
    if (!text || !*text) continue;
    auto marks = VESK_TRY(model.doc().marks(**text));
    std::optional<TextRange> found;
    for (const auto& m : marks) {
      auto* v = std::get_if<std::string>(&m.value);
      if (m.name != name || !v || *v != id) continue;
      // Spans of the same id merge into their outer bounds: spans 2..4 and 7..9 give 2..9, the gap
      // included.
      if (!found) found = TextRange{e.id, m.start, m.end};
      found->start = std::min(found->start, m.start);
      found->end = std::max(found->end, m.end);
    }
    // The search stops at the first block that holds the mark, even if later blocks hold it too.
    if (found) return found;
  }
  return std::nullopt;
}

// Where each anchoring mark (comments, tracked changes) lies in the body, taken from the body's
// blocks as already read, so that materializing reads the body's marks once.
using MarkIndex = std::map<std::pair<std::string, std::string>, TextRange>;

MarkIndex index_anchor_marks(const std::vector<Block>& body) {
  MarkIndex index;
  for (const auto& block : body) {
    std::map<std::pair<std::string, std::string>, TextRange> in_block;
    for (const auto& m : block.marks) {
      if (m.name != layout::kCommentMark && m.name != layout::kInsertionMark && m.name != layout::kDeletionMark) continue;
      auto* v = std::get_if<std::string>(&m.value);
      if (!v) continue;
      auto [it, fresh] = in_block.try_emplace({m.name, *v}, TextRange{block.id, m.start, m.end});
      if (!fresh) {
        it->second.start = std::min(it->second.start, m.start);
        it->second.end = std::max(it->second.end, m.end);
      }
    }
    // The first block holding a mark wins, as in find_mark_range.
    for (auto& [key, range] : in_block) index.try_emplace(key, std::move(range));
  }
  return index;
}

std::optional<TextRange> lookup(const MarkIndex& index, std::string_view name, std::string_view id) {
  // The key is copied into strings because this map has no transparent comparator.
  auto it = index.find({std::string(name), std::string(id)});
  if (it == index.end()) return std::nullopt;
  return it->second;
}

vesk::Result<std::vector<Block>> read_blocks(const Document& doc, const ObjId& list) {
  std::vector<Block> out;
  // The list length, tombstones included, is an upper bound on the live blocks, so one reserve is
  // enough.
  out.reserve(VESK_TRY(doc.length(list)));
  VESK_TRY(layout::for_each_block_entry(doc, list, [&](layout::BlockEntry&& e) -> vesk::Result<void> {
    // Tombstoned blocks are left out; a block that fails to read stops the whole read.
    if (e.deleted) return {};
    auto b = VESK_TRY(layout::read_block(doc, std::move(e)));
    out.push_back(std::move(b));
    return {};
  }));
  return out;
}

vesk::Result<std::vector<Style>> read_styles(const Model& model) {
  std::vector<Style> out;
  auto styles = VESK_TRY(layout::top_map(model.doc(), layout::kStyles));
  if (!styles) return out;
  auto entries = VESK_TRY(map_entries(model.doc(), *styles));
  for (const auto& [id, obj] : entries) {
    // A deleted flag of the wrong type is an error naming the style; tombstoned styles are left
    // out.
    auto deleted = VESK_TRY_CONTEXT(layout::get_bool(model.doc(), obj, "deleted"), fmt::format("read style `{}`", id));
    if (deleted.value_or(false)) continue;
    Style s;
    s.id = id;
    auto name = VESK_TRY_CONTEXT(layout::get_string(model.doc(), obj, "name"), fmt::format("read style `{}`", id));
    // A style without a name is shown under its id.
    s.name = name.value_or(id);
    auto props =
        VESK_TRY_CONTEXT(layout::child(model.doc(), obj, "props", ObjType::map), fmt::format("read style `{}`", id));
    if (props) {
      // Props are optional; read_values leaves out nested objects and unsupported scalars.
      auto values = VESK_TRY(layout::read_values(model.doc(), *props));
      s.props = std::move(values);
    }
    out.push_back(std::move(s));
  }
  return out;
}

vesk::Result<std::vector<CommentReply>> read_replies(const Model& model, std::string_view comment_id) {
  std::vector<CommentReply> out;
  auto replies = VESK_TRY(layout::top_map(model.doc(), layout::kReplies));
  if (!replies) return out;
  // Replies are kept apart from their comment, in a top-level map keyed by comment id; each value
  // maps reply ids to replies.
  auto thread = VESK_TRY_CONTEXT(layout::child(model.doc(), *replies, comment_id, ObjType::map),
                                 fmt::format("read the replies of comment `{}`", comment_id));
  if (!thread) return out;
  auto entries = VESK_TRY(map_entries(model.doc(), *thread));
  std::vector<std::pair<std::int64_t, CommentReply>> ordered;
  for (const auto& [id, obj] : entries) {
    CommentReply r;
    r.id = id;
    auto author = layout::get_string(model.doc(), obj, "author");
    auto date = layout::get_string(model.doc(), obj, "date");
    auto text = layout::get_string(model.doc(), obj, "text");
    auto order = layout::get_int(model.doc(), obj, "order");
    if (!author || !date || !text || !order) continue;  // a damaged reply is left out
    r.author = author->value_or("");
    r.date = date->value_or("");
    r.text = text->value_or("");
    // A reply without `order` sorts as 0.
    ordered.emplace_back(order->value_or(0), std::move(r));
  }
  // The sort is stable, so replies of equal order keep the key order of the thread map. Orders 2,
  // absent and 1 give the absent one first, then 1, then 2.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
  for (auto& [order, r] : ordered) out.push_back(std::move(r));
  return out;
}

vesk::Result<std::vector<Comment>> read_comments(const Model& model, const MarkIndex& anchors) {
  std::vector<Comment> out;
  auto comments = VESK_TRY(layout::top_map(model.doc(), layout::kComments));
  if (!comments) return out;
  auto entries = VESK_TRY(map_entries(model.doc(), *comments));
  for (const auto& [id, obj] : entries) {
    Comment c;
    c.id = id;
    auto author = layout::get_string(model.doc(), obj, "author");
    auto date = layout::get_string(model.doc(), obj, "date");
    auto resolved = layout::get_bool(model.doc(), obj, "resolved");
    // Unlike a damaged reply, a comment field of the wrong type fails the whole read, naming the
    // comment.
    if (!author) return wrap(author, fmt::format("read comment `{}`", id));
    if (!date) return wrap(date, fmt::format("read comment `{}`", id));
    if (!resolved) return wrap(resolved, fmt::format("read comment `{}`", id));
    c.author = author->value_or("");
    c.date = date->value_or("");
    c.resolved = resolved->value_or(false);
    auto blocks = VESK_TRY_CONTEXT(layout::child(model.doc(), obj, "blocks", ObjType::list),
                                   fmt::format("read comment `{}`", id));
    // The comment's own text is a block list. Its live blocks are joined with newlines, so blocks
    // "a" and "b" give "a\nb".
    if (blocks) {
      auto body = VESK_TRY_CONTEXT(read_blocks(model.doc(), *blocks), fmt::format("read comment `{}`", id));
      for (std::size_t i = 0; i < body.size(); ++i) {
        if (i) c.text += '\n';
        c.text += body[i].text;
      }
    }
    // A comment whose mark is not in the body gets no anchor but is still listed.
    c.anchor = lookup(anchors, layout::kCommentMark, id);
    // Replies are read for each comment in turn, and each call looks up the replies map again.
    auto replies = VESK_TRY(read_replies(model, id));
    c.replies = std::move(replies);
    out.push_back(std::move(c));
  }
  return out;
}

struct ChangeRecord {
  ChangeKind kind = ChangeKind::Insertion;
  std::string author, date, block, status;
};

vesk::Result<std::optional<ChangeRecord>> read_change(const Model& model, std::string_view id) {
  // None when the changes map or the entry is absent. Any of the five fields with the wrong type
  // is an error naming the change.
  auto changes = VESK_TRY(layout::top_map(model.doc(), layout::kChanges));
  if (!changes) return std::nullopt;
  auto obj = VESK_TRY_CONTEXT(layout::child(model.doc(), *changes, id, ObjType::map),
                              fmt::format("read tracked change `{}`", id));
  if (!obj) return std::nullopt;
  ChangeRecord rec;
  auto kind = layout::get_string(model.doc(), *obj, "kind");
  auto author = layout::get_string(model.doc(), *obj, "author");
  auto date = layout::get_string(model.doc(), *obj, "date");
  auto block = layout::get_string(model.doc(), *obj, "block");
  auto status = layout::get_string(model.doc(), *obj, "status");
  for (auto* r : {&kind, &author, &date, &block, &status})
    if (!*r) return wrap(*r, fmt::format("read tracked change `{}`", id));
  // kind must be exactly "insertion" or "deletion"; a missing kind also ends in the error.
  if (*kind == "insertion") rec.kind = ChangeKind::Insertion;
  else if (*kind == "deletion") rec.kind = ChangeKind::Deletion;
  else return vesk::fail(fmt::format("read tracked change `{}`: unknown kind", id));
  rec.author = author->value_or("");
  rec.date = date->value_or("");
  rec.block = block->value_or("");
  // A change with no status counts as pending.
  rec.status = status->value_or("pending");
  return rec;
}

vesk::Result<std::vector<TrackedChange>> read_changes(const Model& model, const MarkIndex& anchors) {
  std::vector<TrackedChange> out;
  // Only pending changes are listed, since change_ids filters them.
  auto ids = VESK_TRY(change_ids(model));
  for (const auto& id : ids) {
    auto rec = VESK_TRY(read_change(model, id));
    if (!rec) continue;
    auto range =
        lookup(anchors, rec->kind == ChangeKind::Insertion ? layout::kInsertionMark : layout::kDeletionMark, id);
    TrackedChange c{id, rec->kind, rec->author, rec->date, rec->block, 0, 0};
    // When the mark is found, its block replaces the recorded one and its span gives the range.
    // Otherwise start and end stay 0 and the recorded block stands.
    if (range) {
      c.block = range->block;
      c.start = range->start;
      c.end = range->end;
    }
    out.push_back(std::move(c));
  }
  return out;
}

vesk::Result<std::vector<Note>> read_notes(const Model& model) {
  std::vector<Note> out;
  auto notes = VESK_TRY(layout::top_map(model.doc(), layout::kNotes));
  if (!notes) return out;
  auto entries = VESK_TRY(map_entries(model.doc(), *notes));
  for (const auto& [id, obj] : entries) {
    auto marker = layout::get_string(model.doc(), obj, "marker");
    auto text = layout::get_string(model.doc(), obj, "text");
    // A marker or text of the wrong type fails the whole read; an absent one reads as empty.
    if (!marker) return wrap(marker, fmt::format("read note `{}`", id));
    if (!text) return wrap(text, fmt::format("read note `{}`", id));
    out.push_back(Note{id, marker->value_or(""), text->value_or("")});
  }
  return out;
}

vesk::Result<std::vector<Bookmark>> read_bookmarks(const Model& model) {
  std::vector<Bookmark> out;
  auto marks = VESK_TRY(layout::top_map(model.doc(), layout::kBookmarks));
  if (!marks) return out;
  auto entries = VESK_TRY(map_entries(model.doc(), *marks));
  for (const auto& [name, obj] : entries) {
    auto block = layout::get_string(model.doc(), obj, "block");
    auto offset = layout::get_int(model.doc(), obj, "offset");
    if (!block) return wrap(block, fmt::format("read bookmark `{}`", name));
    if (!offset) return wrap(offset, fmt::format("read bookmark `{}`", name));
    // A missing offset reads as 0, and a negative one is clamped to 0, so -3 becomes 0.
    out.push_back(Bookmark{name, block->value_or(""), static_cast<std::size_t>(std::max<std::int64_t>(0, offset->value_or(0)))});
  }
  return out;
}

vesk::Result<std::map<std::string, std::string>> read_meta(const Model& model) {
  std::map<std::string, std::string> out;
  auto meta = VESK_TRY(layout::top_map(model.doc(), layout::kMeta));
  if (!meta) return out;
  auto keys = VESK_TRY(model.doc().keys(*meta));
  for (const auto& key : keys) {
    // Values that fail to read are skipped as well, not reported.
    auto v = layout::get_string(model.doc(), *meta, key);
    if (v && *v) out.emplace(key, **v);  // metadata of other types is not text metadata
  }
  return out;
}

}  // namespace

// Per-region cache of where each block lies in its list, held by the Model through a shared
// pointer.
struct Model::BlockIndex {
  struct Region {
    std::vector<automerge::ChangeHash> heads;  // the document's heads when built
    ObjId list;
    std::map<std::string, BlockLocation, std::less<>> blocks;  // live blocks, the first per id
    bool built = false;
  };
  // One slot per Region, addressed by the enum's value in index_of.
  std::array<Region, 3> regions;
};

namespace {

// The cache is changed through a const Model, so lookups that take a const Model can still refresh
// it.
Model::BlockIndex::Region& index_of(const Model& model, Region region) {
  return model.block_index().regions[static_cast<std::size_t>(region)];
}

// Whether the entry still names a live block of that id at that place.
bool still_there(const Document& doc, const ObjId& list, const BlockLocation& at) {
  // The entry is trusted only if the element at its index is still the same block object and that
  // block is not gone. An insertion in front of it from another writer shifts the index, and this
  // check then fails.
  auto v = doc.get(list, at.index);
  if (!v || !*v) return false;
  auto* ref = std::get_if<automerge::ObjectRef>(&**v);
  if (!ref || ref->id != at.obj) return false;
  return !layout::block_gone(doc, at.obj);
}

vesk::Result<void> rebuild(const Model& model, Region region, const ObjId& list) {
  auto& idx = index_of(model, region);
  // The slot is marked unbuilt and emptied first, so a failed read leaves no stale entries behind.
  idx.built = false;
  idx.blocks.clear();
  auto entries =
      VESK_TRY_CONTEXT(layout::block_entries(model.doc(), list), fmt::format("read the {}", region_key(region)));
  for (auto& e : entries)
    if (!e.deleted) idx.blocks.try_emplace(std::move(e.id), BlockLocation{e.index, e.obj});
  // locate_block compares these heads with the document's to decide whether the index still
  // matches it.
  idx.heads = model.doc().heads();
  idx.list = list;
  idx.built = true;
  return {};
}

}  // namespace

// Only a pointer to the document is kept, so the document must outlive the Model.
Model::Model(const Document& doc) : doc_(&doc), index_(std::make_shared<BlockIndex>()) {}

void note_block_inserted(const Model& model, Region region, std::size_t index, const std::string& id, const ObjId& obj) {
  auto& idx = index_of(model, region);
  // An unbuilt index is left alone; the next lookup rebuilds it from the document.
  if (!idx.built) return;
  // Entries at or after the insertion point move down one: with blocks at 0, 1 and 2, an insertion
  // at 1 moves the old 1 and 2 to 2 and 3. An id that is already indexed keeps its existing entry.
  for (auto& [key, at] : idx.blocks)
    if (at.index >= index) ++at.index;
  idx.blocks.try_emplace(id, BlockLocation{index, obj});
}

void note_block_removed(const Model& model, Region region, std::string_view id) {
  auto& idx = index_of(model, region);
  // Only this id's entry is dropped; the other entries keep their indices.
  if (auto it = idx.blocks.find(id); it != idx.blocks.end()) idx.blocks.erase(it);
}

vesk::Result<BlockLocation> locate_block(const Model& model, Region region, std::string_view block_id) {
  auto list = VESK_TRY(region_obj(model, region));
  auto& idx = index_of(model, region);
  // The index is used only when it was built for this same list object and the document's heads
  // have not changed since. Even then, the entry is checked with still_there.
  bool fresh = idx.built && idx.list == list && idx.heads == model.doc().heads();
  if (fresh) {
    auto it = idx.blocks.find(block_id);
    if (it != idx.blocks.end() && still_there(model.doc(), list, it->second)) return it->second;
  }
  // Unknown here or moved: the block may have come from another writer, so look again.
  VESK_TRY(rebuild(model, region, list));
  auto it = idx.blocks.find(block_id);
  // A block still not found after a rebuild is an error naming the region.
  if (it == idx.blocks.end()) return vesk::fail(fmt::format("no block `{}` in the {}", block_id, region_key(region)));
  return it->second;
}

vesk::Result<Model> open(const Document& doc) {
  auto fail = [](std::string reason) { return vesk::fail(fmt::format("the document has no vorel schema: {}", reason)); };
  // The root must hold a `vorel` map whose `schema` string equals kSchemaName. A wrong type, an
  // absent map or name, or a different name each fail with their own reason, and a Model is built
  // only after every check passes.
  auto schema = layout::child(doc, ObjId::root(), layout::kSchemaKey, ObjType::map);
  if (!schema) return fail(schema.error().display_chain());
  if (!*schema) return fail("the root has no `vorel` map");
  auto name = layout::get_string(doc, **schema, "schema");
  if (!name) return fail(name.error().display_chain());
  if (!*name) return fail("`vorel` names no schema");
  if (**name != layout::kSchemaName) return fail(fmt::format("the schema is \"{}\", not \"vorel\"", **name));
  return Model(doc);
}

vesk::Result<ObjId> region_obj(const Model& model, Region region) {
  // The region's list is required; if it is absent or is not a list, the error names the region.
  auto list = VESK_TRY_CONTEXT(layout::require_child(model.doc(), ObjId::root(), region_key(region), ObjType::list),
                               fmt::format("find the {}", region_key(region)));
  return list;
}

vesk::Result<std::vector<Block>> materialize_region(const Model& model, Region region) {
  auto list = VESK_TRY(region_obj(model, region));
  auto blocks = VESK_TRY_CONTEXT(read_blocks(model.doc(), list), fmt::format("read the {}", region_key(region)));
  return blocks;
}

vesk::Result<Materialized> materialize(const Model& model) {
  Materialized m;
  // Header and footer blocks are read in full, but only the body's marks anchor comments and
  // changes.
  for (auto region : {Region::Body, Region::Header, Region::Footer}) {
    auto blocks = VESK_TRY(materialize_region(model, region));
    (region == Region::Body ? m.body : region == Region::Header ? m.header : m.footer) = std::move(blocks);
  }
  auto styles = VESK_TRY_CONTEXT(read_styles(model), "read the styles");
  m.styles = std::move(styles);
  // The anchors are indexed once from the body and shared by comments and changes. Any part that
  // fails fails the whole materialize.
  const auto anchors = index_anchor_marks(m.body);
  auto comments = VESK_TRY_CONTEXT(read_comments(model, anchors), "read the comments");
  m.comments = std::move(comments);
  auto changes = VESK_TRY_CONTEXT(read_changes(model, anchors), "read the tracked changes");
  m.changes = std::move(changes);
  auto notes = VESK_TRY_CONTEXT(read_notes(model), "read the notes");
  m.notes = std::move(notes);
  auto bookmarks = VESK_TRY_CONTEXT(read_bookmarks(model), "read the bookmarks");
  m.bookmarks = std::move(bookmarks);
  auto meta = VESK_TRY_CONTEXT(read_meta(model), "read the metadata");
  m.meta = std::move(meta);
  return m;
}

vesk::Result<std::vector<std::string>> blocks_in_order(const Model& model, Region region) {
  // Reads the list directly and neither consults nor updates the block cache.
  auto list = VESK_TRY(region_obj(model, region));
  auto entries =
      VESK_TRY_CONTEXT(layout::block_entries(model.doc(), list), fmt::format("read the {}", region_key(region)));
  std::vector<std::string> out;
  for (auto& e : entries)
    if (!e.deleted) out.push_back(std::move(e.id));
  return out;
}

vesk::Result<ObjId> block_obj_in(const Document& doc, const ObjId& region_list, std::string_view block_id) {
  // Goes by a list object rather than a Region and uses no cache; find_block returns the first
  // live block of that id.
  auto e = VESK_TRY(layout::find_block(doc, region_list, block_id, "region"));
  return e.obj;
}

vesk::Result<ObjId> block_obj(const Model& model, Region region, std::string_view block_id) {
  auto at = VESK_TRY(locate_block(model, region, block_id));
  return at.obj;
}

vesk::Result<ObjId> block_obj(const Model& model, std::string_view block_id) {
  return block_obj(model, Region::Body, block_id);
}

vesk::Result<std::string> block_text(const Model& model, Region region, std::string_view block_id) {
  auto obj = VESK_TRY(block_obj(model, region, block_id));
  auto text = VESK_TRY_CONTEXT(layout::block_text_obj(model.doc(), obj), fmt::format("read block `{}`", block_id));
  return model.doc().text(text);
}

vesk::Result<std::string> block_text(const Model& model, std::string_view block_id) {
  return block_text(model, Region::Body, block_id);
}

// The index counts tombstoned elements too, as the list's positions do.
vesk::Result<std::size_t> block_index(const Model& model, Region region, std::string_view block_id) {
  auto at = VESK_TRY(locate_block(model, region, block_id));
  return at.index;
}

vesk::Result<std::vector<std::string>> style_ids(const Model& model) {
  // Tombstoned styles are left out because read_styles skips them; every style record is read in
  // full along the way.
  auto styles = VESK_TRY_CONTEXT(read_styles(model), "read the styles");
  std::vector<std::string> out;
  for (auto& s : styles) out.push_back(std::move(s.id));
  return out;
}

vesk::Result<bool> style_is_tombstoned(const Model& model, std::string_view style_id) {
  auto styles = VESK_TRY_CONTEXT(layout::top_map(model.doc(), layout::kStyles), "read the styles");
  // A missing styles map or a missing style is reported as not tombstoned rather than as an error.
  if (!styles) return false;
  auto obj = VESK_TRY_CONTEXT(layout::child(model.doc(), *styles, style_id, ObjType::map),
                              fmt::format("read style `{}`", style_id));
  if (!obj) return false;
  auto deleted =
      VESK_TRY_CONTEXT(layout::get_bool(model.doc(), *obj, "deleted"), fmt::format("read style `{}`", style_id));
  return deleted.value_or(false);
}

vesk::Result<std::vector<std::string>> change_ids(const Model& model) {
  std::vector<std::string> out;
  auto changes = VESK_TRY_CONTEXT(layout::top_map(model.doc(), layout::kChanges), "read the tracked changes");
  if (!changes) return out;
  auto entries = VESK_TRY(map_entries(model.doc(), *changes));
  for (const auto& [id, obj] : entries) {
    auto status = layout::get_string(model.doc(), obj, "status");
    // A status of the wrong type leaves the change out; an absent status counts as pending.
    if (status && status->value_or("pending") == "pending") out.push_back(id);
  }
  return out;
}

vesk::Result<std::optional<TextRange>> change_range(const Model& model, std::string_view change_id) {
  auto rec = VESK_TRY(read_change(model, change_id));
  // Unknown and non-pending changes have no range. Pending ones are found by scanning the body's
  // marks again rather than through an anchor index.
  if (!rec || rec->status != "pending") return std::nullopt;
  auto mark = rec->kind == ChangeKind::Insertion ? layout::kInsertionMark : layout::kDeletionMark;
  return find_mark_range(model, mark, change_id);
}

vesk::Result<bool> comment_exists(const Model& model, std::string_view comment_id) {
  auto comments = VESK_TRY_CONTEXT(layout::top_map(model.doc(), layout::kComments), "read the comments");
  if (!comments) return false;
  auto obj = VESK_TRY_CONTEXT(layout::child(model.doc(), *comments, comment_id, ObjType::map),
                              fmt::format("read comment `{}`", comment_id));
  // Only presence as a map is checked; an entry of another type is an error.
  return obj.has_value();
}

vesk::Result<std::optional<TextRange>> comment_range(const Model& model, std::string_view comment_id) {
  // The first body block holding the comment mark gives the range, merged over that block's spans.
  return find_mark_range(model, layout::kCommentMark, comment_id);
}

vesk::Result<std::vector<std::string>> comment_reply_ids(const Model& model, std::string_view comment_id) {
  // The ids come in reply order, with damaged replies left out as read_replies leaves them out.
  auto replies = VESK_TRY(read_replies(model, comment_id));
  std::vector<std::string> out;
  for (auto& r : replies) out.push_back(std::move(r.id));
  return out;
}

vesk::Result<std::optional<ObjId>> reply_map_obj(const Model& model) {
  return layout::top_map(model.doc(), layout::kReplies);
}

vesk::Result<std::optional<std::vector<std::uint8_t>>> blob(const Model& model, std::string_view hash) {
  auto blobs = VESK_TRY_CONTEXT(layout::top_map(model.doc(), layout::kBlobs), "read the blobs");
  if (!blobs) return std::nullopt;
  auto obj =
      VESK_TRY_CONTEXT(layout::child(model.doc(), *blobs, hash, ObjType::map), fmt::format("read blob `{}`", hash));
  if (!obj) return std::nullopt;
  // The blob record's `bytes` entry must be a bytes scalar: if it is absent the result is none,
  // and any other value is an error.
  auto v = VESK_TRY(model.doc().get(*obj, std::string("bytes")));
  if (!v) return std::nullopt;
  if (auto* s = std::get_if<automerge::ScalarValue>(&*v))
    if (auto* b = std::get_if<automerge::Bytes>(s)) return *b;
  return vesk::fail(fmt::format("read blob `{}`: its bytes are not bytes", hash));
}

}  // namespace vorel::model
