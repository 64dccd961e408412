/*
 * Keeps the values that operations refer to by index: actors, interned strings, and scalars packed
 * into five-byte OpValues. An OpValue's payload either holds a number that fits 32 bits or indexes
 * one of the side vectors (wide numbers, byte values, marks), and scalar() reverses store(). Each
 * add appends at the end of its container. That is why a Size taken by size() and later passed to
 * truncate() removes exactly what was added in between.
 */
#include "value_table.h"

#include <algorithm>
#include <bit>
#include <numeric>

namespace automerge::detail {

// The key is the actor's bytes as a std::string. A new actor gets the next index, so existing
// indexes never move.
std::uint32_t ValueTable::actor_index(const ActorId& actor) {
  std::string key(actor.bytes().begin(), actor.bytes().end());
  auto it = actor_lookup_.find(key);
  if (it != actor_lookup_.end()) return it->second;
  auto idx = static_cast<std::uint32_t>(actors_.size());
  actors_.push_back(actor);
  actor_lookup_.emplace(std::move(key), idx);
  // Every actor is ranked again, because a new actor can fall anywhere in byte order while its
  // index stays its append position.
  rank_actors();
  return idx;
}

std::optional<std::uint32_t> ValueTable::find_actor(const ActorId& actor) const {
  auto it = actor_lookup_.find(std::string(actor.bytes().begin(), actor.bytes().end()));
  if (it == actor_lookup_.end()) return std::nullopt;
  return it->second;
}

std::uint32_t ValueTable::intern(std::string_view s) {
  // One-byte strings (a text's ASCII characters) skip the hash table.
  if (s.size() == 1) {
    // The byte is cast to unsigned char so that bytes above 0x7f index slots 128–255 rather than a
    // negative position.
    auto& slot = one_byte_[static_cast<unsigned char>(s[0])];
    if (slot == kNoString) {
      slot = static_cast<std::uint32_t>(strings_.size());
      strings_.emplace_back(s);
    }
    return slot;
  }
  auto it = string_lookup_.find(s);
  if (it != string_lookup_.end()) return it->second;
  auto idx = static_cast<std::uint32_t>(strings_.size());
  strings_.emplace_back(s);
  // The key views the deque's copy, not the caller's `s`, which need not outlive this call.
  // push_back on a deque leaves earlier elements in place, so older keys stay valid.
  string_lookup_.emplace(std::string_view(strings_.back()), idx);
  return idx;
}

OpValue ValueTable::store_string(std::string_view s) {
  OpValue out;
  out.kind = OpValue::variant_index<std::string>();
  out.set_payload(intern(s));
  return out;
}

void ValueTable::set_number(OpValue& out, std::uint64_t bits, bool is_signed) {
  // For signed numbers, -5 (bits 0xff…fb) survives the int32 round trip and fits, while 2^31
  // becomes -2^31 and goes wide. For unsigned numbers, 0xffffffff fits and 0x100000000 does not.
  // narrow() sign-extends only the signed kinds on reading.
  const bool fits = is_signed ? static_cast<std::int64_t>(bits) == static_cast<std::int32_t>(bits) : bits <= 0xffffffffu;
  if (fits) {
    out.set_payload(static_cast<std::uint32_t>(bits));
    return;
  }
  set_wide(out, bits);
}

void ValueTable::set_wide(OpValue& out, std::uint64_t bits) {
  // The flag is ORed into the kind and its variant index is kept, so is<T>() and scalar() mask the
  // flag off to find the type.
  out.kind |= OpValue::kWide;
  out.set_payload(static_cast<std::uint32_t>(wide_.size()));
  wide_.push_back(bits);
}

OpValue ValueTable::store(const ScalarValue& v) {
  if (auto* s = std::get_if<std::string>(&v)) return store_string(*s);
  OpValue out;
  // The kind is the variant's index; any alternative not handled below keeps a zero payload.
  out.kind = static_cast<std::uint8_t>(v.index());
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, bool>) {
          out.set_payload(x ? 1 : 0);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          set_number(out, static_cast<std::uint64_t>(x), true);
        } else if constexpr (std::is_same_v<T, Uint>) {
          set_number(out, x.value, false);
        } else if constexpr (std::is_same_v<T, double>) {
          // Always wide: the payload is not sign-extended or widened as the bits of a double.
          set_wide(out, std::bit_cast<std::uint64_t>(x));
        } else if constexpr (std::is_same_v<T, Counter>) {
          set_number(out, static_cast<std::uint64_t>(x.value), true);
        } else if constexpr (std::is_same_v<T, Timestamp>) {
          set_number(out, static_cast<std::uint64_t>(x.millis), true);
        } else if constexpr (std::is_same_v<T, Bytes>) {
          out.set_payload(static_cast<std::uint32_t>(byte_values_.size()));
          byte_values_.push_back(x);
        } else if constexpr (std::is_same_v<T, Unknown>) {
          out.set_payload(static_cast<std::uint32_t>(byte_values_.size()));
          Bytes kept;
          kept.reserve(x.bytes.size() + 1);
          // The type code is stored as the first byte, so scalar() can split it back off with
          // front() and the rest.
          kept.push_back(x.type_code);
          kept.insert(kept.end(), x.bytes.begin(), x.bytes.end());
          byte_values_.push_back(std::move(kept));
        }
      },
      v);
  return out;
}

