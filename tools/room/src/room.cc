/*
 * Runs a room: a Unix socket server that relays framed collaboration events among the participants
 * connected to it. Each turn polls the listening socket and every connection, accepts newcomers,
 * and reads their frames into handle_frame, which checks the hello and joins and passes messages
 * on to handle_message. From there an event is either routed to every participant taking in a
 * route (route_to) or delivered to one (deliver_to), both by queueing a shared encoded frame in
 * outboxes. Document requests over the rate, and scripted answers with a hold, wait in queues
 * released by time in release_due. A refused participant is sent its reason, marked closing, and
 * dropped once that frame is written.
 */
#include "room.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "vesk/log.h"

namespace vesk_room {
namespace {

using vesk_ui::CollabEvent;
using vesk_ui::Route;
namespace message = vesk_ui::message;
namespace event = vesk_ui::event;

constexpr const char* kTarget = "vesk_room";
// The participant kind of the broker's own peers: they play its services and may deliver.
constexpr std::string_view kBrokerPeer = "broker-peer";
// Routes one participant's held document requests may name at once; past it more are dropped.
constexpr std::size_t kMaxWaitingRoutes = 64;
// Catalogue frames in an outbox: each replaces the whole catalogue its reader holds, so a newer
// one takes the place of an older one still waiting there.
constexpr vesk_ui::wire::Outbox::Series kCatalogueSeries = 1;

// Catalogue frames share kCatalogueSeries, so a newer one replaces an older one still waiting in
// the same outbox; every other event keeps its own place.
vesk_ui::wire::Outbox::Series series_of(const CollabEvent& event) {
  return event.is<vesk_ui::ActionCatalogueMessage>() ? kCatalogueSeries : vesk_ui::wire::Outbox::kNoSeries;
}

// Lets std::visit take several lambdas as one visitor, each called for the alternative it accepts.
template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

std::string system_error(int err) { return std::strerror(err); }

vesk_ui::wire::ConnectionLimits connection_limits(const RoomLimits& limits) {
  vesk_ui::wire::ConnectionLimits out;
  out.max_outbox_bytes = limits.max_outbox_bytes;
  out.max_read_bytes = limits.max_read_bytes_per_turn;
  return out;
}

// Why a participant's stream ended, as the room's log says it.
std::string why_ended(const vesk_ui::wire::StreamEnd& end) {
  // SystemError, and any value not listed, falls through to the shared message after the switch.
  switch (end.kind) {
    case vesk_ui::wire::EndKind::PeerClosed: return "left";
    case vesk_ui::wire::EndKind::PeerClosedMidFrame: return "closed the connection in the middle of a frame";
    case vesk_ui::wire::EndKind::Malformed: return "malformed frame: " + end.error.display_chain();
    case vesk_ui::wire::EndKind::SystemError: break;
  }
  return "connection failed: " + end.error.display_chain();
}

// Each name is quoted by vesk::log::quoted, and the names are comma separated inside brackets; an
// empty list gives "[]".
std::string list_of(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += vesk::log::quoted(names[i]);
  }
  return out + "]";
}

}  // namespace

// Uses the hello's connection id when the hello gave a non-empty one, otherwise the room number,
// so participant 3 without a hello is "#3".
std::string Room::Participant::name() const {
  return hello && !hello->connection_id.empty() ? hello->connection_id : "#" + std::to_string(number);
}

// Before its hello a participant takes in nothing; after it, it takes in the route it said hello
// with, or any route that one of its joined routes takes in.
bool Room::Participant::takes_in(const Route& target) const {
  if (!hello) return false;
  if (hello->own_route() == target) return true;
  return std::any_of(joined.begin(), joined.end(), [&](const Route& r) { return r.takes_in(target); });
}

