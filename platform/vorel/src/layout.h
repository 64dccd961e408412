// Keys of the document layout and typed reads of it, shared by the model's readers and writers.
// Reads are strict about types: a value of the wrong type under a layout key is an error that
// names the key, never a crash.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automerge/document.h"
#include "automerge/transaction.h"
#include "vorel/ids.h"
#include "vesk/error.h"
#include "vorel/values.h"
#include "vorel/view.h"

namespace vorel::layout {

inline constexpr std::string_view kSchemaKey = "vorel";
inline constexpr std::string_view kSchemaName = "vorel";
inline constexpr std::string_view kStyles = "styles";
inline constexpr std::string_view kComments = "comments";
inline constexpr std::string_view kReplies = "replies";
inline constexpr std::string_view kChanges = "changes";
inline constexpr std::string_view kMeta = "meta";
inline constexpr std::string_view kNotes = "notes";
inline constexpr std::string_view kBookmarks = "bookmarks";
inline constexpr std::string_view kBlobs = "blobs";

inline constexpr std::string_view kCommentMark = "comment";
inline constexpr std::string_view kInsertionMark = "tracked_insertion";
inline constexpr std::string_view kDeletionMark = "tracked_deletion";

using automerge::Document;
using automerge::ObjId;
using automerge::ObjType;

// The object under `key` of a map: none when absent, an error when it is not an object of `type`.
vesk::Result<std::optional<ObjId>> child(const Document& doc, const ObjId& map, std::string_view key, ObjType type);
// As child(), but absence is an error too.
vesk::Result<ObjId> require_child(const Document& doc, const ObjId& map, std::string_view key, ObjType type);
// A top-level map of the layout (styles, comments, ...), none when absent.
vesk::Result<std::optional<ObjId>> top_map(const Document& doc, std::string_view key);

// Scalars of a map: none when absent; an error when the type is wrong. A text object counts as a
// string.
vesk::Result<std::optional<std::string>> get_string(const Document& doc, const ObjId& map, std::string_view key);
vesk::Result<std::optional<bool>> get_bool(const Document& doc, const ObjId& map, std::string_view key);
vesk::Result<std::optional<std::int64_t>> get_int(const Document& doc, const ObjId& map, std::string_view key);

// The scalar as a model value; none for types the model does not carry (bytes, unknown).
std::optional<MarkValue> to_model_value(const automerge::ScalarValue& value);
automerge::ScalarValue to_scalar(const MarkValue& value);
// Every scalar entry of a map as model values (objects and unsupported types are left out).
vesk::Result<std::map<std::string, AttrValue>> read_values(const Document& doc, const ObjId& map);

// One element of a block list as read from the document.
struct BlockEntry {
  std::size_t index = 0;  // in the list, tombstones included
  ObjId obj;
  std::string id;
  bool deleted = false;
};
// Whether a block map is gone: its tombstone flag is set, or cannot be read. A flag of the wrong
// type (or one that cannot be looked up) counts as set, so that a broken block is left out
// rather than resurrected; every reader of blocks uses this one rule so they agree on the flow.
bool block_gone(const Document& doc, const ObjId& block);
// The block maps of a list; elements that are not maps or have no string id are skipped.
vesk::Result<std::vector<BlockEntry>> block_entries(const Document& doc, const ObjId& list);
// The same entries handed to `f` one at a time, in list order, for a reader that keeps what it
// makes of each rather than the entries.
vesk::Result<void> for_each_block_entry(const Document& doc, const ObjId& list,
                                        const std::function<vesk::Result<void>(BlockEntry&&)>& f);
// The first live block of that id.
vesk::Result<BlockEntry> find_block(const Document& doc, const ObjId& list, std::string_view id,
                                    std::string_view where);
// The text object of a block map.
vesk::Result<ObjId> block_text_obj(const Document& doc, const ObjId& block);
// A whole block record (text, kind, attrs, marks).
vesk::Result<Block> read_block(const Document& doc, BlockEntry entry);

std::size_t code_points(std::string_view utf8);

// A fresh block map at `index` of a list: id, kind, text, attrs, deleted, always in that order so
// that replicas replaying the same edit produce the same operations.
struct NewBlock {
  std::string id;
  ObjId obj;
  ObjId text;
  ObjId attrs;
};
// The id is minted with the salt "block/" + `placement` + "/" + kind, where the placement says
// where the block goes (the block it follows, or a flow's start or end).
vesk::Result<NewBlock> write_block(automerge::Transaction& tx, model::IdGen& ids, const ObjId& list,
                                   std::size_t index, std::string_view kind, std::string_view placement);

// Text typed at the end of on/off formatting continues it; marks that carry a value naming
// something (a link target, a comment, an author) stay on the text they were set on.
automerge::Expand mark_expand(const MarkValue& value);

}  // namespace vorel::layout
