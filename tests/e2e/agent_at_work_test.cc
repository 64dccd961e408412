// The agent at work, in real processes: vesk-room holds a Markdown-made document and writes an
// instruction into it as the word processor, vesk-agent (keywords only, no pace, no settling) acts
// on it, and the reference package reads the document the room ends with.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent_room.h"
#include "automerge/transaction.h"
#include "process.h"
#include "person.h"
#include "room_participant.h"
#include "vorel/doc_mut.h"
#include "vorel/model.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using vesk_e2e::AgentRoom;
using vesk_e2e::kWorkspace;
using vesk_e2e::Process;
using vesk_e2e::write_file;

constexpr const char* kMarkdown = "# Launch brief\n\nThe launch moves to March.\n\n- Marketing owns it\n";

// A photo editor published through the broker: opening it, archiving an album, scanning one.
constexpr const char* kCatalogue = R"([{"application": "so.vesk.photos", "route": 7, "live": true, "actions": [
  {"resource_id": "photos.app", "action_id": "open", "resource_kind": "applications.app",
   "resource_label": "Photo editor", "action_label": "open the photo editor", "contract": {"permission": "Write",
   "risk": "Low", "confirmation": "None", "retry": "AtMostOnce", "reversible": false, "execution": "Immediate",
   "result": "None"}},
  {"resource_id": "photos.album:beach", "action_id": "archive", "resource_kind": "photos.album",
   "resource_label": "Beach album", "action_label": "Archive album", "contract": {"permission": "Write",
   "risk": "Low", "confirmation": "None", "retry": "AtMostOnce", "reversible": false, "execution": "Immediate",
   "result": "None"}},
  {"resource_id": "photos.album:beach", "action_id": "scan", "resource_kind": "photos.album",
   "resource_label": "Beach album", "action_label": "Scan album", "contract": {"permission": "Write",
   "risk": "Low", "confirmation": "None", "retry": "AtMostOnce", "reversible": false, "execution": "Immediate",
   "result": "None"}}]}])";

constexpr const char* kAnswers = R"([
  {"open": "so.vesk.photos", "answer": {"complete": {}}},
  {"operation": "photos.album:beach#archive", "after": 2, "answer": {"complete": {"output": "archived"}}},
  {"operation": "photos.album:beach#scan", "answer": "never"}])";

std::vector<Json> json_lines(const std::string& path) {
  std::vector<Json> lines;
  for (const auto& line : vesk_e2e::ended_lines(path)) {
    if (!line.empty()) lines.push_back(Json::parse(line));
  }
  return lines;
}

std::vector<std::string> texts(const Json& document) {
  std::vector<std::string> out;
  for (const auto& block : document["body"]) out.push_back(block["text"].get<std::string>());
  return out;
}

struct AgentRun {
  int status = -1;
  std::string log;
  Json document;
  std::vector<Json> notices;
};

// Holds a fresh document in a room with `instructions` written into it, spawns the agent with
// `--once` and waits for it to end.
AgentRun run_agent(const std::vector<std::string>& instructions, std::chrono::seconds limit,
              const std::vector<std::string>& agent_extra = {}, std::vector<std::string> room_extra = {}) {
  AgentRoom room(kMarkdown);
  write_file(room.file("catalogue.json"), kCatalogue);
  write_file(room.file("answers.json"), kAnswers);

  std::vector<std::string> options = {"--notices", room.file("notices.jsonl"), "--catalogue",
                                      room.file("catalogue.json"), "--answers", room.file("answers.json")};
  const auto instructed = vesk_e2e::instruct(instructions);
  options.insert(options.end(), instructed.begin(), instructed.end());
  options.insert(options.end(), room_extra.begin(), room_extra.end());

  const vesk_e2e::RoomRun ended = room.run(options, agent_extra, limit);
  AgentRun run;
  run.status = ended.status;
  run.log = ended.log;
  run.document = room.written_document();
  run.notices = json_lines(room.file("notices.jsonl"));
  return run;
}

