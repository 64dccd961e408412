// The C++ side of the interop tests: loads changes made by the reference and prints what it sees,
// or plays a seeded random editing session and writes its changes for the reference to check.
//
//   automerge_interop_driver load FILE            -> JSON summary of the document in FILE
//   automerge_interop_driver loaddoc FILE         -> the same, reading FILE as a whole document
//   automerge_interop_driver resave IN OUT        -> loads IN, saves the whole document to OUT,
//                                                    prints the JSON summary
//   automerge_interop_driver generate SEED OUT    -> plays a session, writes its changes to OUT,
//                                                    prints the JSON summary
//   automerge_interop_driver revert IN ACTOR OUT HASH...
//                                                 -> loads IN, reverts the changes HASH... in one
//                                                    change by ACTOR (hex), saves the document to
//                                                    OUT and prints the new change's hash, what was
//                                                    reverted and kept; a refusal exits 1 and
//                                                    writes nothing
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>

#include <nlohmann/json.hpp>

#include "automerge/document.h"
#include "driver_files.h"

using namespace automerge;
using json = nlohmann::ordered_json;

namespace {

using interop_driver::read_file;

json scalar_json(const ScalarValue& v) {
  return std::visit(
      [](const auto& x) -> json {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Null>) return nullptr;
        else if constexpr (std::is_same_v<T, bool>) return x;
        else if constexpr (std::is_same_v<T, std::int64_t>) return x;
        else if constexpr (std::is_same_v<T, Uint>) return x.value;
        else if constexpr (std::is_same_v<T, double>) return x;
        else if constexpr (std::is_same_v<T, std::string>) return x;
        else if constexpr (std::is_same_v<T, Bytes>) return json(x);
        else if constexpr (std::is_same_v<T, Counter>) return x.value;
        else if constexpr (std::is_same_v<T, Timestamp>) return x.millis;
        else return "unknown";
      },
      v);
}

// Recursively converts an object to plain JSON. A text object becomes its string, a list becomes
// an array in list order, and any other object becomes a JSON object with members in the order
// `doc.keys` returns them. Every lookup is unwrapped with `.value()` and not checked, so the id
// must name an object the document has.
json state_json(const Document& doc, const ObjId& obj) {
  auto type = doc.object_type(obj).value();
  if (type == ObjType::text) return doc.text(obj).value();
  auto value_json = [&](const Value& v) -> json {
    if (auto* o = std::get_if<ObjectRef>(&v)) return state_json(doc, o->id);
    return scalar_json(std::get<ScalarValue>(v));
  };
  if (type == ObjType::list) {
    json arr = json::array();
    auto values = doc.list_values(obj).value();
    for (const auto& v : values) arr.push_back(value_json(v));
    return arr;
  }
  json out = json::object();
  auto keys = doc.keys(obj).value();
  // Dereferences the optional from `get` without a check: each key that `keys` lists is taken to
  // hold a value.
  for (const auto& k : keys) out[k] = value_json(*doc.get(obj, k).value());
  return out;
}

// Builds the JSON that the interop scripts compare with the reference's output. Because
// `ordered_json` keeps insertion order, the members always come out as state, heads, hashes,
// conflicts, marks, missing, and two equal documents dump to the same text.
json summary(const Document& doc) {
  json out;
  out["state"] = state_json(doc, ObjId::root());
  json heads = json::array();
  for (const auto& h : doc.heads()) heads.push_back(h.hex());
  out["heads"] = heads;
  json hashes = json::array();
  for (const auto& c : doc.get_changes()) hashes.push_back(c.hash.hex());
  out["hashes"] = hashes;
  json conflicts = json::object();
  auto root_keys = doc.keys(ObjId::root()).value();
  for (const auto& k : root_keys) {
    auto all = doc.get_all(ObjId::root(), k).value();
    // Conflicts are reported only for root keys with at least two concurrent values; conflicts
    // inside nested objects are not listed.
    if (all.size() < 2) continue;
    json vals = json::array();
    for (const auto& v : all)
      vals.push_back(is_object(v.value) ? json("obj") : scalar_json(std::get<ScalarValue>(v.value)));
    conflicts[k] = vals;
  }
  out["conflicts"] = conflicts;
  json marks = json::object();
  // Marks are collected only for the root key "text", and only when it exists and holds a text
  // object. `t` checks that the lookup succeeded, `*t` that the key has a value.
  if (auto t = doc.get(ObjId::root(), std::string("text")); t && *t && is_object(**t)) {
    auto id = std::get<ObjectRef>(**t).id;
    if (doc.object_type(id).value() == ObjType::text) {
      json arr = json::array();
      auto marks_of_text = doc.marks(id).value();
      for (const auto& m : marks_of_text)
        arr.push_back({{"name", m.name}, {"value", scalar_json(m.value)}, {"start", m.start}, {"end", m.end}});
      marks["text"] = arr;
    }
  }
  out["marks"] = marks;
  // Lists the hashes that `get_missing_deps` reports, so a partial change file shows up here
  // instead of failing the load.
  json missing = json::array();
  for (const auto& h : doc.get_missing_deps()) missing.push_back(h.hex());
  out["missing"] = missing;
  return out;
}