vesk::Result<std::unique_ptr<Room>> Room::listen(RoomConfig config) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must hold the path and its terminating zero, which the zeroed address supplies, so
  // the path may have at most sizeof(sun_path) - 1 bytes.
  if (config.listen_path.empty() || config.listen_path.size() >= sizeof(address.sun_path)) {
    return vesk::fail("listen on " + config.listen_path + ": the path must have 1 to " +
                      std::to_string(sizeof(address.sun_path) - 1) + " bytes");
  }
  // The socket is bound under a neighbouring name and renamed into place once it listens: whoever
  // waits for the path to appear (a participant, a test) can then connect at once instead of
  // meeting a bound socket that does not listen yet and being refused. A path too long for the
  // neighbouring name is bound directly.
  const std::string staging = config.listen_path + ".new";
  // When the path plus ".new" no longer fits, staged is false and the socket is bound at the final
  // path itself.
  const bool staged = staging.size() < sizeof(address.sun_path);
  const std::string& bound = staged ? staging : config.listen_path;
  std::memcpy(address.sun_path, bound.data(), bound.size());

  // A socket file left by an earlier room that did not exit cleanly would block the bind.
  for (const std::string* path : {static_cast<const std::string*>(&config.listen_path), &staging}) {
    struct stat info {};
    // lstat does not follow a symlink, and only sockets are removed: any other file at either path
    // stays, and the bind then fails.
    if (::lstat(path->c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) ::unlink(path->c_str());
  }

  // Non-blocking, so the loop in accept_all ends on EAGAIN instead of waiting.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return vesk::fail(vesk::Error(system_error(errno)).context("create the listening socket"));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    int err = errno;
    ::close(fd);
    return vesk::fail(vesk::Error(system_error(err)).context("listen on " + config.listen_path));
  }
  // The staged socket is renamed into place only after listen succeeds; if either step fails, the
  // socket is closed and the file at bound, staged or not, is removed.
  if (::listen(fd, 64) != 0 || (staged && ::rename(staging.c_str(), config.listen_path.c_str()) != 0)) {
    int err = errno;
    ::close(fd);
    ::unlink(bound.c_str());  // the socket file this room just made
    return vesk::fail(vesk::Error(system_error(err)).context("listen on " + config.listen_path));
  }
  return std::unique_ptr<Room>(new Room(std::move(config), fd));
}

Room::Room(RoomConfig config, int listen_fd) : config_(std::move(config)), listen_fd_(listen_fd) {}

// Participants are cleared first, destroying their connections, before the listening socket closes
// and its path is unlinked; a negative listen_fd_ skips both.
Room::~Room() {
  participants_.clear();
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(config_.listen_path.c_str());
  }
}

// A failure to prepare the descriptor is only logged, and the connection is adopted anyway.
// Numbers only grow, so a number held in held_answers_ or published_ never finds a later
// participant.
std::uint64_t Room::adopt(int fd) {
  if (auto prepared = vesk_ui::wire::FramedConnection::prepare_descriptor(fd); !prepared) {
    vesk::log::event(spdlog::level::warn, kTarget, "could not prepare a connection",
                     {vesk::log::field("error", prepared.error().display_chain())});
  }
  Participant p;
  p.connection = vesk_ui::wire::FramedConnection(fd, connection_limits(config_.limits));
  p.number = next_number_++;
  const std::uint64_t number = p.number;
  participants_.emplace(number, std::move(p));
  return number;
}

void Room::refuse_connection(int fd, const std::string& reason) {
  vesk::log::event(spdlog::level::warn, kTarget, "refused a connection", {vesk::log::field("reason", reason)});
  // One small frame fits any socket buffer: sent once without waiting, then the connection closes.
  auto frame = vesk_ui::wire::encode_refused(reason);
  // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE; a failed send is
  // ignored because the descriptor closes either way.
  auto bytes = vesk_ui::wire::frame_bytes(frame);
  (void)::send(fd, bytes.begin(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::close(fd);
}

// Accepts until the queue is empty: EINTR retries, EAGAIN ends quietly, and any other error is
// logged and ends this turn's accepting. At max_participants each newcomer is refused and counted
// instead of adopted.
void Room::accept_all() {
  while (true) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        vesk::log::event(spdlog::level::warn, kTarget, "accept failed", {vesk::log::field("error", system_error(errno))});
      }
      return;
    }
    if (participants_.size() >= config_.limits.max_participants) {
      ++tally_.connections_refused;
      refuse_connection(fd, "the room is full: it has " + std::to_string(participants_.size()) + " participants");
      continue;
    }
    adopt(fd);
  }
}