// The agent carried out "insert a table": its log says so, and the document holds the table's four
// cells and no paragraph addressed to the agent any more.
void expect_table_inserted(const std::string& log, const Json& document) {
  EXPECT_NE(log.find("performed a discovered operation id=\"word-processor.document#insert-table\""), std::string::npos)
      << log;
  int cells = 0;
  for (const auto& block : document["body"]) cells += block["kind"] == "cell";
  EXPECT_EQ(cells, 4) << document.dump(1);
  for (const auto& text : texts(document)) EXPECT_FALSE(text.starts_with("Claude")) << text;
}

const std::vector<std::string> kUntouched = {"Launch brief", "The launch moves to March.", "Marketing owns it"};

struct Scenario {
  const char* name;
  std::vector<std::string> instructions;
  // The body's texts at the end.
  std::vector<std::string> body;
  // The number of table cells in the body.
  int cells = 0;
  // A line the agent logs.
  std::string logged;
};

TEST(AgentAtWork, CarriesOutOrAnswersEachInstruction) {
  const std::vector<Scenario> scenarios = {
      {"a table is inserted where the instruction stood and the instruction removed",
       {"Claude: insert a table"},
       {"Launch brief", "The launch moves to March.", "Marketing owns it", "", "", "", ""},
       4,
       "performed a discovered operation id=\"word-processor.document#insert-table\""},
      {"an ambiguous instruction is answered with the choices",
       {"Claude: toggle something"},
       {"Launch brief", "The launch moves to March.", "Marketing owns it",
        "Claude: I can't \"toggle something — that could mean "},
       0,
       "refused a sequence whole; nothing was touched"},
      {"an instruction nothing matches is refused whole",
       {"Claude: paint it blue"},
       {"Launch brief", "The launch moves to March.", "Marketing owns it",
        "Claude: I can't \"paint it blue\", so I haven't done any of it."},
       0,
       "what=\"paint it blue\" steps=1"},
      {"an empty instruction removes its paragraph", {"Claude:"}, kUntouched, 0, "applied remove 1 block(s)"},
      {"an opener goes through the broker, then the clause nothing matches is answered",
       {"Claude: open the photo editor and then paint it blue"},
       {"Launch brief", "The launch moves to March.", "Marketing owns it", "Claude: I can't \"paint it blue\"."},
       0,
       "broker action completed id=\"broker:7:photos.app#open\""},
      {"an operation the broker offers is completed by the room",
       {"Claude: archive the beach album"},
       kUntouched,
       0,
       "broker action completed id=\"broker:7:photos.album:beach#archive\" invocation_id=1 output=Some(\"archived\")"},
  };
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.name);
    const AgentRun run = run_agent(s.instructions, 60s);
    EXPECT_EQ(run.status, 0) << run.log;
    auto body = texts(run.document);
    ASSERT_EQ(body.size(), s.body.size()) << run.document.dump(1);
    for (std::size_t i = 0; i < body.size(); ++i) {
      // An answer is checked by its beginning where the rest restates the catalogue's labels.
      EXPECT_TRUE(body[i].starts_with(s.body[i])) << "block " << i << ": " << body[i];
    }
    int cells = 0;
    for (const auto& block : run.document["body"]) cells += block["kind"] == "cell";
    EXPECT_EQ(cells, s.cells);
    EXPECT_NE(run.log.find(s.logged), std::string::npos) << run.log;
  }
}

