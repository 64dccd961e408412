/*
 * Wraps a non-blocking socket descriptor that it owns, decoding incoming bytes into frames and
 * sending queued frames from an outbox. read and write loop until the socket has nothing more to
 * give or take, then report how they stopped as an outcome value. close releases the descriptor
 * and empties the outbox, after which queue accepts nothing and read and write do nothing. Moves
 * hand the descriptor over and leave the source at -1, so only one object ever closes it.
 */
#include "vesk_ui/framed_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace vesk_ui::wire {
namespace {

// Frames gathered into one sendmsg call.
constexpr std::size_t kGatherSlots = 64;
// The number of bytes asked of recv on each call.
constexpr std::size_t kReadChunk = 64 * 1024;

vesk::Error system_error(int err) { return vesk::Error(std::strerror(err)); }

}  // namespace

// Sets O_NONBLOCK, so recv and sendmsg report EAGAIN instead of blocking. read's Drained outcome
// and write's SocketFull outcome depend on this.
vesk::Result<void> FramedConnection::prepare_descriptor(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    return vesk::fail(system_error(errno).context("make descriptor " + std::to_string(fd) + " non-blocking"));
  }
  // The connection is this process's own; programs it may start must not hold it open.
  int fd_flags = ::fcntl(fd, F_GETFD);
  if (fd_flags < 0 || ::fcntl(fd, F_SETFD, fd_flags | FD_CLOEXEC) < 0) {
    return vesk::fail(system_error(errno).context("mark descriptor " + std::to_string(fd) + " close-on-exec"));
  }
  return {};
}

FramedConnection::FramedConnection(int fd, ConnectionLimits limits)
    : fd_(fd), limits_(limits), decoder_(limits.frames), outbox_(limits.max_outbox_bytes) {}

FramedConnection::~FramedConnection() { close(); }

FramedConnection::FramedConnection(FramedConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      limits_(other.limits_),
      decoder_(std::move(other.decoder_)),
      outbox_(std::move(other.outbox_)) {}

FramedConnection& FramedConnection::operator=(FramedConnection&& other) noexcept {
  if (this != &other) {
    // Closes first, so the descriptor this object held is released before it is overwritten.
    close();
    fd_ = std::exchange(other.fd_, -1);
    limits_ = other.limits_;
    decoder_ = std::move(other.decoder_);
    outbox_ = std::move(other.outbox_);
  }
  return *this;
}

void FramedConnection::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  outbox_.clear();
}

Outbox::Push FramedConnection::queue(SharedFrame frame, Outbox::Series series) {
  // Answers Queued, so callers see no over-cap failure, and the frame is simply not kept.
  if (fd_ < 0) return Outbox::Push::Queued;  // nothing goes out on a closed connection
  return outbox_.push(std::move(frame), series);
}

vesk::Result<void> FramedConnection::shut_writing() {
  outbox_.clear();
  if (fd_ >= 0 && ::shutdown(fd_, SHUT_WR) != 0) {
    return vesk::fail(system_error(errno).context("shut the connection for writing"));
  }
  return {};
}

WriteOutcome FramedConnection::write() {
  std::array<iovec, kGatherSlots> slots{};
  while (fd_ >= 0 && !outbox_.empty()) {
    msghdr message{};
    message.msg_iov = slots.data();
    message.msg_iovlen = outbox_.gather(slots);
    // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE signal. sendmsg
    // may take only part of the gathered frames. consume advances by exactly n bytes, and the loop
    // then gathers again.
    ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
    if (n > 0) {
      outbox_.consume(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return SocketFull{};
    if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) {
      const int err = errno;
      // The third value is true only for a reset, which read also treats as the peer leaving our
      // bytes unread.
      return StreamEnd{EndKind::PeerClosed, system_error(err), err == ECONNRESET};
    }
    return StreamEnd{EndKind::SystemError, system_error(n < 0 ? errno : EIO)};
  }
  return AllWritten{};
}

ReadOutcome FramedConnection::read(std::vector<FrameWords>& frames) {
  std::array<std::uint8_t, kReadChunk> buffer;
  std::size_t total = 0;
  while (fd_ >= 0) {
    // The budget is checked before each recv, so one call can overshoot it by up to one chunk.
    // MoreWaiting tells the caller that bytes may still be waiting.
    if (total >= limits_.max_read_bytes) return MoreWaiting{};
    ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n > 0) {
      total += static_cast<std::size_t>(n);
      auto fed = decoder_.feed({buffer.data(), static_cast<std::size_t>(n)}, frames);
      if (!fed) return StreamEnd{EndKind::Malformed, std::move(fed.error())};
      continue;
    }
    // A peer that goes away with our bytes unread resets the connection instead of closing it.
    if (n == 0 || errno == ECONNRESET) {
      // Whether the stream ended inside a frame comes from the decoder's state. unread_by_peer is
      // set only in the reset case, where n is -1.
      StreamEnd end = decoder_.mid_frame() ? StreamEnd{EndKind::PeerClosedMidFrame, vesk::Error("cut off in a frame")}
                                           : StreamEnd{EndKind::PeerClosed, vesk::Error("closed")};
      end.unread_by_peer = n < 0;
      return end;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Drained{};
    return StreamEnd{EndKind::SystemError, system_error(errno)};
  }
  return Drained{};
}

// Asks for writability only while bytes are queued, so a poll does not wake on a writable socket
// when there is nothing to send. A closed connection asks for nothing.
short FramedConnection::poll_events() const {
  if (fd_ < 0) return 0;
  return static_cast<short>(POLLIN | (outbox_.empty() ? 0 : POLLOUT));
}

}  // namespace vesk_ui::wire
