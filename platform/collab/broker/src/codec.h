// Pieces of the wire codec shared by its source files, one file per message family: the small
// records (texts, routes, outcomes, the hello), room notices, the published-action catalogue,
// invocations and answers, and the messages and events that nest each other. Not installed: only
// the codec's own sources include it.
//
// The r_* readers throw Malformed (or let Cap'n Proto's exceptions through) on bad input; the
// public entry points in wire_codec.cc run them under guarded(), which turns both into errors.
// Readers of records that hold lists count every list against the frame's ListBudget before
// reading it.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <kj/exception.h>

#include "vesk/error.h"
#include "vesk/utf8.h"
#include "vesk/uuid.h"
#include "vesk_ui/broker.capnp.h"
#include "vesk_ui/broker_messages.h"
#include "vesk_ui/collab_event.h"
#include "vesk_ui/route.h"
#include "vesk_ui/wire_codec.h"
#include "list_budget.h"

namespace vesk_ui::wire::codec {

namespace s = vesk_ui::schema;

// Raised inside the readers; every public entry point turns it into an error.
struct Malformed {
  std::string what;
};

template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Runs a reading or writing step, turning Cap'n Proto's exceptions (limits, bad pointers) and our
// own findings into an error value.
template <typename F>
auto guarded(const char* what, F&& f) -> vesk::Result<decltype(f())> {
  try {
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      return {};
    } else {
      return f();
    }
  } catch (const Malformed& m) {
    return vesk::fail(vesk::Error(m.what).context(what));
  } catch (const kj::Exception& e) {
    return vesk::fail(vesk::Error(std::string(e.getDescription().cStr())).context(what));
  } catch (const std::exception& e) {
    return vesk::fail(vesk::Error(e.what()).context(what));
  }
}

// Every text of a frame is read through here. Cap'n Proto does not check that a Text is UTF-8, and
// a participant may send any bytes; a malformed byte is repaired to U+FFFD rather than refused, so
// one participant's stray byte in a label can neither end the link nor reach a JSON writer, a log
// or a document as anything but UTF-8.
inline std::string text(capnp::Text::Reader t) { return vesk::utf8::repaired(std::string(t.cStr(), t.size())); }
// A text kept exactly as received, for a record whose reader refuses it when it is not UTF-8 (a
// task envelope: its lease goes back to the broker byte for byte, so a repaired one would be a
// different lease).
inline std::string text_as_received(capnp::Text::Reader t) { return std::string(t.cStr(), t.size()); }
inline capnp::Text::Reader as_text(const std::string& s) { return capnp::Text::Reader(s.data(), s.size()); }
inline capnp::Data::Reader as_data(const std::vector<std::uint8_t>& bytes) {
  return capnp::Data::Reader(bytes.data(), bytes.size());
}
inline capnp::Data::Reader as_data(const vesk::Uuid& room) { return capnp::Data::Reader(room.bytes().data(), 16); }
inline std::vector<std::uint8_t> bytes_of(capnp::Data::Reader d) { return {d.begin(), d.end()}; }

// ---- small records (codec_records.cc)
std::optional<std::string> r_opt(s::OptionalText::Reader r);
void w_opt(s::OptionalText::Builder b, const std::optional<std::string>& v);
vesk::Uuid r_room(capnp::Data::Reader d);
Route r_route(s::Route::Reader r);
void w_route(s::Route::Builder b, const Route& route);
Outcome r_outcome(s::Outcome::Reader r);
void w_outcome(s::Outcome::Builder b, const Outcome& o);
Location r_location(s::Location::Reader r);
void w_location(s::Location::Builder b, const Location& l);
Hello r_hello(s::Hello::Reader r);
void w_hello(s::Hello::Builder b, const Hello& hello);

// ---- room notices (codec_notices.cc)
RoomNotice r_notice(s::RoomNotice::Reader r);
void w_notice(s::RoomNotice::Builder b, const RoomNotice& n);

// ---- published actions (codec_catalogue.cc)
std::vector<ProviderRecord> r_catalogue(s::ActionCatalogue::Reader r, ListBudget& lists);
void w_catalogue(s::ActionCatalogue::Builder b, const std::vector<ProviderRecord>& providers);

// ---- invocations, answers and task envelopes (codec_invocations.cc)
std::pair<std::uint64_t, std::variant<Refused, Invocation>> r_answer(s::ActionAnswer::Reader r, ListBudget& lists);
void w_answer(s::ActionAnswer::Builder b, std::uint64_t request_id, const std::variant<Refused, Invocation>& answer);
TaskEnvelope r_envelope(s::TaskEnvelope::Reader r);
void w_envelope(s::TaskEnvelope::Builder b, const TaskEnvelope& e);

// ---- messages and events, which nest each other through Deliver and Request (codec_messages.cc)
Message r_message(s::Message::Reader r, ListBudget& lists);
void w_message(s::Message::Builder b, const Message& m);
CollabEvent r_event(s::Event::Reader r, ListBudget& lists);
void w_event(s::Event::Builder b, const CollabEvent& e);

}  // namespace vesk_ui::wire::codec
