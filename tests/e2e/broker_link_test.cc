// The agent's broker link against a broker played by the test over a socket pair.
#include "wire/broker_link.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <limits>
#include <thread>

#include "broker_end.h"
#include "e2e_fixture.h"
#include "wire/request_pairing.h"

namespace vesk_agent::wire {
namespace {

using namespace std::chrono_literals;
using vesk_e2e::kRoom;
using vesk_ui::CollabEvent;

struct Linked {
  BrokerLink link;
  std::unique_ptr<vesk_ui::BrokerEnd> broker;
};

Linked linked() {
  int pair[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  auto manager = vesk_ui::CollaborationManager::for_route_from(vesk_ui::SocketTransport{pair[0]},
                                                               "so.vesk.word-processor", kRoom, std::nullopt,
                                                               "Claude", std::nullopt, "agent");
  EXPECT_TRUE(manager);
  return Linked{BrokerLink(std::move(*manager), TransportKind::TypedEndpoint),
                std::make_unique<vesk_ui::BrokerEnd>(pair[1])};
}

std::uint64_t cancellation_id(const std::optional<CollabEvent>& e) {
  EXPECT_TRUE(e.has_value());
  if (!e) return 0;
  auto* answer = e->as<vesk_ui::CancellationStatusAnswer>();
  EXPECT_NE(answer, nullptr) << e->kind_name();
  return answer ? answer->request_id : 0;
}

vesk_ui::Message status_query(std::uint64_t id) { return vesk_ui::message::StatusQuery{id, 77}; }

TEST(RequestCounter, StartsAtOneAndSaturatesInsteadOfWrapping) {
  RequestCounter counter;
  EXPECT_EQ(counter.take(), 1u);
  EXPECT_EQ(counter.take(), 2u);
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  RequestCounter near_end(kMax - 1);
  EXPECT_EQ(near_end.take(), kMax - 1);
  EXPECT_EQ(near_end.take(), kMax);
  EXPECT_EQ(near_end.take(), kMax);
  EXPECT_EQ(near_end.peek(), kMax);
}

TEST(BrokerLink, PutBackComesOutFirstInFirstReceivedOrder) {
  auto l = linked();
  for (std::uint64_t id = 1; id <= 4; ++id) l.broker->write_event(vesk_ui::CancellationStatusAnswer{id, false});
  std::vector<CollabEvent> taken;
  for (int i = 0; i < 2; ++i) taken.push_back(*l.link.next_event(1s));
  l.broker->write_event(vesk_ui::CancellationStatusAnswer{5, false});
  l.link.put_back(std::move(taken));
  for (std::uint64_t expected = 1; expected <= 5; ++expected) {
    EXPECT_EQ(cancellation_id(l.link.next_event(1s)), expected);
  }
}

TEST(BrokerLink, AZeroWaitPollsOnceAndOtherwiseReturnsNothing) {
  auto l = linked();
  EXPECT_FALSE(l.link.next_event(0ms).has_value());
  l.broker->write_event(vesk_ui::CancellationStatusAnswer{9, true});
  std::this_thread::sleep_for(20ms);  // let the bytes reach the link's socket
  EXPECT_EQ(cancellation_id(l.link.next_event(0ms)), 9u);
}

// A long wait is no delay: the event is handed out when it arrives, not when the wait is over.
TEST(BrokerLink, ALongWaitEndsWithTheEventThatArrives) {
  auto l = linked();
  std::thread broker([&] {
    std::this_thread::sleep_for(100ms);
    l.broker->write_event(vesk_ui::CancellationStatusAnswer{12, false});
  });
  auto start = std::chrono::steady_clock::now();
  auto event = l.link.next_event(60s);
  auto waited = std::chrono::steady_clock::now() - start;
  broker.join();
  EXPECT_EQ(cancellation_id(event), 12u);
  EXPECT_LT(waited, 30s);
}

// Once the link has failed, a wait finds nothing and runs to its deadline.
TEST(BrokerLink, AfterTheLinkFailureAWaitReturnsNothing) {
  auto l = linked();
  l.broker->close();
  auto failure = l.link.next_event(5s);
  ASSERT_TRUE(failure && failure->is<vesk_ui::event::LinkFailure>());
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(l.link.next_event(40ms).has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
}

TEST(BrokerLink, SendsWhatItIsGivenToTheRightRoutes) {
  auto l = linked();
  l.link.join(kRoom);
  l.link.request_document();
  const vesk_ui::Route chat{"so.vesk.chat", "chat-1", kRoom};
  l.link.send_to_route(chat, vesk_ui::message::DocumentState{false, {7}});
  auto frames = l.broker->read_frames();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(std::get<vesk_ui::wire::JoinRoute>(frames[1]).route, vesk_ui::Route::room_wide(kRoom));
  EXPECT_TRUE(std::holds_alternative<vesk_ui::message::DocumentRequest>(
      std::get<vesk_ui::wire::SendToOwnRoute>(frames[2]).message));
  EXPECT_EQ(std::get<vesk_ui::wire::SendToRoute>(frames[3]).route, chat);
}

// Counts what the wait hands over; like the watch, a mutation event without its payload ends the
// wait, and one whose payload does not read is only counted as unreadable.
struct Counted {
  int catalogues = 0;
  int mutations = 0;
  int unreadable = 0;
  WhileWaiting handlers() {
    return WhileWaiting{[this](const vesk_ui::CollabEvent& event) -> vesk::Result<void> {
                          auto payload = event.document_mutation();
                          if (!payload) return vesk::fail("document event lost its mutation");
                          ++(*payload ? mutations : unreadable);
                          return {};
                        },
                        [this](const vesk_ui::ActionCatalogueMessage&) { ++catalogues; }};
  }
};

vesk_ui::event::DocumentMutation changes() {
  vesk_ui::event::DocumentMutation m;
  m.app = "so.vesk.word-processor";
  m.kind = vesk_ui::event::DocumentMutation::Kind::Changes;
  m.bytes = {1};
  return m;
}

// Two answers arrive while request 2 is outstanding, the first for the older request 1: the second
// is the answer, the first comes out next, before what arrived later. Document changes and
// catalogues take effect during the wait.
TEST(RequestPairing, AnAnswerToAnOlderRequestIsHeldBackAndDeliveredFirstAfterwards) {
  auto l = linked();
  RequestCounter counter;
  ASSERT_EQ(counter.take(), 1u);  // a request whose answer is late
  l.broker->write_event(vesk_ui::ActionAnswer{1, vesk_ui::Refused{"late"}});
  l.broker->write_event(vesk_ui::ActionCatalogueMessage{});
  l.broker->write_event(changes());
  vesk_ui::event::DocumentMutation empty_state;  // does not read: the handler decides, the wait goes on
  empty_state.kind = vesk_ui::event::DocumentMutation::Kind::FullState;
  l.broker->write_event(empty_state);
  l.broker->write_event(vesk_ui::ActionAnswer{2, vesk_ui::Invocation{5, vesk_ui::state::Running{}}});
  l.broker->write_event(vesk_ui::CancellationStatusAnswer{3, false});

  Counted counted;
  auto answer = request_and_await(l.link, counter, status_query, AnswerKind::ActionAnswer, 2s, counted.handlers());
  ASSERT_TRUE(answer) << answer.error().display_chain();
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ((*answer)->as<vesk_ui::ActionAnswer>()->request_id, 2u);
  EXPECT_EQ(counted.catalogues, 1);
  EXPECT_EQ(counted.mutations, 1);
  EXPECT_EQ(counted.unreadable, 1);

  auto held = l.link.next_event(1s);
  ASSERT_TRUE(held);
  ASSERT_TRUE(held->is<vesk_ui::ActionAnswer>());
  EXPECT_EQ(held->as<vesk_ui::ActionAnswer>()->request_id, 1u);
  EXPECT_EQ(cancellation_id(l.link.next_event(1s)), 3u);

  // The request went out with the id the counter gave.
  auto frames = l.broker->read_frames();
  ASSERT_EQ(frames.size(), 2u);
  auto& sent = std::get<vesk_ui::wire::SendToOwnRoute>(frames[1]).message;
  EXPECT_EQ(std::get<vesk_ui::message::StatusQuery>(sent).request_id, 2u);
}

TEST(RequestPairing, AnswersOfAnotherKindDoNotCount) {
  auto l = linked();
  RequestCounter counter;
  l.broker->write_event(vesk_ui::TaskActionAnswer{1, vesk_ui::Refused{"wrong kind"}});
  l.broker->write_event(vesk_ui::CancellationStatusAnswer{1, true});
  Counted counted;
  auto answer = request_and_await(l.link, counter, status_query, AnswerKind::CancellationStatusAnswer, 2s,
                                  counted.handlers());
  ASSERT_TRUE(answer && answer->has_value());
  EXPECT_TRUE((*answer)->is<vesk_ui::CancellationStatusAnswer>());
  auto held = l.link.next_event(1s);
  ASSERT_TRUE(held && held->is<vesk_ui::TaskActionAnswer>());
}

struct EndCase {
  const char* name;
  std::function<void(vesk_ui::BrokerEnd&)> broker_does;
  std::optional<std::string> error;  // nullopt: the limit passes without an answer
};

// However the wait ends, what was set aside is back at the front of the queue in arrival order.
TEST(RequestPairing, EndingWithoutAnAnswerKeepsWhatWasSetAside) {
  const std::vector<EndCase> cases = {
      {"the limit passes", [](vesk_ui::BrokerEnd&) {}, std::nullopt},
      {"the link fails", [](vesk_ui::BrokerEnd& b) { b.close(); }, "the broker closed the connection"},
      {"a document event without its mutation",
       [](vesk_ui::BrokerEnd& b) {
         vesk_ui::event::DocumentMutation m;
         m.app = "so.vesk.word-processor";
         b.write_event(m);
       },
       "document event lost its mutation"},
  };
  for (const auto& c : cases) {
    auto l = linked();
    RequestCounter counter;
    l.broker->write_event(vesk_ui::CancellationStatusAnswer{40, false});
    l.broker->write_event(vesk_ui::CancellationStatusAnswer{41, false});
    c.broker_does(*l.broker);
    Counted counted;
    auto answer = request_and_await(l.link, counter, status_query, AnswerKind::ActionAnswer, 200ms, counted.handlers());
    EXPECT_EQ(counted.unreadable, 0) << c.name;
    if (c.error) {
      ASSERT_FALSE(answer) << c.name;
      EXPECT_EQ(answer.error().display_chain(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(answer) << c.name;
      EXPECT_FALSE(answer->has_value()) << c.name;
    }
    EXPECT_EQ(cancellation_id(l.link.next_event(0ms)), 40u) << c.name;
    EXPECT_EQ(cancellation_id(l.link.next_event(0ms)), 41u) << c.name;
  }
}

}  // namespace
}  // namespace vesk_agent::wire