OpValue ValueTable::store_mark(std::uint32_t name, OpValue value) {
  OpValue out;
  out.kind = OpValue::kMark;
  out.set_payload(static_cast<std::uint32_t>(marks_.size()));
  marks_.push_back({name, value});
  return out;
}

ScalarValue ValueTable::scalar(const OpValue& v) const {
  // A mark's scalar is its stored value; the name is dropped.
  if (v.is_mark()) return scalar(marks_[v.payload()].value);
  const std::uint32_t p = v.payload();
  switch (v.kind & ~OpValue::kWide) {
    case OpValue::variant_index<bool>():
      return p != 0;
    case OpValue::variant_index<std::int64_t>():
      // number() reads the wide value when the flag is set, and otherwise sign-extends or
      // zero-extends the payload.
      return static_cast<std::int64_t>(number(v));
    case OpValue::variant_index<Uint>():
      return Uint{number(v)};
    case OpValue::variant_index<double>():
      return std::bit_cast<double>(number(v));
    case OpValue::variant_index<std::string>():
      return strings_[p];
    case OpValue::variant_index<Bytes>():
      return byte_values_[p];
    case OpValue::variant_index<Counter>():
      return Counter{static_cast<std::int64_t>(number(v))};
    case OpValue::variant_index<Timestamp>():
      return Timestamp{static_cast<std::int64_t>(number(v))};
    case OpValue::variant_index<Unknown>(): {
      const Bytes& kept = byte_values_[p];
      return Unknown{kept.front(), Bytes(kept.begin() + 1, kept.end())};
    }
    default:
      return Null{};
  }
}

void ValueTable::rank_actors() {
  std::vector<std::uint32_t> order(actors_.size());
  std::iota(order.begin(), order.end(), 0);
  // By bytes, compared as characters (what the ids' order is).
  auto bytes = [&](std::uint32_t i) {
    const auto& b = actors_[i].bytes();
    return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
  };
  std::sort(order.begin(), order.end(), [&](auto a, auto b) { return bytes(a) < bytes(b); });
  rank_.assign(actors_.size(), 0);
  // rank_[i] is actor i's position in byte order. For example, actors with bytes {02} and {01}
  // give order [1,0] and rank_ [1,0], so actor_less(1, 0) is true.
  for (std::uint32_t r = 0; r < order.size(); ++r) rank_[order[r]] = r;
}

OpValue ValueTable::copy_from(const ValueTable& other, const OpValue& v, std::uint32_t string) {
  OpValue out = v;
  if (v.is<std::string>()) {
    // The caller interns the string here and passes its index; the other table's index means
    // nothing in this one.
    out.set_payload(string);
  } else if (v.is<Bytes>() || v.is<Unknown>()) {
    out.set_payload(static_cast<std::uint32_t>(byte_values_.size()));
    byte_values_.push_back(other.byte_values_[v.payload()]);
  } else if (v.kind & OpValue::kWide) {
    // A wide number is copied into this table's wide values under a new index. A narrow payload is
    // self-contained and is copied as it is.
    set_wide(out, other.wide_[v.payload()]);
  }
  return out;
}

void ValueTable::truncate(const Size& size) {
  while (strings_.size() > size.strings) {
    const std::string& s = strings_.back();
    // Each lookup entry is erased before its string is popped, because string_lookup_'s key is a
    // view into that string.
    if (s.size() == 1)
      one_byte_[static_cast<unsigned char>(s[0])] = kNoString;
    else
      string_lookup_.erase(std::string_view(s));
    strings_.pop_back();
  }
  // std::min keeps a Size larger than the current contents from growing the vectors.
  byte_values_.resize(std::min(byte_values_.size(), size.byte_values));
  wide_.resize(std::min(wide_.size(), size.wide));
  marks_.resize(std::min(marks_.size(), size.marks));
  if (actors_.size() <= size.actors) return;
  // Only the dropped actors' lookup entries go; the indexes below size.actors are unchanged.
  for (std::size_t i = size.actors; i < actors_.size(); ++i)
    actor_lookup_.erase(std::string(actors_[i].bytes().begin(), actors_[i].bytes().end()));
  actors_.resize(size.actors);
  // Ranks are compared, never stored: the actors kept keep their order.
  rank_actors();
}

}  // namespace automerge::detail
