// How often the watch answers requests for a whole document: one answer per document per
// interval, later requests merged and answered when the interval has passed.
#include "session/document_answers.h"

#include <gtest/gtest.h>

namespace vesk_agent::session {
namespace {

using namespace std::chrono_literals;
using Clock = DocumentAnswers::Clock;

const vesk::Uuid kRoom = *vesk::Uuid::parse("6f1c1f2e-2b9a-4c1e-9a59-0d3e2f1a7b10");
const vesk_ui::Route kOwn{"so.vesk.word-processor", std::nullopt, kRoom};

vesk_ui::Route chat(std::string record) { return {"so.vesk.chat", std::move(record), kRoom}; }

TEST(DocumentAnswers, RepeatedRequestsWaitForTheIntervalAndAreAnsweredOnce) {
  DocumentAnswers answers(250ms);
  const Clock::time_point t0 = Clock::now();
  EXPECT_TRUE(answers.ask("own", kOwn, t0));
  EXPECT_EQ(answers.next_due(), std::nullopt);
  for (int i = 1; i <= 100; ++i) EXPECT_FALSE(answers.ask("own", kOwn, t0 + i * 1ms));
  EXPECT_EQ(answers.next_due(), t0 + 250ms);
  EXPECT_TRUE(answers.due(t0 + 249ms).empty());

  auto due = answers.due(t0 + 250ms);
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].document, "own");
  EXPECT_EQ(due[0].requested, std::vector<vesk_ui::Route>{kOwn});
  EXPECT_EQ(answers.next_due(), std::nullopt);
  // Answered at 250 ms: the next request waits until 500 ms, one after that goes at once.
  EXPECT_FALSE(answers.ask("own", kOwn, t0 + 400ms));
  EXPECT_EQ(answers.due(t0 + 500ms).size(), 1u);
  EXPECT_TRUE(answers.ask("own", kOwn, t0 + 800ms));
}

TEST(DocumentAnswers, EachDocumentHasItsOwnIntervalAndItsWaitingRoutesAreCapped) {
  DocumentAnswers answers(250ms);
  const Clock::time_point t0 = Clock::now();
  EXPECT_TRUE(answers.ask("own", kOwn, t0));
  EXPECT_TRUE(answers.ask("peer:chat", chat("a"), t0));
  // Routes made up by the dozen: each noted once, in order, up to the cap.
  for (int i = 0; i < 40; ++i) EXPECT_FALSE(answers.ask("peer:chat", chat("r" + std::to_string(i % 20)), t0 + 1ms));
  auto due = answers.due(t0 + 300ms);
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].document, "peer:chat");
  ASSERT_EQ(due[0].requested.size(), DocumentAnswers::kMaxWaitingRoutes);
  for (std::size_t i = 0; i < due[0].requested.size(); ++i) EXPECT_EQ(due[0].requested[i], chat("r" + std::to_string(i)));
}

}  // namespace
}  // namespace vesk_agent::session
