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
#include "hostile_cases.h"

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

// The crafted chunks, with the reference's verdicts, live in hostile_cases.h.
using namespace hostile_cases;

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
    // Its changes, sent on as change chunks, rebuild a document that saves to the same bytes.
    auto rebuilt = Document::load(loaded->save_after({}));
    ASSERT_TRUE(rebuilt) << rebuilt.error().display_chain();
    EXPECT_EQ(rebuilt->save(), loaded->save());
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
