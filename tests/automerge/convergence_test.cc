// Convergence under any delivery: a few writers make random changes (map, list and text edits,
// marks, counters, nested objects) while now and then merging each other's work; the union of
// their changes is then delivered to several readers, each in its own random order and random
// batches, with changes arriving before their dependencies, some arriving twice and some inside a
// peer's saved document. Every reader, and every writer once it has merged the rest, must hold
// the same heads, the same contents and every change in the bytes it was sent; its save must hold
// the same operations byte for byte (only the list of changes follows the order they were applied
// in), be the bytes that an in-order replay of its history saves, and load and save again to the
// same bytes.
//
// Seeded: a failure names its seed. VESK_CONVERGENCE_SEEDS="first:count" runs other seeds, for
// hunting with many more of them than the normal run takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "automerge/document.h"
#include "chunk.h"

namespace automerge {
namespace {

const ObjId kRoot = ObjId::root();

// ---- reading a document into one comparable text ----

std::string scalar_text(const ScalarValue& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Null>) return "null";
        else if constexpr (std::is_same_v<T, bool>) return x ? "true" : "false";
        else if constexpr (std::is_same_v<T, std::int64_t>) return "int " + std::to_string(x);
        else if constexpr (std::is_same_v<T, Uint>) return "uint " + std::to_string(x.value);
        else if constexpr (std::is_same_v<T, double>) return "f64 " + std::to_string(std::bit_cast<std::uint64_t>(x));
        else if constexpr (std::is_same_v<T, std::string>) return "str \"" + x + "\"";
        else if constexpr (std::is_same_v<T, Bytes>) {
          std::string s = "bytes";
          for (auto b : x) s += " " + std::to_string(b);
          return s;
        } else if constexpr (std::is_same_v<T, Counter>) return "counter " + std::to_string(x.value);
        else if constexpr (std::is_same_v<T, Timestamp>) return "time " + std::to_string(x.millis);
        else return "unknown " + std::to_string(x.type_code);
      },
      v);
}

void describe(const Document& d, const ObjId& obj, int depth, std::string& out);

// Every concurrent value at `prop` with the operation that wrote it, nested objects described.
void describe_values(const Document& d, const ObjId& obj, const Prop& prop, int depth, std::string& out) {
  const auto values = d.get_all(obj, prop).value();
  for (const auto& v : values) {
    out += std::string(depth * 2, ' ') + std::to_string(v.counter) + "@" + v.actor.hex() + " ";
    if (const auto* o = std::get_if<ObjectRef>(&v.value)) {
      out += std::string(to_string(o->type)) + "\n";
      describe(d, o->id, depth + 1, out);
    } else {
      out += scalar_text(std::get<ScalarValue>(v.value)) + "\n";
    }
  }
}

void describe(const Document& d, const ObjId& obj, int depth, std::string& out) {
  const std::string indent(depth * 2, ' ');
  switch (d.object_type(obj).value()) {
    case ObjType::map:
      for (const auto& key : d.keys(obj).value_or(std::vector<std::string>{})) {
        out += indent + key + ":\n";
        describe_values(d, obj, key, depth + 1, out);
      }
      break;
    case ObjType::list:
      for (std::size_t i = 0, n = d.length(obj).value(); i < n; ++i) {
        out += indent + "[" + std::to_string(i) + "]\n";
        describe_values(d, obj, i, depth + 1, out);
      }
      break;
    case ObjType::text:
      out += indent + "\"" + d.text(obj).value() + "\"\n";
      for (const auto& m : d.marks(obj).value_or(std::vector<Mark>{}))
        out += indent + m.name + " [" + std::to_string(m.start) + "," + std::to_string(m.end) + ") " + scalar_text(m.value) + "\n";
      break;
  }
}

std::string contents(const Document& d) {
  std::string out;
  describe(d, kRoot, 0, out);
  return out;
}

// ---- random writers ----

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(engine_() % n); }
  bool one_in(std::size_t n) { return below(n) == 0; }
  template <typename T>
  const T& of(const std::vector<T>& items) { return items[below(items.size())]; }
  std::mt19937_64& engine() { return engine_; }

 private:
  std::mt19937_64 engine_;
};

