#include "vesk_ui/collaboration_manager.h"

#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "vesk/log.h"
#include "vesk_ui/wire_codec.h"

namespace vesk_ui {
namespace {

std::string system_error(int err) { return std::strerror(err); }

// The failure of a stream that ended while reading from the broker.
vesk::Error read_end_error(wire::StreamEnd end) {
  switch (end.kind) {
    case wire::EndKind::PeerClosed: return vesk::Error("the broker closed the connection");
    case wire::EndKind::PeerClosedMidFrame:
      return vesk::Error("the broker closed the connection in the middle of a frame");
    case wire::EndKind::Malformed: return std::move(end.error).context("malformed frame from the broker");
    case wire::EndKind::SystemError: break;
  }
  return std::move(end.error).context("receive from the broker");
}

vesk::Error write_end_error(wire::StreamEnd end) {
  if (end.kind == wire::EndKind::PeerClosed) return vesk::Error("the broker closed the connection");
  return std::move(end.error).context("send to the broker");
}

timespec time_left(CollaborationManager::Clock::time_point deadline) {
  auto left = deadline - CollaborationManager::Clock::now();
  if (left <= CollaborationManager::Clock::duration::zero()) return timespec{0, 0};
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds);
  // A deadline decades away is as good as none; keep the seconds inside what time_t holds.
  constexpr std::int64_t kMaxSeconds = std::int64_t{1} << 31;
  return timespec{static_cast<std::time_t>(std::min<std::int64_t>(seconds.count(), kMaxSeconds)),
                  static_cast<long>(nanos.count())};
}

}  // namespace

struct CollaborationManager::State {
  wire::FramedConnection connection;
  Route own_route;
  std::optional<std::uint64_t> route_number;
  std::optional<vesk::Error> failure;  // set when the link ended; handed out by the next poll
  bool failure_delivered = false;
  // Writing failed. What the broker sent before it went away is still read and handed out first.
  std::optional<vesk::Error> send_failure;

  void fail(vesk::Error error) {
    if (!failure) failure = std::move(error);
    connection.close();
  }

  void fail_sending(vesk::Error error) {
    if (!send_failure) send_failure = std::move(error);
    connection.discard_outbox();
  }

  void enqueue(kj::Array<capnp::word> frame) {
    if (failure || send_failure) return;
    if (connection.queue(std::move(frame)) == wire::Outbox::Push::OverCap) {
      fail_sending(vesk::Error("the broker is not reading: " + std::to_string(connection.outbox().held_bytes()) +
                               " bytes are waiting to be sent"));
      return;
    }
    flush();
  }

  // Writes as much of the outbox as the socket takes now.
  void flush() {
    if (failure || send_failure) return;
    auto outcome = connection.write();
    if (auto* end = std::get_if<wire::StreamEnd>(&outcome)) fail_sending(write_end_error(std::move(*end)));
  }

  void take_frame(const wire::FrameWords& frame, std::vector<CollabEvent>& events) {
    auto content = wire::decode_broker_frame(frame, connection.limits().frames);
    if (!content) {
      fail(std::move(content.error()).context("malformed frame from the broker"));
      return;
    }
    if (auto* welcome = std::get_if<wire::Welcome>(&*content)) {
      route_number = welcome->route_number;
    } else if (auto* refused = std::get_if<wire::ConnectionRefused>(&*content)) {
      fail(vesk::Error("the broker refused the connection: " + refused->reason));
    } else {
      events.push_back(std::move(std::get<CollabEvent>(*content)));
    }
  }

  // Reads what has arrived; true when the socket has nothing more for now.
  bool receive(std::vector<CollabEvent>& events) {
    std::vector<wire::FrameWords> frames;
    auto outcome = connection.read(frames);
    for (const auto& frame : frames) {
      if (failure) break;
      take_frame(frame, events);
    }
    if (failure) return true;
    if (auto* end = std::get_if<wire::StreamEnd>(&outcome)) {
      fail(read_end_error(std::move(*end)));
      return true;
    }
    return std::holds_alternative<wire::Drained>(outcome);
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
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || fd < 0) {
    return vesk::fail(std::string(kCollabFdVariable) + " holds " + vesk::log::quoted(text) +
                      ", not a descriptor number");
  }
  struct stat info {};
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
    wire::ConnectionLimits limits) {
  int fd = -1;
  if (auto* socket = std::get_if<SocketTransport>(&transport)) {
    fd = socket->fd;
    if (fd < 0) return vesk::fail("no socket descriptor was given");
  } else {
    fd = VESK_TRY(inherited_descriptor());
  }
  auto state = std::make_unique<State>();
  // Owned from here on, so it is closed on every path below.
  state->connection = wire::FramedConnection(fd, limits);
  VESK_TRY(wire::FramedConnection::prepare_descriptor(fd));

  wire::Hello hello{app, record, room, std::move(connection_id), std::move(signing_identity),
                    std::move(participant_kind)};
  state->own_route = hello.own_route();
  state->enqueue(wire::encode_hello(hello));
  if (state->send_failure) {
    return vesk::fail(state->send_failure->context("introduce this participant to the broker"));
  }
  return CollaborationManager(std::move(state));
}

