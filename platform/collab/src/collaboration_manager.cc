/*
 * Links this process to the collaboration broker over a non-blocking socket, which comes either
 * from the caller or from a descriptor number in the environment. Frames encoded by the wire codec
 * are queued in State's outbox and written as far as the socket takes them. poll writes what is
 * pending, then reads, decodes and turns broker frames into events. A link failure is kept in
 * State and reported once as a LinkFailure event. A write failure only ends the link after
 * everything already readable has been read.
 */
#include "vesk_ui/collaboration_manager.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "vesk/log.h"
#include "vesk_ui/wire_codec.h"

namespace vesk_ui {
namespace {

// A broker that stops reading must not make us buffer without end.
constexpr std::size_t kMaxOutboxBytes = std::size_t{256} << 20;
// How much one poll reads before handing out what it has, so a flood cannot stall the caller.
constexpr std::size_t kMaxReadPerPoll = std::size_t{16} << 20;

std::string system_error(int err) { return std::strerror(err); }

vesk::Result<void> prepare_descriptor(int fd) {
  // O_NONBLOCK makes send and recv return EAGAIN instead of waiting, which flush and receive take
  // to mean that there is nothing more to do for now.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    return vesk::fail("make descriptor " + std::to_string(fd) + " non-blocking: " + system_error(errno));
  }
  // The connection is this process's own; programs it may start must not hold it open.
  int fd_flags = fcntl(fd, F_GETFD);
  if (fd_flags < 0 || fcntl(fd, F_SETFD, fd_flags | FD_CLOEXEC) < 0) {
    return vesk::fail("mark descriptor " + std::to_string(fd) + " close-on-exec: " + system_error(errno));
  }
  return {};
}

}  // namespace

struct CollaborationManager::State {
  // Set to -1 once fail has closed the socket; the destructor closes only a descriptor that is
  // still open.
  int fd = -1;
  Route own_route;
  wire::FrameLimits limits;
  wire::FrameDecoder decoder;
  // Frames encoded by the wire codec, appended in order and written from the front.
  std::vector<std::uint8_t> outbox;
  // The bytes of outbox before this offset are already written; only the rest is pending.
  std::size_t outbox_sent = 0;
  // Set from the broker's Welcome; empty until one arrives.
  std::optional<std::uint64_t> route_number;
  std::optional<vesk::Error> failure;  // set when the link ended; handed out by the next poll
  // Makes poll report the failure as a LinkFailure event once, however often it is called
  // afterwards.
  bool failure_delivered = false;
  // Writing failed. What the broker sent before it went away is still read and handed out first.
  std::optional<vesk::Error> send_failure;

  ~State() {
    if (fd >= 0) ::close(fd);
  }

  void fail(vesk::Error error) {
    // The first error is kept; later calls only close and clear again.
    if (!failure) failure = std::move(error);
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
    outbox.clear();
    outbox_sent = 0;
  }

  void fail_sending(vesk::Error error) {
    if (!send_failure) send_failure = std::move(error);
    // Unlike fail, leaves the socket open so receive can still hand out what the broker has
    // already sent.
    outbox.clear();
    outbox_sent = 0;
  }

  void enqueue(const kj::Array<capnp::word>& frame) {
    // After any failure, new frames are dropped without notice; the caller learns of the failure
    // through poll or closed.
    if (failure || send_failure) return;
    auto bytes = wire::frame_bytes(frame);
    // Pending plus new bytes is checked against 256 MiB. For example, 255 MiB unsent plus a 2 MiB
    // frame fails sending, and the error reports the 255 MiB that were waiting.
    if (outbox.size() - outbox_sent + bytes.size() > kMaxOutboxBytes) {
      fail_sending(vesk::Error("the broker is not reading: " + std::to_string(outbox.size() - outbox_sent) +
                               " bytes are waiting to be sent"));
      return;
    }
    outbox.insert(outbox.end(), bytes.begin(), bytes.end());
    // Writing at once lets a small frame usually leave now instead of waiting for the next poll.
    flush();
  }

