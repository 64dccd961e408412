// vesk-doc runs and undo-run, run as a person runs them: the run records listed one a line, a run
// taken back into a new file (and the undo taken back in turn), refusals that write nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "automerge/document.h"
#include "automerge/transaction.h"
#include "process.h"
#include "run_doc_tool.h"
#include "vesk_actions/context.h"
#include "vesk_ui/history_source.h"
#include "vorel/history.h"

namespace {

using automerge::ObjId;
using vesk_doc_test::run_tool;
namespace runs = vesk_ui::history_source::runs;

// The run id written into the agent's change group and into the run record; the tests undo it by
// this id.
const std::string kRun = "agent-run:blk-7";
// This is the hex form of actor "a1", the actor that makes the agent's change. The run record and
// the `--actor` option give the same value.
const std::string kAgentHex = automerge::ActorId::from_string("a1").hex();

// "hello" by a person, " world" appended by the agent's run, its record, then "!" by the person.
automerge::Document document_with_a_run(const std::string& run_id = kRun) {
  // Actor "b0" stands for the person; the agent's actor is set only around its change.
  automerge::Document doc(automerge::ActorId::from_string("b0"));
  ObjId text;
  {
    auto tx = doc.transaction();
    text = tx.put_object(ObjId::root(), std::string("text"), automerge::ObjType::text).value();
    EXPECT_TRUE(tx.splice_text(text, 0, 0, "hello"));
    tx.commit();
  }
  // `before` and `after` are the heads on either side of the agent's change. The run record's step
  // names them as the span that undo-run reverts.
  const std::string before = vesk_ui::history_source::entry_id_from_hash(doc.heads()[0]);
  doc.set_actor(automerge::ActorId::from_string("a1"));
  {
    vesk_actions::ActionContext context;
    // The group carries the run id with kind "agent-run". change_message stamps it onto the
    // commit, which ties the change to the run.
    context.group = vesk_actions::ActionGroup{run_id, "", "agent-run"};
    auto tx = doc.transaction();
    // Offset 5 is just after "hello".
    EXPECT_TRUE(tx.splice_text(text, 5, 0, " world"));
    vorel::history::commit_stamped_with_message(tx, context.change_message());
  }
  const std::string after = vesk_ui::history_source::entry_id_from_hash(doc.heads()[0]);
  {
    auto tx = doc.transaction();
    auto stamp = runs::record_run_with_details(
        doc, tx, kAgentHex,
        {"add a word", "planned by keywords", run_id, std::nullopt, {{"word-processor", "Draft", "splice text", before, after}}, std::nullopt});
    // The stamp must be present and true.
    EXPECT_TRUE(stamp && *stamp);
    tx.commit();
  }
  doc.set_actor(automerge::ActorId::from_string("b0"));
  {
    auto tx = doc.transaction();
    // Offset 11 is the length of "hello world", so "!" goes at the end. This change comes after
    // the record, and the undo has to keep it.
    EXPECT_TRUE(tx.splice_text(text, 11, 0, "!"));
    tx.commit();
  }
  return doc;
}

void write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

std::string text_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto doc = automerge::Document::load(bytes);
  EXPECT_TRUE(doc);
  if (!doc) return {};
  auto text = doc->get(ObjId::root(), std::string("text"));
  EXPECT_TRUE(text && *text);
  // `get` yields an optional value; the stored value is an object reference to the text. A missing
  // text reads as "".
  return doc->text(std::get<automerge::ObjectRef>(**text).id).value_or("");
}

// Each output line is split at tabs into fields.
std::vector<std::vector<std::string>> lines_of(const std::string& out) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    lines.push_back(std::move(fields));
  }
  return lines;
}