// fds[0] is the listening socket and fds[i] belongs to numbers[i - 1]; the two vectors are built
// together and must stay parallel.
vesk::Result<void> Room::turn(std::chrono::milliseconds timeout) {
  std::vector<pollfd> fds;
  std::vector<std::uint64_t> numbers;
  fds.push_back({listen_fd_, POLLIN, 0});
  for (auto& [number, p] : participants_) {
    // A refused participant is no longer heard, only written to until its refusal has gone.
    short events = p.closing ? short{POLLOUT} : p.connection.poll_events();
    fds.push_back({p.connection.descriptor(), events, 0});
    numbers.push_back(number);
  }
  // A pending release shortens the wait: with the next one due in 30 ms and a timeout of 100 ms,
  // poll waits 30 ms, and a release already due gives 0.
  if (const auto due = next_release()) {
    // Rounded up so that poll does not wake a fraction of a millisecond early and spin on a
    // release not yet due.
    const auto until = std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now());
    timeout = std::clamp(until, std::chrono::milliseconds(0), timeout);
  }
  int ready = ::poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
  if (ready < 0) {
    // An interrupted poll counts as an empty turn, not an error.
    if (errno == EINTR) return {};
    return vesk::fail(vesk::Error(system_error(errno)).context("wait for the participants"));
  }
  if (fds[0].revents & POLLIN) accept_all();
  for (std::size_t i = 1; i < fds.size(); ++i) {
    // Participants accepted during this turn have no entry in numbers and are first polled in the
    // next turn.
    auto it = participants_.find(numbers[i - 1]);
    if (it == participants_.end()) continue;
    // Hang-ups and errors are read too, so the end of the stream is seen and handled in read_from.
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) read_from(it->second);
  }
  // Released before writing, so whatever is due goes out in this same turn.
  release_due();
  // Write everything routed this turn, then forget the participants that are gone.
  for (auto& [number, p] : participants_) {
    if (!p.gone()) write_to(p);
  }
  // Records of publishers no longer present leave published_ before the gone participants leave
  // the map.
  std::erase_if(published_, [&](const auto& entry) { return by_number(entry.first) == nullptr; });
  std::erase_if(participants_, [](const auto& entry) { return entry.second.gone(); });
  return {};
}

// With ended set, turns run first until that participant is gone; then, in either case, they run
// until no present participant has unsent bytes, all within one shared deadline. Each turn waits
// at most 10 ms.
void Room::drain(std::chrono::milliseconds timeout, std::optional<std::uint64_t> ended) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  auto still_there = [&] {
    auto found = participants_.find(*ended);
    return found != participants_.end() && !found->second.gone();
  };
  while (ended && still_there() && std::chrono::steady_clock::now() < deadline) {
    (void)turn(std::chrono::milliseconds(10));
  }
  while (std::chrono::steady_clock::now() < deadline) {
    bool pending = std::any_of(participants_.begin(), participants_.end(),
                               [](const auto& e) { return !e.second.gone() && e.second.connection.has_unsent(); });
    if (!pending) return;
    (void)turn(std::chrono::milliseconds(10));
  }
}

// Stops after any frame that refused or dropped the participant, so later frames from the same
// read are not handled. A malformed stream is refused with its reason; any other end just drops
// the participant.
void Room::read_from(Participant& p) {
  if (p.gone() || p.closing) return;
  std::vector<vesk_ui::wire::FrameWords> frames;
  auto outcome = p.connection.read(frames);
  for (const auto& frame : frames) {
    if (p.gone() || p.closing) return;
    handle_frame(p, frame);
  }
  if (p.gone() || p.closing) return;
  if (auto* end = std::get_if<vesk_ui::wire::StreamEnd>(&outcome)) {
    if (end->kind == vesk_ui::wire::EndKind::Malformed) {
      refuse(p, why_ended(*end));
    } else {
      drop(p, why_ended(*end));
    }
  }
}

