/*
 * Reads and writes the photos library's values in an automerge document. Readers either take every
 * concurrent value at a key (values_at, maps_at, lists_at) or only the winning one (winner_at,
 * map_at, list_at). The as_* helpers narrow a Value to an object id of one type, a text or a bool,
 * and give nothing for any other kind. Writers read the current state through the Document and
 * write through the caller's Transaction. ensure_map and ensure_list reuse or create an object,
 * and copy_value rebuilds an object tree recursively down to a depth limit.
 */
#include "doc_access.h"

namespace photos::doc {

// Gives an empty vector both for an absent key and for a failed get_all, so callers cannot tell
// the two apart. Each entry's value is moved out and the rest of the entry is dropped.
std::vector<Value> values_at(const Document& document, const ObjId& obj, std::string_view key) {
  auto all = document.get_all(obj, std::string(key));
  std::vector<Value> out;
  if (!all) return out;
  out.reserve(all->size());
  for (auto& entry : *all) out.push_back(std::move(entry.value));
  return out;
}

// A missing key and a failed read both give nullopt.
std::optional<Value> winner_at(const Document& document, const ObjId& obj, std::string_view key) {
  auto value = document.get(obj, std::string(key));
  if (!value) return std::nullopt;
  return *value;
}

// A scalar, or an object of another type (a list when a map is asked for), gives nullopt.
std::optional<ObjId> as_object(const Value& value, automerge::ObjType type) {
  const auto* object = std::get_if<automerge::ObjectRef>(&value);
  if (!object || object->type != type) return std::nullopt;
  return object->id;
}

// Points into `value` itself, so it is valid only while that Value lives. A non-text scalar or an
// object gives nullptr.
const std::string* as_text(const Value& value) {
  const auto* scalar = std::get_if<automerge::ScalarValue>(&value);
  return scalar ? std::get_if<std::string>(scalar) : nullptr;
}

// Only a bool scalar counts: the text "true" gives nullopt.
std::optional<bool> as_bool(const Value& value) {
  const auto* scalar = std::get_if<automerge::ScalarValue>(&value);
  const bool* flag = scalar ? std::get_if<bool>(scalar) : nullptr;
  if (!flag) return std::nullopt;
  return *flag;
}

// Only the winner is checked. If a concurrent loser is a map but the winner is not, this gives
// nullopt, while maps_at would still find the loser.
std::optional<ObjId> map_at(const Document& document, const ObjId& obj, std::string_view key) {
  auto value = winner_at(document, obj, key);
  return value ? as_object(*value, automerge::ObjType::map) : std::nullopt;
}

std::optional<ObjId> list_at(const Document& document, const ObjId& obj, std::string_view key) {
  auto value = winner_at(document, obj, key);
  return value ? as_object(*value, automerge::ObjType::list) : std::nullopt;
}

// When two replicas each put a map at `key` concurrently, both ids come back in document order,
// and non-map values are skipped.
std::vector<ObjId> maps_at(const Document& document, const ObjId& obj, std::string_view key) {
  std::vector<ObjId> out;
  for (const Value& value : values_at(document, obj, key)) {
    if (auto map = as_object(value, automerge::ObjType::map)) out.push_back(std::move(*map));
  }
  return out;
}

std::vector<ObjId> lists_at(const Document& document, const ObjId& obj, std::string_view key) {
  std::vector<ObjId> out;
  for (const Value& value : values_at(document, obj, key)) {
    if (auto list = as_object(value, automerge::ObjType::list)) out.push_back(std::move(*list));
  }
  return out;
}

std::vector<std::string> keys_of(const Document& document, const ObjId& map) {
  auto keys = document.keys(map);
  return keys ? std::move(*keys) : std::vector<std::string>{};
}

bool holds_text(const Document& document, const ObjId& obj, std::string_view key) {
  auto value = winner_at(document, obj, key);
  return value && as_text(*value);
}

// Compares the raw text exactly, so " null" with a leading space does not count.
bool any_json_null(const std::vector<Value>& values) {
  for (const Value& value : values) {
    const std::string* text = as_text(value);
    if (text && *text == "null") return true;
  }
  return false;
}

namespace {

// When the winner is a scalar or an object of another type, put_object replaces it with a fresh
// empty object instead of converting it.
std::optional<ObjId> ensure_object(const Document& document, Transaction& tx, const ObjId& obj, std::string_view key,
                                   automerge::ObjType type) {
  if (auto value = winner_at(document, obj, key)) {
    if (auto existing = as_object(*value, type)) return existing;
  }
  auto made = tx.put_object(obj, std::string(key), type);
  if (!made) return std::nullopt;
  return *made;
}

}  // namespace

std::optional<ObjId> ensure_map(const Document& document, Transaction& tx, const ObjId& obj, std::string_view key) {
  return ensure_object(document, tx, obj, key, automerge::ObjType::map);
}

std::optional<ObjId> ensure_list(const Document& document, Transaction& tx, const ObjId& obj, std::string_view key) {
  return ensure_object(document, tx, obj, key, automerge::ObjType::list);
}

void put_text(Transaction& tx, const ObjId& obj, std::string_view key, std::string text) {
  (void)tx.put(obj, std::string(key), automerge::ScalarValue(std::move(text)));
}

void put_bool(Transaction& tx, const ObjId& obj, std::string_view key, bool value) {
  (void)tx.put(obj, std::string(key), automerge::ScalarValue(value));
}

// Checking the winner first avoids issuing a delete for an absent key.
void delete_if_present(const Document& document, Transaction& tx, const ObjId& obj, std::string_view key) {
  if (winner_at(document, obj, key)) (void)tx.del(obj, std::string(key));
}

// A string prop is put as a map key, and otherwise the size_t alternative is used as a list index
// to insert at.
bool copy_value(const Document& document, Transaction& tx, const Value& value, const ObjId& target,
                const automerge::Prop& prop, int depth) {
  const auto* key = std::get_if<std::string>(&prop);
  if (const auto* scalar = std::get_if<automerge::ScalarValue>(&value)) {
    return key ? tx.put(target, *key, *scalar).has_value()
               : tx.insert(target, std::get<std::size_t>(prop), *scalar).has_value();
  }
  const auto& object = std::get<automerge::ObjectRef>(value);
  // Depth counts object levels only, since scalars are copied before this check. For example, at
  // depth 1, map{a: list} creates the map, and the recursive call for `a` gets depth 0, so it
  // returns false without creating the list.
  if (depth <= 0) return false;
  auto made = key ? tx.put_object(target, *key, object.type)
                  : tx.insert_object(target, std::get<std::size_t>(prop), object.type);
  if (!made) return false;
  // Failures are collected while the copy goes on, so a partial copy stays in place and false is
  // returned. The recursive call comes before `&& whole`, so it is never short-circuited away.
  bool whole = true;
  switch (object.type) {
    case automerge::ObjType::map:
      for (const auto& inner : keys_of(document, object.id)) {
        if (auto inner_value = winner_at(document, object.id, inner)) {
          // Only winning values are copied, and concurrent losers are dropped.
          whole = copy_value(document, tx, *inner_value, *made, inner, depth - 1) && whole;
        }
      }
      break;
    case automerge::ObjType::list: {
      auto elements = document.list_values(object.id);
      // Returns false after the empty list has already been created.
      if (!elements) return false;
      std::size_t index = 0;
      for (const Value& element : *elements) {
        // index++ gives 0, 1, 2, …, so each insert lands at the current end and the original order
        // is kept.
        whole = copy_value(document, tx, element, *made, index++, depth - 1) && whole;
      }
      break;
    }
    case automerge::ObjType::text: {
      auto text = document.text(object.id);
      // The whole text is spliced in at position 0 of the new, empty text object.
      whole = text && tx.splice_text(*made, 0, 0, *text).has_value();
      break;
    }
  }
  return whole;
}

std::vector<std::string> string_elements(const Document& document, const ObjId& list) {
  std::vector<std::string> out;
  auto values = document.list_values(list);
  if (!values) return out;
  for (const Value& value : *values) {
    if (const std::string* text = as_text(value)) out.push_back(*text);
  }
  return out;
}

}  // namespace photos::doc
