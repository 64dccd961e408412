// The broker client against a broker played by the test on the other end of a socket pair.
#include "vesk_ui/collaboration_manager.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "broker_end.h"
#include "vesk_ui/wire_codec.h"

namespace vesk_ui {
namespace {

using namespace std::chrono_literals;

// Fixed room id shared by the manager's hello and every route the tests compare against. The
// literal is dereferenced without a check, so it must stay a valid UUID.
const vesk::Uuid kRoom = *vesk::Uuid::parse("6f1c1f2e-2b9a-4c1e-9a59-0d3e2f1a7b10");

// Pairs the manager under test with the test's own end of the same socket pair. The test's end
// plays the broker.
struct Connected {
  CollaborationManager manager;
  std::unique_ptr<BrokerEnd> broker;
};

// Hands pair[0] to the manager as app so.vesk.word-processor, with no record, connection id
// "Claude", no signing identity and kind "agent". pair[1] goes to the BrokerEnd. EXPECT is used
// rather than ASSERT because gtest's ASSERT macros need a void function. Limits default unless a
// case passes its own.
Connected connect_pair(wire::ConnectionLimits limits = {}) {
  int pair[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  auto manager = CollaborationManager::for_route_from(SocketTransport{pair[0]}, "so.vesk.word-processor", kRoom,
                                                      std::nullopt, "Claude", std::nullopt, "agent", limits);
  EXPECT_TRUE(manager);
  return Connected{std::move(*manager), std::make_unique<BrokerEnd>(pair[1])};
}

// Polls until `count` events arrived or a second passed.
std::vector<CollabEvent> poll_for(CollaborationManager& manager, std::size_t count) {
  // Collects across several polls, since each poll returns only what has arrived so far. It sleeps
  // 1 ms between rounds. It can return fewer than `count` events at the deadline, or more if one
  // poll brings extras, so callers check the size.
  std::vector<CollabEvent> events;
  auto deadline = std::chrono::steady_clock::now() + 1s;
  while (events.size() < count && std::chrono::steady_clock::now() < deadline) {
    for (auto& e : manager.poll()) events.push_back(std::move(e));
    std::this_thread::sleep_for(1ms);
  }
  return events;
}

// The hello is sent by the manager on its own, before any call, so four frames come back for three
// calls: hello, join, send and send_to_route, in call order. A plain send goes out as
// SendToOwnRoute; send_to_route carries its route inside a SendToRoute.
TEST(CollaborationManager, IntroducesItselfAndSendsInOrder) {
  auto c = connect_pair();
  c.manager.join_route(Route::room_wide(kRoom));
  c.manager.send(message::DocumentRequest{});
  const Route photos{"so.vesk.photos", "library", kRoom};
  c.manager.send_to_route(photos, message::DocumentState{false, {1, 2, 3}});

  auto frames = c.broker->read_frames();
  ASSERT_EQ(frames.size(), 4u);
  auto& hello = std::get<wire::Hello>(frames[0]);
  EXPECT_EQ(hello.own_route(), (Route{"so.vesk.word-processor", std::nullopt, kRoom}));
  EXPECT_EQ(hello.connection_id, "Claude");
  EXPECT_EQ(hello.participant_kind, "agent");
  EXPECT_EQ(hello.signing_identity, std::nullopt);
  EXPECT_EQ(std::get<wire::JoinRoute>(frames[1]).route, Route::room_wide(kRoom));
  EXPECT_TRUE(std::holds_alternative<message::DocumentRequest>(std::get<wire::SendToOwnRoute>(frames[2]).message));
  auto& addressed = std::get<wire::SendToRoute>(frames[3]);
  EXPECT_EQ(addressed.route, photos);
  EXPECT_EQ(std::get<message::DocumentState>(addressed.message).bytes, (std::vector<std::uint8_t>{1, 2, 3}));
}

// Four frames are written but only three events come out. The welcome is consumed into
// route_number() rather than handed out.
TEST(CollaborationManager, HandsOutEventsInArrivalOrderAndTakesTheWelcome) {
  auto c = connect_pair();
  EXPECT_TRUE(c.manager.poll().empty());  // nothing yet, and no blocking
  c.broker->write_frame(wire::encode_welcome(5));
  c.broker->write_event(CancellationStatusAnswer{1, false});
  c.broker->write_event(ActionAnswer{2, Refused{"no"}});
  c.broker->write_event(CancellationStatusAnswer{3, true});
  auto events = poll_for(c.manager, 3);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].as<CancellationStatusAnswer>()->request_id, 1u);
  EXPECT_EQ(events[1].as<ActionAnswer>()->request_id, 2u);
  EXPECT_EQ(events[2].as<CancellationStatusAnswer>()->request_id, 3u);
  EXPECT_EQ(c.manager.route_number(), std::optional<std::uint64_t>(5));
}

// The frame is split after byte 13, so the first poll sees an incomplete frame and must hold those
// bytes back. The event appears only once the rest arrives.
TEST(CollaborationManager, AFrameArrivingInPiecesIsDeliveredOnceComplete) {
  auto c = connect_pair();
  auto frame = wire::encode_event(TaskEnvelope{"t", "title", "lease", "{}", 1, 1, false});
  ASSERT_TRUE(frame);
  auto bytes = wire::frame_bytes(*frame);
  std::vector<std::uint8_t> all(bytes.begin(), bytes.end());
  c.broker->write_bytes({all.begin(), all.begin() + 13});
  // Gives the first piece time to reach the socket, so an empty poll shows the manager kept the
  // bytes rather than that they had not arrived yet.
  std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(c.manager.poll().empty());
  c.broker->write_bytes({all.begin() + 13, all.end()});
  auto events = poll_for(c.manager, 1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].as<TaskEnvelope>()->lease, "lease");
}

