#include "room.h"

#include <fcntl.h>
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
constexpr std::size_t kMaxOutboxBytes = std::size_t{256} << 20;

template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

std::string system_error(int err) { return std::strerror(err); }

void set_nonblocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int fd_flags = fcntl(fd, F_GETFD);
  if (fd_flags >= 0) fcntl(fd, F_SETFD, fd_flags | FD_CLOEXEC);
}

std::string list_of(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += vesk::log::quoted(names[i]);
  }
  return out + "]";
}

}  // namespace

std::string Room::Participant::name() const {
  return hello && !hello->connection_id.empty() ? hello->connection_id : "#" + std::to_string(number);
}

bool Room::Participant::takes_in(const Route& target) const {
  if (!hello) return false;
  if (hello->own_route() == target) return true;
  return std::any_of(joined.begin(), joined.end(), [&](const Route& r) { return r.takes_in(target); });
}

vesk::Result<std::unique_ptr<Room>> Room::listen(RoomConfig config) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (config.listen_path.empty() || config.listen_path.size() >= sizeof(address.sun_path)) {
    return vesk::fail("listen on " + config.listen_path + ": the path must have 1 to " +
                      std::to_string(sizeof(address.sun_path) - 1) + " bytes");
  }
  std::memcpy(address.sun_path, config.listen_path.data(), config.listen_path.size());

  // A socket file left by an earlier room that did not exit cleanly would block the bind.
  struct stat info {};
  if (::lstat(config.listen_path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) ::unlink(config.listen_path.c_str());

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return vesk::fail(vesk::Error(system_error(errno)).context("create the listening socket"));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
    int err = errno;
    ::close(fd);
    return vesk::fail(vesk::Error(system_error(err)).context("listen on " + config.listen_path));
  }
  return std::unique_ptr<Room>(new Room(std::move(config), fd));
}

Room::Room(RoomConfig config, int listen_fd) : config_(std::move(config)), listen_fd_(listen_fd) {}

Room::~Room() {
  for (auto& [number, p] : participants_) ::close(p.fd);
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(config_.listen_path.c_str());
  }
}

void Room::adopt(int fd) {
  set_nonblocking(fd);
  Participant p;
  p.fd = fd;
  p.number = next_number_++;
  participants_.emplace(p.number, std::move(p));
}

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
    adopt(fd);
  }
}

vesk::Result<void> Room::turn(std::chrono::milliseconds timeout) {
  std::vector<pollfd> fds;
  std::vector<std::uint64_t> numbers;
  fds.push_back({listen_fd_, POLLIN, 0});
  for (auto& [number, p] : participants_) {
    short events = POLLIN;
    if (p.sent < p.outbox.size()) events |= POLLOUT;
    fds.push_back({p.fd, events, 0});
    numbers.push_back(number);
  }
  int ready = ::poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
  if (ready < 0) {
    if (errno == EINTR) return {};
    return vesk::fail(vesk::Error(system_error(errno)).context("wait for the participants"));
  }
  if (fds[0].revents & POLLIN) accept_all();
  for (std::size_t i = 1; i < fds.size(); ++i) {
    auto it = participants_.find(numbers[i - 1]);
    if (it == participants_.end()) continue;
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) read_from(it->second);
  }
  // Write everything routed this turn, then forget the participants that are gone.
  for (auto& [number, p] : participants_) {
    if (p.fd >= 0) write_to(p);
  }
  std::erase_if(participants_, [](const auto& entry) { return entry.second.fd < 0; });
  return {};
}

void Room::drain(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    bool pending = std::any_of(participants_.begin(), participants_.end(),
                               [](const auto& e) { return e.second.fd >= 0 && e.second.sent < e.second.outbox.size(); });
    if (!pending) return;
    (void)turn(std::chrono::milliseconds(10));
  }
}

