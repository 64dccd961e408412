// The outbox's accounting, and the framed connection that writes from it and reads into frames, on
// real socket pairs.
#include "vesk_ui/outbox.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

// A catalogue-like series: each frame replaces the one before it that is still waiting whole, in
// its place; a frame that has begun to go out, other series and ordinary frames are left alone.
TEST(Outbox, AFrameOfASeriesReplacesTheOneOfItsSeriesStillWaitingWhole) {
  struct Push {
    std::size_t words;
    std::uint8_t first;  // the frame's first byte: its name in `expected`
    Outbox::Series series;
    std::size_t then_written = 0;  // bytes consumed after this push
    Outbox::Push outcome = Outbox::Push::Queued;
  };
  struct Case {
    const char* name;
    std::size_t cap;
    std::vector<Push> pushes;
    std::vector<std::uint8_t> expected;  // first bytes of the frames left, in order
    std::size_t held;
  };
  constexpr Outbox::Series kNone = Outbox::kNoSeries;
  using enum Outbox::Push;
  const std::vector<Case> cases = {
      {"a newer frame takes the waiting one's place, ahead of what was queued after it",
       1024, {{2, 10, 1}, {2, 20, kNone}, {2, 30, 1}}, {30, 20}, 32},
      {"only the newest of many is left", 1024, {{2, 10, 1}, {2, 30, 1}, {3, 50, 1}, {2, 20, kNone}}, {50, 20}, 40},
      {"a frame that has begun to go out is kept, and the newer one follows it",
       1024, {{2, 10, 1, 5}, {2, 30, 1}}, {10, 30}, 32},
      {"once the waiting one has gone out, the next is queued at the end",
       1024, {{2, 10, 1}, {2, 20, kNone, 16}, {2, 30, 1}}, {20, 30}, 32},
      {"two series leave each other alone", 1024, {{2, 10, 1}, {2, 20, 2}, {2, 30, 2}}, {10, 30}, 32},
      {"frames of no series are never replaced", 1024, {{2, 10, kNone}, {2, 20, kNone}}, {10, 20}, 32},
      {"the cap counts the newer frame in place of the older one",
       48,
       {{2, 10, 1}, {2, 20, kNone}, {4, 30, 1}, {6, 35, 1, 0, OverCap}, {1, 40, kNone, 0, OverCap}, {1, 50, 1}},
       {50, 20},
       24},
  };
  for (const auto& c : cases) {
    Outbox outbox(c.cap);
    std::vector<SharedFrame> kept;
    for (const auto& push : c.pushes) {
      auto frame = frame_of(push.words, push.first);
      kept.push_back(frame);
      EXPECT_EQ(outbox.push(frame, push.series), push.outcome) << c.name << ": frame " << int(push.first);
      outbox.consume(push.then_written);
    }
    EXPECT_EQ(outbox.held_bytes(), c.held) << c.name;
    // What is left goes out in order; the start of a frame in progress is already gone.
    std::vector<std::uint8_t> unsent = unsent_of(outbox);
    std::vector<std::uint8_t> expected;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      const auto it = std::find_if(c.pushes.begin(), c.pushes.end(), [&](const Push& p) { return p.first == c.expected[i]; });
      ASSERT_NE(it, c.pushes.end()) << c.name;
      auto frame = frame_of(it->words, it->first);
      auto bytes = frame->asBytes();
      expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    const std::size_t in_progress = outbox.held_bytes() - outbox.unsent_bytes();
    ASSERT_LE(in_progress, expected.size()) << c.name;
    EXPECT_EQ(unsent, std::vector<std::uint8_t>(expected.begin() + static_cast<std::ptrdiff_t>(in_progress), expected.end()))
        << c.name;
    // A replaced frame is let go at once.
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const bool left = std::find(c.expected.begin(), c.expected.end(), c.pushes[i].first) != c.expected.end();
      EXPECT_EQ(kept[i].use_count(), left ? 2 : 1) << c.name << ": frame " << int(c.pushes[i].first);
    }
  }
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
    bool sent_unread = false;  // the peer closes with a frame from us that it never read
  };
  const std::vector<Case> cases = {
      {"closed between frames", {}, EndKind::PeerClosed},
      {"closed in a frame", {0, 0, 0, 0, 10, 0, 0, 0, 1, 2}, EndKind::PeerClosedMidFrame},
      {"a frame over the limit", {0, 0, 0, 0, 0, 0, 0, 8}, EndKind::Malformed},
      // A sender that must know its frames arrived can tell this from a clean end.
      {"closed with what we sent unread", {}, EndKind::PeerClosed, true},
      {"closed in a frame with what we sent unread", {0, 0, 0, 0, 10, 0, 0, 0, 1, 2}, EndKind::PeerClosedMidFrame, true},
  };
  for (const auto& c : cases) {
    ConnectionLimits limits;
    limits.max_read_bytes = 64 << 10;  // less than one frame: several reads are needed
    limits.frames.max_frame_words = 1 << 20;
    auto pair = socket_pair(limits);
    if (c.sent_unread) {
      ASSERT_EQ(pair->near.queue(frame_of(4)), Outbox::Push::Queued);
      ASSERT_TRUE(std::holds_alternative<AllWritten>(pair->near.write()));
    }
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
    EXPECT_EQ(end->unread_by_peer, c.sent_unread) << c.name;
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
