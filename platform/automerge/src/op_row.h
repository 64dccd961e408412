// One operation as the storage format sees it: actor numbers index a chunk's actor table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "automerge/value.h"

namespace automerge::detail {

enum class Action : std::uint8_t {
  make_map = 0,
  set = 1,
  make_list = 2,
  del = 3,
  make_text = 4,
  inc = 5,
  make_table = 6,
  mark = 7,
};
constexpr std::uint64_t kMaxAction = 7;

// counter@actor with the actor as an index; counter 0 means the root (for objects) or the head
// of a sequence (for element keys).
struct RowId {
  std::uint64_t counter = 0;
  std::uint32_t actor = 0;
  bool operator==(const RowId&) const = default;
};

struct OpRow {
  RowId id;  // implicit in change chunks (start_op + position)
  RowId obj;
  bool key_is_string = false;
  std::string key;  // map key
  RowId elem;       // sequence key
  bool insert = false;
  Action action = Action::set;
  ScalarValue value = Null{};
  std::vector<RowId> pred;  // in changes: predecessors; in documents: successors
  bool expand = false;
  std::optional<std::string> mark_name;
};

inline bool is_make(Action a) {
  return a == Action::make_map || a == Action::make_list || a == Action::make_text || a == Action::make_table;
}

}  // namespace automerge::detail
