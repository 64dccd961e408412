#include "doc_json.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

namespace vesk::doc {

using namespace automerge;

std::string iso8601(std::int64_t millis) {
  std::int64_t secs = millis / 1000, ms = millis % 1000;
  if (ms < 0) {
    ms += 1000;
    secs -= 1;
  }
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                tm.tm_sec, static_cast<int>(ms));
  return buf;
}

Json scalar_json(const ScalarValue& v) {
  return std::visit(
      [](const auto& x) -> Json {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Null>) return nullptr;
        else if constexpr (std::is_same_v<T, bool>) return x;
        else if constexpr (std::is_same_v<T, std::int64_t>) return x;
        else if constexpr (std::is_same_v<T, Uint>) return x.value;
        else if constexpr (std::is_same_v<T, double>) return std::isfinite(x) ? Json(x) : Json(nullptr);
        else if constexpr (std::is_same_v<T, std::string>) return x;
        else if constexpr (std::is_same_v<T, Bytes>) return Json(x);
        else if constexpr (std::is_same_v<T, Counter>) return x.value;
        else if constexpr (std::is_same_v<T, Timestamp>) return iso8601(x.millis);
        else return nullptr;  // a type from a newer writer
      },
      v);
}

namespace {

// Members or elements of one map or list still to be written, with the text that opened it.
struct OpenContainer {
  std::vector<std::pair<std::optional<std::string>, Value>> entries;  // key for a map member
  std::size_t next = 0;
  char close = '}';
};

// Indentation of `depth` levels, two spaces each, no deeper than kMaxIndentLevels.
void indent(std::string& out, std::size_t depth) {
  out.append(2 * std::min(depth, kMaxIndentLevels), ' ');
}

// A scalar's JSON text; a multi-line one (bytes, as an array) is indented to `depth`.
void write_scalar(std::string& out, const ScalarValue& v, std::size_t depth) {
  std::string text = scalar_json(v).dump(2, ' ', false, Json::error_handler_t::replace);
  for (std::size_t from = 0;;) {
    auto newline = text.find('\n', from);
    if (newline == std::string::npos) {
      out.append(text, from);
      break;
    }
    out.append(text, from, newline + 1 - from);
    indent(out, depth);
    from = newline + 1;
  }
}

void write_key(std::string& out, const std::string& key) {
  out += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
  out += ": ";
}

}  // namespace

std::string state_text(const Document& doc, const ObjId& root) {
  std::string out;
  std::vector<OpenContainer> open;  // the containers being written, outermost first
  // Writes the value `obj` at the current depth: a text or a missing object at once, a map or
  // list by opening it (its entries follow from the loop below).
  auto write_object = [&](const ObjId& obj) {
    auto type = doc.object_type(obj);
    if (!type) {
      out += "null";
      return;
    }
    if (*type == ObjType::text) {
      out += Json(doc.text(obj).value_or("")).dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
    }
    OpenContainer container;
    if (*type == ObjType::list) {
      container.close = ']';
      if (auto values = doc.list_values(obj))
        for (auto& v : *values) container.entries.emplace_back(std::nullopt, std::move(v));
    } else if (auto keys = doc.keys(obj)) {
      for (auto& k : *keys) {
        auto v = doc.get(obj, k);
        if (v && *v) container.entries.emplace_back(std::move(k), std::move(**v));
      }
    }
    if (container.entries.empty()) {
      out += container.close == ']' ? "[]" : "{}";
      return;
    }
    out += container.close == ']' ? "[\n" : "{\n";
    open.push_back(std::move(container));
  };

  write_object(root);
  while (!open.empty()) {
    auto& top = open.back();
    const std::size_t depth = open.size();
    if (top.next == top.entries.size()) {
      const char close = top.close;
      open.pop_back();
      out += '\n';
      indent(out, depth - 1);
      out += close;
      continue;
    }
    if (top.next > 0) out += ",\n";
    indent(out, depth);
    auto& [key, value] = top.entries[top.next++];
    if (key) write_key(out, *key);
    if (auto* o = std::get_if<ObjectRef>(&value)) {
      const ObjId id = o->id;  // `top` may move when a container opens
      write_object(id);
    } else {
      write_scalar(out, std::get<ScalarValue>(value), depth);
    }
  }
  return out;
}

Json info_json(const Document& doc) {
  Json heads = Json::array(), actors = Json::array();
  for (const auto& h : doc.heads()) heads.push_back(h.hex());
  for (const auto& a : doc.actors()) actors.push_back(a.hex());
  return Json{{"heads", heads}, {"actors", actors}, {"changes", doc.change_count()}, {"ops", doc.op_count()}};
}

Json changes_json(const Document& doc) {
  Json out = Json::array();
  for (const auto& c : doc.get_changes()) {
    Json deps = Json::array();
    for (const auto& d : c.deps) deps.push_back(d.hex());
    out.push_back(Json{{"hash", c.hash.hex()},
                       {"actor", c.actor.hex()},
                       {"seq", c.seq},
                       {"start_op", c.start_op},
                       {"time", c.time},
                       {"message", c.message ? Json(*c.message) : Json(nullptr)},
                       {"deps", deps}});
  }
  return out;
}

}  // namespace vesk::doc
