// The checks an action passes against the live document before it may change anything.
//
// Validation reads a plain snapshot of what the document holds (DocumentFacts) rather than the
// document itself, so the rules are pure functions of (action, snapshot): cheap to test as tables,
// and impossible to leave half-applied, because nothing is written until every rule has passed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "word_processor/action.h"

namespace word_processor::validation {

// One value of a block's `attrs` map, as far as the rules need to read it.
using AttrScalar = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

struct BlockFacts {
  std::string id;
  std::string kind;
  std::size_t length = 0;  // characters (code points) of the block's text
  std::map<std::string, AttrScalar, std::less<>> attrs;

  const std::string* str_attr(std::string_view key) const;
  std::optional<std::int64_t> int_attr(std::string_view key) const;
};

// The live blocks of one text flow, in document order, indexed by id so that long id lists
// (which arrive from outside) cost a lookup each rather than a scan of the region.
class RegionFacts {
 public:
  RegionFacts() = default;
  explicit RegionFacts(std::vector<BlockFacts> blocks);

  const std::vector<BlockFacts>& blocks() const { return blocks_; }
  // The first block with that id, or nothing: an id that is not there is a stale target.
  const BlockFacts* find(std::string_view id) const;
  // Position of the first block with that id; only meaningful when `find` succeeds.
  std::size_t index_of(std::string_view id) const;

 private:
  std::vector<BlockFacts> blocks_;
  std::map<std::string, std::size_t, std::less<>> first_by_id_;
};

struct DocumentFacts {
  RegionFacts body;
  RegionFacts header;
  RegionFacts footer;
  std::set<std::string, std::less<>> style_ids;
  std::set<std::string, std::less<>> tombstoned_styles;
  std::set<std::string, std::less<>> change_ids;
  std::set<std::string, std::less<>> comment_ids;

  const RegionFacts& region(Region region) const;
};

// The table named by a table id, read from the body's "cell" blocks.
struct TableShape {
  std::size_t cells = 0;
  std::uint64_t rows = 0;     // one more than the largest `row`
  std::uint64_t columns = 0;  // one more than the largest `col`
  bool well_formed = false;   // every cell carries a non-negative `row` and `col`, no two the same
};
TableShape table_shape(const RegionFacts& body, std::string_view table_id);

// Styles the document always has; deleting one would leave blocks without a fallback.
bool is_builtin_style(std::string_view style);

// True when every rule for the action's variant holds against `facts`.
bool is_valid(const WordProcessorAction& action, const DocumentFacts& facts);

}  // namespace word_processor::validation