// A seeded editing session over several replicas with UTF-8 name actors.
class Session {
 public:
  // Every replica starts with its own fixed actor built from a UTF-8 name, so change order and
  // actor ids are the same on each run. The same seed replays the same session on the same build.
  explicit Session(unsigned seed) : rng_(seed) {
    const char* names[] = {"alice", "bob", "Zoë", "agent#chat"};
    for (auto* n : names) docs_.emplace_back(ActorId::from_string(n));
  }

  // Runs in three stages. First comes a genesis change on replica 0. Then come `steps` random
  // steps: one in eight merges a random replica (possibly itself) into another, and the rest open
  // a transaction with one to four edits. Finally replica 0 merges all the others.
  void play(int steps) {
    {
      auto tx = docs_[0].transaction();
      (void)tx.put_object(ObjId::root(), std::string("text"), ObjType::text);
      (void)tx.put_object(ObjId::root(), std::string("list"), ObjType::list);
      (void)tx.put(ObjId::root(), std::string("c0"), Counter{5});
      tx.commit(std::string("genesis"), 1000);
    }
    // Sharing the genesis change gives every replica the same text, list and counter objects.
    // Without it, the text and list edits on the other replicas would find no objects and be
    // skipped.
    for (std::size_t i = 1; i < docs_.size(); ++i) (void)docs_[i].merge(docs_[0]);
    for (int s = 0; s < steps; ++s) {
      Document& d = docs_[pick(docs_.size())];
      if (pick(8) == 0) {
        (void)d.merge(docs_[pick(docs_.size())]);
        continue;
      }
      auto tx = d.transaction();
      int n = 1 + static_cast<int>(pick(4));
      for (int k = 0; k < n; ++k) edit(d, tx);
      // Half the commits carry a message and the time 1700000000000 + s; the rest use the default
      // commit, so both commit forms reach the file.
      if (pick(2))
        tx.commit(std::string("step ") + std::to_string(s), 1700000000000LL + s);
      else
        tx.commit();
    }
    // Replica 0 takes in every other replica's changes, so `result()` holds every change made in
    // the session.
    for (std::size_t i = 1; i < docs_.size(); ++i) (void)docs_[0].merge(docs_[i]);
  }

  Document& result() { return docs_[0]; }

 private:
  // Returns a value in [0, n-1] drawn from the shared generator. n must be at least 1, because n-1
  // would wrap for zero; every caller keeps that by guarding or adding 1.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  // Picks one of nine scalar kinds with equal chance. Integers range over -1000..999, doubles are
  // multiples of 0.25 from 0 to 24.75, bytes are always three long, counters run 0..9, and
  // timestamps fall within 1000 ms after 1700000000000.
  ScalarValue random_scalar() {
    switch (pick(9)) {
      case 0: return Null{};
      case 1: return pick(2) == 1;
      case 2: return static_cast<std::int64_t>(pick(2000)) - 1000;
      case 3: return Uint{pick(100000)};
      case 4: return 0.25 * static_cast<double>(pick(100));
      case 5: return std::string(pick(2) ? "héllo 😀" : "plain");
      case 6: return Bytes{1, 2, static_cast<std::uint8_t>(pick(256))};
      case 7: return Counter{static_cast<std::int64_t>(pick(10))};
      default: return Timestamp{1700000000000LL + static_cast<std::int64_t>(pick(1000))};
    }
  }