struct Target {
  ObjId id;
  ObjType type;
  int depth;
};

// The objects reachable through winning values, the root first.
void reachable(const Document& d, const ObjId& obj, ObjType type, int depth, std::vector<Target>& out) {
  out.push_back({obj, type, depth});
  auto visit = [&](const std::optional<Value>& v) {
    if (v && is_object(*v)) {
      const auto& o = std::get<ObjectRef>(*v);
      reachable(d, o.id, o.type, depth + 1, out);
    }
  };
  if (type == ObjType::map) {
    for (const auto& k : d.keys(obj).value_or(std::vector<std::string>{})) visit(d.get(obj, k).value());
  } else if (type == ObjType::list) {
    for (const auto& v : d.list_values(obj).value_or(std::vector<Value>{})) visit(v);
  }
}

const std::vector<std::string> kKeys = {"a", "b", "c", "title", "ü"};
const std::vector<std::string> kMarkNames = {"bold", "italic", "link", "comment", "Émphasis"};
const std::vector<std::string> kPieces = {"a", "bc", "é", "😀", "xyz", "\xe2\x80\x8d", " ", "ab😀c"};

ScalarValue random_scalar(Random& r) {
  switch (r.below(9)) {
    case 0: return Null{};
    case 1: return r.one_in(2);
    case 2: return static_cast<std::int64_t>(r.below(2000)) - 1000;
    case 3: return Uint{r.below(1u << 20)};
    case 4: return static_cast<double>(r.below(1000)) / 8.0 - 3.5;
    case 5: return r.of(kPieces) + r.of(kPieces);
    case 6: return Bytes(r.below(4), static_cast<std::uint8_t>(r.below(256)));
    case 7: return Counter{static_cast<std::int64_t>(r.below(10))};
    default: return Timestamp{static_cast<std::int64_t>(r.below(1u << 30))};
  }
}

ScalarValue random_mark_value(Random& r) {
  switch (r.below(4)) {
    case 0: return true;
    case 1: return std::string(r.one_in(2) ? "https://example.org" : "note");
    case 2: return static_cast<std::int64_t>(r.below(3));
    default: return false;
  }
}

Expand random_expand(Random& r) { return static_cast<Expand>(r.below(4)); }

bool holds_counter(const Document& d, const ObjId& obj, const Prop& prop) {
  auto v = d.get(obj, prop).value();
  return v && !is_object(*v) && std::holds_alternative<Counter>(std::get<ScalarValue>(*v));
}

bool holds_object(const Document& d, const ObjId& obj, const Prop& prop) {
  auto v = d.get(obj, prop).value();
  return v && is_object(*v);
}

