/*
 * Reads and writes typed values in an automerge document for the chat records. Readers return an
 * empty optional when a key is absent or holds a value of an unusable kind; they never report an
 * error. Writers take the current document and an open transaction, and skip the write when the
 * stored value already equals the new one. ensure_map and ensure_list return the existing object
 * or create one. record and find_message locate chat records in maps under the root.
 */
#include "values.h"

#include <cmath>
#include <limits>

namespace chat::values {
namespace {

const automerge::ScalarValue* scalar_of(const std::optional<automerge::Value>& value) {
  // Maps, lists and text objects are not scalars, so they read here as no scalar.
  return value ? std::get_if<automerge::ScalarValue>(&*value) : nullptr;
}

std::optional<ObjId> object_of(const std::optional<automerge::Value>& value, automerge::ObjType type) {
  if (!value) return std::nullopt;
  const auto* object = std::get_if<automerge::ObjectRef>(&*value);
  // An object of another type, such as a list where a map was asked for, counts as absent.
  if (!object || object->type != type) return std::nullopt;
  return object->id;
}

vesk::Result<ObjId> ensure_object(const Document& document, Transaction& tx, const ObjId& obj, std::string_view key,
                                  automerge::ObjType type, const char* write_name) {
  // When the key holds nothing, or a value of another kind, a new object of the wanted type is put
  // there in its place. An error from that put carries the write name and key, e.g. "put map
  // members".
  if (auto existing = object_of(at(document, obj, std::string(key)), type)) return *existing;
  return VESK_TRY_CONTEXT(tx.put_object(obj, std::string(key), type), std::string(write_name) + " " + std::string(key));
}

}  // namespace

std::optional<automerge::Value> at(const Document& document, const ObjId& obj, const automerge::Prop& prop) {
  auto value = document.get(obj, prop);
  if (!value) return std::nullopt;
  return *value;
}

std::optional<std::string> text_at(const Document& document, const ObjId& obj, std::string_view key) {
  auto value = at(document, obj, std::string(key));
  const auto* scalar = scalar_of(value);
  // Only a plain string scalar counts; a text object at the key reads as nothing here, and
  // text_object_at handles that case.
  const auto* text = scalar ? std::get_if<std::string>(scalar) : nullptr;
  if (!text) return std::nullopt;
  return *text;
}

std::optional<bool> bool_at(const Document& document, const ObjId& obj, std::string_view key) {
  auto value = at(document, obj, std::string(key));
  const auto* scalar = scalar_of(value);
  const auto* flag = scalar ? std::get_if<bool>(scalar) : nullptr;
  if (!flag) return std::nullopt;
  return *flag;
}

std::optional<std::int64_t> int_at(const Document& document, const ObjId& obj, std::string_view key) {
  auto value = at(document, obj, std::string(key));
  const auto* scalar = scalar_of(value);
  if (!scalar) return std::nullopt;
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  if (const auto* i = std::get_if<std::int64_t>(scalar)) return *i;
  if (const auto* u = std::get_if<automerge::Uint>(scalar)) {
    // An unsigned value above INT64_MAX saturates to the maximum instead of failing.
    return u->value > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(u->value);
  }
  if (const auto* c = std::get_if<automerge::Counter>(scalar)) return c->value;
  // Doubles are truncated toward zero, so 3.9 gives 3 and -3.9 gives -3; NaN gives nothing.
  if (const auto* f = std::get_if<double>(scalar)) {
    if (std::isnan(*f)) return std::nullopt;
    // 2^63 as a double: anything at or above it saturates.
    if (*f >= 9223372036854775808.0) return kMax;
    // -2^63 is exactly the minimum, so anything at or below it returns kMin without a cast.
    if (*f <= -9223372036854775808.0) return kMin;
    // Here the value lies strictly inside the int64 range and has no fraction left, so the cast is
    // exact.
    return static_cast<std::int64_t>(std::trunc(*f));
  }
  return std::nullopt;
}

std::optional<ObjId> map_at(const Document& document, const ObjId& obj, const automerge::Prop& prop) {
  return object_of(at(document, obj, prop), automerge::ObjType::map);
}

std::optional<ObjId> list_at(const Document& document, const ObjId& obj, std::string_view key) {
  return object_of(at(document, obj, std::string(key)), automerge::ObjType::list);
}

std::optional<ObjId> text_id_at(const Document& document, const ObjId& obj, std::string_view key) {
  return object_of(at(document, obj, std::string(key)), automerge::ObjType::text);
}

std::optional<std::string> text_object_at(const Document& document, const ObjId& obj, std::string_view key) {
  // A text object is read as its whole text; if that read fails the result is nothing, with no
  // fallback to a string scalar.
  if (auto id = text_id_at(document, obj, key)) {
    auto text = document.text(*id);
    if (!text) return std::nullopt;
    return *text;
  }
  // A value stored as a plain string is read the same way, so callers get one answer for both
  // shapes.
  return text_at(document, obj, key);
}

vesk::Result<ObjId> ensure_map(const Document& document, Transaction& tx, const ObjId& obj, std::string_view key) {
  return ensure_object(document, tx, obj, key, automerge::ObjType::map, "put map");
}

vesk::Result<ObjId> ensure_list(const Document& document, Transaction& tx, const ObjId& obj, std::string_view key) {
  return ensure_object(document, tx, obj, key, automerge::ObjType::list, "put list");
}

vesk::Result<void> put_text_if_changed(const Document& document, Transaction& tx, const ObjId& obj, std::string_view key,
                                       std::string_view value) {
  // An absent key or a non-string value compares unequal, so in that case the put happens.
  if (text_at(document, obj, key) == value) return {};
  return tx.put(obj, std::string(key), std::string(value));
}

vesk::Result<void> put_bool_if_changed(const Document& document, Transaction& tx, const ObjId& obj, std::string_view key,
                                       bool value) {
  if (bool_at(document, obj, key) == value) return {};
  return tx.put(obj, std::string(key), value);
}

vesk::Result<void> put_int_if_changed(const Document& document, Transaction& tx, const ObjId& obj, std::string_view key,
                                      std::int64_t value) {
  auto stored = at(document, obj, std::string(key));
  const auto* scalar = scalar_of(stored);
  const auto* i = scalar ? std::get_if<std::int64_t>(scalar) : nullptr;
  // The write is skipped only for a stored int64 of the same value; an equal Uint, counter or
  // double is overwritten as an int64.
  if (i && *i == value) return {};
  return tx.put(obj, std::string(key), value);
}

vesk::Result<void> delete_if_present(const Document& document, Transaction& tx, const ObjId& obj, std::string_view key) {
  // Deleting an absent key is skipped, so no operation is recorded for it.
  if (!at(document, obj, std::string(key))) return {};
  return tx.del(obj, std::string(key));
}

std::optional<ObjId> record(const Document& document, std::string_view root, std::string_view id) {
  // Records live at root[root][id]; if either map is missing the result is nothing.
  auto map = map_at(document, ObjId::root(), std::string(root));
  if (!map) return std::nullopt;
  return map_at(document, *map, std::string(id));
}

std::optional<MessageSlot> find_message(const Document& document, std::string_view channel, std::string_view id) {
  auto messages = map_at(document, ObjId::root(), std::string(kMessages));
  if (!messages) return std::nullopt;
  // Messages are kept per channel as a list under the messages map. The list is searched in order,
  // so the cost grows with the channel's length.
  auto list = list_at(document, *messages, channel);
  if (!list) return std::nullopt;
  auto length = document.length(*list);
  if (!length) return std::nullopt;
  for (std::size_t i = 0; i < *length; ++i) {
    auto message = map_at(document, *list, i);
    // Entries that are not maps, or that have no string id, are skipped. The first match wins, and
    // its slot holds the list and the index as well as the message map.
    if (message && text_at(document, *message, "id") == id) return MessageSlot{*list, i, *message};
  }
  return std::nullopt;
}

}  // namespace chat::values