  // Writes as much of the outbox as the socket takes now.
  void flush() {
    while (!failure && !send_failure && outbox_sent < outbox.size()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
      // would end the process.
      ssize_t n = ::send(fd, outbox.data() + outbox_sent, outbox.size() - outbox_sent, MSG_NOSIGNAL);
      if (n > 0) {
        outbox_sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // The socket's buffer is full; what remains stays in the outbox for the next flush.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (errno == EPIPE || errno == ECONNRESET) {
        fail_sending(vesk::Error("the broker closed the connection"));
        return;
      }
      fail_sending(vesk::Error(system_error(errno)).context("send to the broker"));
      return;
    }
    // The written prefix is dropped only past 1 MiB, which bounds the memory it holds without
    // moving the unsent bytes on every write. With 3 MiB queued and 1.5 MiB written, 1.5 MiB is
    // erased and outbox_sent returns to 0.
    if (outbox_sent == outbox.size()) {
      outbox.clear();
      outbox_sent = 0;
    } else if (outbox_sent > (std::size_t{1} << 20)) {
      outbox.erase(outbox.begin(), outbox.begin() + static_cast<std::ptrdiff_t>(outbox_sent));
      outbox_sent = 0;
    }
  }

  void take_frame(const wire::FrameWords& frame, std::vector<CollabEvent>& events) {
    auto content = wire::decode_broker_frame(frame, limits);
    if (!content) {
      fail(std::move(content.error()).context("malformed frame from the broker"));
      return;
    }
    if (auto* welcome = std::get_if<wire::Welcome>(&*content)) {
      // A Welcome is consumed here and yields no event; only route_number changes.
      route_number = welcome->route_number;
    } else if (auto* refused = std::get_if<wire::ConnectionRefused>(&*content)) {
      fail(vesk::Error("the broker refused the connection: " + refused->reason));
    } else {
      events.push_back(std::move(std::get<CollabEvent>(*content)));
    }
  }

  // Reads what has arrived; true when the socket has nothing more for now.
  bool receive(std::vector<CollabEvent>& events) {
    // 64 KiB per recv; with the 16 MiB budget that is at most 256 full reads per poll.
    std::uint8_t buffer[64 * 1024];
    std::size_t total = 0;
    while (!failure && total < kMaxReadPerPoll) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        total += static_cast<std::size_t>(n);
        std::vector<wire::FrameWords> frames;
        // The decoder keeps a partial frame between calls and returns only complete ones; frames
        // completed before a decoding error are still taken.
        auto fed = decoder.feed({buffer, static_cast<std::size_t>(n)}, frames);
        for (const auto& frame : frames) {
          // Once a frame has failed the link, the rest of this read is not turned into events.
          if (failure) break;
          take_frame(frame, events);
        }
        if (!fed && !failure) fail(std::move(fed.error()).context("malformed frame from the broker"));
        continue;
      }
      // A peer that goes away with our bytes unread resets the connection instead of closing it:
      // to us both mean the same.
      if (n == 0 || errno == ECONNRESET) {
        // mid_frame tells an orderly close between frames apart from a close that cut a frame
        // short.
        fail(vesk::Error(decoder.mid_frame() ? "the broker closed the connection in the middle of a frame"
                                             : "the broker closed the connection"));
        return true;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      fail(vesk::Error(system_error(errno)).context("receive from the broker"));
    }
    // Reached either because a failure stopped the loop, giving true, or because the read budget
    // ran out, giving false. In the second case more may be waiting, so poll does not yet turn a
    // send failure into the end of the link.
    return failure.has_value();
  }
};

