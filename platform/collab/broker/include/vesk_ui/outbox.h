// Outbox: the frames waiting to go out on one connection, with a cap on the bytes it holds.
//
// Frames are kept whole and may be shared: a room that sends one event to many participants
// encodes it once and every participant's outbox holds the same bytes. A frame is released the
// moment its last byte has been written, so a connection that drains slowly holds only what is
// still unsent. The cap counts every byte held, including the already-written start of the frame
// in progress, so it bounds the memory a peer that stops reading can cost.
//
// Some frames make the ones before them worthless: a catalogue replaces the whole catalogue the
// reader holds. Such frames are pushed as one of a series; a newer frame of a series takes the
// place of the older one that has not begun to go out, so a reader slower than a publisher is sent
// the latest state instead of a growing backlog of stale ones.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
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
  // A kind of frame where each one supersedes the ones before it; kNoSeries for every other frame.
  using Series = std::uint32_t;
  static constexpr Series kNoSeries = 0;

  explicit Outbox(std::size_t cap_bytes) : cap_(cap_bytes) {}

  // Queues a frame unless that would make the outbox hold more than its cap; a refused frame
  // leaves the outbox as it was. A frame of a series replaces, in its place in the queue, the
  // frame of the same series still waiting whole; it goes to the end when there is none (the last
  // one has gone out or begun to).
  Push push(SharedFrame frame, Series series = kNoSeries);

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
  // Whether the frame at `position` (counted over the outbox's life) is still waiting whole.
  bool waiting_whole(std::uint64_t position) const;

  std::deque<SharedFrame> frames_;
  std::uint64_t released_ = 0;     // frames released so far: the position of frames_.front()
  std::map<Series, std::uint64_t> latest_;  // the position of the newest frame of each series
  std::size_t front_written_ = 0;  // bytes of frames_.front() already written
  std::size_t held_ = 0;           // bytes of every frame held, written or not
  std::size_t cap_;
};

}  // namespace vesk_ui::wire