  // Joins one to four pieces of differing UTF-8 byte lengths, so text lengths and splice positions
  // cross multi-byte characters.
  std::string random_text() {
    static const char* pieces[] = {"a", "b", "é", "e\xcc\x81", "😀", "𝄞", "中", " ", "xyz"};
    std::string s;
    for (std::size_t i = 0, n = 1 + pick(4); i < n; ++i) s += pieces[pick(9)];
    return s;
  }

  // Makes one edit drawn from ten equally likely branches. Scalar puts take two branches and text
  // splices take two. Reads go through `d`, writes through `tx`. Every write result is discarded,
  // so an edit that returns an error leaves the session running.
  void edit(Document& d, Transaction& tx) {
    ObjId root = ObjId::root();
    // Yields the id only when the root key holds an object; it yields nullopt when the lookup
    // fails, the key is absent or the key holds a scalar.
    auto obj_at = [&](const char* key) -> std::optional<ObjId> {
      auto v = d.get(root, std::string(key));
      if (!v || !*v || !is_object(**v)) return std::nullopt;
      return std::get<ObjectRef>(**v).id;
    };
    std::string key = "k" + std::to_string(pick(4));
    switch (pick(10)) {
      case 0:
      case 1:
        (void)tx.put(root, key, random_scalar());
        break;
      case 2: {
        auto m = tx.put_object(root, key, ObjType::map);
        if (m) (void)tx.put(*m, std::string("inner"), random_scalar());
        break;
      }
      case 3:
        (void)tx.del(root, key);
        break;
      case 4:
      case 5: {
        auto t = obj_at("text");
        if (!t || d.object_type(*t).value() != ObjType::text) break;
        auto len = d.length(*t).value();
        // pos runs over 0..len, and del over 0..min(len-pos, 3). For example, with len 5 and pos
        // 4, del is 0 or 1. One in three splices inserts nothing, which makes the splice a pure
        // delete.
        auto pos = pick(len + 1);
        auto del = pick(std::min<std::size_t>(len - pos, 3) + 1);
        (void)tx.splice_text(*t, pos, del, pick(3) ? random_text() : "");
        break;
      }
      case 6: {
        auto t = obj_at("text");
        if (!t || d.object_type(*t).value() != ObjType::text) break;
        auto len = d.length(*t).value();
        if (len < 2) break;
        // a runs over 0..len-2 and b over a+1..len-1. For example, with len 4 and a = 1, b is 2 or
        // 3. The range is never empty and never ends at len.
        auto a = pick(len - 1), b = a + 1 + pick(len - a - 1);
        static const Expand ex[] = {Expand::none, Expand::before, Expand::after, Expand::both};
        // One in four is an unmark, always of "bold". The rest mark "bold" or "link" with either
        // true or a string value.
        if (pick(4) == 0)
          (void)tx.unmark(*t, a, b, "bold", ex[pick(4)]);
        else
          (void)tx.mark(*t, a, b, pick(2) ? "bold" : "link", pick(2) ? ScalarValue(true) : ScalarValue(std::string("https://x")), ex[pick(4)]);
        break;
      }
      case 7: {
        auto l = obj_at("list");
        if (!l || d.object_type(*l).value() != ObjType::list) break;
        auto len = d.length(*l).value();
        // r picks the list edit: 0 deletes, 1 overwrites, 2 inserts a nested list holding one
        // scalar, 3 inserts a scalar. On an empty list, r of 0 or 1 falls through to the final
        // scalar insert.
        auto r = pick(4);
        if (r == 0 && len > 0)
          (void)tx.del(*l, pick(len));
        else if (r == 1 && len > 0)
          (void)tx.put(*l, pick(len), random_scalar());
        else if (r == 2) {
          auto m = tx.insert_object(*l, pick(len + 1), ObjType::list);
          if (m) (void)tx.insert(*m, 0, random_scalar());
        } else
          (void)tx.insert(*l, pick(len + 1), random_scalar());
        break;
      }
      case 8: {
        // c0 exists from genesis and c1 does not. An increment by -3..3 happens only when the key
        // already holds a counter; otherwise a fresh counter of 0..4 is put there.
        std::string c = "c" + std::to_string(pick(2));
        auto v = d.get(root, c);
        if (v && *v && !is_object(**v) && std::holds_alternative<Counter>(std::get<ScalarValue>(**v)))
          (void)tx.increment(root, c, static_cast<std::int64_t>(pick(7)) - 3);
        else
          (void)tx.put(root, c, Counter{static_cast<std::int64_t>(pick(5))});
        break;
      }
      default:
        // One in three deletes "list". Otherwise "list" is recreated if missing, so list edits in
        // case 7 skip only until this branch runs again.
        if (pick(3) == 0) (void)tx.del(root, std::string("list"));
        else if (!obj_at("list")) (void)tx.put_object(root, std::string("list"), ObjType::list);
        break;
    }
  }

