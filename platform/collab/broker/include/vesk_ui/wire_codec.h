// The translation between the typed broker vocabulary and broker.capnp frames, both directions.
//
// Participants encode ClientFrames and decode BrokerFrames; the reference room and test brokers
// do the reverse. The schema's generated types stay inside the codec: callers see only typed values
// and frames. Decoding reads a frame under the Cap'n Proto limits of FrameLimits and turns
// every malformed input (bad pointers, a room id that is not 16 bytes, limits exceeded) into an
// error rather than an exception.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <capnp/message.h>
#include <kj/array.h>

#include "vesk/error.h"
#include "vesk/uuid.h"
#include "vesk_ui/broker_messages.h"
#include "vesk_ui/collab_event.h"
#include "vesk_ui/frame_decoder.h"
#include "vesk_ui/route.h"

namespace vesk_ui::wire {

// What a participant says first: who it is and which route is its own.
struct Hello {
  std::string app;
  std::optional<std::string> record;
  vesk::Uuid room;
  std::string connection_id;
  std::optional<std::string> signing_identity;
  std::string participant_kind;
  bool operator==(const Hello&) const = default;

  Route own_route() const { return Route{app, record, room}; }
};

struct Welcome {
  std::uint64_t route_number = 0;
};
struct ConnectionRefused {
  std::string reason;
};

using BrokerFrameContent = std::variant<Welcome, ConnectionRefused, CollabEvent>;

struct JoinRoute {
  Route route;
};
struct SendToOwnRoute {
  Message message;
};
struct SendToRoute {
  Route route;
  Message message;
};
using ClientFrameContent = std::variant<Hello, JoinRoute, SendToOwnRoute, SendToRoute>;

// ---- participant -> broker
kj::Array<capnp::word> encode_hello(const Hello& hello);
kj::Array<capnp::word> encode_join(const Route& route);
vesk::Result<kj::Array<capnp::word>> encode_send(const Message& message);
vesk::Result<kj::Array<capnp::word>> encode_send_to_route(const Route& route, const Message& message);

// ---- broker -> participant
kj::Array<capnp::word> encode_welcome(std::uint64_t route_number);
kj::Array<capnp::word> encode_refused(const std::string& reason);
vesk::Result<kj::Array<capnp::word>> encode_event(const CollabEvent& event);

vesk::Result<BrokerFrameContent> decode_broker_frame(const FrameWords& frame, const FrameLimits& limits);
vesk::Result<ClientFrameContent> decode_client_frame(const FrameWords& frame, const FrameLimits& limits);

// The frame's bytes, as they go on the wire.
kj::ArrayPtr<const kj::byte> frame_bytes(const kj::Array<capnp::word>& words);

}  // namespace vesk_ui::wire
