// When an instruction paragraph is acted on: the first addressed paragraph only, once per block,
// and only after its text has held still for the settle time across document changes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "session/pick_up.h"
#include "session/replica_edit.h"

namespace vesk_agent::session {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Builds a block with only id, kind and text set; the kind defaults to "paragraph", the only kind
// the pick-up cases below accept as an instruction, since "heading" and "list_item" yield
// NoInstruction.
vorel::Block paragraph(std::string id, std::string text, std::string kind = "paragraph") {
  vorel::Block block;
  block.id = std::move(id);
  block.kind = std::move(kind);
  block.text = std::move(text);
  return block;
}

// One observation: the body at a moment, and what the pick-up must say.
struct Seen {
  // Offset from the one t0 taken at the start of the test, so every observation's time is fixed
  // relative to the others rather than read from the clock.
  Clock::duration at;
  std::vector<vorel::Block> body;
  PickUpOutcome expected;
};

// One InstructionPickUp run: the settle time it is built with and the observations fed to it in
// order.
struct SettleCase {
  const char* name;
  Clock::duration settle;
  std::vector<Seen> seen;
};

TEST(InstructionPickUp, ActsOnceOnASettledFirstInstruction) {
  const auto t0 = Clock::now();
  const auto typed = [](std::string text) { return std::vector{paragraph("p1", std::move(text))}; };
  // Settle example: in the typing case the text last changes at 600ms, so 2599ms is 1999ms later
  // and still Settling, while 4599ms is past 2000ms and Starts. In the restart case "go" becomes
  // "gone" at 1500ms; 2600ms is 1100ms after that change, past 1000ms, so "gone" starts. Also
  // "Claude : spaced" and "Claudette:" are not addressed, and "  CLAUDE:  Insert A Table " is
  // expected as "insert a table", trimmed and lower-cased.
  const std::vector<SettleCase> cases = {
      {"no settle time: at once",
       0ms,
       {{0ms, typed("Claude: insert a table"), pick_up::Start{"p1", "insert a table"}}}},
      {"typing keeps it settling; an unchanged text after the settle time starts it",
       2000ms,
       {{0ms, typed("Claude: ins"), pick_up::Settling{"p1"}},
        {300ms, typed("Claude: insert"), pick_up::Settling{"p1"}},
        {600ms, typed("Claude: insert a table"), pick_up::Settling{"p1"}},
        {2599ms, typed("Claude: insert a table"), pick_up::Settling{"p1"}},  // too soon: observed again
        {4599ms, typed("Claude: insert a table"), pick_up::Start{"p1", "insert a table"}}}},
      {"a change of text restarts the wait",
       1000ms,
       {{0ms, typed("Claude: go"), pick_up::Settling{"p1"}},
        {1500ms, typed("Claude: gone"), pick_up::Settling{"p1"}},
        {2600ms, typed("Claude: gone"), pick_up::Start{"p1", "gone"}}}},
      {"once handled, edits of the same paragraph do nothing",
       0ms,
       {{0ms, typed("Claude: one"), pick_up::Start{"p1", "one"}},
        {10ms, typed("Claude: two"), pick_up::AlreadyHandled{"p1"}},
        {20ms, typed("Claude: I can't \"one\"."), pick_up::AlreadyHandled{"p1"}}}},
      {"a reply standing above keeps a second instruction waiting; once it is gone the second is taken",
       0ms,
       {{0ms, {paragraph("p1", "Claude: one"), paragraph("p2", "Claude: two")}, pick_up::Start{"p1", "one"}},
        {10ms, {paragraph("p1", "Claude: I can't \"one\"."), paragraph("p2", "Claude: two")},
         pick_up::AlreadyHandled{"p1"}},
        {20ms, {paragraph("p2", "Claude: two")}, pick_up::Start{"p2", "two"}}}},
      {"headings, list items and text without the addressed name are not instructions",
       0ms,
       {{0ms,
         {paragraph("h", "Claude: title", "heading"), paragraph("l", "Claude: item", "list_item"),
          paragraph("p", "Claude : spaced"), paragraph("q", "Claudette: close")},
         pick_up::NoInstruction{}}}},
      {"capitals and blanks around the instruction",
       0ms,
       {{0ms, typed("  CLAUDE:  Insert A Table "), pick_up::Start{"p1", "insert a table"}}}},
      {"the name and colon alone is an empty instruction", 0ms, {{0ms, typed("Claude:"), pick_up::Start{"p1", ""}}}},
  };
  for (const auto& c : cases) {
    // A fresh pick-up per case keeps handled paragraphs and settle timers from leaking between
    // cases; within a case one instance sees every observation, since each outcome depends on the
    // earlier calls.
    InstructionPickUp pick_up(c.settle);
    for (std::size_t i = 0; i < c.seen.size(); ++i) {
      const auto& seen = c.seen[i];
      // The agent name is passed on every call, and the message names the case and observation
      // index on failure.
      EXPECT_EQ(pick_up.consider(seen.body, "Claude", t0 + seen.at), seen.expected) << c.name << ", observation " << i;
    }
  }
}

TEST(Authorship, MarksOnlyTheCharactersAnEditInserted) {
  struct Case {
    std::string before;
    std::string after;
    // Half-open [start, end) of the inserted characters, or nullopt when the edit inserted
    // nothing, as for equal text or a deletion.
    std::optional<InsertedSpan> span;
  };
  // A replacement counts as an insertion of the whole new middle: "Claude: " is an 8-character
  // common prefix and the texts share no suffix, so the span is {8, 20}. For "aXa" to "aXYXa" the
  // prefix "aX" takes 2, leaving only 1 character of "before" for the suffix "a", so the span is
  // {2, 4} ("YX"). Offsets count characters, not UTF-8 bytes, so the emoji and "é" each count as
  // one.
  const Case cases[] = {
      {"", "Claude: done", InsertedSpan{0, 12}},
      {"Claude: insert a table", "Claude: I can't \"x\".", InsertedSpan{8, 20}},
      {"abc", "abc", std::nullopt},
      {"abc", "ab", std::nullopt},         // deletion only
      {"aXa", "aXYXa", InsertedSpan{2, 4}},  // the suffix never overlaps the prefix
      {"aa", "aaa", InsertedSpan{2, 3}},
      {"é", "éé", InsertedSpan{1, 2}},     // counted in characters
      {"😀x", "😀yx", InsertedSpan{1, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(inserted_span(c.before, c.after), c.span) << c.before << " -> " << c.after;
}

// A paragraph is the agent's when its own authorship mark lies on some of its text, not when its
// text reads like a reply.
TEST(Authorship, TellsAParagraphTheAgentWroteInto) {
  // Builds a mark over [start, end) with its name and value.
  const auto mark = [](std::uint64_t start, std::uint64_t end, std::string name, vorel::MarkValue value) {
    return vorel::MarkSpan{start, end, std::move(name), std::move(value)};
  };
  struct Case {
    const char* name;
    std::vector<vorel::MarkSpan> marks;
    std::string agent;
    bool written;
  };
  // Only an "author" mark whose string value equals a non-empty agent name and that covers at
  // least one character counts; a name sharing the prefix, another mark name, a boolean value or
  // the empty span 5..5 gives false.
  const std::vector<Case> cases = {
      {"the reply after the kept name", {mark(8, 40, "author", std::string("Claude"))}, "Claude", true},
      {"one character among a person's", {mark(3, 4, "author", std::string("Claude"))}, "Claude", true},
      {"no marks at all: a person's text that reads like a reply", {}, "Claude", false},
      {"another author", {mark(0, 40, "author", std::string("Ada"))}, "Claude", false},
      {"another agent", {mark(0, 40, "author", std::string("Claudette"))}, "Claude", false},
      {"another mark naming the agent", {mark(0, 40, "comment", std::string("Claude"))}, "Claude", false},
      {"an author mark that is not a name", {mark(0, 40, "author", true)}, "Claude", false},
      {"an empty span", {mark(5, 5, "author", std::string("Claude"))}, "Claude", false},
      {"an agent without a name", {mark(0, 40, "author", std::string(""))}, "", false},
  };
  for (const auto& c : cases) {
    // Every case uses the same reply-like text, so only the marks decide the result.
    vorel::Block block = paragraph("p1", "Claude: I can't \"paint it blue\", so I haven't done any of it.");
    block.marks = c.marks;
    EXPECT_EQ(written_by(block, c.agent), c.written) << c.name;
  }
}

}  // namespace
}  // namespace vesk_agent::session