// One random edit of `t` within `tx`; nested objects only while the document is small and shallow.
void random_edit(Random& r, Document& d, Transaction& tx, const Target& t, bool may_nest) {
  const bool nest = may_nest && t.depth < 3;
  auto new_type = [&] { return static_cast<ObjType>(r.below(3)); };
  switch (t.type) {
    case ObjType::map: {
      // Objects are mostly kept, so that histories inside them grow long.
      std::string key = r.of(kKeys);
      for (int tries = 0; tries < 3 && holds_object(d, t.id, key); ++tries) key = r.of(kKeys);
      std::size_t choice = r.below(10);
      if (choice < 5) {
        ASSERT_TRUE(tx.put(t.id, key, random_scalar(r)));
      } else if (choice < 7 && nest) {
        ASSERT_TRUE(tx.put_object(t.id, key, new_type()));
      } else if (choice < 8 && holds_counter(d, t.id, key)) {
        ASSERT_TRUE(tx.increment(t.id, key, static_cast<std::int64_t>(r.below(7)) - 3));
      } else if (d.get(t.id, key).value()) {
        ASSERT_TRUE(tx.del(t.id, key));
      } else {
        ASSERT_TRUE(tx.put(t.id, key, Counter{1}));
      }
      break;
    }
    case ObjType::list: {
      const std::size_t len = d.length(t.id).value();
      std::size_t choice = r.below(10);
      if (len == 0 || choice < 4) {
        if (nest && r.one_in(4))
          ASSERT_TRUE(tx.insert_object(t.id, r.below(len + 1), new_type()));
        else
          ASSERT_TRUE(tx.insert(t.id, r.below(len + 1), random_scalar(r)));
      } else if (choice < 6) {
        ASSERT_TRUE(tx.del(t.id, r.below(len)));
      } else if (choice < 7) {
        ASSERT_TRUE(tx.put(t.id, r.below(len), random_scalar(r)));
      } else if (choice < 8) {
        std::size_t at = r.below(len);
        if (holds_counter(d, t.id, at))
          ASSERT_TRUE(tx.increment(t.id, at, 2));
        else
          ASSERT_TRUE(tx.insert(t.id, at, Counter{0}));
      } else {
        std::size_t at = r.below(len + 1);
        std::vector<ScalarValue> values(r.below(3) + 1);
        for (auto& v : values) v = random_scalar(r);
        ASSERT_TRUE(tx.splice(t.id, at, std::min(r.below(3), len - std::min(at, len)), values));
      }
      break;
    }
    case ObjType::text: {
      const std::size_t len = d.length(t.id).value();
      std::size_t choice = r.below(10);
      if (len < 2 || choice < 4) {
        ASSERT_TRUE(tx.splice_text(t.id, r.below(len + 1), 0, r.of(kPieces)));
      } else if (choice < 6) {
        std::size_t at = r.below(len);
        ASSERT_TRUE(tx.splice_text(t.id, at, 1 + r.below(std::min<std::size_t>(3, len - at)), r.one_in(2) ? r.of(kPieces) : ""));
      } else {
        std::size_t start = r.below(len - 1);
        std::size_t end = start + 1 + r.below(len - start);
        const std::string& name = r.of(kMarkNames);
        if (choice < 9)
          ASSERT_TRUE(tx.mark(t.id, start, end, name, random_mark_value(r), random_expand(r)));
        else
          ASSERT_TRUE(tx.unmark(t.id, start, end, name, random_expand(r)));
      }
      break;
    }
  }
}

struct Scenario {
  std::size_t writers = 4;
  std::size_t changes = 45;    // made by all writers together
  std::size_t readers = 3;
  std::size_t max_batch = 6;
};

// The writers after they have made their changes; each holds its own and whatever it merged.
std::vector<Document> write(Random& r, const Scenario& s) {
  std::vector<Document> writers;
  const std::vector<std::string> names = {"alice", "bob", "Zoë", "agent#chat", "d00d"};
  for (std::size_t i = 0; i < s.writers; ++i) writers.emplace_back(ActorId::from_string(names[i % names.size()]));
  for (std::size_t n = 0; n < s.changes; ++n) {
    Document& w = writers[r.below(writers.size())];
    if (const Document& other = writers[r.below(writers.size())]; &other != &w && r.one_in(4)) {
      EXPECT_TRUE(w.merge(other));
    }
    std::vector<Target> targets;
    reachable(w, kRoot, ObjType::map, 0, targets);
    const bool may_nest = targets.size() < 10;
    auto tx = w.transaction();
    for (std::size_t e = 0, edits = 1 + r.below(4); e < edits; ++e) {
      // Objects made by this transaction are edited too, often right away.
      targets.clear();
      reachable(w, kRoot, ObjType::map, 0, targets);
      const Target& target = r.one_in(3) || targets.size() == 1 ? targets.back()
                             : r.one_in(4)                      ? targets.front()
                                                                : targets[1 + r.below(targets.size() - 1)];
      random_edit(r, w, tx, target, may_nest);
      if (::testing::Test::HasFatalFailure()) return writers;
    }
    std::optional<std::string> message;
    if (r.one_in(3)) message = "change " + std::to_string(n);
    tx.commit(message, static_cast<std::int64_t>(1700000000000 + n * 1000));
  }
  return writers;
}

