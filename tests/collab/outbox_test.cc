// The outbox's accounting, and the framed connection that writes from it and reads into frames, on
// real socket pairs.
#include "vesk_ui/outbox.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "vesk_ui/framed_connection.h"
#include "vesk_ui/wire_codec.h"

namespace vesk_ui::wire {
namespace {

// A frame of `words` words whose bytes count up from `first`, so a byte out of place shows.
SharedFrame frame_of(std::size_t words, std::uint8_t first = 0) {
  auto array = kj::heapArray<capnp::word>(words);
  auto bytes = array.asBytes();
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<kj::byte>(first + i);
  return share_frame(std::move(array));
}

std::vector<std::uint8_t> unsent_of(const Outbox& outbox) {
  std::vector<iovec> slots(outbox.frame_count() + 1);
  std::size_t filled = outbox.gather(slots);
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < filled; ++i) {
    auto* p = static_cast<const std::uint8_t*>(slots[i].iov_base);
    out.insert(out.end(), p, p + slots[i].iov_len);
  }
  return out;
}

TEST(Outbox, TheCapCountsEveryByteHeldAndARefusedFrameChangesNothing) {
  struct Case {
    const char* name;
    std::size_t cap;
    std::vector<std::size_t> frame_words;
    std::size_t written;  // bytes consumed after all pushes
    std::vector<Outbox::Push> expected;
    std::size_t held;
    std::size_t unsent;
  };
  using enum Outbox::Push;
  const std::vector<Case> cases = {
      {"frames up to the cap fit", 64, {4, 4}, 0, {Queued, Queued}, 64, 64},
      {"one byte over is refused", 63, {4, 4}, 0, {Queued, OverCap}, 32, 32},
      {"a frame larger than the cap never fits, even alone", 16, {4}, 0, {OverCap}, 0, 0},
      // The written start of a frame still in progress is memory still held: it counts.
      {"a partly written frame counts whole", 64, {4, 4}, 8, {Queued, Queued}, 64, 56},
      {"a wholly written frame is released", 64, {4, 4}, 32, {Queued, Queued}, 32, 32},
      {"writing everything releases everything", 64, {4, 4}, 64, {Queued, Queued}, 0, 0},
  };
  for (const auto& c : cases) {
    Outbox outbox(c.cap);
    std::vector<Outbox::Push> got;
    for (auto words : c.frame_words) got.push_back(outbox.push(frame_of(words)));
    EXPECT_EQ(got, c.expected) << c.name;
    outbox.consume(c.written);
    EXPECT_EQ(outbox.held_bytes(), c.held) << c.name;
    EXPECT_EQ(outbox.unsent_bytes(), c.unsent) << c.name;
    EXPECT_EQ(unsent_of(outbox).size(), c.unsent) << c.name;
    EXPECT_EQ(outbox.empty(), c.held == 0) << c.name;
  }
}

TEST(Outbox, RefusalLeavesThePendingBytesAsTheyWere) {
  Outbox outbox(40);
  ASSERT_EQ(outbox.push(frame_of(3, 10)), Outbox::Push::Queued);
  outbox.consume(5);
  const auto before = unsent_of(outbox);
  EXPECT_EQ(outbox.push(frame_of(3, 90)), Outbox::Push::OverCap);  // 24 held + 24 > 40
  EXPECT_EQ(unsent_of(outbox), before);
  EXPECT_EQ(outbox.held_bytes(), 24u);
  EXPECT_EQ(outbox.frame_count(), 1u);
}

TEST(Outbox, HandsOutTheUnsentBytesInOrderAndLetsGoOfEachFrameOnceWritten) {
  Outbox outbox(1 << 20);
  auto first = frame_of(2, 0);    // bytes 0..15
  auto second = frame_of(2, 16);  // bytes 16..31
  auto third = frame_of(2, 32);   // bytes 32..47
  for (const auto& f : {first, second, third}) ASSERT_EQ(outbox.push(f), Outbox::Push::Queued);
  EXPECT_EQ(first.use_count(), 2);  // the test's handle and the outbox's

  std::vector<std::uint8_t> expected(48);
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(unsent_of(outbox), expected);

  // Written across the first frame's end into the middle of the second.
  outbox.consume(21);
  EXPECT_EQ(first.use_count(), 1) << "a written frame must be released at once";
  EXPECT_EQ(second.use_count(), 2) << "a partly written frame is still needed";
  EXPECT_EQ(unsent_of(outbox), std::vector<std::uint8_t>(expected.begin() + 21, expected.end()));

  // Fewer slots than frames: only the oldest unsent bytes are handed out.
  iovec one[1];
  ASSERT_EQ(outbox.gather(one), 1u);
  EXPECT_EQ(one[0].iov_len, 11u);
  EXPECT_EQ(*static_cast<const std::uint8_t*>(one[0].iov_base), 21);

  outbox.consume(27);
  EXPECT_TRUE(outbox.empty());
  EXPECT_EQ(second.use_count(), 1);
  EXPECT_EQ(third.use_count(), 1);
}

struct Pair {
  FramedConnection near;
  int far = -1;
  ~Pair() {
    if (far >= 0) ::close(far);
  }
};

std::unique_ptr<Pair> socket_pair(ConnectionLimits limits) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EXPECT_TRUE(FramedConnection::prepare_descriptor(fds[0]));
  auto pair = std::make_unique<Pair>();
  pair->near = FramedConnection(fds[0], limits);
  pair->far = fds[1];
  return pair;
}

