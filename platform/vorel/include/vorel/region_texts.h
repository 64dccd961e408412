// The id, kind and text of a flow's blocks, kept in step with the document change by change.
//
// A reader that looks at every block's text after each change (to find a paragraph addressed to
// someone, say) would pay for the whole document on every keystroke of every participant. This
// keeps the blocks as last read and, told which objects the newer changes acted on, reads again
// only the blocks those objects belong to. A change to the flow's list itself (blocks inserted,
// moved or removed) or to the document's root reads the flow again, since positions may shift.
//
// The blocks are those of the materialized view, in list order: maps with a string id, gone when
// their tombstone flag is set or unreadable, kind "paragraph" when none is given. A block whose
// kind or text cannot be read (a value of the wrong type) is kept as `readable = false` rather
// than failing the whole flow: one broken block must not blind the reader to the others.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "automerge/document.h"
#include "vesk/error.h"
#include "vorel/values.h"

namespace vorel {

class RegionTexts {
 public:
  struct Block {
    std::string id;
    std::string kind;
    std::string text;
    bool live = true;
    bool readable = true;
  };

  // What a read or refresh looked at: the whole flow, or the blocks at these positions.
  struct Reread {
    bool whole = false;
    std::vector<std::size_t> blocks;  // positions in blocks(), ascending, when not whole
  };

  explicit RegionTexts(Region region) : region_(region) {}

  // Reads the whole flow. Fails when the document has no such flow (or it is not a list).
  vesk::Result<Reread> read(const automerge::Document& doc);
  // Brings the blocks up to date after changes that acted on `changed` (see
  // automerge::Document::objects_changed_since), the document otherwise being as last read.
  vesk::Result<Reread> refresh(const automerge::Document& doc, std::span<const automerge::ObjId> changed);

  // Every block element of the flow, gone ones included (see Block::live), in list order.
  const std::vector<Block>& blocks() const { return blocks_; }

 private:
  struct ObjKey {
    std::size_t operator()(const automerge::ObjId& id) const;
  };

  // The block held by the map `obj`, its objects recorded as owned by `position`; none when the
  // map is not a block (no id, or one that is not a non-empty string), in which case nothing is
  // recorded.
  vesk::Result<std::optional<Block>> read_block(const automerge::Document& doc, const automerge::ObjId& obj,
                                                std::size_t position);

  Region region_;
  automerge::ObjId list_;
  std::vector<Block> blocks_;
  std::vector<automerge::ObjId> block_objs_;  // the block map of each position
  // Every object whose content a block's fields were read from (its map, its text, an id or kind
  // held as text) to the block's position.
  std::unordered_map<automerge::ObjId, std::size_t, ObjKey> owner_;
};

}  // namespace vorel
