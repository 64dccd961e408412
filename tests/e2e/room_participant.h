// RoomParticipant: a test's own participant in a vesk-room it started, over a real Unix socket,
// keeping everything it received so a test can wait for what it expects.
#pragma once

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vesk_ui/collaboration_manager.h"

namespace vesk_e2e {

class RoomParticipant {
 public:
  // Connects to the room at `socket` with `own_route`, saying hello as `name` of `kind`, and waits
  // for the welcome: from then on the room routes to it. When the connection or the hello fails,
  // the test fails with the reason and stops there (by a NotConnected exception, which gtest
  // reports), since there is no participant to go on with.
  static RoomParticipant connect(const std::string& socket, const vesk_ui::Route& own_route, const std::string& name,
                                 const std::string& kind = "application") {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) not_connected(name, std::string("no socket: ") + std::strerror(errno));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket.data(), std::min(socket.size(), sizeof address.sun_path - 1));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      const std::string reason = std::string("connecting to ") + socket + ": " + std::strerror(errno);
      ::close(fd);
      not_connected(name, reason);
    }
    auto manager = vesk_ui::CollaborationManager::for_route_from(vesk_ui::SocketTransport{fd}, own_route.app,
                                                                 own_route.room, own_route.record, name, std::nullopt,
                                                                 kind);
    if (!manager) not_connected(name, manager.error().display_chain());
    RoomParticipant participant(std::move(*manager));
    EXPECT_TRUE(participant.wait_until([&](const auto&) { return participant.manager_.route_number().has_value(); },
                                       std::chrono::seconds(5)))
        << name << " was not welcomed";
    return participant;
  }

  // Thrown by connect when there is no participant to return.
  struct NotConnected : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  vesk_ui::CollaborationManager& manager() { return manager_; }
  void send(const vesk_ui::Message& message) { manager_.send(message); }
  const std::vector<vesk_ui::CollabEvent>& received() const { return received_; }

  // Reads what has arrived until `done` holds for everything received so far, or `timeout` passes.
  bool wait_until(const std::function<bool(const std::vector<vesk_ui::CollabEvent>&)>& done,
                  std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      for (auto& e : manager_.poll()) received_.push_back(std::move(e));
      if (done(received_)) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      manager_.wait_until(std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
    }
  }

  // The first event received of type T for which `match` holds, waiting up to `timeout` for it.
  template <typename T>
  std::optional<T> await(const std::function<bool(const T&)>& match, std::chrono::milliseconds timeout) {
    std::optional<T> found;
    wait_until(
        [&](const std::vector<vesk_ui::CollabEvent>& events) {
          for (const auto& e : events) {
            if (const T* body = e.as<T>(); body != nullptr && match(*body)) {
              found = *body;
              return true;
            }
          }
          return false;
        },
        timeout);
    return found;
  }

 private:
  explicit RoomParticipant(vesk_ui::CollaborationManager manager) : manager_(std::move(manager)) {}

  [[noreturn]] static void not_connected(const std::string& name, const std::string& reason) {
    ADD_FAILURE() << name << " could not join the room: " << reason;
    throw NotConnected(name + " could not join the room: " + reason);
  }

  vesk_ui::CollaborationManager manager_;
  std::vector<vesk_ui::CollabEvent> received_;
};

}  // namespace vesk_e2e