// broker_does runs after one good event is written and before the broker closes. error_part must
// appear somewhere in the failure's display_chain.
struct FailureCase {
  const char* name;
  std::function<void(BrokerEnd&)> broker_does;
  const char* error_part;
};

// Each case writes one CancellationStatusAnswer, plays its action, then closes. Exactly two events
// must follow: that answer, then a single LinkFailure.
TEST(CollaborationManager, AnEndedLinkBecomesOneLinkFailureAfterTheEventsBeforeIt) {
  const std::vector<FailureCase> cases = {
      {"the broker closes", [](BrokerEnd&) {}, "the broker closed the connection"},
      {"the broker closes mid-frame",
       [](BrokerEnd& b) { b.write_bytes({0, 0, 0, 0, 10, 0, 0, 0, 1, 2}); },
       "in the middle of a frame"},
      {"the broker refuses", [](BrokerEnd& b) { b.write_frame(wire::encode_refused("this is another room")); },
       "the broker refused the connection: this is another room"},
      {"a frame that announces 1 GiB",
       [](BrokerEnd& b) { b.write_bytes({0, 0, 0, 0, 0, 0, 0, 8}); },
       "malformed frame from the broker"},
      {"a frame whose root points outside it",
       [](BrokerEnd& b) { b.write_bytes({0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x40, 0, 1, 0, 0, 0}); },
       "malformed frame from the broker"},
  };
  for (const auto& c : cases) {
    wire::ConnectionLimits limits;
    // 1 << 20 words is 8 MiB, so the case that announces 1 GiB still exceeds this raised limit.
    limits.frames.max_frame_words = 1 << 20;
    auto link = connect_pair(limits);
    link.broker->write_event(CancellationStatusAnswer{1, false});
    c.broker_does(*link.broker);
    link.broker->close();
    auto events = poll_for(link.manager, 2);
    ASSERT_EQ(events.size(), 2u) << c.name;
    EXPECT_TRUE(events[0].is<CancellationStatusAnswer>()) << c.name;
    auto* failure = events[1].as<event::LinkFailure>();
    ASSERT_NE(failure, nullptr) << c.name;
    EXPECT_NE(failure->error.display_chain().find(c.error_part), std::string::npos)
        << c.name << ": " << failure->error.display_chain();
    // The failure event leaves the manager closed.
    EXPECT_TRUE(link.manager.closed());
    // Once ended, the link stays quiet and sends are dropped without harm.
    link.manager.send(message::DocumentRequest{});
    EXPECT_TRUE(link.manager.poll().empty()) << c.name;
  }
}

