// ValueTable: what operations refer to by index rather than hold: the document's actors (each
// ranked by its bytes, which orders operation ids), interned strings (map keys, mark names, text
// characters) and byte values.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "automerge/types.h"
#include "automerge/value.h"

namespace automerge::detail {

constexpr std::uint32_t kNoString = 0xffffffff;

// A scalar as an operation holds it, in ten bytes: which ScalarValue alternative it is and eight
// bytes of payload. Strings are interned in the value table's strings and byte strings (and
// values of unknown types) kept in its byte values; the payload then holds their index there.
struct OpValue {
  std::uint8_t kind = 0;  // ScalarValue index
  std::uint8_t unknown_type = 0;
  std::uint8_t bits[8] = {};

  std::uint64_t payload() const {
    std::uint64_t v;
    std::memcpy(&v, bits, sizeof v);
    return v;
  }
  void set_payload(std::uint64_t v) { std::memcpy(bits, &v, sizeof v); }
  template <typename T>
  bool is() const {
    return kind == variant_index<T>();
  }
  template <typename T, std::size_t I = 0>
  static constexpr std::uint8_t variant_index() {
    if constexpr (std::is_same_v<std::variant_alternative_t<I, ScalarValue>, T>)
      return I;
    else
      return variant_index<T, I + 1>();
  }
};

class ValueTable {
 public:
  // ---- actors ----
  std::uint32_t actor_index(const ActorId& actor);  // adds it when new
  std::optional<std::uint32_t> find_actor(const ActorId& actor) const;
  const ActorId& actor_at(std::uint32_t i) const { return actors_[i]; }
  std::size_t actor_count() const { return actors_.size(); }
  // Actors in the order of their bytes.
  bool actor_less(std::uint32_t a, std::uint32_t b) const { return rank_[a] < rank_[b]; }

  // ---- strings ----
  std::uint32_t intern(std::string_view s);
  const std::string& str(std::uint32_t i) const { return strings_[i]; }
  std::size_t string_count() const { return strings_.size(); }

  // ---- values of operations ----
  OpValue store(const ScalarValue& v);
  OpValue store_string(std::string_view s);
  ScalarValue scalar(const OpValue& v) const;
  const std::string* string_of(const OpValue& v) const {
    return v.is<std::string>() ? &strings_[static_cast<std::uint32_t>(v.payload())] : nullptr;
  }
  // The value `v` of another table's, stored here; `string` is its string's index here when it
  // is a string.
  OpValue copy_from(const ValueTable& other, const OpValue& v, std::uint32_t string);

  // ---- undoing a batch ----
  struct Size {
    std::size_t actors = 0, strings = 0, byte_values = 0;
  };
  Size size() const { return {actors_.size(), strings_.size(), byte_values_.size()}; }
  // Drops what was added after `size` was taken.
  void truncate(const Size& size);

 private:
  void rank_actors();

  std::vector<ActorId> actors_;
  std::vector<std::uint32_t> rank_;
  std::unordered_map<std::string, std::uint32_t> actor_lookup_;
  std::deque<std::string> strings_;  // a deque: the lookup's views must stay put as it grows
  std::unordered_map<std::string_view, std::uint32_t> string_lookup_;  // strings of other lengths
  std::array<std::uint32_t, 256> one_byte_ = make_one_byte_table();
  static constexpr std::array<std::uint32_t, 256> make_one_byte_table() {
    std::array<std::uint32_t, 256> t{};
    t.fill(kNoString);
    return t;
  }
  std::vector<Bytes> byte_values_;
};

}  // namespace automerge::detail