std::size_t read_some(int fd, std::size_t count) {
  std::vector<std::uint8_t> buffer(count);
  std::size_t got = 0;
  while (got < count) {
    ssize_t n = ::recv(fd, buffer.data() + got, count - got, MSG_DONTWAIT);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// The peer stops reading: the outbox fills to its cap and no further; as the peer reads, what it
// has read is released before the rest has gone.
TEST(FramedConnection, APeerThatStopsReadingCostsAtMostTheCapAndReadBytesAreReleasedAtOnce) {
  ConnectionLimits limits;
  limits.max_outbox_bytes = 4 << 20;
  auto pair = socket_pair(limits);
  const std::size_t frame_bytes = 64 << 10;
  std::size_t refused = 0;
  for (int i = 0; i < 200; ++i) {
    if (pair->near.queue(frame_of(frame_bytes / 8)) == Outbox::Push::OverCap) ++refused;
    (void)pair->near.write();
  }
  EXPECT_GT(refused, 0u);
  EXPECT_LE(pair->near.outbox().held_bytes(), limits.max_outbox_bytes);
  EXPECT_TRUE(std::holds_alternative<SocketFull>(pair->near.write()));
  const std::size_t held = pair->near.outbox().held_bytes();
  ASSERT_GT(held, 2 * frame_bytes);

  // The peer reads a megabyte, a piece at a time, and the socket takes as much more from the
  // outbox: its written frames are let go although it is far from empty.
  std::size_t read = 0;
  while (read < (1 << 20)) {
    std::size_t got = read_some(pair->far, 64 << 10);
    ASSERT_GT(got, 0u);
    read += got;
    (void)pair->near.write();
  }
  EXPECT_LE(pair->near.outbox().held_bytes(), held - (512 << 10));
  EXPECT_FALSE(pair->near.outbox().empty());

  // Once the peer has read everything, nothing is held.
  while (!pair->near.outbox().empty()) {
    read_some(pair->far, 8 << 20);
    (void)pair->near.write();
  }
  EXPECT_EQ(pair->near.outbox().held_bytes(), 0u);
}

TEST(FramedConnection, ReadsWithinItsBudgetAndReportsHowTheStreamEnded) {
  auto frame = encode_refused(std::string(100 << 10, 'r'));
  auto bytes = frame_bytes(frame);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> tail;  // written after two whole frames, before the peer closes
    EndKind end;
  };
  const std::vector<Case> cases = {
      {"closed between frames", {}, EndKind::PeerClosed},
      {"closed in a frame", {0, 0, 0, 0, 10, 0, 0, 0, 1, 2}, EndKind::PeerClosedMidFrame},
      {"a frame over the limit", {0, 0, 0, 0, 0, 0, 0, 8}, EndKind::Malformed},
  };
  for (const auto& c : cases) {
    ConnectionLimits limits;
    limits.max_read_bytes = 64 << 10;  // less than one frame: several reads are needed
    limits.frames.max_frame_words = 1 << 20;
    auto pair = socket_pair(limits);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(::send(pair->far, bytes.begin(), bytes.size(), 0), ssize_t(bytes.size()));
    if (!c.tail.empty()) {
      ASSERT_EQ(::send(pair->far, c.tail.data(), c.tail.size(), 0), ssize_t(c.tail.size()));
    }
    ::close(pair->far);
    pair->far = -1;

    std::vector<FrameWords> frames;
    ReadOutcome outcome = MoreWaiting{};
    int reads = 0;
    while (std::holds_alternative<MoreWaiting>(outcome) && reads < 100) {
      outcome = pair->near.read(frames);
      ++reads;
    }
    EXPECT_GT(reads, 2) << c.name << ": the budget must cut the reading into turns";
    EXPECT_EQ(frames.size(), 2u) << c.name << ": the frames before the end are kept";
    auto* end = std::get_if<StreamEnd>(&outcome);
    ASSERT_NE(end, nullptr) << c.name;
    EXPECT_EQ(end->kind, c.end) << c.name << ": " << end->error.display_chain();
  }
}

TEST(FramedConnection, WritingToAPeerThatLeftEndsTheStreamAndAClosedConnectionQueuesNothing) {
  auto pair = socket_pair({});
  ::close(pair->far);
  pair->far = -1;
  ASSERT_EQ(pair->near.queue(frame_of(4)), Outbox::Push::Queued);
  auto outcome = pair->near.write();
  auto* end = std::get_if<StreamEnd>(&outcome);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->kind, EndKind::PeerClosed);

  pair->near.close();
  EXPECT_FALSE(pair->near.is_open());
  EXPECT_EQ(pair->near.poll_events(), 0);
  (void)pair->near.queue(frame_of(4));
  EXPECT_EQ(pair->near.outbox().held_bytes(), 0u);
}

}  // namespace
}  // namespace vesk_ui::wire
