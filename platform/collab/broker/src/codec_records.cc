// The small records of the wire: optional texts, room ids, routes, outcomes, locations, the hello.
#include "codec.h"

#include <array>
#include <cstring>

namespace vesk_ui::wire::codec {

// Optional text is a two-case union, and NONE maps to nullopt, so an absent value and an empty
// string stay distinct. An unknown tag throws Malformed.
std::optional<std::string> r_opt(s::OptionalText::Reader r) {
  switch (r.which()) {
    case s::OptionalText::NONE: return std::nullopt;
    case s::OptionalText::SOME: return text(r.getSome());
  }
  throw Malformed{"an optional text of unknown form"};
}
void w_opt(s::OptionalText::Builder b, const std::optional<std::string>& v) {
  if (v) {
    b.setSome(as_text(*v));
  } else {
    b.setNone();
  }
}

// Room ids travel as raw bytes. Any length other than 16 is rejected with that length in the
// message: a 15-byte value throws before the copy, so memcpy never reads past the data.
vesk::Uuid r_room(capnp::Data::Reader d) {
  if (d.size() != 16) throw Malformed{"room id of " + std::to_string(d.size()) + " bytes; a UUID has 16"};
  std::array<std::uint8_t, 16> bytes{};
  std::memcpy(bytes.data(), d.begin(), 16);
  return vesk::Uuid(bytes);
}

Route r_route(s::Route::Reader r) { return Route{text(r.getApp()), r_opt(r.getRecord()), r_room(r.getRoom())}; }
void w_route(s::Route::Builder b, const Route& route) {
  b.setApp(as_text(route.app));
  w_opt(b.initRecord(), route.record);
  b.setRoom(as_data(route.room));
}

Outcome r_outcome(s::Outcome::Reader r) { return Outcome{text(r.getCode()), text(r.getMessage())}; }
void w_outcome(s::Outcome::Builder b, const Outcome& o) {
  b.setCode(as_text(o.code));
  b.setMessage(as_text(o.message));
}

Location r_location(s::Location::Reader r) { return Location{text(r.getList()), text(r.getId())}; }
void w_location(s::Location::Builder b, const Location& l) {
  b.setList(as_text(l.list));
  b.setId(as_text(l.id));
}

// Reads the six hello fields. The room goes through r_room, so a room id of the wrong length makes
// the whole hello throw Malformed.
Hello r_hello(s::Hello::Reader r) {
  return Hello{text(r.getApp()),          r_opt(r.getRecord()),          r_room(r.getRoom()),
               text(r.getConnectionId()), r_opt(r.getSigningIdentity()), text(r.getParticipantKind())};
}

void w_hello(s::Hello::Builder b, const Hello& hello) {
  b.setApp(as_text(hello.app));
  w_opt(b.initRecord(), hello.record);
  b.setRoom(as_data(hello.room));
  b.setConnectionId(as_text(hello.connection_id));
  w_opt(b.initSigningIdentity(), hello.signing_identity);
  b.setParticipantKind(as_text(hello.participant_kind));
}

}  // namespace vesk_ui::wire::codec
