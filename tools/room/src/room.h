// Room: a reference collaboration broker on a Unix stream socket.
//
// Participants connect (or are adopted from a socket pair), introduce themselves with a hello
// naming their own route, may join further routes, and send messages. The room routes each
// message as an event to every other participant whose own route is the target route or that
// joined a route taking it in (the room-wide route takes in every route of its room). Answers and
// envelopes meant for one participant (deliveries, which only the broker's own peers may make)
// reach that participant only; requests for a
// provider reach the participant with that route number; requests for the broker's own services
// reach the participants that joined as "broker-peer".
//
// Besides routing, the room can play the rest of the room for whoever runs it (a test, a demo): the
// application holding a document (DocumentKeeper), the broker answering requests itself
// (BrokerScript), a catalogue sent to every participant that joins, and an ear for room notices
// (NoticeListener). The scripted parts live beside the room; the room only calls them.
//
// A participant that cannot keep up with what is sent to it is dropped when the room holds more than
// its limit for it; connections and route joins are capped too (RoomLimits). A catalogue waiting for
// a participant is replaced by a newer one rather than queued behind it, so a publisher that
// republishes fast cannot fill a slower reader's queue with catalogues it would only replace.
//
// Single-threaded: turn() waits for the sockets with poll(2) and does all the work.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vesk/error.h"
#include "vesk/uuid.h"
#include "vesk_ui/collab_event.h"
#include "vesk_ui/framed_connection.h"
#include "vesk_ui/route.h"
#include "vesk_ui/wire_codec.h"

namespace vesk_room {

// A document the room itself holds for one route, playing the application that has it open.
class DocumentKeeper {
 public:
  virtual ~DocumentKeeper() = default;
  virtual const vesk_ui::Route& route() const = 0;
  // The whole document, as a full save.
  virtual vesk::Result<std::vector<std::uint8_t>> full_state() = 0;
  // Merges a state a participant sent for the route (a full save or incremental changes).
  virtual vesk::Result<void> merge(const vesk_ui::message::DocumentState& state) = 0;
};

// The broker's side of requests, played by the room itself: action and task action requests,
// opening applications, status queries, cancel requests and cancellation-status queries.
class BrokerScript {
 public:
  virtual ~BrokerScript() = default;
  // What the room sends back for `request`, in order (none: the room stays silent), or nothing when
  // the request goes on to whoever the routing names (a provider's route number, the broker-side
  // peers).
  virtual std::optional<std::vector<vesk_ui::CollabEvent>> answer(const vesk_ui::Message& request) = 0;
  // How long the room holds back its answer to `request` (asked before answer()).
  virtual std::chrono::milliseconds hold(const vesk_ui::Message& request) const {
    (void)request;
    return std::chrono::milliseconds(0);
  }
  // What the room hands a participant of `participant_kind` right after its welcome (task envelopes).
  virtual std::vector<vesk_ui::CollabEvent> welcome(const std::string& participant_kind) {
    (void)participant_kind;
    return {};
  }
};

// Hears every room notice a participant sends, in arrival order.
class NoticeListener {
 public:
  virtual ~NoticeListener() = default;
  virtual void heard(const std::string& participant, const vesk_ui::RoomNotice& notice) = 0;
  // A task run update a participant sent to the broker.
  virtual void heard_update(const std::string& participant, const vesk_ui::message::TaskRunUpdate& update) {
    (void)participant;
    (void)update;
  }
};

// The room's defences against participants that take more than their share. The defaults suit a
// room of people and agents on one machine; --help of vesk-room shows them.
struct RoomLimits {
  // Participants connected at once; a connection past this is refused with a reason and closed.
  std::size_t max_participants = 256;
  // Distinct routes one connection may join; a join past this refuses the participant.
  std::size_t max_joins = 64;
  // What the room holds for one participant that has not read it yet. Past this, the participant
  // cannot keep up and is dropped; everyone else goes on. Must hold the largest frame.
  std::size_t max_outbox_bytes = std::size_t{128} << 20;
  // How much the room reads from one participant per turn, so a flood cannot starve the others.
  std::size_t max_read_bytes_per_turn = std::size_t{4} << 20;
  // Document requests one participant may make per second. Each one makes every holder of the
  // document save and send it whole, so asking in a loop would cost the room and every holder far
  // more than it costs the asker; requests past the rate wait, and repeats are merged.
  std::size_t document_requests_per_second = 20;
};

struct RoomConfig {
  std::string listen_path;
  std::optional<vesk::Uuid> room;  // when set, participants of other rooms are refused
  bool verbose = false;            // log every routed frame
  RoomLimits limits;
};

// How often the room had to defend itself, for whoever runs it (and for tests, which need not read
// the log to know).
struct RoomTally {
  std::uint64_t connections_refused = 0;   // the room was full
  std::uint64_t joins_refused = 0;         // a participant joined more routes than allowed
  std::uint64_t slow_participants_dropped = 0;  // a participant stopped reading
  std::uint64_t deliveries_refused = 0;    // a participant that is not the broker's delivered
  std::uint64_t document_requests_held = 0;  // a participant asked for documents too often
  bool operator==(const RoomTally&) const = default;
};

class Room {
 public:
  static vesk::Result<std::unique_ptr<Room>> listen(RoomConfig config);
  ~Room();

  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;