// Every change any writer holds, by hash.
std::map<ChangeHash, Change> all_changes(const std::vector<Document>& writers) {
  std::map<ChangeHash, Change> by_hash;
  for (const auto& w : writers)
    for (auto& c : w.get_changes()) by_hash.emplace(c.hash, std::move(c));
  return by_hash;
}

// Delivers `changes` in a random order and random batches, as change lists or as concatenated
// chunks, with now and then a change sent again, or a peer's whole saved document (everything up
// to one of the changes, as bytes or merged from the peer) arriving in the middle, overlapping
// what came before and after.
void deliver(Random& r, const Scenario& s, std::vector<Change> changes, const Document& everything, Document& reader) {
  std::shuffle(changes.begin(), changes.end(), r.engine());
  std::size_t next = 0;
  while (next < changes.size()) {
    if (r.one_in(8)) {
      const ChangeHash upto = changes[r.below(changes.size())].hash;
      auto peer = everything.fork_at(std::span(&upto, 1));
      ASSERT_TRUE(peer) << peer.error().display_chain();
      if (r.one_in(2)) {
        auto applied = reader.load_incremental(peer->save());
        ASSERT_TRUE(applied) << applied.error().display_chain();
      } else {
        auto merged = reader.merge(*peer);
        ASSERT_TRUE(merged) << merged.error().display_chain();
      }
    }
    std::size_t size = std::min(1 + r.below(s.max_batch), changes.size() - next);
    std::vector<Change> batch(changes.begin() + next, changes.begin() + next + size);
    next += size;
    if (r.one_in(5)) batch.push_back(changes[r.below(next)]);
    if (r.one_in(2)) {
      auto applied = reader.apply_changes(batch);
      ASSERT_TRUE(applied) << applied.error().display_chain();
    } else {
      std::vector<std::uint8_t> bytes;
      for (const auto& c : batch) bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
      auto applied = reader.load_incremental(bytes);
      ASSERT_TRUE(applied) << applied.error().display_chain();
    }
  }
}

// What a saved document holds that must not depend on the order the changes came in: its actors
// and heads, and its operation columns (layout and data) byte for byte. Left out are the change
// columns and the head indexes after them, which list the changes in the order they were applied.
Bytes order_free_part_of_save(std::span<const std::uint8_t> saved) {
  detail::Reader in(saved);
  auto chunk = detail::read_chunk(in);
  EXPECT_TRUE(chunk && chunk->type == detail::kDocumentChunk) << "not saved as one document chunk";
  if (!chunk || chunk->type != detail::kDocumentChunk) return {};
  detail::Reader r(chunk->contents);
  for (auto n = r.uleb(); n > 0 && r.ok(); --n) r.take(r.uleb());  // actors
  r.take(32 * r.uleb());                                             // heads
  Bytes out(chunk->contents.begin(), chunk->contents.begin() + r.pos());
  auto column_bytes = [&](std::size_t begin) {
    std::uint64_t total = 0;
    for (auto n = r.uleb(); n > 0 && r.ok(); --n) {
      r.uleb();  // the column's id and type
      total += r.uleb();
    }
    return std::pair(Bytes(chunk->contents.begin() + begin, chunk->contents.begin() + r.pos()), total);
  };
  auto [change_layout, change_data] = column_bytes(r.pos());
  auto [op_layout, op_data] = column_bytes(r.pos());
  r.take(change_data);
  auto ops = r.take(op_data);
  EXPECT_TRUE(r.ok()) << "a document chunk cut short";
  out.insert(out.end(), op_layout.begin(), op_layout.end());
  out.insert(out.end(), ops.begin(), ops.end());
  return out;
}

using ChangesByHash = std::map<ChangeHash, Change>;

// The same changes applied one at a time, in `order`, to a fresh document.
Document replay(const ChangesByHash& sent, const std::vector<Change>& order) {
  Document doc(ActorId::from_string("replay"));
  for (const auto& c : order) {
    auto applied = doc.apply_changes(std::span(&sent.at(c.hash), 1));
    EXPECT_TRUE(applied) << applied.error().display_chain();
  }
  return doc;
}

