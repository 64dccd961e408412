// Outbox: the frames waiting to go out on one connection, with a cap on the bytes it holds.
//
// Frames are kept whole and may be shared: a room that sends one event to many participants
// encodes it once and every participant's outbox holds the same bytes. A frame is released the
// moment its last byte has been written, so a connection that drains slowly holds only what is
// still unsent. The cap counts every byte held, including the already-written start of the frame
// in progress, so it bounds the memory a peer that stops reading can cost.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>

#include <capnp/common.h>
#include <kj/array.h>

namespace vesk_ui::wire {

// One encoded frame, shareable between the outboxes of several connections.
using SharedFrame = std::shared_ptr<const kj::Array<capnp::word>>;

SharedFrame share_frame(kj::Array<capnp::word> frame);

class Outbox {
 public:
  enum class Push { Queued, OverCap };

  explicit Outbox(std::size_t cap_bytes) : cap_(cap_bytes) {}

  // Queues a frame unless that would make the outbox hold more than its cap; a refused frame
  // leaves the outbox as it was.
  Push push(SharedFrame frame);

  // Points `slots` at the unsent bytes, oldest first; returns how many slots it filled.
  std::size_t gather(std::span<iovec> slots) const;

  // `count` bytes from the front have been written: frames written to their end are released.
  void consume(std::size_t count);

  void clear();

  bool empty() const { return frames_.empty(); }
  std::size_t held_bytes() const { return held_; }
  std::size_t unsent_bytes() const { return held_ - front_written_; }
  std::size_t frame_count() const { return frames_.size(); }
  std::size_t cap_bytes() const { return cap_; }

 private:
  std::deque<SharedFrame> frames_;
  std::size_t front_written_ = 0;  // bytes of frames_.front() already written
  std::size_t held_ = 0;           // bytes of every frame held, written or not
  std::size_t cap_;
};

}  // namespace vesk_ui::wire
