// Marks: formatting spans over a text ("bold" from 3 to 7).
#pragma once

#include <cstddef>
#include <string>

#include "automerge/value.h"

namespace automerge {

// Whether text typed at an edge of a mark takes the mark.
enum class Expand { none, before, after, both };

// One span of a mark as read back: [start, end) in code points. A null value never shows: it is
// how a mark is removed.
struct Mark {
  std::string name;
  ScalarValue value;
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const Mark&) const = default;
};

}  // namespace automerge
