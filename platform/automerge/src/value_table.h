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

// A scalar as an operation holds it, in five bytes: which ScalarValue alternative it is and four
// bytes of payload. A number that does not fit four bytes is kept in the value table's wide
// values, strings are interned in its strings, and byte strings (and values of unknown types,
// their type code first) are kept in its byte values; the payload then holds their index there.
// The value of a mark's start is its name and value, kept in the table's marks. The kind fits six
// bits, which is all an operation keeps of it.
struct OpValue {
  static constexpr std::uint8_t kWide = 0x20;  // the payload indexes the wide values
  static constexpr std::uint8_t kMark = 0x10;  // the payload indexes the marks

  std::uint8_t kind = 0;  // ScalarValue index, and the flags above
  std::uint8_t bits[4] = {};

  std::uint32_t payload() const {
    std::uint32_t v;
    std::memcpy(&v, bits, sizeof v);
    return v;
  }
  void set_payload(std::uint32_t v) { std::memcpy(bits, &v, sizeof v); }
  bool is_mark() const { return kind == kMark; }
  template <typename T>
  bool is() const {
    return (kind & ~kWide) == variant_index<T>();
  }
  template <typename T, std::size_t I = 0>
  static constexpr std::uint8_t variant_index() {
    if constexpr (std::is_same_v<std::variant_alternative_t<I, ScalarValue>, T>)
      return I;
    else
      return variant_index<T, I + 1>();
  }
};
static_assert(sizeof(OpValue) == 5);
static_assert(std::variant_size_v<ScalarValue> <= OpValue::kMark, "a kind's index and its flags share six bits");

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
  // The value of a mark's start: its name (interned) and its value.
  OpValue store_mark(std::uint32_t name, OpValue value);
  ScalarValue scalar(const OpValue& v) const;
  const std::string* string_of(const OpValue& v) const { return v.is<std::string>() ? &strings_[v.payload()] : nullptr; }
  // The eight bytes of a number (the bits of a double), what an increment adds to a counter.
  std::uint64_t number(const OpValue& v) const { return v.kind & OpValue::kWide ? wide_[v.payload()] : narrow(v); }
  // A mark's name (kNoString for a mark's end, or any other value) and value.
  std::uint32_t mark_name(const OpValue& v) const { return v.is_mark() ? marks_[v.payload()].name : kNoString; }
  OpValue mark_value(const OpValue& v) const { return v.is_mark() ? marks_[v.payload()].value : v; }
  // The value `v` of another table's, stored here; `string` is its string's index here when it
  // is a string (not for a mark's: its name and value are copied one by one).
  OpValue copy_from(const ValueTable& other, const OpValue& v, std::uint32_t string);

  // ---- undoing a batch ----
  struct Size {
    std::size_t actors = 0, strings = 0, byte_values = 0, wide = 0, marks = 0;
  };
  Size size() const { return {actors_.size(), strings_.size(), byte_values_.size(), wide_.size(), marks_.size()}; }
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
  std::vector<std::uint64_t> wide_;
  struct MarkStart {
    std::uint32_t name;
    OpValue value;
  };
  std::vector<MarkStart> marks_;

  // A number that fits the payload: sign-extended for the signed kinds.
  static std::uint64_t narrow(const OpValue& v) {
    const std::uint32_t p = v.payload();
    if (v.is<std::int64_t>() || v.is<Counter>() || v.is<Timestamp>())
      return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(p)));
    return p;
  }
  // Sets `out`'s payload to a number, in the wide values when it does not fit.
  void set_number(OpValue& out, std::uint64_t bits, bool is_signed);
  // Keeps the eight bytes in the wide values, `out`'s payload their index.
  void set_wide(OpValue& out, std::uint64_t bits);
};

}  // namespace automerge::detail
