// The page server of vesk-room --web, in process over real loopback sockets: what the room tells
// its viewers reaches a viewer that reads, a viewer that stops reading is cut off once its queue is
// full while the room's pushes never wait, and one viewer past the limit is refused.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "web_server.h"

namespace {

using namespace std::chrono_literals;
using vesk_room::ViewerMessage;
using vesk_room::WebServer;

// A plain HTTP client on the page's event stream.
class StreamClient {
 public:
  StreamClient(int port, std::size_t receive_buffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    timeval wait{0, 200'000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    (void)::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
  }
  ~StreamClient() { ::close(fd_); }

  bool connected() const { return connected_; }
  // Reads what has come until `needle` is in it (true) or the stream ends or `timeout` passes.
  bool read_until(const std::string& needle, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (received_.find(needle) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      char buffer[16 * 1024];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n == 0) return false;
      if (n > 0) received_.append(buffer, static_cast<std::size_t>(n));
    }
    // Only what follows the needle is kept for the next search.
    received_.erase(0, received_.find(needle) + needle.size());
    return true;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string received_;
};

std::unique_ptr<WebServer> serve(vesk_room::WebLimits limits) {
  auto started = WebServer::start(vesk_room::WebAddress{"127.0.0.1", 0}, limits);
  EXPECT_TRUE(started) << started.error().display_chain();
  return started ? std::move(*started) : nullptr;
}

int port_of(const WebServer& server) { return std::stoi(server.url().substr(server.url().rfind(':') + 1)); }

// Admits the viewers that connected, as the room does between two turns, until `count` are in.
void admit(WebServer& server, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  std::size_t admitted = 0;
  while (admitted < count && std::chrono::steady_clock::now() < deadline) {
    for (auto& viewer : server.take_new_viewers()) {
      viewer->push(std::make_shared<const std::string>("data: {\"type\":\"snapshot\"}\n\n"));
      server.admit(std::move(viewer));
      ++admitted;
    }
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(admitted, count);
}

TEST(RoomPageServer, AViewerThatStopsReadingIsCutOffWhileTheOtherGetsEverything) {
  vesk_room::WebLimits limits;
  limits.max_viewers = 4;
  limits.max_waiting_messages = 16;
  auto server = serve(limits);
  ASSERT_TRUE(server);
  const int port = port_of(*server);
  StreamClient reader(port);
  StreamClient stalled(port, 4096);
  ASSERT_TRUE(reader.connected() && stalled.connected());
  admit(*server, 2);
  ASSERT_TRUE(reader.read_until("snapshot", 5s));
  ASSERT_TRUE(stalled.read_until("snapshot", 5s));

  // Large updates, each read by the first viewer before the next; the second reads nothing more.
  const std::string padding(64 * 1024, 'x');
  std::size_t cut_off = 0;
  int sent = 0;
  for (; sent < 4000 && cut_off == 0; ++sent) {
    const std::string id = "update-" + std::to_string(sent) + "\"";
    const auto started = std::chrono::steady_clock::now();
    cut_off += server->broadcast(std::make_shared<const std::string>("data: {\"id\":\"" + id + ",\"pad\":\"" + padding + "\"}\n\n"));
    // Handing an update over never waits for a viewer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    ASSERT_TRUE(reader.read_until(id, 5s)) << "the reading viewer missed " << id;
  }
  EXPECT_EQ(cut_off, 1u) << "after " << sent << " updates";
  // The reader goes on getting updates after the other was cut off.
  const std::string after = "after-the-cut\"";
  EXPECT_EQ(server->broadcast(std::make_shared<const std::string>("data: {\"id\":\"" + after + "}\n\n")), 0u);
  EXPECT_TRUE(reader.read_until(after, 5s));
}

TEST(RoomPageServer, OneViewerPastTheLimitIsRefused) {
  vesk_room::WebLimits limits;
  limits.max_viewers = 2;
  auto server = serve(limits);
  ASSERT_TRUE(server);
  const int port = port_of(*server);
  StreamClient first(port);
  StreamClient second(port);
  admit(*server, 2);
  ASSERT_TRUE(first.read_until("snapshot", 5s));
  ASSERT_TRUE(second.read_until("snapshot", 5s));
  StreamClient third(port);
  EXPECT_TRUE(third.read_until("HTTP/1.1 503", 5s));
  EXPECT_TRUE(server->take_new_viewers().empty());
}

}  // namespace
