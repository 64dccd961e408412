/*
 * Rebuilds frames from a byte stream that may arrive in pieces of any size. feed first collects
 * the 4-byte segment count and sizes the segment table from it. check_header then sums the segment
 * sizes against the word limit and seeds the body with the header bytes. Later bytes fill the body
 * up to the announced total. At that point the frame is handed out and all state resets for the
 * next one, so each emitted frame still begins with its own header.
 */
#include "vesk_ui/frame_decoder.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace vesk_ui::wire {
namespace {

// Reads the bytes as little-endian whatever the host's byte order: bytes 02 00 00 00 give 2.
std::uint32_t read_u32_le(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

constexpr std::size_t kWordBytes = sizeof(capnp::word);

}  // namespace

vesk::Result<void> FrameDecoder::check_header() {
  // The first word stores the segment count minus one, so a stored 0 means one segment. The
  // frame's size in words is the header's words plus the size of each segment.
  std::uint64_t segments = header_.size() >= 4 ? std::uint64_t{read_u32_le(header_.data())} + 1 : 0;
  std::uint64_t words = header_size_ / kWordBytes;
  for (std::uint64_t i = 0; i < segments; ++i) {
    words += read_u32_le(header_.data() + 4 + 4 * i);
  }
  if (words > limits_.max_frame_words) {
    return vesk::fail("frame of " + std::to_string(words * kWordBytes) + " bytes exceeds the limit of " +
                      std::to_string(limits_.max_frame_words * kWordBytes) + " bytes");
  }
  frame_bytes_ = static_cast<std::size_t>(words * kWordBytes);
  body_.clear();
  body_.resize(header_size_ / kWordBytes);
  std::memcpy(body_.data(), header_.data(), header_size_);
  body_filled_ = header_size_;
  return {};
}

vesk::Result<void> FrameDecoder::feed(std::span<const std::uint8_t> bytes, std::vector<FrameWords>& frames) {
  while (!bytes.empty()) {
    if (header_size_ == 0 || header_filled_ < header_size_) {
      // Still reading the segment table: first its count, then the sizes.
      if (header_.size() < kWordBytes) header_.resize(kWordBytes);
      std::size_t want = (header_size_ == 0 ? 4 : header_size_) - header_filled_;
      std::size_t take = std::min(want, bytes.size());
      std::memcpy(header_.data() + header_filled_, bytes.data(), take);
      header_filled_ += take;
      bytes = bytes.subspan(take);
      if (header_size_ == 0) {
        if (header_filled_ < 4) continue;
        std::uint64_t segments = std::uint64_t{read_u32_le(header_.data())} + 1;
        if (segments > limits_.max_segments) {
          return vesk::fail("frame declares " + std::to_string(segments) + " segments; at most " +
                            std::to_string(limits_.max_segments) + " are accepted");
        }
        // The table holds 4 bytes of count plus 4 per segment, rounded up to whole 8-byte words.
        // One segment gives 8 bytes; two segments give 12, rounded up to 16.
        header_size_ = static_cast<std::size_t>((4 + 4 * segments + 7) / 8 * 8);
        header_.resize(header_size_);
        continue;
      }
      if (header_filled_ < header_size_) continue;
      if (auto checked = check_header(); !checked) return checked;
    } else {
      std::size_t take = std::min(frame_bytes_ - body_filled_, bytes.size());
      std::size_t needed_words = (body_filled_ + take + kWordBytes - 1) / kWordBytes;
      // Capacity doubles with the data that has actually arrived but stops at the frame's size. A
      // header that announces a huge frame therefore costs memory only as its bytes come in.
      if (needed_words > body_.capacity()) {
        // Grow with what has arrived, never straight to the announced size.
        body_.reserve(std::min(frame_bytes_ / kWordBytes, std::max(needed_words, body_.capacity() * 2)));
      }
      body_.resize(needed_words);
      std::memcpy(reinterpret_cast<std::uint8_t*>(body_.data()) + body_filled_, bytes.data(), take);
      body_filled_ += take;
      bytes = bytes.subspan(take);
    }
    // Checked after either branch. A header whose segments are all empty completes the frame at
    // once, with no body bytes at all.
    if (header_size_ != 0 && header_filled_ == header_size_ && body_filled_ == frame_bytes_) {
      frames.push_back(std::move(body_));
      body_ = {};
      body_filled_ = 0;
      frame_bytes_ = 0;
      header_.clear();
      header_filled_ = 0;
      header_size_ = 0;
    }
  }
  return {};
}

}  // namespace vesk_ui::wire
