// FrameDecoder: cuts a byte stream into Cap'n Proto messages in the standard stream framing.
//
// Bytes arrive in arbitrary pieces from a non-blocking socket. The segment table is checked
// against the limits before any room for the frame is set aside, and the frame's buffer grows only
// as its bytes actually arrive, so a peer that announces a huge frame and sends little costs
// little. A violation is reported once; the stream cannot be resynchronised after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <capnp/common.h>

#include "vesk/error.h"

namespace vesk_ui::wire {

struct FrameLimits {
  std::uint32_t max_segments = 64;
  std::size_t max_frame_words = std::size_t{64} << 17;  // 64 MiB
  // Cap'n Proto's guards for reading a frame: words visited and pointer depth.
  std::uint64_t traversal_limit_words = std::uint64_t{64} << 17;
  unsigned nesting_limit = 64;
  // Entries of all the lists one frame holds (providers, actions, parameters, choices, produced
  // resources), counted before they are decoded: each becomes a record in memory however few bytes
  // its list takes, and a list of empty records takes none. A frame also holds no more entries
  // than it has words.
  std::uint64_t max_list_entries = std::uint64_t{1} << 18;
};

// One complete frame: the segment table and its segments, word-aligned.
using FrameWords = std::vector<capnp::word>;

class FrameDecoder {
 public:
  explicit FrameDecoder(FrameLimits limits = {}) : limits_(limits) {}

  // Takes the next bytes of the stream and appends every frame they complete to `frames`.
  vesk::Result<void> feed(std::span<const std::uint8_t> bytes, std::vector<FrameWords>& frames);

  // Whether a frame has begun and not yet ended (a stream that ends now is cut off mid-frame).
  bool mid_frame() const { return header_filled_ > 0; }

  const FrameLimits& limits() const { return limits_; }

 private:
  vesk::Result<void> check_header();

  FrameLimits limits_;
  // The first word of the table until the segment count is known, then the whole table.
  std::vector<std::uint8_t> header_;
  std::size_t header_filled_ = 0;
  std::size_t header_size_ = 0;  // 0 until the segment count is known
  std::size_t frame_bytes_ = 0;  // total size of the current frame, once the table is read
  FrameWords body_;
  std::size_t body_filled_ = 0;  // bytes of the frame (table included) copied into body_
};

}  // namespace vesk_ui::wire