void Room::write_to(Participant& p) {
  auto outcome = p.connection.write();
  if (auto* end = std::get_if<vesk_ui::wire::StreamEnd>(&outcome)) {
    // It takes nothing more, most likely because it has left. Its last frames may still wait in
    // the socket, sent after the poll of this turn: they are read to the end of its stream, and
    // only then is it dropped, so a participant's last edits are not lost with its connection.
    vesk::log::event(spdlog::level::info, kTarget, "stopped writing to a participant",
                     {vesk::log::field("participant", p.name()), vesk::log::field("error", end->error.display_chain())});
    // hung_up makes enqueue ignore the participant from now on; read_from still takes the frames
    // left in its socket, and its stream end then drops it.
    p.connection.discard_outbox();
    p.hung_up = true;
    read_from(p);
    return;
  }
  // A refused participant is dropped only once write reports everything sent, so its refusal
  // reaches it first.
  if (p.closing && std::holds_alternative<vesk_ui::wire::AllWritten>(outcome)) drop(p, "refused");
}

void Room::enqueue(Participant& p, const vesk_ui::wire::SharedFrame& frame, vesk_ui::wire::Outbox::Series series) {
  if (p.gone() || p.hung_up) return;
  // Anything but Queued closes the connection here; route_to checks gone() afterwards so that it
  // does not list a participant dropped this way.
  if (p.connection.queue(frame, series) == vesk_ui::wire::Outbox::Push::Queued) return;
  // It has stopped reading, or reads slower than the room sends: holding more for it would let one
  // participant take the room's memory.
  ++tally_.slow_participants_dropped;
  vesk::log::event(spdlog::level::warn, kTarget, "dropped a participant that does not keep up",
                   {vesk::log::field("participant", p.name()),
                    vesk::log::field("waiting_bytes", static_cast<std::uint64_t>(p.connection.outbox().held_bytes())),
                    vesk::log::field("limit_bytes", static_cast<std::uint64_t>(config_.limits.max_outbox_bytes))});
  p.connection.close();
}

// Once the refusal is queued, closing makes turn poll this participant only for writing, read_from
// and route_to skip it, and write_to drops it when the frame is out.
void Room::refuse(Participant& p, const std::string& reason) {
  vesk::log::event(spdlog::level::warn, kTarget, "refused participant",
                   {vesk::log::field("participant", p.name()), vesk::log::field("reason", reason)});
  enqueue(p, vesk_ui::wire::share_frame(vesk_ui::wire::encode_refused(reason)));
  p.closing = true;
}

// A second drop of the same participant does nothing, so its leaving is logged once.
void Room::drop(Participant& p, const std::string& why) {
  if (p.gone()) return;
  vesk::log::event(spdlog::level::info, kTarget, "participant gone",
                   {vesk::log::field("participant", p.name()), vesk::log::field("why", why)});
  p.connection.close();
}

// Only a participant that is still connected and past its hello counts; numbers from messages,
// held answers and published_ are all looked up here.
Room::Participant* Room::by_number(std::uint64_t number) {
  auto it = participants_.find(number);
  return it == participants_.end() || it->second.gone() || !it->second.hello ? nullptr : &it->second;
}

// The checks run in this order: a frame that does not decode is refused, a hello is taken even
// before any other frame, and anything else arriving before a hello is refused.
void Room::handle_frame(Participant& p, const vesk_ui::wire::FrameWords& frame) {
  auto content = vesk_ui::wire::decode_client_frame(frame, p.connection.limits().frames);
  if (!content) {
    refuse(p, "malformed frame: " + content.error().display_chain());
    return;
  }
  if (auto* hello = std::get_if<vesk_ui::wire::Hello>(&*content)) {
    handle_hello(p, std::move(*hello));
    return;
  }
  if (!p.hello) {
    refuse(p, "the first frame on a connection must be a hello");
    return;
  }
  std::visit(Overloaded{
                 [&](const vesk_ui::wire::Hello&) {},
                 [&](const vesk_ui::wire::JoinRoute& join) {
                   // Joining a route already joined is ignored and does not count toward
                   // max_joins.
                   if (std::find(p.joined.begin(), p.joined.end(), join.route) != p.joined.end()) return;
                   if (p.joined.size() >= config_.limits.max_joins) {
                     ++tally_.joins_refused;
                     refuse(p, "a connection joins at most " + std::to_string(config_.limits.max_joins) + " routes");
                     return;
                   }
                   if (config_.verbose) {
                     vesk::log::event(spdlog::level::info, kTarget, "joined route",
                                      {vesk::log::field("participant", p.name()),
                                       vesk::log::raw_field("route", vesk_ui::describe(join.route))});
                   }
                   p.joined.push_back(join.route);
                 },
                 [&](const vesk_ui::wire::SendToOwnRoute& send) { handle_message(p, p.hello->own_route(), send.message); },
                 [&](const vesk_ui::wire::SendToRoute& send) { handle_message(p, send.route, send.message); },
             },
             *content);
}

