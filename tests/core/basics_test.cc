// Uuid forms, durations, errors and the debug form of floats: the small things every layer shares.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vesk/debug_float.h"
#include "vesk/duration.h"
#include "vesk/error.h"
#include "vesk/uuid.h"

namespace vesk {
namespace {

// A float reads back as a float: a whole value keeps ".0", one already written with a point or an
// exponent gets nothing added, and the values without digits are named.
TEST(DebugFloatTest, WholeValuesKeepAPointAndTheRestReadAsWritten) {
  // Each pair is a value and the exact text debug_float must give for it. Exponent forms carry a
  // sign and at least two digits, so 1.5e-7 is written 1.5e-07, and negative zero keeps its sign.
  const std::vector<std::pair<double, std::string>> cases = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-3.0, "-3.0"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {1e300, "1e+300"},
      {1.5e-7, "1.5e-07"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  // NaN never compares equal to itself, so every case is checked through its text alone, and that
  // text is streamed so a failing case names itself.
  for (const auto& [value, text] : cases) EXPECT_EQ(debug_float(value), text) << text;
}

TEST(UuidTest, ParsesStandardFormsAndRefusesTheRest) {
  // Every accepted form must print back as this lower-case, hyphenated text, so upper case, braces
  // and the urn prefix all come out the same.
  const std::string canonical = "67e55044-10b1-426f-9247-bb680e5fe0c8";
  // Each refused text differs from an accepted one in one thing: a digit too few or too many, a
  // wrong separator, a hyphen moved by one place, a letter that is not hex, an unclosed brace, or
  // a hyphen in place of the last of the 32 digits.
  const std::vector<std::pair<std::string, bool>> cases = {
      {canonical, true},
      {"67E55044-10B1-426F-9247-BB680E5FE0C8", true},
      {"67e5504410b1426f9247bb680e5fe0c8", true},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c8}", true},
      {"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8", true},
      {"URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8", true},
      {"", false},
      {"67e55044-10b1-426f-9247-bb680e5fe0c", false},
      {"67e55044-10b1-426f-9247-bb680e5fe0c8a", false},
      {"67e55044+10b1-426f-9247-bb680e5fe0c8", false},
      {"67e5504-410b1-426f-9247-bb680e5fe0c8", false},
      {"g7e55044-10b1-426f-9247-bb680e5fe0c8", false},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c8", false},
      {"67e5504410b1426f9247bb680e5fe0c-", false},
  };
  for (const auto& [text, ok] : cases) {
    auto parsed = Uuid::parse(text);
    EXPECT_EQ(parsed.has_value(), ok) << text;
    if (parsed) {
      EXPECT_EQ(parsed->to_string(), canonical) << text;
    }
  }
}

// Two UUIDs made one after the other must differ.
TEST(UuidTest, NewV4IsRandomVersion4) {
  auto a = Uuid::new_v4(), b = Uuid::new_v4();
  EXPECT_NE(a, b);
  // The high nibble of byte 6 holds the version, 4. The top two bits of byte 8 hold the variant,
  // binary 10, which reads as 2 after the shift by 6.
  EXPECT_EQ(a.bytes()[6] >> 4, 4);
  EXPECT_EQ(a.bytes()[8] >> 6, 2);
  // Printing and parsing back must give the same value, so the text form loses nothing.
  EXPECT_EQ(Uuid::parse(a.to_string()), a);
}

TEST(DurationTest, MillisecondsSplitIntoSecondsAndNanos) {
  // 1500 ms splits into the whole seconds, 1500 / 1000 = 1, and the remainder in nanoseconds, 500
  // × 1,000,000.
  EXPECT_EQ(Duration::from_millis(1500), (Duration{1, 500'000'000}));
  EXPECT_EQ(Duration::from_millis(999), (Duration{0, 999'000'000}));
  const auto max = std::numeric_limits<std::uint64_t>::max();
  // The largest uint64 of milliseconds must read back exactly, so neither the split nor the
  // recombination may overflow or drop a unit.
  EXPECT_EQ(Duration::from_millis(max).as_millis_saturating(), max);
  EXPECT_EQ(Duration::from_millis(1500).as_millis_saturating(), 1500u);
}

TEST(DurationTest, DeadlinesSaturateInsteadOfWrapping) {
  const auto now = std::chrono::steady_clock::now();
  // Adding the longest duration to now would run past what steady_clock can hold, so the deadline
  // is expected to clamp to time_point::max().
  const auto far = deadline_after(now, Duration::from_millis(std::numeric_limits<std::uint64_t>::max()));
  EXPECT_EQ(far, std::chrono::steady_clock::time_point::max());
  EXPECT_EQ(deadline_after(now, Duration{}), now);
  EXPECT_EQ(deadline_after(now, Duration::from_millis(1500)) - now, std::chrono::milliseconds(1500));
}

TEST(ErrorTest, ContextBuildsTheChainOutermostFirst) {
  Error root("No such file or directory");
  // context is called on an rvalue and puts its text outermost. The message it wraps moves to the
  // front of the causes.
  auto wrapped = std::move(root).context("connect to typed endpoint at /x").context("start");
  EXPECT_EQ(wrapped.message(), "start");
  // The causes run from the newest wrapper inward and end with the root message.
  EXPECT_EQ(wrapped.causes(), (std::vector<std::string>{"connect to typed endpoint at /x", "No such file or directory"}));
  EXPECT_EQ(wrapped.display_chain(), "start: connect to typed endpoint at /x: No such file or directory");
  // An error without causes displays as its message alone, with no separator.
  EXPECT_EQ(Error("alone").display_chain(), "alone");
}

}  // namespace
}  // namespace vesk
