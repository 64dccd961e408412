// Values stored in a document: scalars, and references to nested objects.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "automerge/types.h"

namespace automerge {

struct Null {
  bool operator==(const Null&) const = default;
};
// A counter: concurrent increments add up rather than conflict.
struct Counter {
  std::int64_t value = 0;
  bool operator==(const Counter&) const = default;
};
// Milliseconds since the Unix epoch.
struct Timestamp {
  std::int64_t millis = 0;
  bool operator==(const Timestamp&) const = default;
};
struct Uint {
  std::uint64_t value = 0;
  bool operator==(const Uint&) const = default;
};
using Bytes = std::vector<std::uint8_t>;

// The scalar types. A plain `std::int64_t` is a signed integer, `double` a 64-bit float.
// Values of a type this library does not know (written by a newer peer) are kept as Unknown so
// they survive a save.
struct Unknown {
  std::uint8_t type_code = 0;
  Bytes bytes;
  bool operator==(const Unknown&) const = default;
};
using ScalarValue = std::variant<Null, bool, std::int64_t, Uint, double, std::string, Bytes, Counter,
                                 Timestamp, Unknown>;

// A nested object as a value: its type and its id.
struct ObjectRef {
  ObjType type = ObjType::map;
  ObjId id;
  bool operator==(const ObjectRef&) const = default;
};

// What a read returns: a scalar or an object.
using Value = std::variant<ScalarValue, ObjectRef>;

// A value together with the id of the operation that wrote it ("counter@actor"); conflicts are
// lists of these, ordered by operation id, the winner last.
struct ValueWithId {
  Value value;
  std::uint64_t counter = 0;
  ActorId actor;
};

inline bool is_object(const Value& v) { return std::holds_alternative<ObjectRef>(v); }

}  // namespace automerge