void Room::handle_hello(Participant& p, vesk_ui::wire::Hello hello) {
  if (p.hello) {
    refuse(p, "a connection says hello once");
    return;
  }
  // A hello must name the room only when the room was configured with an id.
  if (config_.room && hello.room != *config_.room) {
    refuse(p, "this is room " + config_.room->to_string() + ", not " + hello.room.to_string());
    return;
  }
  p.hello = std::move(hello);
  vesk::log::event(spdlog::level::info, kTarget, "participant connected",
                   {vesk::log::field("participant", p.name()), vesk::log::field("kind", p.hello->participant_kind),
                    vesk::log::field("number", p.number),
                    vesk::log::raw_field("route", vesk_ui::describe(p.hello->own_route()))});
  // The welcome frame is queued first, so it comes before the catalogue, then each holding's full
  // document, then the script's welcome events.
  enqueue(p, vesk_ui::wire::share_frame(vesk_ui::wire::encode_welcome(p.number)));
  if (greeting_ || !published_.empty()) deliver_to("room", p, broker_catalogue());
  for (auto& holding : holdings_) serve_document(p, *holding);
  if (script_) {
    for (const auto& event : script_->welcome(p.hello->participant_kind)) deliver_to("room", p, event);
  }
}

DocumentKeeper* Room::keeper_for(const Route& route) {
  if (keeper_ && keeper_->route() == route) return keeper_.get();
  for (auto& holding : holdings_) {
    if (holding->route() == route) return holding.get();
  }
  return nullptr;
}

// Sends the keeper's whole document as a FullState mutation from "room"; if saving it fails, a
// warning is logged and the participant gets nothing.
void Room::serve_document(Participant& p, DocumentKeeper& keeper) {
  auto full = keeper.full_state();
  if (!full) {
    vesk::log::event(spdlog::level::warn, kTarget, "could not save the document",
                     {vesk::log::field("error", full.error().display_chain())});
    return;
  }
  event::DocumentMutation answer;
  answer.app = keeper.route().app;
  answer.record = keeper.route().record;
  answer.kind = event::DocumentMutation::Kind::FullState;
  answer.bytes = std::move(*full);
  deliver_to("room", p, answer);
}

void Room::answer_request(Participant& p, const vesk_ui::Message& request) {
  // A script answer comes first: with a positive hold it waits in held_answers_, otherwise it is
  // delivered now; with no answer, the request is routed as below.
  if (script_) {
    const auto hold = script_->hold(request);
    if (auto answer = script_->answer(request)) {
      if (hold > std::chrono::milliseconds(0)) {
        held_answers_.push_back({std::chrono::steady_clock::now() + hold, p.number, std::move(*answer)});
        // Kept sorted by due time, and stable so that answers due at the same moment keep their
        // order; release_due and next_release rely on the earliest coming first.
        std::stable_sort(held_answers_.begin(), held_answers_.end(),
                         [](const HeldAnswer& a, const HeldAnswer& b) { return a.due < b.due; });
        return;
      }
      for (const auto& event : *answer) deliver_to("room", p, event);
      return;
    }
  }
  // Route number 7, resource "r" and action "a" give "broker:7:r#a", which is named in the
  // refusal.
  auto operation = [](std::uint64_t route, const std::string& resource, const std::string& action) {
    return "broker:" + std::to_string(route) + ":" + resource + "#" + action;
  };
  std::visit(Overloaded{
                 [&](const message::ActionRequest& r) {
                   // A request whose route number matches no live participant is answered at once
                   // with a refusal.
                   if (Participant* provider = by_number(r.route_number)) {
                     deliver_to(p.name(), *provider, event::Request{p.number, p.name(), request});
                   } else {
                     deliver_to("room", p,
                                vesk_ui::ActionAnswer{r.request_id, vesk_ui::Refused{nobody_answers(
                                                                        r.route_number,
                                                                        operation(r.route_number, r.resource_id,
                                                                                  r.action_id))}});
                   }
                 },
                 [&](const message::TaskActionRequest& r) {
                   if (Participant* provider = by_number(r.route_number)) {
                     deliver_to(p.name(), *provider, event::Request{p.number, p.name(), request});
                   } else {
                     deliver_to("room", p,
                                vesk_ui::TaskActionAnswer{r.request_id, vesk_ui::Refused{nobody_answers(
                                                                            r.route_number,
                                                                            operation(r.route_number, r.resource_id,
                                                                                      r.action_id))}});
                   }
                 },
                 [&](const auto&) {
                   // The broker's own services (status, cancellation, task updates, opening
                   // applications) are played by broker-side peers.
                   for (auto& [number, other] : participants_) {
                     // Every broker peer except the sender gets its own copy; with none present,
                     // the request goes unanswered.
                     if (!other.gone() && other.hello && other.hello->participant_kind == kBrokerPeer &&
                         &other != &p) {
                       deliver_to(p.name(), other, event::Request{p.number, p.name(), request});
                     }
                   }
                 },
             },
             request);
}