TEST(DocRuns, ListsTheRunsAndTakesOneBackAndTheUndoBackAgain) {
  vesk_e2e::TempDir dir;
  const std::string file = dir.file("doc.automerge");
  write(file, document_with_a_run().save());

  auto listed = run_tool(dir, {"runs", file});
  ASSERT_EQ(listed.status, 0) << listed.err;
  auto lines = lines_of(listed.out);
  // The listing has a header row and one row for the single run.
  ASSERT_EQ(lines.size(), 2u) << listed.out;
  EXPECT_EQ(lines[0], (std::vector<std::string>{"run_id", "actor", "time", "instruction", "decision", "steps",
                                                "undone_by"}));
  ASSERT_EQ(lines[1].size(), 7u) << listed.out;
  EXPECT_EQ(lines[1][0], kRun);
  EXPECT_EQ(lines[1][1], kAgentHex);
  EXPECT_EQ(lines[1][3], "add a word");
  EXPECT_EQ(lines[1][4], "planned by keywords");
  // The steps column joins each step's application and summary.
  EXPECT_EQ(lines[1][5], "word-processor: splice text");
  // "-" means no run has undone this one.
  EXPECT_EQ(lines[1][6], "-");

  const std::string undone = dir.file("undone.automerge");
  auto undo = run_tool(dir, {"undo-run", file, kRun, "-o", undone, "--actor", kAgentHex});
  ASSERT_EQ(undo.status, 0) << undo.err;
  EXPECT_NE(undo.out.find("reverted\t"), std::string::npos) << undo.out;
  EXPECT_NE(undo.out.find("elements removed"), std::string::npos) << undo.out;
  // Only the agent's " world" goes; the person's later "!" stays.
  EXPECT_EQ(text_of(undone), "hello!");
  // undo-run writes only to `-o`; the input file must be unchanged.
  EXPECT_EQ(text_of(file), "hello world!") << "the input was changed";

  // The undo is listed as a run of its own, newest first, and the run as undone by it.
  lines = lines_of(run_tool(dir, {"runs", undone}).out);
  // Three rows: the header, then the undo, then the original run, newest first.
  ASSERT_EQ(lines.size(), 3u);
  const std::string undo_id = lines[1][0];
  EXPECT_TRUE(undo_id.starts_with("undo-run:")) << undo_id;
  EXPECT_EQ(lines[1][1], kAgentHex);
  EXPECT_EQ(lines[1][6], "-");
  EXPECT_EQ(lines[2][0], kRun);
  EXPECT_EQ(lines[2][6], undo_id);

  // Taking the undo back brings the run's word back, the person's typing kept.
  const std::string redone = dir.file("redone.automerge");
  auto redo = run_tool(dir, {"undo-run", undone, undo_id, "-o", redone});
  ASSERT_EQ(redo.status, 0) << redo.err;
  EXPECT_EQ(text_of(redone), "hello world!");
  lines = lines_of(run_tool(dir, {"runs", redone}).out);
  // Once its undo is itself undone, the original run no longer shows an undoing run.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3][0], kRun);
  EXPECT_EQ(lines[3][6], "-");
}

TEST(DocRuns, AnUndoThatCannotBeMadeWritesNothing) {
  vesk_e2e::TempDir dir;
  const std::string file = dir.file("doc.automerge");
  write(file, document_with_a_run().save());
  const std::string undone = dir.file("undone.automerge");
  // `undone` holds kRun already undone; the case "a run undone already" uses it.
  ASSERT_EQ(run_tool(dir, {"undo-run", file, kRun, "-o", undone}).status, 0);
  // Another document, with a run of its own by the same agent.
  const std::string other = dir.file("other.automerge");
  write(other, document_with_a_run("agent-run:blk-8").save());
  // The second document's run id is unknown in `file`, which gives the "a run of another document"
  // case.
  ASSERT_EQ(run_tool(dir, {"undo-run", other, "agent-run:blk-8", "-o", dir.file("other-undone.automerge")}).status, 0);

  // A file of the run's changes whose first change, the one they all depend on, is missing.
  const std::string partial = dir.file("partial.automerge");
  {
    std::vector<std::uint8_t> bytes;
    const auto changes = document_with_a_run().get_changes();
    // Starting at index 1 leaves out the first change, the person's "hello" that creates the text,
    // and concatenates the rest as raw change bytes.
    for (std::size_t i = 1; i < changes.size(); ++i) bytes.insert(bytes.end(), changes[i].bytes.begin(), changes[i].bytes.end());
    write(partial, bytes);
  }

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  // No case may create this file.
  const std::string out = dir.file("out.automerge");
  const std::vector<Case> cases = {
      {"an unknown run", {"undo-run", file, "agent-run:elsewhere", "-o", out}, 1, "no record of the agent run"},
      {"a run of another document", {"undo-run", file, "agent-run:blk-8", "-o", out}, 1, "no record of the agent run"},
      {"a run whose changes are held back", {"undo-run", partial, kRun, "-o", out}, 1,
       "depend on changes the file does not hold"},
      {"a run undone already", {"undo-run", undone, kRun, "-o", out}, 1, "was already undone"},
      {"an actor that is not hex", {"undo-run", file, kRun, "-o", out, "--actor", "zz"}, 1, "--actor"},
      {"no output", {"undo-run", file, kRun}, 2, "output"},
      {"no run id", {"undo-run", file, "-o", out}, 2, "RUN_ID"},
      {"runs of a missing file", {"runs", dir.file("absent")}, 1, "absent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run_tool(dir, c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    if (c.status == 1) { EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err; }
    // The check runs after every case, so a case that wrote its output even while failing is
    // caught at that case.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace
