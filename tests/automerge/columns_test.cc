// Column encodings against bytes the reference writes.
#include <gtest/gtest.h>

#include <random>

#include "chunk.h"
#include "columns.h"

namespace automerge::detail {
namespace {

// Each byte becomes two lower-case hex digits, high nibble first; for example, byte 0x7f gives
// "7f". This lets a failing EXPECT_EQ print the column as readable text.
std::string hex(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (auto x : b) {
    s += d[x >> 4];
    s += d[x & 15];
  }
  return s;
}

TEST(RleColumn, MatchesReferenceRunsLiteralsAndNulls) {
  // Object actor column of a reference change: root, root, 0, root, root, 0, 0, root, 0, 0, 0.
  RleEncoder<std::uint64_t> e;
  // A negative entry stands for the root, which this column stores as null; every other entry is
  // appended as a value.
  for (int v : {-1, -1, 0, -1, -1, 0, 0, -1, 0, 0, 0}) {
    if (v < 0)
      e.append_null();
    else
      e.append(std::uint64_t(v));
  }
  EXPECT_EQ(hex(e.finish()), "00027f000002020000010300");
}

TEST(RleColumn, CanonicalForms) {
  struct Case {
    std::vector<std::optional<std::uint64_t>> values;
    std::string hex;
  };
  // Each case pairs a sequence with the exact bytes expected from it. The two sequences with no
  // non-null value expect no bytes at all.
  std::vector<Case> cases = {
      {{}, ""},
      {{std::nullopt, std::nullopt}, ""},  // a column of nulls is left out
      {{5}, "7f05"},
      {{5, 5, 5}, "0305"},
      {{1, 2, 3}, "7d010203"},
      {{1, 2, 2}, "7f010202"},
      {{1, 1, 2}, "02017f02"},
      {{1, std::nullopt}, "7f010001"},
      {{std::nullopt, 1}, "00017f01"},
  };
  for (const auto& c : cases) {
    RleEncoder<std::uint64_t> e;
    for (auto v : c.values) e.append(v);
    auto bytes = e.finish();
    EXPECT_EQ(hex(bytes), c.hex);
    // The same bytes are decoded again, so each case checks both the written form and the round
    // trip.
    RleDecoder<std::uint64_t> d(bytes);
    std::vector<std::optional<std::uint64_t>> back;
    while (!d.done()) back.push_back(d.next());
    EXPECT_TRUE(d.ok());
    // An empty column decodes to nothing, so the all-null case cannot give its nulls back. The
    // values are compared only when bytes were expected.
    if (!c.hex.empty()) {
      EXPECT_EQ(back, c.values);
    }
  }
}

// A run appended at once writes the bytes that as many appends one by one write, whatever state
// the column is in before it (a run, literals, a lone value, nulls) and for runs of 0, 1 and more.
template <typename T>
void expect_runs_match_appends(const std::vector<std::optional<T>>& values, std::uint32_t seed) {
  // A fixed seed makes every trial repeatable. `story` records each step's run length and whether
  // it was a value or a null, so a failure can be rebuilt by hand.
  std::mt19937 rng(seed);
  for (int trial = 0; trial < 200; ++trial) {
    RleEncoder<T> at_once, one_by_one;
    std::string story;
    for (int step = 0; step < 12; ++step) {
      const std::optional<T>& v = values[rng() % values.size()];
      // Run lengths of 0 are included to check that an empty run changes nothing. Listing 1 twice
      // makes single values twice as likely as each other length.
      const std::uint64_t n = std::vector<std::uint64_t>{0, 1, 1, 2, 3, 9}[rng() % 6];
      story += std::to_string(n) + (v ? "v " : "null ");
      at_once.append_run(v, n);
      for (std::uint64_t k = 0; k < n; ++k) one_by_one.append(v);
    }
    // ASSERT stops at the first trial that differs, so only one story is printed.
    ASSERT_EQ(hex(at_once.finish()), hex(one_by_one.finish())) << story;
  }
}

TEST(RleColumn, RunsAppendedAtOnceMatchAppendsOneByOne) {
  // 300 needs more than one LEB byte. The string values check that the encoder works for a type
  // other than integers.
  expect_runs_match_appends<std::uint64_t>({std::nullopt, 0, 1, 300}, 3);
  expect_runs_match_appends<std::string>({std::nullopt, std::string("a"), std::string("key")}, 5);
}

TEST(DeltaColumn, RoundTripsRandomSequencesWithNulls) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::optional<std::int64_t>> values;
    std::int64_t v = 0;
    for (int i = 0, n = rng() % 40; i < n; ++i) {
      if (rng() % 5 == 0) {
        values.push_back(std::nullopt);
        continue;
      }
      // Steps range from -2 to 4, so the sequence mostly climbs but also falls, giving both
      // positive and negative deltas.
      v += static_cast<std::int64_t>(rng() % 7) - 2;
      values.push_back(v);
    }
    DeltaEncoder e;
    for (auto x : values) e.append(x);
    auto bytes = e.finish();
    DeltaDecoder d(bytes);
    for (auto x : values) EXPECT_EQ(d.next(), x);
    EXPECT_TRUE(d.ok());
    // `done` must hold right after the last expected value, so the decoder may not yield extra
    // values.
    EXPECT_TRUE(d.done());
  }
}

TEST(BoolColumn, AlternatingRunsStartWithFalse) {
  BoolEncoder e;
  for (bool b : {true, true, false, true}) e.append(b);
  // The sequence starts with true, so an empty run of false is written before the first true run.
  EXPECT_EQ(hex(e.finish()), "00020101");
  BoolEncoder all_false;
  for (int i = 0; i < 3; ++i) all_false.append(false);
  EXPECT_EQ(hex(all_false.finish()), "03");
  // Constructed with true, an encoder that has been given only false finishes with no bytes.
  BoolEncoder omitted(true);
  omitted.append(false);
  EXPECT_TRUE(omitted.finish().empty());
}

TEST(ValueColumn, EveryScalarTypeRoundTrips) {
  std::vector<ScalarValue> values = {Null{},        true,         false,           std::int64_t{-3},        Uint{300},
                                     1.5,           std::string("héllo"), Bytes{1, 2},  Counter{-7},             Timestamp{1700000000000},
                                     Unknown{12, {9, 9}}};
  ValueEncoder e;
  for (const auto& v : values) e.append(v);
  // The metadata and raw bytes are finished separately, and the decoder needs both to read the
  // values back.
  auto meta = e.finish_meta();
  auto raw = e.finish_raw();
  ValueDecoder d(meta, raw);
  for (const auto& v : values) EXPECT_EQ(d.next(), v);
  EXPECT_TRUE(d.ok());
}

TEST(ValueColumn, RejectsMalformedValues) {
  // A float with 3 bytes, and a string that is not UTF-8.
  for (auto [meta, raw] : std::vector<std::pair<Bytes, Bytes>>{{{0x7f, 0x35}, {1, 2, 3}}, {{0x7f, 0x26}, {0xc3, 0x28}}}) {
    ValueDecoder d(meta, raw);
    // The decoded value is ignored; only the error state is checked.
    d.next();
    EXPECT_FALSE(d.ok());
  }
}

// Each compression effort gives a raw DEFLATE stream that inflates to exactly its input, with
// both efforts' compressors in use on one thread in turn; on text the thorough one is no larger.
TEST(Deflate, EveryEffortInflatesBackToItsInput) {
  std::mt19937 rng(7);
  const std::vector<std::string> words{"the ", "shared ", "document ", "agent ", "writes ", "a ", "reply ", "below "};
  Bytes text, numbers, noise;
  while (text.size() < 60000) write_bytes(text, std::string_view(words[rng() % words.size()]));
  for (int i = 0; i < 20000; ++i) write_sleb(numbers, static_cast<std::int64_t>(rng() % 300) - 150);
  for (int i = 0; i < 20000; ++i) noise.push_back(static_cast<std::uint8_t>(rng()));
  const Bytes empty;
  // The second round uses each effort again after the other effort has run.
  for (int round = 0; round < 2; ++round) {
    for (const Bytes* input : std::initializer_list<const Bytes*>{&text, &numbers, &noise, &empty}) {
      for (DeflateEffort effort : {DeflateEffort::quick, DeflateEffort::thorough}) {
        DecodeBudget budget;
        auto back = inflate_raw(deflate_raw(*input, effort), budget);
        ASSERT_TRUE(back) << back.error().display_chain();
        EXPECT_EQ(*back, *input) << "input of " << input->size() << " bytes, effort " << static_cast<int>(effort);
      }
    }
  }
  EXPECT_LE(deflate_raw(text, DeflateEffort::thorough).size(), deflate_raw(text, DeflateEffort::quick).size());
}

TEST(Leb128, SignedAndUnsignedEdges) {
  // 63 and 64, and -64 and -65, fall on either side of the largest signed values that fit in one
  // LEB byte. The two 64-bit extremes need the most bytes.
  for (std::int64_t v : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{63}, std::int64_t{64}, std::int64_t{-64}, std::int64_t{-65},
                         INT64_MAX, INT64_MIN}) {
    Bytes b;
    write_sleb(b, v);
    Reader r(b);
    EXPECT_EQ(r.sleb(), v);
    EXPECT_TRUE(r.ok() && r.done());
  }
  for (std::uint64_t v : {std::uint64_t{0}, std::uint64_t{127}, std::uint64_t{128}, UINT64_MAX}) {
    Bytes b;
    write_uleb(b, v);
    Reader r(b);
    EXPECT_EQ(r.uleb(), v);
    EXPECT_TRUE(r.ok() && r.done());
  }
  // Every 0xff byte has its continuation bit set, and the eleven of them go past the ten bytes a
  // 64-bit value can take, so the read must fail.
  Bytes too_long(11, 0xff);
  Reader r(too_long);
  r.uleb();
  EXPECT_FALSE(r.ok());
}

}  // namespace
}  // namespace automerge::detail