  void keep_document(std::unique_ptr<DocumentKeeper> keeper) { keeper_ = std::move(keeper); }
  DocumentKeeper* document_keeper() { return keeper_.get(); }
  // A further application's document the room holds for its route: sent whole to every participant
  // right after its welcome, as that application's participant would, and merged like the held one.
  void hold_document(std::unique_ptr<DocumentKeeper> keeper) { holdings_.push_back(std::move(keeper)); }
  void answer_with(std::unique_ptr<BrokerScript> script) { script_ = std::move(script); }
  // Every listener given hears every notice, in the order they were given.
  void listen_to_notices(std::unique_ptr<NoticeListener> listener) { listeners_.push_back(std::move(listener)); }
  // Sent to every participant right after its welcome.
  void greet_with(vesk_ui::ActionCatalogueMessage catalogue) { greeting_ = std::move(catalogue); }

  // Sends changes the held document's application made itself to every participant of its route.
  // Nothing without a held document.
  void publish_document_changes(std::vector<std::uint8_t> changes);
  // The same for any document the room holds, by its route; nothing for a route it does not hold.
  void publish_changes(const vesk_ui::Route& route, std::vector<std::uint8_t> changes);
  // How many times the held document was handed to a participant that asked for it.
  std::uint64_t documents_served() const { return documents_served_; }

  // Takes a connected socket as a participant (the room's end of a spawned command's pair); the
  // participant's number.
  std::uint64_t adopt(int fd);

  // Waits up to `timeout` for the sockets, then accepts, reads, routes and writes what it can.
  vesk::Result<void> turn(std::chrono::milliseconds timeout);

  // Before the room exits, for up to `timeout`: first everything participant `ended` sent before
  // it went (a spawned command that exited: its last frames are still in the socket), then what
  // is still queued for the others.
  void drain(std::chrono::milliseconds timeout, std::optional<std::uint64_t> ended = std::nullopt);

  // Participants connected now (refused ones leave at the end of the turn).
  std::size_t participant_count() const { return participants_.size(); }

  // Who is in the room: the participants that said hello, in the order they connected.
  struct Present {
    std::string name;  // its connection id, or "#N"
    std::string kind;  // its participant kind
    vesk_ui::Route route;
    bool operator==(const Present&) const = default;
  };
  std::vector<Present> present() const;
  const RoomTally& tally() const { return tally_; }

 private:
  struct Participant {
    vesk_ui::wire::FramedConnection connection;
    std::uint64_t number = 0;
    std::optional<vesk_ui::wire::Hello> hello;
    std::vector<vesk_ui::Route> joined;
    bool closing = false;  // refused: close once the outbox is written
    // Writing to it failed: nothing more is sent, and it is read to the end of its stream.
    bool hung_up = false;
    // Document requests: when the next one may go on, and the routes asked for meanwhile (each
    // once, in the order first asked).
    std::chrono::steady_clock::time_point next_document_request{};
    std::vector<vesk_ui::Route> waiting_document_requests;

    bool gone() const { return !connection.is_open(); }
    std::string name() const;
    bool takes_in(const vesk_ui::Route& target) const;
  };

  explicit Room(RoomConfig config, int listen_fd);

  void accept_all();
  void read_from(Participant& p);
  void write_to(Participant& p);
  void handle_frame(Participant& p, const vesk_ui::wire::FrameWords& frame);
  void handle_hello(Participant& p, vesk_ui::wire::Hello hello);
  void handle_message(Participant& p, const vesk_ui::Route& target, const vesk_ui::Message& message);
  void refuse(Participant& p, const std::string& reason);
  void drop(Participant& p, const std::string& why);
  void enqueue(Participant& p, const vesk_ui::wire::SharedFrame& frame,
               vesk_ui::wire::Outbox::Series series = vesk_ui::wire::Outbox::kNoSeries);
  void refuse_connection(int fd, const std::string& reason);

  // A participant's own catalogue: what it publishes for its own application under its own number.
  void publish_catalogue(Participant& p, const vesk_ui::Route& target, const vesk_ui::message::PublishCatalogue& c);
  // The broker catalogue as the room lists it: the greeting's records, then each connected
  // publisher's own record in the order of their numbers.
  vesk_ui::ActionCatalogueMessage broker_catalogue();

  // Sends `event` to every participant taking in `target` but the sender (none: the room itself).
  void route_to(const Participant* from, const vesk_ui::Route& target, const vesk_ui::CollabEvent& event);
  // A request for a provider or for the broker's own services: the script's answer, else routed.
  void answer_request(Participant& p, const vesk_ui::Message& request);
  // A participant's document request for `target`: passed on now, or held until its rate allows.
  void ask_for_document(Participant& p, const vesk_ui::Route& target);
  void pass_document_request(Participant& p, const vesk_ui::Route& target);
  // Passes on the document requests and sends the held answers whose time has come.
  void release_due();
  // The earliest time something held is due; nothing when nothing is held.
  std::optional<std::chrono::steady_clock::time_point> next_release() const;
  // Why a request for a provider that is not here is refused.
  std::string nobody_answers(std::uint64_t route_number, const std::string& operation) const;
  // Sends `event` to one participant; `from` names the sender in the log ("room" for the room's own).
  void deliver_to(const std::string& from, Participant& to, const vesk_ui::CollabEvent& event);
  void log_routed(const std::string& from, const vesk_ui::CollabEvent& event, const std::vector<std::string>& to);

  Participant* by_number(std::uint64_t number);
  // The held or holding keeper of `route`, nullptr when the room holds nothing for it.
  DocumentKeeper* keeper_for(const vesk_ui::Route& route);
  // Sends the whole document of `keeper` to one participant.
  void serve_document(Participant& p, DocumentKeeper& keeper);

  RoomConfig config_;
  int listen_fd_ = -1;
  std::uint64_t next_number_ = 1;
  std::map<std::uint64_t, Participant> participants_;
  std::unique_ptr<DocumentKeeper> keeper_;
  std::vector<std::unique_ptr<DocumentKeeper>> holdings_;
  std::unique_ptr<BrokerScript> script_;
  std::vector<std::unique_ptr<NoticeListener>> listeners_;
  std::optional<vesk_ui::ActionCatalogueMessage> greeting_;
  // The record each participant that published a catalogue of its own holds, by its number.
  std::map<std::uint64_t, vesk_ui::ProviderRecord> published_;
  std::uint64_t documents_served_ = 0;
  RoomTally tally_;
  // Answers the script holds back, each for one participant, in the order they are due.
  struct HeldAnswer {
    std::chrono::steady_clock::time_point due;
    std::uint64_t to = 0;
    std::vector<vesk_ui::CollabEvent> events;
  };
  std::vector<HeldAnswer> held_answers_;
};

}  // namespace vesk_room