void Room::read_from(Participant& p) {
  std::uint8_t buffer[64 * 1024];
  while (p.fd >= 0 && !p.closing) {
    ssize_t n = ::recv(p.fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      std::vector<vesk_ui::wire::FrameWords> frames;
      auto fed = p.decoder.feed({buffer, static_cast<std::size_t>(n)}, frames);
      for (const auto& frame : frames) {
        if (p.fd < 0 || p.closing) break;
        handle_frame(p, frame);
      }
      if (!fed && p.fd >= 0 && !p.closing) refuse(p, "malformed frame: " + fed.error().display_chain());
      continue;
    }
    if (n == 0) {
      drop(p, p.decoder.mid_frame() ? "closed the connection in the middle of a frame" : "left");
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    drop(p, "connection failed: " + system_error(errno));
    return;
  }
}

void Room::write_to(Participant& p) {
  while (p.sent < p.outbox.size()) {
    ssize_t n = ::send(p.fd, p.outbox.data() + p.sent, p.outbox.size() - p.sent, MSG_NOSIGNAL);
    if (n > 0) {
      p.sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    drop(p, "connection failed: " + system_error(errno));
    return;
  }
  p.outbox.clear();
  p.sent = 0;
  if (p.closing) drop(p, "refused");
}

void Room::enqueue(Participant& p, const kj::Array<capnp::word>& frame) {
  if (p.fd < 0) return;
  auto bytes = vesk_ui::wire::frame_bytes(frame);
  if (p.outbox.size() - p.sent + bytes.size() > kMaxOutboxBytes) {
    drop(p, "stopped reading");
    return;
  }
  p.outbox.insert(p.outbox.end(), bytes.begin(), bytes.end());
}

void Room::refuse(Participant& p, const std::string& reason) {
  vesk::log::event(spdlog::level::warn, kTarget, "refused participant",
                   {vesk::log::field("participant", p.name()), vesk::log::field("reason", reason)});
  enqueue(p, vesk_ui::wire::encode_refused(reason));
  p.closing = true;
}

void Room::drop(Participant& p, const std::string& why) {
  if (p.fd < 0) return;
  vesk::log::event(spdlog::level::info, kTarget, "participant gone",
                   {vesk::log::field("participant", p.name()), vesk::log::field("why", why)});
  ::close(p.fd);
  p.fd = -1;
}

Room::Participant* Room::by_number(std::uint64_t number) {
  auto it = participants_.find(number);
  return it == participants_.end() || it->second.fd < 0 || !it->second.hello ? nullptr : &it->second;
}

void Room::handle_frame(Participant& p, const vesk_ui::wire::FrameWords& frame) {
  auto content = vesk_ui::wire::decode_client_frame(frame, p.decoder.limits());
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
  if (config_.room && hello.room != *config_.room) {
    refuse(p, "this is room " + config_.room->to_string() + ", not " + hello.room.to_string());
    return;
  }
  p.hello = std::move(hello);
  vesk::log::event(spdlog::level::info, kTarget, "participant connected",
                   {vesk::log::field("participant", p.name()), vesk::log::field("kind", p.hello->participant_kind),
                    vesk::log::field("number", p.number),
                    vesk::log::raw_field("route", vesk_ui::describe(p.hello->own_route()))});
  enqueue(p, vesk_ui::wire::encode_welcome(p.number));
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
            route_to(p, target, mutation);
            if (keeper_ && keeper_->route() == target) {
              if (auto merged = keeper_->merge(state); !merged) {
                vesk::log::event(spdlog::level::warn, kTarget, "could not merge a document state",
                                 {vesk::log::field("participant", p.name()),
                                  vesk::log::field("error", merged.error().display_chain())});
              }
            }
          },
          [&](const message::DocumentRequest&) {
            route_to(p, target, event::DocumentRequest{target});
            if (keeper_ && keeper_->route() == target) {
              auto full = keeper_->full_state();
              if (!full) {
                vesk::log::event(spdlog::level::warn, kTarget, "could not save the document",
                                 {vesk::log::field("error", full.error().display_chain())});
                return;
              }
              event::DocumentMutation answer;
              answer.app = target.app;
              answer.record = target.record;
              answer.kind = event::DocumentMutation::Kind::FullState;
              answer.bytes = std::move(*full);
              deliver_to("room", p, answer);
            }
          },
          [&](const message::Notice& n) {
            if (auto* joined = std::get_if<vesk_ui::notice::Joined>(&n.notice)) {
              vesk::log::event(spdlog::level::info, kTarget, "joined notice",
                               {vesk::log::field("participant", p.name()), vesk::log::field("room", joined->room)});
            }
            route_to(p, target, event::RoomNoticeFrom{p.name(), n.notice});
          },
          [&](const message::PublishCatalogue& c) { route_to(p, target, vesk_ui::ActionCatalogueMessage{c.providers}); },
          [&](const message::Deliver& d) {
            Participant* to = by_number(d.to_route);
            if (to == nullptr || !d.event) {
              vesk::log::event(spdlog::level::warn, kTarget, "delivery to nobody",
                               {vesk::log::field("participant", p.name()), vesk::log::field("to_route", d.to_route)});
              return;
            }
            deliver_to(p.name(), *to, *d.event);
          },
          [&](const message::ActionRequest& request) {
            if (Participant* provider = by_number(request.route_number)) {
              deliver_to(p.name(), *provider, event::Request{p.number, p.name(), msg});
            } else {
              deliver_to("room", p,
                         vesk_ui::ActionAnswer{request.request_id,
                                               vesk_ui::Refused{"no participant has route number " +
                                                                std::to_string(request.route_number)}});
            }
          },
          [&](const message::TaskActionRequest& request) {
            if (Participant* provider = by_number(request.route_number)) {
              deliver_to(p.name(), *provider, event::Request{p.number, p.name(), msg});
            } else {
              deliver_to("room", p,
                         vesk_ui::TaskActionAnswer{request.request_id,
                                                   vesk_ui::Refused{"no participant has route number " +
                                                                    std::to_string(request.route_number)}});
            }
          },
          [&](const auto&) {
            // The broker's own services (status, cancellation, task updates, opening applications)
            // are played by broker-side peers.
            for (auto& [number, other] : participants_) {
              if (other.fd >= 0 && other.hello && other.hello->participant_kind == "broker-peer" && &other != &p) {
                deliver_to(p.name(), other, event::Request{p.number, p.name(), msg});
              }
            }
          },
      },
      msg);
}

void Room::route_to(const Participant& from, const Route& target, const CollabEvent& event) {
  auto frame = vesk_ui::wire::encode_event(event);
  if (!frame) return;
  std::vector<std::string> to;
  for (auto& [number, p] : participants_) {
    if (&p == &from || p.fd < 0 || p.closing || !p.takes_in(target)) continue;
    enqueue(p, *frame);
    to.push_back(p.name());
  }
  log_routed(from.name(), event, to);
}

void Room::deliver_to(const std::string& from, Participant& to, const CollabEvent& event) {
  auto frame = vesk_ui::wire::encode_event(event);
  if (!frame) return;
  enqueue(to, *frame);
  log_routed(from, event, {to.name()});
}

void Room::log_routed(const std::string& from, const CollabEvent& event, const std::vector<std::string>& to) {
  if (!config_.verbose) return;
  vesk::log::event(spdlog::level::info, kTarget, "routed frame",
                   {vesk::log::raw_field("kind", event.kind_name()), vesk::log::field("from", from),
                    vesk::log::raw_field("to", list_of(to))});
}

}  // namespace vesk_room
