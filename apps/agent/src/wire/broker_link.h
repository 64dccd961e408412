// BrokerLink: the agent's one connection to the collaboration broker, with the queue of events
// received and not yet handed out.
//
// Opened once at start-up and owned by the run loop until the process ends. next_event() asks the
// connection for what has arrived and, while there is nothing, sleeps on the connection's socket
// until something comes or the wait is over: an idle link costs no processor time, and an event
// is handed out the moment it arrives.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "agent_config.h"
#include "vesk/error.h"
#include "vesk/uuid.h"
#include "vesk_ui/collaboration_manager.h"

namespace vesk_agent::wire {

enum class TransportKind { Inherited, TypedEndpoint };

// The name the start-up log line gives a transport: "VESK_SVC_COLLAB_FD" or "typed-endpoint".
const char* transport_name(TransportKind kind);

class BrokerLink {
 public:
  // Opens the connection the configuration names (an explicit endpoint, else the inherited one)
  // for the agent's own route (app, record, workspace), as participant kind "agent".
  static vesk::Result<BrokerLink> connect(const AgentConfig& config);

  BrokerLink(vesk_ui::CollaborationManager manager, TransportKind transport)
      : manager_(std::move(manager)), transport_(transport) {}

  // Joins the room-wide route of `room`: everything addressed within the room reaches the agent.
  void join(const vesk::Uuid& room);

  void send(const vesk_ui::Message& message);
  void send_to_route(const vesk_ui::Route& route, const vesk_ui::Message& message);

  // Sends a DocumentRequest to the agent's own route.
  void request_document();

  // The first pending event, polling the connection until one arrives or `wait` has passed. A
  // wait of zero still polls once and never sleeps. A LinkFailure is handed out like any other
  // event.
  std::optional<vesk_ui::CollabEvent> next_event(std::chrono::steady_clock::duration wait);

  // Ends the link before the process ends, within `limit`: what is still queued goes out, and
  // success means the broker has read all of it, so the run's last edits are known to have reached
  // the room. An error says why that is not known (the broker dropped the connection, refused it,
  // did not take the bytes or did not confirm in time). Nothing can be sent or received afterwards.
  vesk::Result<void> finish(std::chrono::steady_clock::duration limit);

  // Puts events back at the front of the queue, so they come out next in the given order.
  void put_back(std::vector<vesk_ui::CollabEvent> events);

  // The connection has failed or was closed: nothing more can be sent or received.
  bool closed() const { return manager_.closed(); }

  TransportKind transport() const { return transport_; }
  const vesk_ui::Route& own_route() const { return manager_.own_route(); }

 private:
  void take_arrived();

  vesk_ui::CollaborationManager manager_;
  TransportKind transport_;
  std::deque<vesk_ui::CollabEvent> pending_;
};

// Numbers the requests that expect an answer: 1 first, one more each time, and once the largest
// value is reached it stays there rather than wrapping to numbers already used.
class RequestCounter {
 public:
  explicit RequestCounter(std::uint64_t first = 1) : next_(first) {}

  std::uint64_t take();
  std::uint64_t peek() const { return next_; }

 private:
  std::uint64_t next_;
};

}  // namespace vesk_agent::wire
