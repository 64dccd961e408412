// CollabEvent: one thing received from the collaboration broker, in arrival order.
//
// A failed or closed connection is delivered as an event too (LinkFailure), in the place of the
// next event, so every loop that waits on the broker learns of it the same way.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "vesk/error.h"
#include "vesk_ui/broker_messages.h"
#include "vesk_ui/route.h"

namespace vesk_ui {

namespace event {

// Someone asks for the document of a route.
struct DocumentRequest {
  Route route;
  bool operator==(const DocumentRequest&) const = default;
};

// A document state sent for (app, record); read its payload with CollabEvent::document_mutation.
struct DocumentMutation {
  enum class Kind { Missing, FullState, Changes, Unknown };
  std::string app;
  std::optional<std::string> record;
  Kind kind = Kind::Missing;
  std::uint16_t wire_kind = 0;  // the kind number as received, for Unknown
  std::vector<std::uint8_t> bytes;
  bool operator==(const DocumentMutation&) const = default;
};

// A room notice another participant sent.
struct RoomNoticeFrom {
  std::string connection_id;
  RoomNotice notice;
  bool operator==(const RoomNoticeFrom&) const = default;
};

// A request addressed to this participant as a provider or broker-side peer.
struct Request {
  std::uint64_t route_number = 0;  // the requester's number
  std::string connection_id;       // the requester's connection id
  Message message;
};

// The connection to the broker ended; nothing more will arrive.
struct LinkFailure {
  vesk::Error error;
  bool operator==(const LinkFailure&) const = default;
};

// An event of a kind this client does not know (a newer broker).
struct Unknown {
  std::uint16_t wire_kind = 0;
  bool operator==(const Unknown&) const = default;
};

}  // namespace event

// A full Automerge save, or an Automerge incremental save.
struct FullState {
  std::vector<std::uint8_t> bytes;
  bool operator==(const FullState&) const = default;
};
struct IncrementalChanges {
  std::vector<std::uint8_t> bytes;
  bool operator==(const IncrementalChanges&) const = default;
};
using Mutation = std::variant<FullState, IncrementalChanges>;

// Why a received mutation cannot be read.
struct DocumentMutationError {
  std::string text;
  bool operator==(const DocumentMutationError&) const = default;
};

class CollabEvent {
 public:
  using Body = std::variant<event::DocumentRequest, event::DocumentMutation, ActionCatalogueMessage, ActionAnswer,
                            TaskEnvelope, TaskActionAnswer, CancellationStatusAnswer, event::RoomNoticeFrom,
                            event::Request, event::LinkFailure, event::Unknown>;

  // Events are built straight from their bodies: CollabEvent e = event::LinkFailure{...};
  template <typename T>
    requires(!std::is_same_v<std::decay_t<T>, CollabEvent> && std::is_constructible_v<Body, T &&>)
  CollabEvent(T&& body) : body_(std::forward<T>(body)) {}  // NOLINT(google-explicit-constructor)

  const Body& body() const { return body_; }

  template <typename T>
  const T* as() const {
    return std::get_if<T>(&body_);
  }
  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(body_);
  }

  // The event's name ("DocumentMutation", "LinkFailure", …), for logs.
  const char* kind_name() const;

  // The payload of a DocumentMutation: a full state, incremental changes, or why it cannot be
  // read. nullopt when the event is not a DocumentMutation or carries no mutation.
  std::optional<std::expected<Mutation, DocumentMutationError>> document_mutation() const;

 private:
  Body body_;
};

}  // namespace vesk_ui
