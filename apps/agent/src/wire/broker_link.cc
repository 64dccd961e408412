/*
 * Connects the agent to the broker and queues what arrives. connect opens either the inherited
 * transport or a Unix stream socket at the configured endpoint, and starts a collaboration manager
 * on it. next_event drains the manager into pending_ and hands events out oldest first, waiting
 * until a deadline. put_back lets a waiting loop return the events it set aside to the front,
 * keeping their order. RequestCounter hands out request ids.
 */
#include "wire/broker_link.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace vesk_agent::wire {
namespace {

constexpr const char* kParticipantKind = "agent";

// A stream socket connected to the Unix socket at `path`.
vesk::Result<int> connect_unix(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An empty path, or one leaving no room for the terminating zero that address{} supplies, is
  // refused before a socket opens. Both cases report ENAMETOOLONG.
  if (path.empty() || path.size() >= sizeof(address.sun_path)) {
    return vesk::fail(std::string(std::strerror(ENAMETOOLONG)));
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  // SOCK_CLOEXEC keeps the descriptor from passing to programs this process executes.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return vesk::fail(std::string(std::strerror(errno)));
  int rc;
  // A connect interrupted by a signal is retried.
  do {
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // errno is saved because close may overwrite it.
    int err = errno;
    ::close(fd);
    return vesk::fail(std::string(std::strerror(err)));
  }
  return fd;
}

}  // namespace

const char* transport_name(TransportKind kind) {
  return kind == TransportKind::Inherited ? "VESK_SVC_COLLAB_FD" : "typed-endpoint";
}

vesk::Result<BrokerLink> BrokerLink::connect(const AgentConfig& config) {
  auto open = [&](vesk_ui::Transport transport) {
    return vesk_ui::CollaborationManager::for_route_from(std::move(transport), config.app, config.workspace,
                                                         config.record, config.name, std::nullopt,
                                                         kParticipantKind);
  };
  // Without a configured endpoint, the inherited transport is used.
  if (!config.endpoint) {
    auto manager = VESK_TRY_CONTEXT(open(vesk_ui::InheritedTransport{}), "connect through VESK_SVC_COLLAB_FD");
    return BrokerLink(std::move(manager), TransportKind::Inherited);
  }
  int fd = VESK_TRY_CONTEXT(connect_unix(*config.endpoint), "connect to typed endpoint at " + *config.endpoint);
  auto manager = VESK_TRY_CONTEXT(open(vesk_ui::SocketTransport{fd}), "start typed collaboration client");
  return BrokerLink(std::move(manager), TransportKind::TypedEndpoint);
}

void BrokerLink::join(const vesk::Uuid& room) { manager_.join_route(vesk_ui::Route::room_wide(room)); }

void BrokerLink::send(const vesk_ui::Message& message) { manager_.send(message); }

void BrokerLink::send_to_route(const vesk_ui::Route& route, const vesk_ui::Message& message) {
  manager_.send_to_route(route, message);
}

void BrokerLink::request_document() { send(vesk_ui::message::DocumentRequest{}); }

vesk::Result<void> BrokerLink::finish(std::chrono::steady_clock::duration limit) {
  // Events still pending are dropped before the manager finishes.
  pending_.clear();
  return manager_.finish(std::chrono::steady_clock::now() + limit);
}

void BrokerLink::take_arrived() {
  for (auto& event : manager_.poll()) pending_.push_back(std::move(event));
}

std::optional<vesk_ui::CollabEvent> BrokerLink::next_event(std::chrono::steady_clock::duration wait) {
  using Clock = std::chrono::steady_clock;
  auto now = Clock::now();
  // Saturates instead of overflowing: a wait as long as the clock's maximum becomes the latest
  // time point, so it waits indefinitely.
  auto deadline = wait >= Clock::time_point::max() - now ? Clock::time_point::max() : now + wait;
  while (true) {
    take_arrived();
    if (!pending_.empty()) {
      auto event = std::move(pending_.front());
      pending_.pop_front();
      return event;
    }
    // With a zero wait this polls once and returns nothing if no event arrived.
    if (Clock::now() >= deadline) return std::nullopt;
    manager_.wait_until(deadline);
  }
}

void BrokerLink::put_back(std::vector<vesk_ui::CollabEvent> events) {
  // Walking in reverse leaves the first set-aside event at the front. Example: [a, b] pushes b,
  // then a, giving a, b, followed by what was already queued.
  for (auto it = events.rbegin(); it != events.rend(); ++it) pending_.push_front(std::move(*it));
}

std::uint64_t RequestCounter::take() {
  std::uint64_t id = next_;
  // Saturates at the largest id instead of wrapping to zero, so ids past that point repeat.
  if (next_ != std::numeric_limits<std::uint64_t>::max()) ++next_;
  return id;
}

}  // namespace vesk_agent::wire
