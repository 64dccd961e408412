// Taking back an agent run, in real processes: vesk-room holds a Markdown-made document with
// vesk-agent watching it, a person (a participant of the room) types before and after a run, then
// asks the agent to undo the last run, and then to undo that undo. The reference package reads
// what the room ends with each time.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "agent_room.h"
#include "automerge/document.h"
#include "person.h"
#include "process.h"
#include "vesk_ui/history_source.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using vesk_e2e::AgentRoom;
using vesk_e2e::kWorkspace;
using vesk_e2e::Person;
using vesk_e2e::Process;
using vesk_e2e::wait_until;

constexpr const char* kMarkdown = "# Launch brief\n\nThe launch moves to March.\n\n- Marketing owns it\n";

std::vector<vesk_ui::history_source::runs::RecordedRun> runs_in(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto document = automerge::Document::load(bytes);
  if (!document) return {};
  return vesk_ui::history_source::runs::recorded_runs(*document).value_or(
      std::vector<vesk_ui::history_source::runs::RecordedRun>{});
}

// How many runs of `instruction` the room's document records.
std::size_t recorded(const std::string& file, const std::string& instruction) {
  std::size_t n = 0;
  for (const auto& run : runs_in(file)) n += run.details.instruction == instruction;
  return n;
}

struct Body {
  std::vector<std::string> texts;  // of the blocks that are not table cells
  int cells = 0;
};

Body body_of(const Json& document) {
  Body body;
  for (const auto& block : document["body"]) {
    if (block["kind"] == "cell") {
      ++body.cells;
    } else {
      body.texts.push_back(block["text"].get<std::string>());
    }
  }
  return body;
}

// The person writes `text` as a new paragraph after the last block.
void write_paragraph(Person& person, const std::string& text) {
  const auto blocks = person.blocks();
  person.edit([&](vorel::DocMut& mut) {
    auto block = mut.insert_block(blocks.back(), "paragraph");
    ASSERT_TRUE(block);
    ASSERT_TRUE(mut.splice_text(*block, 0, 0, text));
  });
}

// The person appends `text` to the first live block that begins with `prefix`.
void type_after(Person& person, const std::string& prefix, std::size_t length, const std::string& text) {
  const std::string block = person.block_starting(prefix);
  ASSERT_FALSE(block.empty()) << prefix;
  person.edit([&](vorel::DocMut& mut) { ASSERT_TRUE(mut.splice_text(block, length, 0, text)); });
}

TEST(UndoRun, TheLastRunIsTakenBackWithThePersonsTypingKeptAndTheUndoCanBeUndone) {
  AgentRoom setup(kMarkdown);
  setup.keep_watching();
  auto started = setup.start({});
  Process& room = *started;
  ASSERT_TRUE(room.wait_for_out("joined the room; waiting for the document", 30s)) << room.out() << room.err();
  Person person(setup.socket(), kWorkspace);
  const std::string out = setup.document_out();

  // Typed before the run, then the run.
  type_after(person, "The launch", 26, " Ada was here.");
  write_paragraph(person, "Claude: insert a table");
  ASSERT_TRUE(wait_until([&] { return recorded(out, "insert a table") == 1; }, 40s)) << room.out() << room.err();
  const Body with_run = body_of(setup.written_document());
  ASSERT_EQ(with_run.cells, 4) << room.out();

  // Typed after the run, before and after what it inserted.
  person.catch_up(out);
  type_after(person, "Launch brief", 12, " (draft)");
  write_paragraph(person, "Budget follows.");
  write_paragraph(person, "Claude: undo the last run");
  ASSERT_TRUE(wait_until([&] { return recorded(out, "undo the last run") == 1; }, 40s)) << room.out() << room.err();

  // The document is the one in which the run never happened: no table, the instruction paragraphs
  // gone, everything the person typed kept.
  const std::vector<std::string> persons = {"Launch brief (draft)", "The launch moves to March. Ada was here.",
                                            "Marketing owns it", "Budget follows."};
  Body undone = body_of(setup.written_document());
  EXPECT_EQ(undone.cells, 0) << room.out();
  EXPECT_EQ(undone.texts, persons);

  // The undo run names the run it took back, and the catalogue offers it as the last run now.
  const auto runs = runs_in(out);
  std::string table_run;
  std::string undo_run;
  for (const auto& run : runs) {
    if (run.details.instruction == "insert a table") table_run = run.details.run_id;
    if (run.details.instruction == "undo the last run") {
      undo_run = run.details.run_id;
      EXPECT_FALSE(run.details.steps.empty());
    }
  }
  for (const auto& run : runs) {
    if (run.details.run_id == undo_run) EXPECT_EQ(run.details.undoes, table_run);
  }
  EXPECT_EQ(vesk_ui::history_source::runs::undone_by(runs, table_run), undo_run);

  // Undoing the undo brings the run's effects back, and still keeps the person's typing.
  person.catch_up(out);
  write_paragraph(person, "Claude: undo the last run");
  ASSERT_TRUE(wait_until([&] { return recorded(out, "undo the last run") == 2; }, 40s)) << room.out() << room.err();
  const Body redone = body_of(setup.written_document());
  EXPECT_EQ(redone.cells, 4) << room.out();
  EXPECT_EQ(redone.texts.size(), with_run.texts.size() + 1) << Json(redone.texts).dump();
  for (const auto& text : persons) EXPECT_NE(std::ranges::find(redone.texts, text), redone.texts.end()) << text;
  EXPECT_EQ(vesk_ui::history_source::runs::undone_by(runs_in(out), table_run), std::nullopt);

  EXPECT_EQ(room.wait(0ms), std::nullopt) << "the agent ended:\n" << room.out() << room.err();
  room.signal(SIGINT);
  EXPECT_EQ(room.wait(10s), 128 + SIGINT);
}

}  // namespace
