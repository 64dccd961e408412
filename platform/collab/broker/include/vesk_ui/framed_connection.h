// FramedConnection: one non-blocking stream socket carrying Cap'n Proto frames both ways, the part
// that a participant's CollaborationManager and the reference room share.
//
// Reading cuts the stream into frames under FrameLimits and stops after a budget of bytes per call,
// so one flooding peer cannot stall its owner. Writing takes frames from a bounded Outbox and
// releases each as soon as it has gone. The connection reports how the stream ended as a value
// (the peer closed it, in the middle of a frame or not; a malformed frame; a system error) and
// leaves the wording to its owner, which knows who is at the other end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "vesk/error.h"
#include "vesk_ui/frame_decoder.h"
#include "vesk_ui/outbox.h"

namespace vesk_ui::wire {

struct ConnectionLimits {
  FrameLimits frames;
  // The most the outbox holds; a frame that would take it past this is refused.
  std::size_t max_outbox_bytes = std::size_t{256} << 20;
  // How much one read() takes from the socket before handing back what it has.
  std::size_t max_read_bytes = std::size_t{16} << 20;
};

// How the stream ended.
enum class EndKind {
  PeerClosed,          // the peer closed (or reset) the connection between frames
  PeerClosedMidFrame,  // ... after the start of a frame it never finished
  Malformed,           // the peer sent bytes that are not a frame within the limits
  SystemError,         // the operating system reported another failure
};

struct StreamEnd {
  EndKind kind;
  vesk::Error error;  // what was wrong (the decoder's finding or the system's message)
  // The peer went away with bytes sent to it still unread (it reset the connection instead of
  // closing it): they are lost, which matters to a sender that must know they arrived.
  bool unread_by_peer = false;
};

// What read() found after taking what had arrived.
struct Drained {};      // nothing more is waiting now
struct MoreWaiting {};  // the budget was spent with bytes still waiting
using ReadOutcome = std::variant<Drained, MoreWaiting, StreamEnd>;

// What write() achieved.
struct AllWritten {};  // the outbox is empty
struct SocketFull {};  // the socket takes no more now; the rest waits
using WriteOutcome = std::variant<AllWritten, SocketFull, StreamEnd>;

class FramedConnection {
 public:
  FramedConnection() : FramedConnection(-1, {}) {}
  // Takes ownership of `fd`, an open stream socket already made ready by prepare_descriptor().
  FramedConnection(int fd, ConnectionLimits limits);
  ~FramedConnection();

  FramedConnection(FramedConnection&& other) noexcept;
  FramedConnection& operator=(FramedConnection&& other) noexcept;
  FramedConnection(const FramedConnection&) = delete;
  FramedConnection& operator=(const FramedConnection&) = delete;

  // Makes the descriptor non-blocking and close-on-exec; an error names what failed.
  static vesk::Result<void> prepare_descriptor(int fd);

  // Queues a frame for write(), as one of `series` (see Outbox). OverCap leaves the outbox as it
  // was.
  Outbox::Push queue(SharedFrame frame, Outbox::Series series = Outbox::kNoSeries);
  Outbox::Push queue(kj::Array<capnp::word> frame) { return queue(share_frame(std::move(frame))); }

  // Writes as much of the outbox as the socket takes now.
  WriteOutcome write();

  // Reads what has arrived (up to the budget) and appends every frame it completes to `frames`.
  // Frames completed before an end are still appended.
  ReadOutcome read(std::vector<FrameWords>& frames);

  // Tells the peer that nothing more follows (it reads the end of the stream once it has read
  // everything before it) and keeps the socket for reading. What was still waiting is dropped.
  vesk::Result<void> shut_writing();

  // Closes the socket and drops what was waiting to be sent.
  void close();
  // Drops what was waiting to be sent and keeps the socket for reading.
  void discard_outbox() { outbox_.clear(); }

  bool is_open() const { return fd_ >= 0; }
  int descriptor() const { return fd_; }
  // The poll(2) events worth waiting for: input always, output while something waits to be sent.
  short poll_events() const;
  bool has_unsent() const { return !outbox_.empty(); }
  const Outbox& outbox() const { return outbox_; }
  const ConnectionLimits& limits() const { return limits_; }

 private:
  int fd_;
  ConnectionLimits limits_;
  FrameDecoder decoder_;
  Outbox outbox_;
};

}  // namespace vesk_ui::wire