// Waiting sleeps on the socket: it ends when something arrives (long before a far deadline), at the
// deadline when nothing does, and on an ended link it only sleeps.
TEST(CollaborationManager, WaitingEndsWhenSomethingArrivesOrAtTheDeadline) {
  using Clock = CollaborationManager::Clock;
  auto c = connect_pair();
  (void)c.broker->read_frames(50ms);  // the hello

  // With nothing sent, a 50 ms deadline must both return TimedOut and actually take at least 50
  // ms.
  auto start = Clock::now();
  EXPECT_EQ(c.manager.wait_until(start + 50ms), Readiness::TimedOut);
  EXPECT_GE(Clock::now() - start, 50ms);
  // A deadline already in the past still answers TimedOut.
  EXPECT_EQ(c.manager.wait_until(Clock::now() - 1s), Readiness::TimedOut);

  // The event is written 100 ms later from another thread. Waking well before the 30 s check shows
  // the wait ended on arrival, not at the 60 s deadline.
  std::thread broker([&] {
    std::this_thread::sleep_for(100ms);
    c.broker->write_event(CancellationStatusAnswer{4, true});
  });
  start = Clock::now();
  EXPECT_EQ(c.manager.wait_until(start + 60s), Readiness::Ready);
  EXPECT_LT(Clock::now() - start, 30s);
  // Joined before polling, so the write has finished and the event is there to read.
  broker.join();
  auto events = c.manager.poll();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].as<CancellationStatusAnswer>()->request_id, 4u);

  // The broker closing counts as something arriving: the wait wakes, and the next poll yields the
  // single LinkFailure.
  c.broker->close();
  EXPECT_EQ(c.manager.wait_until(Clock::now() + 60s), Readiness::Ready);
  events = c.manager.poll();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].is<event::LinkFailure>());
  // Once the link has ended, there is nothing left to wake on, so the wait runs to its deadline.
  start = Clock::now();
  EXPECT_EQ(c.manager.wait_until(start + 30ms), Readiness::TimedOut);
  EXPECT_GE(Clock::now() - start, 30ms);
}

