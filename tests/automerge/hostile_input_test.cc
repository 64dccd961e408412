// Hostile bytes: every input gives a value or an error, never a crash, a hang or a huge allocation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "automerge/document.h"
#include "change_codec.h"
#include "chunk.h"
#include "encoding.h"

namespace automerge {
namespace {

using detail::Bytes;

Bytes header(std::uint8_t type, const Bytes& contents) { return detail::make_chunk(static_cast<detail::ChunkType>(type), contents); }

Bytes sample_history() {
  Document a(ActorId::from_string("alice")), b(ActorId::from_string("bob"));
  auto tx = a.transaction();
  auto t = *tx.put_object(ObjId::root(), std::string("text"), ObjType::text);
  (void)tx.splice_text(t, 0, 0, "héllo 😀 world");
  (void)tx.mark(t, 1, 4, "bold", true, Expand::after);
  auto l = *tx.put_object(ObjId::root(), std::string("list"), ObjType::list);
  (void)tx.insert(l, 0, Counter{1});
  (void)tx.put(ObjId::root(), std::string("n"), 1.5);
  tx.commit(std::string("first"), 5);
  (void)b.merge(a);
  auto tb = b.transaction();
  (void)tb.splice_text(t, 2, 3, "ab");
  (void)tb.increment(l, std::size_t{0}, 4);
  (void)tb.del(ObjId::root(), std::string("n"));
  tb.commit();
  (void)a.merge(b);
  return a.save_after({});
}

// ---- a writer of change chunks from hand-made columns ----
// Just enough of the format to say what the regular encoders never would: padded numbers, nulls
// where a row needs a value, runs that claim far more rows than their bytes.

Bytes uleb(std::uint64_t v) {
  Bytes b;
  detail::write_uleb(b, v);
  return b;
}
Bytes sleb(std::int64_t v) {
  Bytes b;
  detail::write_sleb(b, v);
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes str(std::string_view s) { return cat({uleb(s.size()), Bytes(s.begin(), s.end())}); }
// Run-length columns: a run of `n` copies, a literal group, a run of nulls.
Bytes run(std::int64_t n, const Bytes& value) { return cat({sleb(n), value}); }
Bytes literal(std::initializer_list<Bytes> values) {
  Bytes out = sleb(-static_cast<std::int64_t>(values.size()));
  for (const auto& v : values) out.insert(out.end(), v.begin(), v.end());
  return out;
}
Bytes nulls(std::uint64_t n) { return cat({Bytes{0}, uleb(n)}); }

namespace col {
constexpr std::uint32_t obj_actor = 0x01, obj_ctr = 0x02, key_ctr = 0x13, key_str = 0x15, insert = 0x34, action = 0x42,
                        val_meta = 0x56, val_raw = 0x57, pred_num = 0x70;
}

struct ChangeSpec {
  Bytes actor = {0xaa, 0xbb};
  Bytes seq = uleb(1), start_op = uleb(1);
  std::vector<std::pair<std::uint32_t, Bytes>> cols;
  Bytes extra;

  // One operation: root["a"] = 1 (an integer), in the form the reference writes.
  static ChangeSpec put_a() {
    ChangeSpec c;
    c.cols = {{col::key_str, literal({str("a")})}, {col::insert, uleb(1)}, {col::action, literal({uleb(1)})},
              {col::val_meta, literal({uleb(0x14)})}, {col::val_raw, {1}}, {col::pred_num, literal({uleb(0)})}};
    return c;
  }
  ChangeSpec with(std::uint32_t spec, std::optional<Bytes> data) const {
    ChangeSpec c = *this;
    std::erase_if(c.cols, [&](const auto& p) { return (p.first & ~8u) == (spec & ~8u); });
    if (data) c.cols.emplace_back(spec, *data);
    std::sort(c.cols.begin(), c.cols.end(), [](const auto& a, const auto& b) { return (a.first & ~8u) < (b.first & ~8u); });
    return c;
  }
  Bytes contents() const {
    Bytes layout = uleb(cols.size()), data;
    for (const auto& [spec, d] : cols) {
      layout = cat({layout, uleb(spec), uleb(d.size())});
      data.insert(data.end(), d.begin(), d.end());
    }
    return cat({uleb(0), uleb(actor.size()), actor, seq, start_op, sleb(0), uleb(0), uleb(0), layout, data, extra});
  }
  Bytes chunk() const { return detail::make_chunk(detail::kChangeChunk, contents()); }
  // The compressed form: DEFLATE'd contents under the checksum of the plain chunk.
  Bytes compressed() const {
    Bytes plain = chunk();
    Bytes packed = detail::deflate_raw(contents());
    return cat({Bytes(plain.begin(), plain.begin() + 8), Bytes{2}, uleb(packed.size()), packed});
  }
};

// make_list at root["l"], then `n` nulls inserted at the head of the list: runs make the change
// a few dozen bytes whatever `n` is.
Bytes list_of_nulls(std::uint64_t n) {
  auto N = static_cast<std::int64_t>(n);
  ChangeSpec c;
  c.cols = {{col::obj_actor, cat({nulls(1), run(N, uleb(0))})},
            {col::obj_ctr, cat({nulls(1), run(N, uleb(1))})},
            {col::key_ctr, cat({nulls(1), run(N, sleb(0))})},
            {col::key_str, cat({literal({str("l")}), nulls(n)})},
            {col::insert, cat({uleb(1), uleb(n)})},
            {col::action, cat({literal({uleb(2)}), run(N, uleb(1))})},
            {col::val_meta, run(N + 1, uleb(0))},
            {col::pred_num, run(N + 1, uleb(0))}};
  return c.chunk();
}

Bytes fixture(const std::string& name) {
  std::ifstream in(std::string(AUTOMERGE_FIXTURES) + "/" + name + ".automerge", std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A document of `text_length` repeated characters, typed in one splice, then `deleted` of them
// removed in another: the chunks of both changes.
Bytes typed_then_deleted(std::size_t text_length, std::size_t deleted) {
  Document d(ActorId::from_string("typist"));
  auto tx = d.transaction();
  auto t = *tx.put_object(ObjId::root(), std::string("text"), ObjType::text);
  (void)tx.splice_text(t, 0, 0, std::string(text_length, 'x'));
  tx.commit();
  if (deleted) {
    auto del = d.transaction();
    (void)del.splice_text(t, 0, deleted, "");
    del.commit();
  }
  return d.save_after({});
}

enum class Verdict { accepted, refused };

struct Row {
  const char* name;
  const char* story;
  Bytes bytes;
  Verdict reference;      // what the reference package does with the bytes
  const char* our_error;  // for a refusal: a piece of our message
};

// Every row: the reference's verdict beside ours. The verdicts were taken from the reference
// package, and the interop test writes these rows out (VESK_HOSTILE_DUMP) to check them against
// it again.
std::vector<Row> hostile_rows() {
  const ChangeSpec put = ChangeSpec::put_a();
  std::vector<Row> rows = {
      {"plain_put", "the form the reference writes, as a baseline", put.chunk(), Verdict::accepted, nullptr},
      {"null_action", "a null where every operation needs its action",
       put.with(col::action, nulls(1)).chunk(), Verdict::refused, "unexpected null in column action"},
      {"missing_insert_column", "no insert column, although every operation needs its flag",
       put.with(col::insert, std::nullopt).chunk(), Verdict::refused, "unexpected null in column insert"},
      {"null_predecessor_count", "a null predecessor count",
       put.with(col::pred_num, nulls(1)).chunk(), Verdict::refused, "unexpected null in column pred:num"},
      {"missing_value_columns", "neither value column, although every operation has a value",
       put.with(col::val_meta, std::nullopt).with(col::val_raw, std::nullopt).chunk(), Verdict::refused,
       "unexpected null in column value"},
      {"padded_sequence_number", "the header's sequence number spelled in two bytes (0x81 0x00)",
       [&] { ChangeSpec c = put; c.seq = {0x81, 0x00}; return c.chunk(); }(), Verdict::refused, "shortest form"},
      {"padded_counter_value", "a counter value -48 spelled in two bytes, the reference's own fixture",
       fixture("counter_value_is_overlong"), Verdict::refused, "malformed operation columns"},
      {"counter_past_32_bits", "the first operation numbered 2^32, the reference's 64bit_obj_id_change fixture",
       fixture("64bit_obj_id_change"), Verdict::refused, "counter too large"},
      {"object_counter_past_32_bits", "a document naming an object by a counter past 32 bits (64bit_obj_id_doc)",
       fixture("64bit_obj_id_doc"), Verdict::refused, "counter too large"},
      {"mark_ends_before_it_starts", "a text whose mark ends before it starts (broken_zero_width_mark)",
       fixture("broken_zero_width_mark"), Verdict::refused, "invalid mark operation order"},
      {"compressed_column_in_change", "a change chunk with a DEFLATE'd action column, which only documents may have",
       put.with(col::action, std::nullopt).with(col::action | 8, detail::deflate_raw(literal({uleb(1)}))).chunk(),
       Verdict::refused, "compressed column"},
      {"start_op_past_32_bits", "one operation numbered 2^32",
       [&] { ChangeSpec c = put; c.start_op = uleb(std::uint64_t(1) << 32); return c.chunk(); }(), Verdict::refused,
       "counter too large"},
      // Valid but not in the form the reference writes: kept as they came, and saved as they came.
      {"padded_action_in_column", "the action 1 spelled 0x81 0x00 inside its column",
       put.with(col::action, Bytes{0x7f, 0x81, 0x00}).chunk(), Verdict::accepted, nullptr},
      {"run_of_one", "a run of length one where the reference writes a literal",
       put.with(col::action, run(1, uleb(1))).chunk(), Verdict::accepted, nullptr},
      {"object_column_of_nulls", "a column of nulls written out where the reference leaves it away",
       put.with(col::obj_actor, nulls(1)).chunk(), Verdict::accepted, nullptr},
      {"boolean_with_bytes", "a boolean value followed by a byte that means nothing",
       put.with(col::val_meta, literal({uleb(0x12)})).with(col::val_raw, Bytes{7}).chunk(), Verdict::accepted, nullptr},
      // Sizes: what the bytes hold, not how few of them there are.
      {"list_of_70000", "a 79-byte change holding a list of 70,000 values", list_of_nulls(70000), Verdict::accepted, nullptr},
      {"delete_1500", "1,500 characters deleted in one splice", typed_then_deleted(2000, 1500), Verdict::accepted, nullptr},
      {"delete_100000", "100,000 characters deleted in one splice", typed_then_deleted(100000, 100000), Verdict::accepted, nullptr},
      {"zero_padding", "a 16 KB compressed change whose contents inflate to 16 MB of zeros after its columns",
       [&] { ChangeSpec c = put; c.extra.assign(16 << 20, 0); return c.compressed(); }(), Verdict::accepted, nullptr},
  };
  return rows;
}

// Rows the reference cannot be run on in a test (it would take minutes and gigabytes); ours are
// refused by the load's limits before anything is allocated for them.
std::vector<Row> over_limit_rows() {
  return {
      {"claims_2_to_the_40_operations", "a change whose action column is one run of 2^40 operations",
       ChangeSpec::put_a().with(col::action, run(std::int64_t(1) << 40, uleb(1))).chunk(), Verdict::refused,
       "operations in one load"},
      {"claims_16_million_operations", "a 79-byte change inserting 16,000,000 values into a list", list_of_nulls(16000000),
       Verdict::refused, "operations in one load"},
  };
}

Bytes state_of(const Document& d) { return d.save(); }

TEST(HostileInput, TableOfCraftedChunks) {
  const Document base = [] {
    Document d(ActorId::from_string("holder"));
    auto tx = d.transaction();
    (void)tx.put(ObjId::root(), std::string("kept"), std::int64_t{7});
    tx.commit();
    return d;
  }();
  const Bytes base_state = state_of(base);
  const char* dump = std::getenv("VESK_HOSTILE_DUMP");
  auto all = hostile_rows();
  const std::size_t hostile_rows_count = all.size();
  for (auto& r : over_limit_rows()) all.push_back(std::move(r));
  for (const auto& row : all) {
    SCOPED_TRACE(std::string(row.name) + ": " + row.story);
    if (dump) {
      std::filesystem::create_directories(dump);
      const bool over_limit = &row >= &all[hostile_rows_count];
      const char* verdict = over_limit ? ".over-limit" : row.reference == Verdict::accepted ? ".accepted" : ".refused";
      std::ofstream(std::string(dump) + "/" + row.name + verdict, std::ios::binary)
          .write(reinterpret_cast<const char*>(row.bytes.data()), static_cast<std::streamsize>(row.bytes.size()));
    }
    auto loaded = Document::load(row.bytes);
    if (row.reference == Verdict::refused) {
      ASSERT_FALSE(loaded);
      EXPECT_NE(loaded.error().display_chain().find(row.our_error), std::string::npos) << loaded.error().display_chain();
      // Refused into a document that holds something: it holds just that afterwards.
      Document holder = *Document::load(base_state);
      EXPECT_FALSE(holder.load_incremental(row.bytes));
      EXPECT_EQ(state_of(holder), base_state);
      continue;
    }
    ASSERT_TRUE(loaded) << loaded.error().display_chain();
    // Whatever is accepted saves to bytes that load again into the same document, and so does
    // a document that merged it into a history of its own.
    auto again = Document::load(loaded->save());
    ASSERT_TRUE(again) << again.error().display_chain();
    EXPECT_EQ(again->heads(), loaded->heads());
    EXPECT_EQ(again->save(), loaded->save());
    Document holder = *Document::load(base_state);
    ASSERT_TRUE(holder.merge(*loaded));
    auto merged = Document::load(holder.save());
    ASSERT_TRUE(merged) << merged.error().display_chain();
    EXPECT_EQ(merged->heads(), holder.heads());
  }
}

// Limits of one load are one budget: many chunks (or the many DEFLATE'd columns of one document,
// a megabyte of which once inflated to gigabytes) together spend what one could. Shown with
// small limits; the default is a few hundred megabytes.
TEST(HostileInput, LimitsSpanEveryChunkOfALoad) {
  detail::DecodeBudget budget(LoadLimits{.max_inflated_bytes = 1 << 20, .max_operations = 1 << 24});
  ChangeSpec c = ChangeSpec::put_a();
  c.extra.assign(400 << 10, 0);  // each change inflates to 400 KB
  Bytes one = c.compressed();
  int decoded = 0;
  for (int i = 0; i < 4; ++i) {
    detail::Reader in(one);
    auto chunk = detail::read_chunk(in);
    ASSERT_TRUE(chunk);
    if (!detail::decode_change_chunk(*chunk, budget)) break;
    ++decoded;
  }
  EXPECT_EQ(decoded, 2);

  // Operations likewise: a list of 3,000 values fits a budget of 10,000 (three per operation of a
  // change), a second one does not.
  detail::DecodeBudget ops(LoadLimits{.max_inflated_bytes = 1 << 20, .max_operations = 10000});
  Bytes list = list_of_nulls(2999);
  detail::Reader in1(list), in2(list);
  EXPECT_TRUE(detail::decode_change_chunk(*detail::read_chunk(in1), ops));
  auto second = detail::decode_change_chunk(*detail::read_chunk(in2), ops);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().display_chain().find("operations in one load"), std::string::npos);
}

// Nesting as deep as a hostile peer likes: 20,000 maps, each inside the previous one.
TEST(HostileInput, DeepNestingLoadsAndSaves) {
  Document d(ActorId::from_string("nester"));
  auto tx = d.transaction();
  ObjId at = ObjId::root();
  for (int i = 0; i < 20000; ++i) at = *tx.put_object(at, std::string("m"), ObjType::map);
  tx.commit();
  auto again = Document::load(d.save());
  ASSERT_TRUE(again) << again.error().display_chain();
  EXPECT_EQ(again->heads(), d.heads());
  Document other(ActorId::from_string("other"));
  ASSERT_TRUE(other.load_incremental(d.save_after({})));
  EXPECT_EQ(other.save(), again->save());
}

TEST(HostileInput, MalformedChunksAreErrors) {
  Bytes valid = sample_history();
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes contents_only(valid.begin() + 9, valid.end());
  std::vector<Case> cases = {
      {"bad magic", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"truncated header", {0x85, 0x6f, 0x4a, 0x83, 1, 2}},
      {"length beyond the data", {0x85, 0x6f, 0x4a, 0x83, 0, 0, 0, 0, 1, 0xff, 0xff, 0xff, 0xff, 0x0f}},
      {"unknown chunk type", header(7, {1, 2, 3})},
      {"bad checksum", [&] {
         Bytes b = valid;
         b[5] ^= 1;
         return b;
       }()},
      {"dependency count larger than the chunk", header(1, {0xff, 0xff, 0xff, 0xff, 0x0f})},
      // A change whose action column claims 2^62 operations in a single run.
      {"enormous run length", header(1, {0, 1, 'a', 1, 1, 0, 0, 0, 1, 0x42, 10, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x40, 1})},
      {"compressed change that is not DEFLATE", header(2, {1, 2, 3, 4})},
      {"document operation without an id", header(0, {0, 0, 0, 1, 0x42, 2, 0x7f, 0x01})},
  };
  for (const auto& c : cases) {
    auto loaded = Document::load(c.bytes);
    EXPECT_FALSE(loaded) << c.what;
    Document d;
    EXPECT_FALSE(d.load_incremental(c.bytes)) << c.what;
    EXPECT_FALSE(decode_changes(c.bytes)) << c.what;
  }
}

TEST(HostileInput, CompressedChangeChunksLoad) {
  Bytes valid = sample_history();
  detail::Reader in(valid);
  auto chunk = detail::read_chunk(in);
  ASSERT_TRUE(chunk);
  // Compressed form: DEFLATE of the contents, keeping the checksum of the plain chunk.
  Bytes packed = detail::deflate_raw(chunk->contents);
  Bytes compressed = {0x85, 0x6f, 0x4a, 0x83};
  compressed.insert(compressed.end(), chunk->checksum.begin(), chunk->checksum.end());
  compressed.push_back(2);
  detail::write_uleb(compressed, packed.size());
  compressed.insert(compressed.end(), packed.begin(), packed.end());
  auto change = decode_change(compressed);
  ASSERT_TRUE(change) << change.error().display_chain();
  EXPECT_EQ(change->bytes, Bytes(chunk->whole.begin(), chunk->whole.end()));
}

// Random corruption of valid chunks, re-wrapped with a correct checksum so that decoding gets past
// the container into the columns.
TEST(HostileInput, MutatedChunksNeverCrash) {
  Bytes history = sample_history();
  Document doc = *Document::load(history);
  Bytes saved = doc.save();
  std::vector<Bytes> seeds;
  for (const Bytes* src : {&history, &saved}) {
    detail::Reader in(*src);
    while (!in.done()) {
      auto c = detail::read_chunk(in);
      ASSERT_TRUE(c);
      seeds.push_back({static_cast<std::uint8_t>(c->type)});
      seeds.back().insert(seeds.back().end(), c->contents.begin(), c->contents.end());
    }
  }
  std::mt19937 rng(1234);
  int loaded_ok = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes s = seeds[rng() % seeds.size()];
    std::uint8_t type = s[0];
    Bytes contents(s.begin() + 1, s.end());
    for (int k = 0, n = 1 + rng() % 4; k < n && !contents.empty(); ++k) {
      std::size_t at = rng() % contents.size();
      switch (rng() % 4) {
        case 0: contents[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
        case 1: contents[at] = static_cast<std::uint8_t>(rng()); break;
        case 2: contents.erase(contents.begin() + at); break;
        default: contents.insert(contents.begin() + at, static_cast<std::uint8_t>(rng())); break;
      }
    }
    Bytes chunk = header(type, contents);
    auto d = Document::load(chunk);
    if (d) {
      ++loaded_ok;
      (void)d->save();  // whatever loaded must also save
    }
  }
  EXPECT_LT(loaded_ok, 3000);
}

}  // namespace
}  // namespace automerge
