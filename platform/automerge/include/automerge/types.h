// Identifiers of the document model: actors, change hashes, operation ids and object ids.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk/error.h"

namespace automerge {

// The identity of one writer. Any bytes; by convention a random 16 bytes, or the UTF-8 of a name.
class ActorId {
 public:
  ActorId() = default;
  explicit ActorId(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  static ActorId from_string(std::string_view utf8);
  static vesk::Result<ActorId> from_hex(std::string_view hex);
  static ActorId random();

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::string hex() const;

  auto operator<=>(const ActorId&) const = default;
  bool operator==(const ActorId&) const = default;

 private:
  std::vector<std::uint8_t> bytes_;
};

// The SHA-256 hash of a change chunk; how changes name their dependencies.
struct ChangeHash {
  std::array<std::uint8_t, 32> bytes{};

  static vesk::Result<ChangeHash> from_hex(std::string_view hex);
  std::string hex() const;

  auto operator<=>(const ChangeHash&) const = default;
  bool operator==(const ChangeHash&) const = default;
};

// An object of the document: the root map, or the object created by the operation `counter@actor`.
struct ObjId {
  std::uint64_t counter = 0;  // 0 for the root
  ActorId actor;

  static ObjId root() { return {}; }
  bool is_root() const { return counter == 0; }
  // "_root" or "counter@actorhex", the form the reference package prints.
  std::string to_string() const;

  bool operator==(const ObjId&) const = default;
};

enum class ObjType { map, list, text };
std::string_view to_string(ObjType type);

// Where a value lives inside an object: a key of a map or an index of a list/text.
using Prop = std::variant<std::string, std::size_t>;

}  // namespace automerge
