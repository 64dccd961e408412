#include "doc_json.h"

#include <cmath>
#include <ctime>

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

Json state_json(const Document& doc, const ObjId& obj) {
  auto type = doc.object_type(obj);
  if (!type) return nullptr;
  if (*type == ObjType::text) return doc.text(obj).value_or("");
  auto value_json = [&](const Value& v) -> Json {
    if (auto* o = std::get_if<ObjectRef>(&v)) return state_json(doc, o->id);
    return scalar_json(std::get<ScalarValue>(v));
  };
  if (*type == ObjType::list) {
    Json arr = Json::array();
    auto values = doc.list_values(obj);
    if (values)
      for (const auto& v : *values) arr.push_back(value_json(v));
    return arr;
  }
  Json out = Json::object();
  auto keys = doc.keys(obj);
  if (keys)
    for (const auto& k : *keys) {
      auto v = doc.get(obj, k);
      if (v && *v) out[k] = value_json(**v);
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