// `actual` holds what `expected` holds: heads, contents, every change as it was sent; and it saves
// the bytes of a document that applied the same changes in its order one at a time. (A save lists
// the changes in the order they were applied, as the reference's does, so two documents that
// applied concurrent changes in different orders save different bytes; everything else in the
// save, the operations above all, must not depend on how the changes came.) What it saves loads
// and saves again to the same bytes.
void expect_converged(const Document& expected, const Document& actual, const ChangesByHash& sent, const std::string& who) {
  SCOPED_TRACE(who);
  EXPECT_EQ(actual.heads(), expected.heads());
  EXPECT_TRUE(actual.get_missing_deps().empty());
  const std::string wanted = contents(expected);
  EXPECT_EQ(contents(actual), wanted);

  const std::vector<Change> history = actual.get_changes();
  ASSERT_EQ(history.size(), sent.size());
  for (const auto& c : history) {
    auto it = sent.find(c.hash);
    ASSERT_NE(it, sent.end()) << "a change nobody sent: " << c.hash.hex();
    EXPECT_TRUE(c.bytes == it->second.bytes) << "change " << c.hash.hex() << " is held in other bytes than it was sent";
  }

  const auto saved = actual.save();
  EXPECT_TRUE(order_free_part_of_save(saved) == order_free_part_of_save(expected.save()))
      << "actors, heads or operations save to other bytes";
  EXPECT_TRUE(saved == replay(sent, history).save()) << "the save differs from an in-order replay of the same history";
  auto loaded = Document::load(saved);
  ASSERT_TRUE(loaded) << loaded.error().display_chain();
  EXPECT_TRUE(loaded->save() == saved) << "the save does not load and save again to the same bytes";
  EXPECT_EQ(contents(*loaded), wanted);
  EXPECT_EQ(loaded->heads(), expected.heads());
}

void run_seed(std::uint64_t seed, const Scenario& s) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  Random r(seed);
  std::vector<Document> writers = write(r, s);
  if (::testing::Test::HasFatalFailure()) return;
  const ChangesByHash sent = all_changes(writers);
  std::vector<Change> changes;
  for (const auto& [hash, c] : sent) changes.push_back(c);

  // What everyone must reach: every writer's work merged.
  Document expected(ActorId::from_string("expected"));
  for (const auto& w : writers) ASSERT_TRUE(expected.merge(w));
  expect_converged(expected, expected, sent, "merged");

  for (std::size_t i = 0; i < s.readers; ++i) {
    Document reader(ActorId::from_string("reader"));
    deliver(r, s, changes, expected, reader);
    if (::testing::Test::HasFatalFailure()) return;
    expect_converged(expected, reader, sent, "reader " + std::to_string(i));
  }
  // Writers hold their own changes as made rather than as received: the same all the same.
  for (std::size_t i = 0; i < writers.size(); ++i) {
    for (const auto& other : writers) ASSERT_TRUE(writers[i].merge(other));
    expect_converged(expected, writers[i], sent, "writer " + std::to_string(i));
  }
}

std::pair<std::uint64_t, std::uint64_t> seeds_to_run() {
  const char* env = std::getenv("VESK_CONVERGENCE_SEEDS");
  if (!env) return {1, 12};
  std::string text(env);
  auto colon = text.find(':');
  if (colon == std::string::npos) return {std::stoull(text), 1};
  return {std::stoull(text.substr(0, colon)), std::stoull(text.substr(colon + 1))};
}

TEST(Convergence, AnyOrderAndBatchingConverge) {
  auto [first, count] = seeds_to_run();
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    run_seed(seed, Scenario{});
    if (HasFailure()) break;  // one seed's story at a time
  }
}

// Longer histories delivered in larger batches: deep runs of concurrent edits of the same objects.
TEST(Convergence, LongerHistoriesInLargerBatchesConverge) {
  auto [first, count] = seeds_to_run();
  Scenario s{.writers = 3, .changes = 150, .readers = 2, .max_batch = 20};
  for (std::uint64_t seed = first; seed < first + std::max<std::uint64_t>(1, count / 4); ++seed) {
    run_seed(seed * 7919, s);
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace automerge
