/*
 * Reads and writes the document layout. Typed lookups of map children and scalars return nullopt
 * when a key is absent and fail when it holds another type. The file also converts between stored
 * scalars and model values and handles blocks. Block lists are walked entry by entry, keeping maps
 * with a string id and flagging deleted ones. read_block turns an entry into text, sorted marks
 * and attributes, and write_block creates the fields those readers look up.
 */
#include "layout.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace vorel::layout {
namespace {

// Case numbers map to ScalarValue alternatives in the order null, bool, int, uint, float, string,
// bytes, counter, timestamp; the result is used only in error text.
std::string_view type_name(const automerge::Value& v) {
  if (auto* ref = std::get_if<automerge::ObjectRef>(&v)) return automerge::to_string(ref->type);
  const auto& s = std::get<automerge::ScalarValue>(v);
  switch (s.index()) {
    case 0: return "null";
    case 1: return "bool";
    case 2: return "int";
    case 3: return "uint";
    case 4: return "float";
    case 5: return "string";
    case 6: return "bytes";
    case 7: return "counter";
    case 8: return "timestamp";
    default: return "unknown";
  }
}

vesk::Result<std::optional<automerge::Value>> read(const Document& doc, const ObjId& map, std::string_view key) {
  auto v = VESK_TRY_CONTEXT(doc.get(map, std::string(key)), fmt::format("read `{}`", key));
  return v;
}

}  // namespace

// An absent key gives nullopt. A present value that is a scalar, or an object of another type,
// fails with both type names in the message.
vesk::Result<std::optional<ObjId>> child(const Document& doc, const ObjId& map, std::string_view key, ObjType type) {
  auto v = VESK_TRY(read(doc, map, key));
  if (!v) return std::nullopt;
  auto* ref = std::get_if<automerge::ObjectRef>(&*v);
  if (!ref || ref->type != type)
    return vesk::fail(fmt::format("`{}` is a {}, not a {}", key, type_name(*v), automerge::to_string(type)));
  return ref->id;
}

vesk::Result<ObjId> require_child(const Document& doc, const ObjId& map, std::string_view key, ObjType type) {
  auto c = VESK_TRY(child(doc, map, key, type));
  if (!c) return vesk::fail(fmt::format("`{}` is missing", key));
  return *c;
}

vesk::Result<std::optional<ObjId>> top_map(const Document& doc, std::string_view key) {
  return child(doc, ObjId::root(), key, ObjType::map);
}

// Accepts a string scalar, or a text object whose full content is returned; anything else fails.
vesk::Result<std::optional<std::string>> get_string(const Document& doc, const ObjId& map, std::string_view key) {
  auto v = VESK_TRY(read(doc, map, key));
  if (!v) return std::nullopt;
  if (auto* ref = std::get_if<automerge::ObjectRef>(&*v); ref && ref->type == ObjType::text) {
    auto t = VESK_TRY(doc.text(ref->id));
    return t;
  }
  if (auto* s = std::get_if<automerge::ScalarValue>(&*v))
    if (auto* str = std::get_if<std::string>(s)) return *str;
  return vesk::fail(fmt::format("`{}` is a {}, not a string", key, type_name(*v)));
}

vesk::Result<std::optional<bool>> get_bool(const Document& doc, const ObjId& map, std::string_view key) {
  auto v = VESK_TRY(read(doc, map, key));
  if (!v) return std::nullopt;
  if (auto* s = std::get_if<automerge::ScalarValue>(&*v))
    if (auto* b = std::get_if<bool>(s)) return *b;
  return vesk::fail(fmt::format("`{}` is a {}, not a bool", key, type_name(*v)));
}

