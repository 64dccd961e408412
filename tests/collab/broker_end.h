// BrokerEnd: a test playing the broker on its end of a socket pair: it writes frames (or raw
// bytes) and reads the participant's frames.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "vesk_ui/collab_event.h"
#include "vesk_ui/frame_decoder.h"
#include "vesk_ui/wire_codec.h"

namespace vesk_ui {

// The broker's end: writes raw bytes and reads the participant's frames.
class BrokerEnd {
 public:
  explicit BrokerEnd(int fd) : fd_(fd) {}
  ~BrokerEnd() { close(); }

  int descriptor() const { return fd_; }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  void write_bytes(const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  void write_frame(const kj::Array<capnp::word>& frame) {
    auto b = wire::frame_bytes(frame);
    write_bytes({b.begin(), b.end()});
  }
  void write_event(const CollabEvent& event) {
    auto frame = wire::encode_event(event);
    ASSERT_TRUE(frame);
    write_frame(*frame);
  }

  // The participant's frames that arrive within `wait`.
  std::vector<wire::ClientFrameContent> read_frames(std::chrono::milliseconds wait = std::chrono::milliseconds(200)) {
    std::vector<wire::ClientFrameContent> out;
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      std::uint8_t buffer[4096];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      std::vector<wire::FrameWords> frames;
      EXPECT_TRUE(decoder_.feed({buffer, static_cast<std::size_t>(n)}, frames));
      for (const auto& f : frames) {
        auto content = wire::decode_client_frame(f, {});
        EXPECT_TRUE(content);
        if (content) out.push_back(std::move(*content));
      }
    }
    return out;
  }

 private:
  int fd_;
  wire::FrameDecoder decoder_;
};

}  // namespace vesk_ui