vesk::Result<int> inherited_descriptor() {
  const char* value = std::getenv(kCollabFdVariable);
  if (value == nullptr) {
    return vesk::fail(std::string("no inherited broker connection: ") + kCollabFdVariable + " is not set");
  }
  std::string_view text(value);
  int fd = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
  // The whole value must be a non-negative decimal: "7" gives 7, while "", "7x", " 7" and "-1" are
  // refused. from_chars accepts neither a "+" sign nor leading spaces, and it stops at the first
  // character that is not a digit.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || fd < 0) {
    return vesk::fail(std::string(kCollabFdVariable) + " holds " + vesk::log::quoted(text) +
                      ", not a descriptor number");
  }
  struct stat info {};
  // fstat proves that the number names an open descriptor, and S_ISSOCK below proves that it is a
  // socket.
  if (::fstat(fd, &info) != 0) {
    return vesk::fail("descriptor " + std::to_string(fd) + " named in " + kCollabFdVariable +
                      " is not open: " + system_error(errno));
  }
  if (!S_ISSOCK(info.st_mode)) {
    return vesk::fail("descriptor " + std::to_string(fd) + " named in " + kCollabFdVariable + " is not a socket");
  }
  return fd;
}

CollaborationManager::CollaborationManager(std::unique_ptr<State> state) : state_(std::move(state)) {}
CollaborationManager::CollaborationManager(CollaborationManager&&) noexcept = default;
CollaborationManager& CollaborationManager::operator=(CollaborationManager&&) noexcept = default;
CollaborationManager::~CollaborationManager() = default;

vesk::Result<CollaborationManager> CollaborationManager::for_route_from(
    Transport transport, std::string app, vesk::Uuid room, std::optional<std::string> record,
    std::string connection_id, std::optional<std::string> signing_identity, std::string participant_kind,
    wire::FrameLimits limits) {
  auto state = std::make_unique<State>();
  state->limits = limits;
  state->decoder = wire::FrameDecoder(limits);
  if (auto* socket = std::get_if<SocketTransport>(&transport)) {
    // From here State owns the descriptor, so every early return below closes it through State's
    // destructor.
    state->fd = socket->fd;
    if (state->fd < 0) return vesk::fail("no socket descriptor was given");
  } else {
    auto fd = inherited_descriptor();
    if (!fd) return vesk::fail(std::move(fd.error()));
    state->fd = *fd;
  }
  if (auto prepared = prepare_descriptor(state->fd); !prepared) return vesk::fail(std::move(prepared.error()));

  wire::Hello hello{app, record, room, std::move(connection_id), std::move(signing_identity),
                    std::move(participant_kind)};
  state->own_route = hello.own_route();
  // The Hello is the first frame on the link; the broker's Welcome or refusal reaches this process
  // only through poll.
  state->enqueue(wire::encode_hello(hello));
  // Only a write error or an overfull outbox shows up here; a refusal from the broker arrives
  // later, through poll.
  if (state->send_failure) {
    return vesk::fail(state->send_failure->context("introduce this participant to the broker"));
  }
  return CollaborationManager(std::move(state));
}

void CollaborationManager::join_route(const Route& route) { state_->enqueue(wire::encode_join(route)); }

void CollaborationManager::send(const Message& message) {
  auto frame = wire::encode_send(message);
  // A message that cannot be encoded is not sent, and the caller is not told.
  if (frame) state_->enqueue(*frame);
}

void CollaborationManager::send_to_route(const Route& route, const Message& message) {
  auto frame = wire::encode_send_to_route(route, message);
  if (frame) state_->enqueue(*frame);
}

std::vector<CollabEvent> CollaborationManager::poll() {
  std::vector<CollabEvent> events;
  if (!state_->failure) {
    // Writing first lets frames queued since the last poll leave before reading starts.
    state_->flush();
    bool drained = state_->receive(events);
    // Everything readable has been read: now a failed send ends the link.
    if (drained && !state_->failure && state_->send_failure) state_->fail(*state_->send_failure);
  }
  // Appended after the events read in the same poll, so those events come first.
  if (state_->failure && !state_->failure_delivered) {
    state_->failure_delivered = true;
    events.push_back(event::LinkFailure{*state_->failure});
  }
  return events;
}

const Route& CollaborationManager::own_route() const { return state_->own_route; }
std::optional<std::uint64_t> CollaborationManager::route_number() const { return state_->route_number; }
// True as soon as sending has failed, even before poll has read the rest and reported the
// LinkFailure.
bool CollaborationManager::closed() const { return state_->failure.has_value() || state_->send_failure.has_value(); }

}  // namespace vesk_ui