void Room::ask_for_document(Participant& p, const Route& target) {
  const auto now = std::chrono::steady_clock::now();
  // Passed at once only if nothing is queued and the interval since the last one has passed;
  // otherwise it waits, and the warning is logged when a queue starts, not for every request.
  if (p.waiting_document_requests.empty() && now >= p.next_document_request) {
    pass_document_request(p, target);
    return;
  }
  ++tally_.document_requests_held;
  if (p.waiting_document_requests.empty()) {
    vesk::log::event(spdlog::level::warn, kTarget, "held back document requests of a participant asking too often",
                     {vesk::log::field("participant", p.name()),
                      vesk::log::field("per_second", static_cast<std::uint64_t>(config_.limits.document_requests_per_second))});
  }
  auto& waiting = p.waiting_document_requests;
  // A repeat changes nothing: the one answer it waits for is the document as it is then. The
  // routes one participant can make up are capped too.
  if (std::find(waiting.begin(), waiting.end(), target) == waiting.end() && waiting.size() < kMaxWaitingRoutes) {
    waiting.push_back(target);
  }
}

void Room::pass_document_request(Participant& p, const Route& target) {
  // Allows one request per 1/rate seconds: 4 per second allows the next one 250 ms later, and a
  // limit of 0 counts as 1, giving a full second.
  const auto rate = std::max<std::size_t>(config_.limits.document_requests_per_second, 1);
  p.next_document_request = std::chrono::steady_clock::now() +
                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(1)) / rate;
  // The request reaches every other participant taking in the route; a route the room keeps itself
  // is also answered by the room at once.
  route_to(&p, target, event::DocumentRequest{target});
  if (auto* keeper = keeper_for(target)) {
    serve_document(p, *keeper);
    // The typist waits for the held document to reach someone, not for the holdings.
    if (keeper == keeper_.get()) ++documents_served_;
  }
}

// Each participant passes at most one waiting request per call, because passing moves
// next_document_request forward; queued requests keep their order.
void Room::release_due() {
  const auto now = std::chrono::steady_clock::now();
  for (auto& [number, p] : participants_) {
    if (p.gone() || p.closing || p.waiting_document_requests.empty() || now < p.next_document_request) continue;
    const Route target = p.waiting_document_requests.front();
    p.waiting_document_requests.erase(p.waiting_document_requests.begin());
    pass_document_request(p, target);
  }
  std::size_t released = 0;
  while (released < held_answers_.size() && held_answers_[released].due <= now) ++released;
  if (released == 0) return;
  std::vector<HeldAnswer> due(std::make_move_iterator(held_answers_.begin()),
                              std::make_move_iterator(held_answers_.begin() + static_cast<std::ptrdiff_t>(released)));
  held_answers_.erase(held_answers_.begin(), held_answers_.begin() + static_cast<std::ptrdiff_t>(released));
  for (auto& answer : due) {
    Participant* to = by_number(answer.to);
    if (to == nullptr) continue;
    for (const auto& event : answer.events) deliver_to("room", *to, event);
  }
}