void CollaborationManager::join_route(const Route& route) { state_->enqueue(wire::encode_join(route)); }

void CollaborationManager::send(const Message& message) {
  if (auto frame = wire::encode_send(message)) state_->enqueue(std::move(*frame));
}

void CollaborationManager::send_to_route(const Route& route, const Message& message) {
  if (auto frame = wire::encode_send_to_route(route, message)) state_->enqueue(std::move(*frame));
}

std::vector<CollabEvent> CollaborationManager::poll() {
  std::vector<CollabEvent> events;
  if (!state_->failure) {
    state_->flush();
    bool drained = state_->receive(events);
    // Everything readable has been read: now a failed send ends the link.
    if (drained && !state_->failure && state_->send_failure) state_->fail(*state_->send_failure);
  }
  if (state_->failure && !state_->failure_delivered) {
    state_->failure_delivered = true;
    events.push_back(event::LinkFailure{*state_->failure});
  }
  return events;
}

Readiness CollaborationManager::wait_until(Clock::time_point deadline) {
  // A failure not yet handed out is ready now.
  if (state_->failure && !state_->failure_delivered) return Readiness::Ready;
  // A closed descriptor (-1) is ignored by ppoll, which then only sleeps.
  pollfd watched{state_->connection.descriptor(), 0, 0};
  // After a failed send only reading matters.
  watched.events = state_->send_failure ? POLLIN : state_->connection.poll_events();
  while (true) {
    timespec left = time_left(deadline);
    int ready = ::ppoll(&watched, 1, &left, nullptr);
    if (ready > 0) return Readiness::Ready;
    if (ready < 0 && errno != EINTR) return Readiness::Ready;  // poll() will find out what is wrong
    if (Clock::now() >= deadline) return Readiness::TimedOut;
  }
}

const Route& CollaborationManager::own_route() const { return state_->own_route; }
std::optional<std::uint64_t> CollaborationManager::route_number() const { return state_->route_number; }
bool CollaborationManager::closed() const { return state_->failure.has_value() || state_->send_failure.has_value(); }
std::size_t CollaborationManager::unsent_bytes() const { return state_->connection.outbox().unsent_bytes(); }

vesk::Result<void> CollaborationManager::finish(Clock::time_point deadline) {
  State& state = *state_;
  // Every way this ends closes the link; the first failure recorded is the one reported.
  auto give_up = [&](vesk::Error error) -> vesk::Result<void> {
    state.fail(std::move(error));
    return vesk::fail(*state.failure);
  };
  std::vector<CollabEvent> dropped;
  // Everything queued goes out first; reading meanwhile keeps a refusal or a failure from going
  // unnoticed.
  while (!state.failure && !state.send_failure && state.connection.has_unsent()) {
    if (Clock::now() >= deadline) {
      return give_up(vesk::Error("the broker did not take the last " +
                                 std::to_string(state.connection.outbox().unsent_bytes()) + " bytes before the end"));
    }
    state.flush();
    (void)state.receive(dropped);
    dropped.clear();
    if (!state.failure && !state.send_failure && state.connection.has_unsent()) (void)wait_until(deadline);
  }
  if (state.failure) return vesk::fail(*state.failure);
  if (state.send_failure) return give_up(*state.send_failure);
  if (auto shut = state.connection.shut_writing(); !shut) return give_up(std::move(shut.error()));
  // The broker reads up to the end of what was sent and then closes: the clean end of its stream
  // is the proof that it has everything, even when it fell inside a frame the broker was still
  // sending (nothing it sends matters any more). A reset, a refusal or any other end is not.
  while (Clock::now() < deadline) {
    std::vector<wire::FrameWords> frames;
    auto outcome = state.connection.read(frames);
    for (const auto& frame : frames) {
      state.take_frame(frame, dropped);
      if (state.failure) return vesk::fail(*state.failure);
    }
    dropped.clear();
    if (auto* end = std::get_if<wire::StreamEnd>(&outcome)) {
      const bool closed = end->kind == wire::EndKind::PeerClosed || end->kind == wire::EndKind::PeerClosedMidFrame;
      if (closed && !end->unread_by_peer) {
        state.fail(vesk::Error("the link was finished"));
        return {};
      }
      return give_up(closed ? vesk::Error("the broker closed the connection before it had read what was sent to it")
                            : read_end_error(std::move(*end)));
    }
    if (std::holds_alternative<wire::Drained>(outcome)) (void)wait_until(deadline);
  }
  return give_up(vesk::Error("the broker did not confirm within the time allowed that it had read everything sent"));
}

}  // namespace vesk_ui
