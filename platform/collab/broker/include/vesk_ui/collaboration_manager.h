// CollaborationManager: this process's connection to the collaboration broker.
//
// Opened for one route (the participant's own: application, record, room), it sends messages to
// that route or to another, joins further routes, and hands out what the broker sent through
// poll(), which never blocks: it writes what it can, reads what has arrived, and returns the events
// whose frames are complete, in arrival order. When the connection closes or fails, or the broker
// sends something unreadable, poll() returns a LinkFailure after the events that came before it;
// from then on the manager is closed, sends are dropped and poll() returns nothing.
//
// A caller with nothing to do waits with wait_until(), which sleeps on the socket itself: it
// returns as soon as something arrives (or queued bytes can go out), and costs nothing meanwhile.
//
// Sends are fire-and-forget: a message that reaches nobody is not an error here.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vesk/error.h"
#include "vesk/uuid.h"
#include "vesk_ui/broker_messages.h"
#include "vesk_ui/collab_event.h"
#include "vesk_ui/framed_connection.h"
#include "vesk_ui/route.h"

namespace vesk_ui {

// The environment variable that names the descriptor of the connection a launched process
// inherits from the suite.
inline constexpr const char* kCollabFdVariable = "VESK_SVC_COLLAB_FD";

// The connection the suite handed to this process (found through kCollabFdVariable).
struct InheritedTransport {};
// A connected stream socket; the manager takes ownership of the descriptor, also on failure.
struct SocketTransport {
  int fd = -1;
};
using Transport = std::variant<InheritedTransport, SocketTransport>;

// What wait_until() saw.
enum class Readiness {
  Ready,     // the socket has something to read or can take queued bytes (poll() now)
  TimedOut,  // the deadline passed first
};

class CollaborationManager {
 public:
  using Clock = std::chrono::steady_clock;

  static vesk::Result<CollaborationManager> for_route_from(Transport transport, std::string app, vesk::Uuid room,
                                                           std::optional<std::string> record,
                                                           std::string connection_id,
                                                           std::optional<std::string> signing_identity,
                                                           std::string participant_kind,
                                                           wire::ConnectionLimits limits = {});

  CollaborationManager(CollaborationManager&&) noexcept;
  CollaborationManager& operator=(CollaborationManager&&) noexcept;
  ~CollaborationManager();

  // Also receive what is addressed to `route` (the room-wide route: everything in the room).
  void join_route(const Route& route);

  // Send to this participant's own route.
  void send(const Message& message);

  // Send to the participants of `route`.
  void send_to_route(const Route& route, const Message& message);

  // The events that have fully arrived, in order; never blocks.
  std::vector<CollabEvent> poll();

  // Sleeps until the socket is ready for poll() or `deadline` passes. Returns at once when the
  // deadline has passed; on a closed link, nothing can arrive, so it sleeps until the deadline.
  Readiness wait_until(Clock::time_point deadline);

  const Route& own_route() const;

  // The broker's number for this participant, once its welcome has arrived.
  std::optional<std::uint64_t> route_number() const;

  // Whether the link has ended (the LinkFailure has been or is about to be handed out).
  bool closed() const;

  // Bytes waiting to be sent to the broker.
  std::size_t unsent_bytes() const;

  // Ends the link in order before the process ends: sends what is queued, tells the broker that
  // nothing more follows, and waits until the broker closes its end, which it does once it has
  // read everything before. Events arriving meanwhile are dropped. Succeeds only when the broker
  // is known to have read all that was sent; otherwise (the link failed or was refused first, the
  // broker went away without reading it, `deadline` passed) an error says what happened. The link
  // is closed afterwards either way.
  vesk::Result<void> finish(Clock::time_point deadline);

 private:
  struct State;
  explicit CollaborationManager(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The descriptor named in kCollabFdVariable: checked to be an open socket.
vesk::Result<int> inherited_descriptor();

}  // namespace vesk_ui