// Returns the earliest of the first held answer and the next allowed time of each participant with
// requests waiting, or nothing when nothing waits.
std::optional<std::chrono::steady_clock::time_point> Room::next_release() const {
  std::optional<std::chrono::steady_clock::time_point> earliest;
  if (!held_answers_.empty()) earliest = held_answers_.front().due;
  for (const auto& [number, p] : participants_) {
    if (p.gone() || p.closing || p.waiting_document_requests.empty()) continue;
    if (!earliest || p.next_document_request < *earliest) earliest = p.next_document_request;
  }
  return earliest;
}

// For example "no participant has route number 7", followed by " and the room has no answer for
// broker:7:r#a" when a script is set.
std::string Room::nobody_answers(std::uint64_t route_number, const std::string& operation) const {
  std::string text = "no participant has route number " + std::to_string(route_number);
  if (script_) text += " and the room has no answer for " + operation;
  return text;
}

void Room::publish_document_changes(std::vector<std::uint8_t> changes) {
  if (!keeper_) return;
  publish_changes(keeper_->route(), std::move(changes));
}

void Room::publish_changes(const Route& route, std::vector<std::uint8_t> changes) {
  // Changes for a route the room does not keep are ignored; the rest go out with no sender to
  // every participant taking in the route.
  if (keeper_for(route) == nullptr) return;
  event::DocumentMutation mutation;
  mutation.app = route.app;
  mutation.record = route.record;
  mutation.kind = event::DocumentMutation::Kind::Changes;
  mutation.bytes = std::move(changes);
  route_to(nullptr, route, mutation);
}

std::vector<Room::Present> Room::present() const {
  std::vector<Present> out;
  for (const auto& [number, p] : participants_) {
    if (p.gone() || p.closing || !p.hello) continue;
    out.push_back({p.name(), p.hello->participant_kind, p.hello->own_route()});
  }
  return out;
}

void Room::handle_message(Participant& p, const Route& target, const vesk_ui::Message& msg) {
  std::visit(
      Overloaded{
          [&](const message::DocumentState& state) {
            event::DocumentMutation mutation;
            mutation.app = target.app;
            mutation.record = target.record;
            mutation.kind = state.incremental ? event::DocumentMutation::Kind::Changes
                                              : event::DocumentMutation::Kind::FullState;
            mutation.bytes = state.bytes;
            route_to(&p, target, mutation);
            if (auto* keeper = keeper_for(target)) {
              if (auto merged = keeper->merge(state); !merged) {
                vesk::log::event(spdlog::level::warn, kTarget, "could not merge a document state",
                                 {vesk::log::field("participant", p.name()),
                                  vesk::log::field("error", merged.error().display_chain())});
              }
            }
          },
          [&](const message::DocumentRequest&) { ask_for_document(p, target); },
          [&](const message::Notice& n) {
            if (auto* joined = std::get_if<vesk_ui::notice::Joined>(&n.notice)) {
              vesk::log::event(spdlog::level::info, kTarget, "joined notice",
                               {vesk::log::field("participant", p.name()), vesk::log::field("room", joined->room)});
            }
            // Listeners hear the notice before it is routed on under the sender's name.
            for (auto& listener : listeners_) listener->heard(p.name(), n.notice);
            route_to(&p, target, event::RoomNoticeFrom{p.name(), n.notice});
          },
          [&](const message::TaskRunUpdate& update) {
            // Listeners hear the update first, then answer_request handles it like any other
            // request.
            for (auto& listener : listeners_) listener->heard_update(p.name(), update);
            answer_request(p, msg);
          },
          [&](const message::PublishCatalogue& c) { publish_catalogue(p, target, c); },
          [&](const message::Deliver& d) {
            // A delivery reaches one participant as the broker's word: task envelopes, answers,
            // cancellation statuses. Only the broker's own peers speak for the broker.
            if (p.hello->participant_kind != kBrokerPeer) {
              ++tally_.deliveries_refused;
              vesk::log::event(spdlog::level::warn, kTarget, "refused a delivery from a participant that is not the broker's",
                               {vesk::log::field("participant", p.name()), vesk::log::field("kind", p.hello->participant_kind),
                                vesk::log::raw_field("event", d.event ? d.event->kind_name() : std::string("None"))});
              return;
            }
            // The target is a live participant's number; a missing target or an empty event is
            // logged and dropped.
            Participant* to = by_number(d.to_route);
            if (to == nullptr || !d.event) {
              vesk::log::event(spdlog::level::warn, kTarget, "delivery to nobody",
                               {vesk::log::field("participant", p.name()), vesk::log::field("to_route", d.to_route)});
              return;
            }
            deliver_to(p.name(), *to, *d.event);
          },
          [&](const auto&) { answer_request(p, msg); },
      },
      msg);
}