// Finishing succeeds only when the broker has read everything up to the end of the stream and then
// closed; every other way the broker can act leaves the sender unsure, and says why.
TEST(CollaborationManager, FinishingSucceedsOnlyOnceTheBrokerHasReadEverythingSent) {
  using Play = std::function<void(BrokerEnd&)>;
  struct Case {
    const char* name;
    Play before;  // played on the broker's end before finishing begins
    Play beside;  // played on the broker's end while the participant finishes
    const char* error_part;  // nullptr: finishing succeeds
  };
  // Used where a case needs no action at one of its two points.
  const Play nothing = [](BrokerEnd&) {};
  // Returns once the participant has shut its end for writing, without reading what it sent.
  const Play wait_for_the_end = [](BrokerEnd& b) {
    // POLLRDHUP reports that the peer has shut its writing side. The 10 s timeout keeps a stuck
    // case from hanging, and nothing is read, so the sent frames stay unread.
    pollfd p{b.descriptor(), POLLRDHUP, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
  };
  const std::vector<Case> cases = {
      {"the broker reads to the end, then closes", nothing,
       [](BrokerEnd& b) {
         // The two frames are the hello and the DocumentState from the send before finishing,
         // whose bytes 7, 8, 9 are checked.
         const auto frames = b.read_frames(10s);
         ASSERT_EQ(frames.size(), 2u);
         EXPECT_EQ(std::get<message::DocumentState>(std::get<wire::SendToOwnRoute>(frames[1]).message).bytes,
                   (std::vector<std::uint8_t>{7, 8, 9}));
         b.close();
       },
       nullptr},
      // The end of a frame the broker was still sending does not matter to a participant leaving.
      {"the broker reads to the end, then closes in the middle of a frame of its own",
       [](BrokerEnd& b) { b.write_bytes({0, 0, 0, 0, 10, 0, 0, 0, 1, 2}); },
       [](BrokerEnd& b) {
         EXPECT_EQ(b.read_frames(10s).size(), 2u);
         b.close();
       },
       nullptr},
      {"the broker closes with the last frames unread", nothing,
       [&](BrokerEnd& b) {
         wait_for_the_end(b);
         b.close();
       },
       "the broker closed the connection before it had read what was sent to it"},
      {"the broker had gone before finishing began", [](BrokerEnd& b) { b.close(); }, nothing,
       "the broker closed the connection"},
      {"the broker refuses the participant",
       [](BrokerEnd& b) { b.write_frame(wire::encode_refused("dropped a participant that does not keep up")); },
       wait_for_the_end, "the broker refused the connection: dropped a participant that does not keep up"},
      {"the broker keeps the connection open", nothing, wait_for_the_end,
       "did not confirm within the time allowed"},
  };
  // A fresh link per case. Each sends one DocumentState before finishing, so there is always
  // something the broker must read.
  for (const auto& c : cases) {
    auto link = connect_pair();
    link.manager.send(message::DocumentState{true, {7, 8, 9}});
    c.before(*link.broker);
    // finish blocks until confirmed or until its deadline, so the broker's part has to run on
    // another thread.
    std::thread broker([&] { c.beside(*link.broker); });
    // A 3 s deadline. The case that keeps the connection open waits this long before its timeout
    // error.
    const auto finished = link.manager.finish(CollaborationManager::Clock::now() + 3s);
    broker.join();
    if (c.error_part == nullptr) {
      EXPECT_TRUE(finished) << c.name << ": " << finished.error().display_chain();
    } else {
      ASSERT_FALSE(finished) << c.name;
      EXPECT_NE(finished.error().display_chain().find(c.error_part), std::string::npos)
          << c.name << ": " << finished.error().display_chain();
    }
    // Finished either way: nothing more goes out.
    EXPECT_TRUE(link.manager.closed()) << c.name;
    // Zero unsent bytes shows nothing stays queued after finishing, whether it succeeded or
    // failed.
    EXPECT_EQ(link.manager.unsent_bytes(), 0u) << c.name;
  }
}

// TearDown unsets the variable so a value set by one test does not reach later tests in the same
// process.
class InheritedDescriptor : public ::testing::Test {
 protected:
  void TearDown() override { ::unsetenv(kCollabFdVariable); }
};

// Checks run in order: unset, then strings that are not numbers (empty, words, trailing text,
// negative, and 99999999999, which is beyond a 32-bit int), then a number that is not open, then
// an open descriptor that is not a socket.
TEST_F(InheritedDescriptor, IsFoundThroughTheEnvironmentAndChecked) {
  ::unsetenv(kCollabFdVariable);
  auto missing = inherited_descriptor();
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().display_chain().find("VESK_SVC_COLLAB_FD is not set"), std::string::npos);

  for (const char* junk : {"", "three", "12x", "-1", "99999999999"}) {
    ::setenv(kCollabFdVariable, junk, 1);
    auto bad = inherited_descriptor();
    ASSERT_FALSE(bad) << junk;
    EXPECT_NE(bad.error().display_chain().find("not a descriptor number"), std::string::npos) << junk;
  }

  ::setenv(kCollabFdVariable, "987", 1);
  auto closed = inherited_descriptor();
  ASSERT_FALSE(closed);
  EXPECT_NE(closed.error().display_chain().find("descriptor 987 named in VESK_SVC_COLLAB_FD is not open"),
            std::string::npos);

  // A pipe gives an open descriptor that is not a socket.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::setenv(kCollabFdVariable, std::to_string(pipe_fds[0]).c_str(), 1);
  auto not_socket = inherited_descriptor();
  ASSERT_FALSE(not_socket);
  EXPECT_NE(not_socket.error().display_chain().find("is not a socket"), std::string::npos);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

// The descriptor number reaches InheritedTransport only through the environment variable. The
// hello read on pair[1] shows the manager opened on it, with the record "chat-1" in its route.
TEST_F(InheritedDescriptor, OpensTheManagerOnIt) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ::setenv(kCollabFdVariable, std::to_string(pair[0]).c_str(), 1);
  auto manager = CollaborationManager::for_route_from(InheritedTransport{}, "so.vesk.chat", kRoom, "chat-1", "Claude",
                                                      std::nullopt, "agent");
  ASSERT_TRUE(manager) << manager.error().display_chain();
  BrokerEnd broker(pair[1]);
  auto frames = broker.read_frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(std::get<wire::Hello>(frames[0]).own_route(), (Route{"so.vesk.chat", "chat-1", kRoom}));
}

}  // namespace
}  // namespace vesk_ui
