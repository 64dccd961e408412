// Room: a reference collaboration broker on a Unix stream socket.
//
// Participants connect (or are adopted from a socket pair), introduce themselves with a hello
// naming their own route, may join further routes, and send messages. The room routes each
// message as an event to every other participant whose own route is the target route or that
// joined a route taking it in (the room-wide route takes in every route of its room). Answers and
// envelopes meant for one participant (deliveries) reach that participant only; requests for a
// provider reach the participant with that route number; requests for the broker's own services
// reach the participants that joined as "broker-peer".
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
#include "vesk_ui/frame_decoder.h"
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

struct RoomConfig {
  std::string listen_path;
  std::optional<vesk::Uuid> room;  // when set, participants of other rooms are refused
  bool verbose = false;            // log every routed frame
};

class Room {
 public:
  static vesk::Result<std::unique_ptr<Room>> listen(RoomConfig config);
  ~Room();

  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;

  void keep_document(std::unique_ptr<DocumentKeeper> keeper) { keeper_ = std::move(keeper); }

  // Takes a connected socket as a participant (the room's end of a spawned command's pair).
  void adopt(int fd);

  // Waits up to `timeout` for the sockets, then accepts, reads, routes and writes what it can.
  vesk::Result<void> turn(std::chrono::milliseconds timeout);

  // Writes what is still queued, for up to `timeout` (before the room exits).
  void drain(std::chrono::milliseconds timeout);

  std::size_t participant_count() const { return participants_.size(); }

 private:
  struct Participant {
    int fd = -1;
    std::uint64_t number = 0;
    vesk_ui::wire::FrameDecoder decoder;
    std::vector<std::uint8_t> outbox;
    std::size_t sent = 0;
    std::optional<vesk_ui::wire::Hello> hello;
    std::vector<vesk_ui::Route> joined;
    bool closing = false;  // refused: close once the outbox is written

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
  void enqueue(Participant& p, const kj::Array<capnp::word>& frame);

  // Sends `event` to every other participant taking in `target`.
  void route_to(const Participant& from, const vesk_ui::Route& target, const vesk_ui::CollabEvent& event);
  // Sends `event` to one participant; `from` names the sender in the log ("room" for the room's own).
  void deliver_to(const std::string& from, Participant& to, const vesk_ui::CollabEvent& event);
  void log_routed(const std::string& from, const vesk_ui::CollabEvent& event, const std::vector<std::string>& to);

  Participant* by_number(std::uint64_t number);

  RoomConfig config_;
  int listen_fd_ = -1;
  std::uint64_t next_number_ = 1;
  std::map<std::uint64_t, Participant> participants_;
  std::unique_ptr<DocumentKeeper> keeper_;
};

}  // namespace vesk_room