// Unsigned values are accepted only up to INT64_MAX; larger ones fail rather than wrap.
vesk::Result<std::optional<std::int64_t>> get_int(const Document& doc, const ObjId& map, std::string_view key) {
  auto v = VESK_TRY(read(doc, map, key));
  if (!v) return std::nullopt;
  if (auto* s = std::get_if<automerge::ScalarValue>(&*v)) {
    if (auto* i = std::get_if<std::int64_t>(s)) return *i;
    if (auto* u = std::get_if<automerge::Uint>(s); u && u->value <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(u->value);
  }
  return vesk::fail(fmt::format("`{}` is a {}, not an int", key, type_name(*v)));
}

// Counters and timestamps flatten to their integer value. Bytes, unknown values and unsigned
// values above INT64_MAX give nullopt. Null becomes an empty MarkValue, which callers treat as
// removal.
std::optional<MarkValue> to_model_value(const automerge::ScalarValue& value) {
  struct Visitor {
    std::optional<MarkValue> operator()(const automerge::Null&) const { return MarkValue{}; }
    std::optional<MarkValue> operator()(bool b) const { return MarkValue{b}; }
    std::optional<MarkValue> operator()(std::int64_t i) const { return MarkValue{i}; }
    std::optional<MarkValue> operator()(const automerge::Uint& u) const {
      if (u.value > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return MarkValue{static_cast<std::int64_t>(u.value)};
    }
    std::optional<MarkValue> operator()(double d) const { return MarkValue{d}; }
    std::optional<MarkValue> operator()(const std::string& s) const { return MarkValue{s}; }
    std::optional<MarkValue> operator()(const automerge::Bytes&) const { return std::nullopt; }
    std::optional<MarkValue> operator()(const automerge::Counter& c) const { return MarkValue{c.value}; }
    std::optional<MarkValue> operator()(const automerge::Timestamp& t) const { return MarkValue{t.millis}; }
    std::optional<MarkValue> operator()(const automerge::Unknown&) const { return std::nullopt; }
  };
  return std::visit(Visitor{}, value);
}

automerge::ScalarValue to_scalar(const MarkValue& value) {
  struct Visitor {
    automerge::ScalarValue operator()(std::monostate) const { return automerge::Null{}; }
    automerge::ScalarValue operator()(bool b) const { return b; }
    automerge::ScalarValue operator()(std::int64_t i) const { return i; }
    automerge::ScalarValue operator()(double d) const { return d; }
    automerge::ScalarValue operator()(const std::string& s) const { return s; }
  };
  return std::visit(Visitor{}, value);
}

// Values that to_model_value rejects, and objects other than text, are skipped silently; text
// objects are read as strings.
vesk::Result<std::map<std::string, AttrValue>> read_values(const Document& doc, const ObjId& map) {
  std::map<std::string, AttrValue> out;
  auto keys = VESK_TRY(doc.keys(map));
  for (const auto& key : keys) {
    auto v = VESK_TRY(doc.get(map, key));
    if (!v) continue;
    if (auto* s = std::get_if<automerge::ScalarValue>(&*v)) {
      if (auto mv = to_model_value(*s)) out.emplace(key, std::move(*mv));
    } else if (auto* ref = std::get_if<automerge::ObjectRef>(&*v); ref->type == ObjType::text) {
      auto t = VESK_TRY(doc.text(ref->id));
      out.emplace(key, MarkValue{t});
    }
  }
  return out;
}

// A read error counts as gone, the same as deleted=true; a missing flag counts as present.
bool block_gone(const Document& doc, const ObjId& block) {
  auto deleted = get_bool(doc, block, "deleted");
  return !deleted || deleted->value_or(false);
}

// Entries that are not maps, or whose id is missing, not a string or unreadable, are skipped, yet
// they still consume a list index. BlockEntry therefore carries the raw list position.
vesk::Result<void> for_each_block_entry(const Document& doc, const ObjId& list,
                                        const std::function<vesk::Result<void>(BlockEntry&&)>& f) {
  // Element by element: a long flow's values are not all held at once beside its blocks.
  return doc.for_each_list_value(list, [&](std::size_t i, automerge::Value&& value) -> vesk::Result<void> {
    auto* ref = std::get_if<automerge::ObjectRef>(&value);
    if (!ref || ref->type != ObjType::map) return {};
    auto id = get_string(doc, ref->id, "id");
    if (!id || !*id) return {};
    const bool gone = block_gone(doc, ref->id);
    return f(BlockEntry{i, std::move(ref->id), std::move(**id), gone});
  });
}

vesk::Result<std::vector<BlockEntry>> block_entries(const Document& doc, const ObjId& list) {
  std::vector<BlockEntry> out;
  VESK_TRY(for_each_block_entry(doc, list, [&](BlockEntry&& e) -> vesk::Result<void> {
    out.push_back(std::move(e));
    return {};
  }));
  return out;
}

// Scans all entries linearly. The first live entry with the id wins, and tombstoned entries never
// match.
vesk::Result<BlockEntry> find_block(const Document& doc, const ObjId& list, std::string_view id,
                                    std::string_view where) {
  auto entries = VESK_TRY_CONTEXT(block_entries(doc, list), fmt::format("read the {}", where));
  for (auto& e : entries)
    if (!e.deleted && e.id == id) return std::move(e);
  return vesk::fail(fmt::format("no block `{}` in the {}", id, where));
}

vesk::Result<ObjId> block_text_obj(const Document& doc, const ObjId& block) {
  return require_child(doc, block, "text", ObjType::text);
}

// Defaults kind to paragraph; a block without a text object gets empty text and no marks. Marks
// with null or unconvertible values are dropped. The rest are sorted by start, then name, then
// end, keeping library order among equal keys.
vesk::Result<Block> read_block(const Document& doc, BlockEntry entry) {
  Block b;
  b.id = std::move(entry.id);
  auto kind = VESK_TRY_CONTEXT(get_string(doc, entry.obj, "kind"), fmt::format("read block `{}`", b.id));
  b.kind = kind.value_or("paragraph");
  auto text = VESK_TRY_CONTEXT(child(doc, entry.obj, "text", ObjType::text), fmt::format("read block `{}`", b.id));
  if (text) {
    auto t = VESK_TRY(doc.text(*text));
    b.text = std::move(t);
    auto marks = VESK_TRY(doc.marks(*text));
    for (const auto& m : marks) {
      auto v = to_model_value(m.value);
      if (!v || std::holds_alternative<std::monostate>(*v)) continue;
      b.marks.push_back(MarkSpan{m.start, m.end, m.name, std::move(*v)});
    }
    std::stable_sort(b.marks.begin(), b.marks.end(), [](const MarkSpan& l, const MarkSpan& r) {
      return std::tie(l.start, l.name, l.end) < std::tie(r.start, r.name, r.end);
    });
  }
  auto attrs = VESK_TRY_CONTEXT(child(doc, entry.obj, "attrs", ObjType::map), fmt::format("read block `{}`", b.id));
  if (attrs) {
    auto values = VESK_TRY(read_values(doc, *attrs));
    b.attrs = std::move(values);
  }
  return b;
}

// Counts bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é", two bytes long, counts as
// one. Invalid UTF-8 is not checked.
std::size_t code_points(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Inserts the map at `index`, then fills id, kind, an empty text, empty attrs and deleted=false,
// which are the fields that for_each_block_entry and read_block look up. A failure midway leaves a
// partial map in the transaction.
vesk::Result<NewBlock> write_block(automerge::Transaction& tx, model::IdGen& ids, const ObjId& list,
                                   std::size_t index, std::string_view kind, std::string_view placement) {
  NewBlock b;
  auto obj = VESK_TRY(tx.insert_object(list, index, ObjType::map));
  b.obj = obj;
  b.id = ids.mint(fmt::format("block/{}/{}", placement, kind));
  VESK_TRY(tx.put(b.obj, std::string("id"), b.id));
  VESK_TRY(tx.put(b.obj, std::string("kind"), std::string(kind)));
  auto text = VESK_TRY(tx.put_object(b.obj, std::string("text"), ObjType::text));
  b.text = text;
  auto attrs = VESK_TRY(tx.put_object(b.obj, std::string("attrs"), ObjType::map));
  b.attrs = attrs;
  VESK_TRY(tx.put(b.obj, std::string("deleted"), false));
  return b;
}

// Boolean marks grow when text is typed at their end; all other values keep fixed bounds.
automerge::Expand mark_expand(const MarkValue& value) {
  return std::holds_alternative<bool>(value) ? automerge::Expand::after : automerge::Expand::none;
}

}  // namespace vorel::layout