// A refusal replaces the instruction's text: the room sees the edit begin and end around the
// change, the agent's caret at the end of the paragraph, then over the inserted reply; the reply's
// new characters carry the agent's "author" mark.
TEST(AgentAtWork, AReplyIsAnnouncedAndMarkedAsTheAgents) {
  const AgentRun run = run_agent({"Claude: paint it blue"}, 60s);
  ASSERT_EQ(run.status, 0) << run.log;
  const std::string reply = "Claude: I can't \"paint it blue\", so I haven't done any of it.";
  const std::string instruction = "Claude: paint it blue";

  std::vector<std::string> kinds;
  for (const auto& n : run.notices) kinds.push_back(n["notice"]);
  ASSERT_EQ(kinds, (std::vector<std::string>{"joined", "activity", "caret", "caret_range", "caret", "activity"}))
      << Json(run.notices).dump(1);
  EXPECT_EQ(run.notices[1]["phase"]["kind"], "started");
  EXPECT_EQ(run.notices[1]["summary"], "splice text (+61 -21)");
  EXPECT_EQ(run.notices[2]["offset"], instruction.size());
  EXPECT_EQ(run.notices[3]["start"], 0);
  EXPECT_EQ(run.notices[3]["end"], 61);
  EXPECT_EQ(run.notices[4]["offset"], 61);
  EXPECT_EQ(run.notices[5]["phase"]["kind"], "finished");
  EXPECT_EQ(run.notices[5]["invocation"], run.notices[1]["invocation"]);
  const Json attribution = Json::parse(run.notices[5]["attribution"].get<std::string>());
  EXPECT_EQ(attribution["action_label"], "Agent task");
  EXPECT_EQ(attribution["group"]["kind"], "agent-run");

  const Json& last = run.document["body"].back();
  ASSERT_EQ(last["text"], reply);
  ASSERT_EQ(last["marks"].size(), 1u) << last.dump();
  EXPECT_EQ(last["marks"][0]["name"], "author");
  EXPECT_EQ(last["marks"][0]["value"], "Claude");
  EXPECT_EQ(last["marks"][0]["start"], 8);  // "Claude: " was there before
  EXPECT_EQ(last["marks"][0]["end"], 61);

  // The run's record names the instruction, who decided and its one edit.
  const std::string run_id = "agent-run:" + last["id"].get<std::string>();
  ASSERT_TRUE(run.document["agent_runs"].contains(run_id)) << run.document["agent_runs"].dump(1);
  const Json& record = run.document["agent_runs"][run_id];
  EXPECT_EQ(record["instruction"], "paint it blue");
  EXPECT_EQ(record["decision"], "switched off");
  ASSERT_EQ(record["steps"].size(), 1u);
  EXPECT_EQ(record["steps"][0]["summary"], "splice text (+61 -21)");
}

// The history record of a carried-out run names each of its steps, the operation and the removal.
TEST(AgentAtWork, TheRunRecordNamesItsSteps) {
  const AgentRun run = run_agent({"Claude: insert a table"}, 60s);
  ASSERT_EQ(run.status, 0) << run.log;
  const Json& runs = run.document["agent_runs"];
  ASSERT_EQ(runs.size(), 1u) << runs.dump(1);
  const Json& record = runs.begin().value();
  EXPECT_EQ(record["instruction"], "insert a table");
  std::vector<std::string> summaries;
  for (const auto& step : record["steps"]) summaries.push_back(step["summary"]);
  EXPECT_EQ(summaries, (std::vector<std::string>{"Insert table", "remove 1 block(s)"}));
  for (const auto& step : record["steps"]) EXPECT_NE(step["before"], step["after"]);
}

// Typed one character per change: with a settle time the agent acts on a paragraph only at a
// change that finds its text as it was at the previous change, at least the settle time earlier.
// Every typed character changes the instruction, so no prefix of it is ever taken; the first
// change after the instruction is complete (the next paragraph begins) finds it settled.
TEST(AgentAtWork, ATypedInstructionIsTakenOnlyOnceItHasSettled) {
  const AgentRun run = run_agent({"Claude: insert a table", "thanks"}, 60s, {"--settle-ms", "100"}, {"--type-ms", "150"});
  ASSERT_EQ(run.status, 0) << run.log;
  int cells = 0;
  for (const auto& block : run.document["body"]) cells += block["kind"] == "cell";
  EXPECT_EQ(cells, 4) << run.document.dump(1);
  for (const auto& text : texts(run.document)) EXPECT_FALSE(text.starts_with("Claude")) << text;
  EXPECT_NE(run.log.find("asked=\"insert a table\""), std::string::npos) << run.log;
}

