/*
 * Tests FrameDecoder, which takes a byte stream fed in pieces of any size and appends each
 * complete frame, as words, to the caller's vector. Real frames come from the wire codec's
 * encoders, while hostile headers are written by hand as little-endian segment tables. feed fails
 * for a header that breaks FrameLimits, and mid_frame reports bytes left over from an unfinished
 * frame.
 */
#include "vesk_ui/frame_decoder.h"

#include <gtest/gtest.h>

#include <capnp/message.h>
#include <capnp/serialize.h>

#include <cstring>

#include "vesk_ui/wire_codec.h"

namespace vesk_ui::wire {
namespace {

std::vector<std::uint8_t> bytes_of(const kj::Array<capnp::word>& frame) {
  auto b = frame_bytes(frame);
  return {b.begin(), b.end()};
}

// Writes each 32-bit value least significant byte first; for example, 1024 becomes 00 04 00 00.
std::vector<std::uint8_t> little_endian(std::initializer_list<std::uint32_t> words) {
  std::vector<std::uint8_t> out;
  for (auto w : words) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  }
  return out;
}

// Three real frames of different sizes, one after the other.
std::vector<std::uint8_t> three_frames() {
  std::vector<std::uint8_t> stream;
  // The 5000-character refusal makes the middle frame longer than the 4097-byte piece, so even
  // that size splits it.
  for (const auto& frame : {encode_welcome(7), encode_refused(std::string(5000, 'x')), encode_welcome(9)}) {
    auto b = bytes_of(frame);
    stream.insert(stream.end(), b.begin(), b.end());
  }
  return stream;
}

TEST(FrameDecoder, CutsTheStreamIntoFramesWhateverThePieceSize) {
  const auto stream = three_frames();
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{4097}, stream.size()}) {
    FrameDecoder decoder;
    std::vector<FrameWords> frames;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      auto n = std::min(piece, stream.size() - at);
      ASSERT_TRUE(decoder.feed({stream.data() + at, n}, frames)) << "piece " << piece;
    }
    ASSERT_EQ(frames.size(), 3u) << "piece " << piece;
    EXPECT_FALSE(decoder.mid_frame());
    // Decoding the middle and last frames shows their words arrived intact, not just that the
    // count is right.
    auto middle = decode_broker_frame(frames[1], {});
    ASSERT_TRUE(middle);
    EXPECT_EQ(std::get<ConnectionRefused>(*middle).reason, std::string(5000, 'x'));
    auto last = decode_broker_frame(frames[2], {});
    ASSERT_TRUE(last);
    EXPECT_EQ(std::get<Welcome>(*last).route_number, 9u);
  }
}

TEST(FrameDecoder, ReportsAFrameCutOffMidway) {
  auto b = bytes_of(encode_welcome(1));
  FrameDecoder decoder;
  std::vector<FrameWords> frames;
  // All bytes but the last: no frame comes out, and the decoder remembers it is inside one.
  ASSERT_TRUE(decoder.feed({b.data(), b.size() - 1}, frames));
  EXPECT_TRUE(frames.empty());
  EXPECT_TRUE(decoder.mid_frame());
}

struct HostileHeader {
  const char* name;
  std::vector<std::uint8_t> bytes;
  const char* error_part;
};

TEST(FrameDecoder, RefusesHostileSegmentTablesBeforeSettingRoomAside) {
  FrameLimits limits;
  limits.max_segments = 4;
  limits.max_frame_words = 1024;
  // The first word holds the segment count minus one, which is why 4 is reported as 5 segments
  // against a maximum of 4.
  const std::vector<HostileHeader> cases = {
      {"segment count at the 32-bit maximum", little_endian({0xFFFFFFFFu}), "4294967296 segments"},
      {"one segment too many", little_endian({4u}), "5 segments"},
      {"a segment of 4 GiB", little_endian({0u, 0xFFFFFFFFu}), "exceeds the limit"},
      {"sizes that only overflow when summed", little_endian({1u, 0x80000000u, 0x80000000u, 0u}),
       "exceeds the limit"},
      {"one word above the limit", little_endian({0u, 1024u}), "exceeds the limit"},
  };
  for (const auto& c : cases) {
    FrameDecoder decoder(limits);
    std::vector<FrameWords> frames;
    auto fed = decoder.feed(c.bytes, frames);
    ASSERT_FALSE(fed) << c.name;
    EXPECT_NE(fed.error().display_chain().find(c.error_part), std::string::npos)
        << c.name << ": " << fed.error().display_chain();
    EXPECT_TRUE(frames.empty()) << c.name;
  }
}

TEST(FrameDecoder, AcceptsAFrameExactlyAtTheLimit) {
  FrameLimits limits;
  limits.max_frame_words = 1 + 1023;  // table word + segment
  // Count word 0 means one segment, of 1023 words. With the 8-byte table that makes 1024 words,
  // exactly the limit, and the emitted frame keeps the table.
  auto header = little_endian({0u, 1023u});
  std::vector<std::uint8_t> stream = header;
  stream.resize(header.size() + 1023 * 8, 0);
  FrameDecoder decoder(limits);
  std::vector<FrameWords> frames;
  ASSERT_TRUE(decoder.feed(stream, frames));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].size(), 1024u);
}

}  // namespace
}  // namespace vesk_ui::wire