void Room::publish_catalogue(Participant& p, const Route& target, const message::PublishCatalogue& c) {
  // The broker's own peers speak for the broker: what they publish is its catalogue as it is.
  if (p.hello->participant_kind == kBrokerPeer) {
    route_to(&p, target, vesk_ui::ActionCatalogueMessage{c.providers});
    return;
  }
  // Anyone else publishes its own operations only: its application, its number, connected now. A
  // record naming another application would let it offer operations in that application's name
  // and have the requests for them sent to itself.
  vesk_ui::ProviderRecord own{p.hello->app, {}, p.number, true};
  std::vector<std::string> others;
  for (const auto& record : c.providers) {
    if (record.application == own.application) {
      own.actions.insert(own.actions.end(), record.actions.begin(), record.actions.end());
    } else {
      others.push_back(record.application);
    }
  }
  if (!others.empty()) {
    vesk::log::event(spdlog::level::warn, kTarget, "refused catalogue records for another application",
                     {vesk::log::field("participant", p.name()), vesk::log::field("app", p.hello->app),
                      vesk::log::field("records", static_cast<std::uint64_t>(others.size())),
                      vesk::log::field("first", others.front())});
  }
  // A later publication replaces the earlier one; then the whole combined catalogue, not just this
  // record, is routed.
  published_.insert_or_assign(p.number, std::move(own));
  route_to(&p, target, broker_catalogue());
}

// The greeting's providers come first, then each live publisher's record in the order of
// published_.
vesk_ui::ActionCatalogueMessage Room::broker_catalogue() {
  vesk_ui::ActionCatalogueMessage catalogue;
  if (greeting_) catalogue = *greeting_;
  for (const auto& [number, record] : published_) {
    if (by_number(number) != nullptr) catalogue.providers.push_back(record);
  }
  return catalogue;
}

// An event that does not encode is dropped without notice. The sender never hears its own event,
// and the log lists only those still present after queueing, since enqueue may drop a slow
// participant.
void Room::route_to(const Participant* from, const Route& target, const CollabEvent& event) {
  auto encoded = vesk_ui::wire::encode_event(event);
  if (!encoded) return;
  // One encoding, shared by every recipient's outbox.
  auto frame = vesk_ui::wire::share_frame(std::move(*encoded));
  std::vector<std::string> to;
  const auto series = series_of(event);
  for (auto& [number, p] : participants_) {
    if (&p == from || p.gone() || p.closing || !p.takes_in(target)) continue;
    enqueue(p, frame, series);
    if (!p.gone()) to.push_back(p.name());
  }
  log_routed(from ? from->name() : "room", event, to);
}

// Sends to one recipient; the event is logged as routed even when enqueue skipped or dropped it.
void Room::deliver_to(const std::string& from, Participant& to, const CollabEvent& event) {
  auto frame = vesk_ui::wire::encode_event(event);
  if (!frame) return;
  enqueue(to, vesk_ui::wire::share_frame(std::move(*frame)), series_of(event));
  log_routed(from, event, {to.name()});
}

void Room::log_routed(const std::string& from, const CollabEvent& event, const std::vector<std::string>& to) {
  if (!config_.verbose) return;
  vesk::log::event(spdlog::level::info, kTarget, "routed frame",
                   {vesk::log::raw_field("kind", event.kind_name()), vesk::log::field("from", from),
                    vesk::log::raw_field("to", list_of(to))});
}

}  // namespace vesk_room