// Written whole and then left alone: the watch has no timers, so the instruction is looked at again
// only when the document next changes. Seconds past its settle time it is still pending; a change
// somewhere else in the document finds it settled, and the agent acts.
TEST(AgentAtWork, AnInstructionLeftAloneIsTakenAtTheNextChangeAfterItsSettleTime) {
  AgentRoom setup(kMarkdown);
  auto started = setup.start(vesk_e2e::instruct({"Claude: insert a table"}), {"--settle-ms", "700"});
  Process& room = *started;
  ASSERT_TRUE(vesk_e2e::wait_for_path(setup.document_out(), 10s)) << room.out() << room.err();
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(room.wait(0ms), std::nullopt) << room.out() << room.err();
  EXPECT_EQ(room.out().find("asked=\""), std::string::npos) << room.out();

  vesk_e2e::Person person(setup.socket(), kWorkspace);
  person.put_at_root("note", automerge::ScalarValue(std::string("a change elsewhere")));
  const vesk_e2e::RoomRun ended = AgentRoom::finish(room, 30s);
  ASSERT_EQ(ended.status, 0) << ended.log;
  EXPECT_NE(ended.log.find("asked=\"insert a table\""), std::string::npos) << ended.log;
  expect_table_inserted(ended.log, setup.written_document());
}

// A broker that admits an action and never finishes it: the agent asks after it until its
// deadline, never cancels it, and then answers in the instruction's place.
TEST(AgentAtWork, AnActionThatNeverFinishesIsAnsweredAfterItsDeadline) {
  const AgentRun run = run_agent({"Claude: scan the beach album"}, 90s, {}, {"-v"});
  ASSERT_EQ(run.status, 0) << run.log;
  EXPECT_EQ(texts(run.document).back(), "Claude: action 1 was admitted but did not reach a terminal state in time");

  // The requests: the action request, admitted and running; then status queries only, each
  // answered to the agent as the action request was; no cancel request, no end.
  std::vector<std::string> broker_answers;
  std::size_t answers_to_agent = 0;
  std::istringstream lines(run.log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("answered as the broker") != std::string::npos) broker_answers.push_back(line);
    if (line.find("routed frame kind=ActionAnswer from=\"room\" to=[\"Claude\"]") != std::string::npos) ++answers_to_agent;
  }
  ASSERT_EQ(broker_answers.size(), 1u) << run.log;
  EXPECT_NE(broker_answers[0].find("request=\"ActionRequest\""), std::string::npos) << broker_answers[0];
  EXPECT_NE(broker_answers[0].find("invocation=1 state=\"running\""), std::string::npos) << broker_answers[0];
  EXPECT_GE(answers_to_agent, 2u) << "no status query was answered:\n" << run.log;
  EXPECT_EQ(run.log.find("broker action completed"), std::string::npos) << run.log;
}

}  // namespace

