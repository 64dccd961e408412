// A peer asking the agent for its document in a loop, over real sockets: the agent answers at a
// bounded rate (repeats merged into one answer with the document as it is then), so the flood
// cannot take its time, and it goes on carrying out instructions.
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <thread>

#include "agent_room.h"
#include "person.h"
#include "process.h"
#include "room_participant.h"

namespace {

using namespace std::chrono_literals;
using vesk_e2e::AgentRoom;
using vesk_e2e::kWorkspace;
using vesk_e2e::Person;
using vesk_e2e::Process;

std::size_t count_lines_with(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) n += line.find(needle) != std::string::npos ? 1 : 0;
  return n;
}

TEST(FloodingPeer, DocumentRequestsAreAnsweredAtABoundedRateAndTheAgentGoesOn) {
  AgentRoom setup("# Launch brief\n\nThe launch moves to March.\n");
  setup.keep_watching();
  // The room itself lets the flood through, so the agent's own bound is what is tried.
  auto started = setup.start({"-v", "--document-requests-per-s", "1000000"});
  Process& room = *started;
  ASSERT_TRUE(room.wait_for_out("received the document", 30s)) << room.out() << room.err();

  const vesk_ui::Route route{"so.vesk.word-processor", std::nullopt, *vesk::Uuid::parse(kWorkspace)};
  auto flooder = vesk_e2e::RoomParticipant::connect(setup.socket(), route, "flooder");
  const auto begun = std::chrono::steady_clock::now();
  constexpr int kRequests = 800;
  for (int i = 0; i < kRequests; ++i) flooder.send(vesk_ui::message::DocumentRequest{});
  ASSERT_TRUE(room.wait_for_out("routed frame kind=DocumentMutation from=\"Claude\"", 10s)) << room.out();
  // Time for every request to reach the agent and for the merged answer to follow the first.
  flooder.wait_until([](const auto&) { return false; }, 1500ms);
  const auto elapsed = std::chrono::steady_clock::now() - begun;

  const std::size_t answers = count_lines_with(room.out(), "routed frame kind=DocumentMutation from=\"Claude\"");
  // The first request at once, the rest merged into answers at most one per 250 ms.
  EXPECT_GE(answers, 2u);
  EXPECT_LE(answers, 2u + static_cast<std::size_t>(elapsed / 250ms))
      << "over " << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";

  // Still at work.
  Person ada(setup.socket(), kWorkspace);
  const auto blocks = ada.blocks();
  ASSERT_FALSE(blocks.empty());
  ada.edit([&](vorel::DocMut& mut) {
    auto id = mut.insert_block(blocks.back(), "paragraph");
    ASSERT_TRUE(id);
    ASSERT_TRUE(mut.splice_text(*id, 0, 0, "Claude: insert a table"));
  });
  EXPECT_TRUE(room.wait_for_out("performed a discovered operation id=\"word-processor.document#insert-table\"", 30s))
      << room.out();
  EXPECT_EQ(room.wait(0ms), std::nullopt) << room.out() << room.err();
  room.signal(SIGINT);
  EXPECT_EQ(room.wait(10s), 128 + SIGINT);
}

}  // namespace