  // Seeded once, and every choice draws from it in call order. Adding or reordering `pick` calls
  // changes every session that follows.
  std::mt19937 rng_;
  std::vector<Document> docs_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "load") {
    Document doc;
    // Applies FILE's bytes on top of an empty document through `load_incremental`; a failure
    // prints its error chain and exits 1.
    auto r = doc.load_incremental(read_file(argv[2]));
    if (!r) {
      std::cerr << r.error().display_chain() << "\n";
      return 1;
    }
    std::cout << summary(doc).dump() << "\n";
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "loaddoc") {
    auto doc = Document::load(read_file(argv[2]));
    if (!doc) {
      std::cerr << doc.error().display_chain() << "\n";
      return 1;
    }
    std::cout << summary(*doc).dump() << "\n";
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "resave") {
    auto doc = Document::load(read_file(argv[2]));
    if (!doc) {
      std::cerr << doc.error().display_chain() << "\n";
      return 1;
    }
    auto bytes = doc->save();
    std::ofstream(argv[3], std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::cout << summary(*doc).dump() << "\n";
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "generate") {
    // A seed that is not a number makes `std::stoul` throw.
    Session s(static_cast<unsigned>(std::stoul(argv[2])));
    // The session always plays 60 steps.
    s.play(60);
    auto bytes = s.result().save_incremental();
    std::ofstream(argv[3], std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::cout << summary(s.result()).dump() << "\n";
    return 0;
  }
  // The hashes start at argv[5], so with argc == 5 an empty hash list is passed to `revert`.
  if (argc >= 5 && std::string(argv[1]) == "revert") {
    auto doc = Document::load(read_file(argv[2]));
    if (!doc) return interop_driver::fail(doc.error().display_chain());
    auto actor = ActorId::from_hex(argv[3]);
    if (!actor) return interop_driver::fail(actor.error().display_chain());
    std::vector<ChangeHash> hashes;
    for (int i = 5; i < argc; ++i) {
      auto h = ChangeHash::from_hex(argv[i]);
      if (!h) return interop_driver::fail(h.error().display_chain());
      hashes.push_back(*h);
    }
    // The actor is set before the transaction opens, so the revert change is made by ACTOR.
    doc->set_actor(*actor);
    auto tx = doc->transaction();
    auto report = tx.revert(hashes);
    // A refusal returns before the commit and before writing, which leaves OUT untouched.
    if (!report) return interop_driver::fail(report.error().display_chain());
    const auto change = tx.commit();
    if (!interop_driver::write_file(argv[4], doc->save())) return interop_driver::fail(std::string("cannot write ") + argv[4]);
    json reverted = json::array(), kept = json::array();
    for (const auto& r : report->reverted)
      reverted.push_back({{"object", r.object.to_string()}, {"kind", static_cast<int>(r.kind)}, {"count", r.count}});
    for (const auto& k : report->kept)
      kept.push_back({{"object", k.object.to_string()}, {"type", to_string(k.type)}, {"parent", k.parent.to_string()}});
    json out;
    // `commit` can yield no hash; that case prints as null.
    out["change"] = change ? json(change->hex()) : json(nullptr);
    out["reverted"] = reverted;
    out["kept"] = kept;
    std::cout << out.dump() << "\n";
    return 0;
  }
  std::cerr << "usage: automerge_interop_driver load FILE | loaddoc FILE | resave IN OUT | generate SEED OUT | revert IN ACTOR OUT HASH...\n";
  // Exit code 2 marks a usage error, apart from the 1 returned when loading or reverting fails.
  return 2;
}