namespace {

using vesk_e2e::Person;

// Blocks in one line each: kind, text, and the attributes an instruction's edits set.
std::vector<std::string> described_body(const Json& document) {
  std::vector<std::string> out;
  for (const auto& block : document["body"]) {
    std::string line = block["kind"].get<std::string>() + ":" + block["text"].get<std::string>();
    const Json& attrs = block["attrs"];
    if (attrs.contains("align")) line += " align=" + attrs["align"].get<std::string>();
    if (attrs.contains("page_break_before")) line += " page-break=" + attrs["page_break_before"].dump();
    out.push_back(std::move(line));
  }
  return out;
}

// A person writes an instruction between two blocks of the document, or above all of them. What
// the agent inserts lands where the instruction stood and stays once the instruction is removed;
// a block command that names no block acts on the block right above the instruction, and with none
// above it is refused rather than landing elsewhere. The reference package reads the result.
TEST(AgentAtWork, ActsWhereTheInstructionStands) {
  constexpr const char* kDocument =
      "# Launch brief\n\nThe launch moves to March.\n\n- Marketing owns it\n\nQuestions go to the team.\n";
  const std::string heading = "heading:Launch brief";
  const std::string intro = "paragraph:The launch moves to March.";
  const std::string bullet = "list_item:Marketing owns it";
  const std::string closing = "paragraph:Questions go to the team.";
  struct Case {
    const char* name;
    std::string instruction;
    // Where the person writes it: right after this many of the document's blocks.
    std::size_t after = 3;
    std::vector<std::string> body;
  };
  const std::vector<Case> cases = {
      {"a table between the bullet and the closing line",
       "Claude: insert a table",
       3,
       {heading, intro, bullet, "cell:", "cell:", "cell:", "cell:", closing}},
      // The text after the caret goes with a page break: the instruction's own text must not.
      {"a page break there, after an instruction of several-byte characters",
       "Claude: insert a page break \u2014 sch\u00f6n",
       3,
       {heading, intro, bullet, "paragraph: page-break=true", closing}},
      {"a block command on the bullet above", "Claude: justify", 3, {heading, intro, bullet + " align=justify", closing}},
      {"a block command on the line above, not the heading", "Claude: justify", 2,
       {heading, intro + " align=justify", bullet, closing}},
      {"a question naming alike candidates by their resources, where it was asked", "Claude: align centre", 3,
       {heading, intro, bullet,
        "paragraph:Claude: I can't \"align centre \u2014 that could mean align centre (Document) or align centre "
        "(Launch brief). Which one?\", so I haven't done any of it.",
        closing}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentRoom setup(kDocument);
    auto started = setup.start({});
    Process& room = *started;
    ASSERT_TRUE(vesk_e2e::wait_for_path(setup.socket(), 10s)) << room.err();
    Person ada(setup.socket(), kWorkspace);
    const auto blocks = ada.blocks();
    ASSERT_EQ(blocks.size(), 4u);
    ada.edit([&](vorel::DocMut& mut) {
      auto id = mut.insert_block(c.after == 0 ? std::nullopt : std::optional(blocks[c.after - 1]), "paragraph");
      ASSERT_TRUE(id);
      ASSERT_TRUE(mut.splice_text(*id, 0, 0, c.instruction));
    });
    ASSERT_EQ(room.wait(30s), 0) << room.out() << room.err();
    EXPECT_EQ(described_body(setup.written_document()), c.body) << room.out();
  }
}

// Above every block there is nothing for a block command to act on: the agent says it could not,
// and nothing in the document is aligned.
TEST(AgentAtWork, ABlockCommandWithNothingAboveIsRefused) {
  AgentRoom setup("# Launch brief\n\nThe launch moves to March.\n");
  auto started = setup.start({});
  Process& room = *started;
  ASSERT_TRUE(vesk_e2e::wait_for_path(setup.socket(), 10s)) << room.err();
  Person ada(setup.socket(), kWorkspace);
  ada.edit([&](vorel::DocMut& mut) {
    auto id = mut.insert_block(std::nullopt, "paragraph");
    ASSERT_TRUE(id);
    ASSERT_TRUE(mut.splice_text(*id, 0, 0, "Claude: justify"));
  });
  ASSERT_EQ(room.wait(30s), 0) << room.out() << room.err();
  const auto body = described_body(setup.written_document());
  ASSERT_EQ(body.size(), 3u) << room.out();
  EXPECT_TRUE(body[0].starts_with("paragraph:Claude: I couldn't do that - ")) << body[0];
  EXPECT_EQ(body[1], "heading:Launch brief");
  EXPECT_EQ(body[2], "paragraph:The launch moves to March.");
}

// A peer breaks a block (a number where its kind belongs) and writes an instruction: the agent
// cannot read the document, leaves that instruction unanswered with a warning and keeps watching.
// Once the block is mended, the next instruction is carried out.
TEST(AgentAtWork, ABrokenBlockCostsOnlyTheInstructionItHidesAndTheWatchGoesOn) {
  AgentRoom setup(kMarkdown);
  auto started = setup.start({});
  Process& room = *started;
  ASSERT_TRUE(vesk_e2e::wait_for_path(setup.socket(), 10s)) << room.err();
  Person ada(setup.socket(), kWorkspace);
  const auto original = ada.blocks();
  ASSERT_FALSE(original.empty());

  ada.put_in_block(original[0], "kind", automerge::ScalarValue(std::int64_t{7}));
  std::string skipped;
  ada.edit([&](vorel::DocMut& mut) {
    auto id = mut.insert_block(original.back(), "paragraph");
    ASSERT_TRUE(id);
    ASSERT_TRUE(mut.splice_text(*id, 0, 0, "Claude: insert a table"));
    skipped = *id;
  });
  ASSERT_TRUE(room.wait_for_out("left an instruction unanswered: the document cannot be read block=\"" + skipped, 20s))
      << room.out() << room.err();

  // Still watching: the block mended, the unanswered paragraph removed, a new instruction served.
  ada.put_in_block(original[0], "kind", automerge::ScalarValue(std::string("heading")));
  ada.edit([&](vorel::DocMut& mut) {
    ASSERT_TRUE(mut.tombstone_block(skipped));
    auto id = mut.insert_block(original.back(), "paragraph");
    ASSERT_TRUE(id);
    ASSERT_TRUE(mut.splice_text(*id, 0, 0, "Claude: insert a table"));
  });
  ASSERT_EQ(room.wait(30s), 0) << room.out() << room.err();
  expect_table_inserted(room.out(), setup.written_document());
}

// A peer puts a number where the document's body belongs: the agent cannot look for an
// instruction, says so and keeps watching. Once a body is back (a fresh one, written by the
// person with an instruction in it), the instruction is carried out.
TEST(AgentAtWork, ABrokenBodyCostsOnlyTheTimeItIsBrokenAndTheWatchGoesOn) {
  AgentRoom setup(kMarkdown);
  auto started = setup.start({});
  Process& room = *started;
  ASSERT_TRUE(vesk_e2e::wait_for_path(setup.socket(), 10s)) << room.err();
  Person ada(setup.socket(), kWorkspace);

  ada.put_at_root("body", automerge::ScalarValue(std::int64_t{7}));
  ASSERT_TRUE(room.wait_for_out("cannot look for an instruction: the document cannot be read", 20s))
      << room.out() << room.err();

  ada.put_list_at_root("body");
  ada.edit([&](vorel::DocMut& mut) {
    auto id = mut.insert_block(std::nullopt, "paragraph");
    ASSERT_TRUE(id);
    ASSERT_TRUE(mut.splice_text(*id, 0, 0, "Claude: insert a table"));
  });
  ASSERT_EQ(room.wait(30s), 0) << room.out() << room.err();
  expect_table_inserted(room.out(), setup.written_document());
}

// The agent answered an instruction and ended. A fresh agent in the same room finds the reply
// where the instruction stood, beginning with its name: it is the agent's own writing and is left
// alone. Once a person replaces it with a new instruction, that one is carried out.
TEST(AgentAtWork, AFreshAgentLeavesItsEarlierReplyAlone) {
  AgentRoom first(kMarkdown);
  const vesk_e2e::RoomRun answered = first.run(vesk_e2e::instruct({"Claude: paint it blue"}), {}, 30s);
  ASSERT_EQ(answered.status, 0) << answered.log;
  const std::string reply = "Claude: I can't \"paint it blue\", so I haven't done any of it.";
  ASSERT_EQ(texts(first.written_document()).back(), reply);

  AgentRoom second(kMarkdown);
  std::filesystem::copy_file(first.document_out(), second.file("in.automerge"),
                             std::filesystem::copy_options::overwrite_existing);
  auto started = second.start({});
  Process& room = *started;
  ASSERT_TRUE(vesk_e2e::wait_for_path(second.socket(), 10s)) << room.err();
  Person ada(second.socket(), kWorkspace);
  const std::string reply_block = ada.block_starting(reply);
  ASSERT_FALSE(reply_block.empty());
  ASSERT_TRUE(room.wait_for_out("left alone a paragraph the agent wrote block=\"" + reply_block, 20s))
      << room.out() << room.err();

  ada.edit([&](vorel::DocMut& mut) {
    auto id = mut.insert_block(reply_block, "paragraph");
    ASSERT_TRUE(id);
    ASSERT_TRUE(mut.splice_text(*id, 0, 0, "Claude: insert a table"));
    ASSERT_TRUE(mut.tombstone_block(reply_block));
  });
  ASSERT_EQ(room.wait(30s), 0) << room.out() << room.err();
  EXPECT_EQ(room.out().find("asked=\"i can't"), std::string::npos) << room.out();
  const Json result = second.written_document();
  int cells = 0;
  for (const auto& block : result["body"]) cells += block["kind"] == "cell";
  EXPECT_EQ(cells, 4) << result.dump(1);
  for (const auto& text : texts(result)) EXPECT_FALSE(text.starts_with("Claude")) << text;
}

// Somebody removes the instruction paragraph while the agent waits for a broker action of the
// first of two steps: the second step is skipped and the run ends without a reply.
TEST(AgentAtWork, AnInstructionRemovedWhileStepsRunEndsTheRunWithoutAReply) {
  AgentRoom setup(kMarkdown);
  write_file(setup.file("catalogue.json"), kCatalogue);
  // The archive takes 60 status queries (50 ms apart), time enough for the removal to arrive.
  write_file(setup.file("answers.json"),
             R"([{"operation": "photos.album:beach#archive", "after": 60, "answer": {"complete": {}}}])");
  const std::string socket = setup.socket();
  const auto started = setup.start({"--catalogue", setup.file("catalogue.json"), "--answers",
                                    setup.file("answers.json"), "--notices", setup.file("notices.jsonl"), "--instruct",
                                    "Claude: archive the beach album and then insert a table"});
  Process& room = *started;
  ASSERT_TRUE(room.wait_for_out("answered as the broker", 20s)) << room.out() << room.err();

  // A person in the word processor removes the paragraph.
  const vesk::Uuid workspace = *vesk::Uuid::parse(kWorkspace);
  auto person = vesk_e2e::RoomParticipant::connect(socket, {"so.vesk.word-processor", std::nullopt, workspace}, "Ada");
  person.send(vesk_ui::message::DocumentRequest{});
  auto state = person.await<vesk_ui::event::DocumentMutation>(
      [](const auto& m) { return m.kind == vesk_ui::event::DocumentMutation::Kind::FullState; }, 10s);
  ASSERT_TRUE(state);
  auto document = automerge::Document::load(state->bytes);
  ASSERT_TRUE(document);
  document->set_actor(automerge::ActorId::from_string("ada"));
  document->move_save_baseline();
  {
    auto model = vorel::model::open(*document);
    ASSERT_TRUE(model);
    auto body = vorel::model::materialize_region(*model, vorel::Region::Body);
    ASSERT_TRUE(body);
    std::string instruction;
    for (const auto& block : *body) {
      if (block.text.starts_with("Claude:")) instruction = block.id;
    }
    ASSERT_FALSE(instruction.empty());
    auto tx = document->transaction();
    vorel::IdGen ids("ada");
    auto edit = vorel::DocMut::open(*document, tx, ids);
    ASSERT_TRUE(edit);
    ASSERT_TRUE(edit->tombstone_block(instruction));
    tx.commit();
  }
  person.send(vesk_ui::message::DocumentState{true, document->save_incremental()});

  ASSERT_EQ(room.wait(30s), 0) << room.out() << room.err();
  const Json result = setup.written_document();
  EXPECT_EQ(texts(result), kUntouched) << result.dump(1);
  EXPECT_NE(room.out().find("broker action completed"), std::string::npos) << room.out();
  EXPECT_EQ(room.out().find("insert-table"), std::string::npos) << room.out();
}

}  // namespace
