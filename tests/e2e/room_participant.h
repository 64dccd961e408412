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
#include <string>
#include <thread>
#include <vector>

#include "vesk_ui/collaboration_manager.h"

namespace vesk_e2e {

class RoomParticipant {
 public:
  // Connects to the room at `socket` with `own_route`, saying hello as `name` of `kind`, and waits
  // for the welcome: from then on the room routes to it.
  static RoomParticipant connect(const std::string& socket, const vesk_ui::Route& own_route, const std::string& name,
                                 const std::string& kind = "application") {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket.data(), std::min(socket.size(), sizeof address.sun_path - 1));
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    auto manager = vesk_ui::CollaborationManager::for_route_from(vesk_ui::SocketTransport{fd}, own_route.app,
                                                                 own_route.room, own_route.record, name, std::nullopt,
                                                                 kind);
    EXPECT_TRUE(manager) << (manager ? "" : manager.error().display_chain());
    RoomParticipant participant(std::move(*manager));
    EXPECT_TRUE(participant.wait_until([&](const auto&) { return participant.manager_.route_number().has_value(); },
                                       std::chrono::seconds(5)))
        << name << " was not welcomed";
    return participant;
  }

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

  vesk_ui::CollaborationManager manager_;
  std::vector<vesk_ui::CollabEvent> received_;
};

}  // namespace vesk_e2e
