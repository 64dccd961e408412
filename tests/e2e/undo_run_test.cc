// Taking back an agent run, in real processes: vesk-room holds a Markdown-made document with
// vesk-agent watching it, a person (a participant of the room) types before and after a run, then
// asks the agent to undo the last run, and then to undo that undo. The reference package reads
// what the room ends with each time. A run asked for in the word processor that changed the chat
// or the photo library is taken back there, with what others wrote there before and after kept.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent_room.h"
#include "automerge/document.h"
#include "automerge/transaction.h"
#include "chat/application.h"
#include "chat/document.h"
#include "photos/application.h"
#include "photos/library_document.h"
#include "person.h"
#include "process.h"
#include "room_participant.h"
#include "vesk_ui/history_source.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using vesk_e2e::AgentRoom;
using vesk_e2e::kDocBin;
using vesk_e2e::kWorkspace;
using vesk_e2e::Person;
using vesk_e2e::Process;
using vesk_e2e::RoomParticipant;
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

// A room holding the Markdown-made document with the agent watching it, and a person typing there.
struct WatchedRoom {
  AgentRoom setup{kMarkdown};
  std::unique_ptr<Process> started;
  std::optional<Person> person;

  // Starts the room, with `room_options` added, and the agent, and lets the person in once the agent
  // has joined. Call it under ASSERT_NO_FATAL_FAILURE: a room the agent does not join fails the test.
  void start(const std::vector<std::string>& room_options = {}) {
    setup.keep_watching();
    started = setup.start(room_options);
    ASSERT_TRUE(started->wait_for_out("joined the room; waiting for the document", 30s))
        << started->out() << started->err();
    person.emplace(setup.socket(), kWorkspace);
  }

  // The agent is still watching after its runs, and ends when the room is interrupted.
  void expect_watching_until_stopped() {
    EXPECT_EQ(started->wait(0ms), std::nullopt) << "the agent ended:\n" << started->out() << started->err();
    started->signal(SIGINT);
    EXPECT_EQ(started->wait(10s), 128 + SIGINT);
  }
};

TEST(UndoRun, TheLastRunIsTakenBackWithThePersonsTypingKeptAndTheUndoCanBeUndone) {
  WatchedRoom watched;
  ASSERT_NO_FATAL_FAILURE(watched.start());
  const AgentRoom& setup = watched.setup;
  Process& room = *watched.started;
  Person& person = *watched.person;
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
    if (run.details.run_id == undo_run) { EXPECT_EQ(run.details.undoes, table_run); }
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

  watched.expect_watching_until_stopped();
}

// Whether some live block of the document starts a new page.
bool breaks_a_page(const Json& document) {
  return std::ranges::any_of(document["body"], [](const Json& block) {
    return block["attrs"].value("page_break_before", false) == true;
  });
}

// "undo insert a table" names the run by its instruction: that run is taken back, not the one made
// after it.
TEST(UndoRun, AnUndoNamingARunByItsInstructionTakesBackThatRunAndNotTheLast) {
  WatchedRoom watched;
  ASSERT_NO_FATAL_FAILURE(watched.start());
  const AgentRoom& setup = watched.setup;
  Process& room = *watched.started;
  Person& person = *watched.person;
  const std::string out = setup.document_out();

  write_paragraph(person, "Claude: insert a table");
  ASSERT_TRUE(wait_until([&] { return recorded(out, "insert a table") == 1; }, 40s)) << room.out() << room.err();
  person.catch_up(out);
  write_paragraph(person, "Claude: insert a page break");
  ASSERT_TRUE(wait_until([&] { return recorded(out, "insert a page break") == 1; }, 40s)) << room.out() << room.err();
  const Json both = setup.written_document();
  ASSERT_EQ(body_of(both).cells, 4) << room.out();
  ASSERT_TRUE(breaks_a_page(both)) << both.dump();

  person.catch_up(out);
  write_paragraph(person, "Claude: undo insert a table");
  ASSERT_TRUE(wait_until([&] { return recorded(out, "undo insert a table") == 1; }, 40s)) << room.out() << room.err();
  const Json undone = setup.written_document();
  EXPECT_EQ(body_of(undone).cells, 0) << room.out();
  EXPECT_TRUE(breaks_a_page(undone)) << undone.dump();
  const auto runs = runs_in(out);
  std::map<std::string, std::string> id_of;  // instruction -> run id
  for (const auto& run : runs) id_of[run.details.instruction] = run.details.run_id;
  EXPECT_EQ(vesk_ui::history_source::runs::undone_by(runs, id_of["insert a table"]), id_of["undo insert a table"]);
  EXPECT_EQ(vesk_ui::history_source::runs::undone_by(runs, id_of["insert a page break"]), std::nullopt);

  watched.expect_watching_until_stopped();
}

// Somebody in another application of the room (the chat, the photo editor): a participant on that
// application's route with a copy of the document the room holds for it, sending each edit to the
// room as incremental changes.
class AppPerson {
 public:
  AppPerson(const std::string& socket, const std::string& package, bool (*claims)(const automerge::Document&))
      : link_(RoomParticipant::connect(socket, {package, std::nullopt, *vesk::Uuid::parse(kWorkspace)}, "Ann")) {
    // The room sends the documents it holds right after the welcome; this person's is the one its
    // application claims.
    std::optional<automerge::Document> held;
    link_.await<vesk_ui::event::DocumentMutation>(
        [&](const auto& m) {
          if (m.kind != vesk_ui::event::DocumentMutation::Kind::FullState) return false;
          auto loaded = automerge::Document::load(m.bytes);
          if (!loaded || !claims(*loaded)) return false;
          held = std::move(*loaded);
          return true;
        },
        10s);
    EXPECT_TRUE(held) << "the room sent no document of " << package;
    if (!held) return;
    document_ = std::move(*held);
    document_.set_actor(automerge::ActorId::from_string("ann"));
    document_.move_save_baseline();
  }

  // Takes in what the room wrote to `file` for this application.
  void catch_up(const std::string& file) {
    auto held = load(file);
    ASSERT_TRUE(held);
    ASSERT_TRUE(document_.merge(*held));
    document_.move_save_baseline();
  }

  // Makes one change and sends it; the room has it once what it writes to `file` holds it.
  void edit(const std::function<void(automerge::Document&, automerge::Transaction&)>& change, const std::string& file) {
    {
      auto tx = document_.transaction();
      change(document_, tx);
      tx.commit();
    }
    link_.send(vesk_ui::message::DocumentState{true, document_.save_incremental()});
    const auto heads = document_.heads();
    EXPECT_TRUE(wait_until(
        [&] {
          auto held = load(file);
          return held && std::ranges::all_of(heads, [&](const auto& h) { return held->has_change(h); });
        },
        20s))
        << "the room did not take in the change";
  }

 private:
  static std::optional<automerge::Document> load(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto document = automerge::Document::load(bytes);
    if (!document) return std::nullopt;
    return std::move(*document);
  }

  RoomParticipant link_;
  automerge::Document document_{automerge::ActorId::from_string("ann")};
};

// Ann posts `text` to the general channel as message `id`.
std::function<void(automerge::Document&, automerge::Transaction&)> ann_posts(std::string id, std::string text) {
  return [id, text](automerge::Document& doc, automerge::Transaction& tx) {
    auto applied = chat::apply_action(chat::action::SendMessage{"general", id, "ann", 1'700'000'000, text, {}, {}, {}, {}},
                                      doc, tx);
    ASSERT_TRUE(applied) << applied.error().display_chain();
    ASSERT_TRUE(std::holds_alternative<chat::Applied>(*applied));
  };
}

// Ann marks the forest photograph a favorite, or not.
std::function<void(automerge::Document&, automerge::Transaction&)> ann_favors_forest(bool favorite) {
  return [favorite](automerge::Document& doc, automerge::Transaction& tx) {
    const auto outcome = photos::apply_action(photos::action::SetFavorite{"photos.photo:path:Pictures/forest.jpg", favorite},
                                              doc, tx);
    ASSERT_TRUE(std::holds_alternative<photos::Applied>(outcome));
  };
}

// The texts of the general channel, in order.
Json channel_texts(const Json& chat) {
  Json texts = Json::array();
  if (chat["messages"].contains("general")) {
    for (const auto& message : chat["messages"]["general"]) texts.push_back(message["text"]);
  }
  return texts;
}

// Which photographs are favorites, beach first.
Json favorites(const Json& library) {
  Json marks = Json::array();
  for (const auto& photo : library["photos"]) marks.push_back(photo["favorite"]);
  return marks;
}

TEST(UndoRun, ARunThatChangedAnotherApplicationsDocumentIsTakenBackThereWithOthersEditsKept) {
  using Edit = std::function<void(automerge::Document&, automerge::Transaction&)>;
  struct Case {
    const char* name;
    std::string package;
    std::string seed_option;  // of vesk-doc new
    std::string description;
    bool (*claims)(const automerge::Document&);
    std::string reader;
    Json (*visible)(const Json&);
    std::string instruction;
    Edit before;  // by Ann, before the run
    Edit after;   // by Ann, once she has seen the run
    Json with_run, undone, redone;
  };
  const std::vector<Case> cases = {
      {"a message posted in the chat",
       "so.vesk.chat",
       "--chat",
       R"({"workspaces": [{"id": "w1", "name": "Team", "order": 0}],
           "channels": [{"id": "general", "workspace": "w1", "name": "general", "kind": "text", "order": 0}],
           "people": [{"id": "ann", "name": "Ann"}, {"id": "claude", "name": "Claude", "agent": true}]})",
       &chat::claims_document,
       "read-chat-document.mjs",
       &channel_texts,
       "post \"hello team\" in general",
       ann_posts("m-ann-1", "morning"),
       ann_posts("m-ann-2", "lunch?"),
       Json::array({"morning", "hello team"}),
       Json::array({"morning", "lunch?"}),
       Json::array({"morning", "hello team", "lunch?"})},
      {"a photograph marked a favorite",
       "so.vesk.photos",
       "--photos",
       R"({"photos": [
         {"id": "photos.photo:path:Pictures/beach.jpg", "favorite": false,
          "image": {"path": "Pictures/beach.jpg", "name": "beach.jpg", "width": 40, "height": 30, "content": null}},
         {"id": "photos.photo:path:Pictures/forest.jpg", "favorite": true,
          "image": {"path": "Pictures/forest.jpg", "name": "forest.jpg", "width": 30, "height": 40, "content": null}}]})",
       &photos::claims_document,
       "read-photos-document.mjs",
       &favorites,
       "favorite beach.jpg",
       ann_favors_forest(false),
       ann_favors_forest(true),
       Json::array({true, false}),
       Json::array({false, true}),
       Json::array({true, true})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WatchedRoom watched;
    const AgentRoom& setup = watched.setup;
    const std::string held_in = setup.file("held.automerge");
    const std::string held_out = setup.file("held-out.automerge");
    vesk_e2e::write_file(setup.file("held.json"), c.description);
    Process seed(setup.dir(), "vesk-doc-new", {kDocBin, "new", c.seed_option, setup.file("held.json"), "-o", held_in});
    ASSERT_EQ(seed.wait(30s), 0) << seed.err();
    ASSERT_NO_FATAL_FAILURE(watched.start({"--hold", c.package + "=" + held_in + "," + held_out}));
    Process& room = *watched.started;
    Person& person = *watched.person;
    AppPerson ann(setup.socket(), c.package, c.claims);
    const std::string out = setup.document_out();
    auto held = [&] { return c.visible(setup.read_with_reference(c.reader, held_out)); };

    ann.edit(c.before, held_out);
    write_paragraph(person, "Claude: " + c.instruction);
    ASSERT_TRUE(wait_until([&] { return recorded(out, c.instruction) == 1; }, 40s)) << room.out() << room.err();
    EXPECT_EQ(held(), c.with_run) << room.out();

    ann.catch_up(held_out);
    ann.edit(c.after, held_out);
    person.catch_up(out);
    write_paragraph(person, "Claude: undo the last run");
    ASSERT_TRUE(wait_until([&] { return recorded(out, "undo the last run") == 1; }, 40s)) << room.out() << room.err();
    // What the run did is gone, what Ann did before and after it is kept; the word processor's
    // document is as the person left it (the instruction paragraphs are gone).
    EXPECT_EQ(held(), c.undone) << room.out();
    EXPECT_EQ(body_of(setup.written_document()).texts,
              (std::vector<std::string>{"Launch brief", "The launch moves to March.", "Marketing owns it"}));
    const auto runs = runs_in(out);
    std::string run_id;
    for (const auto& run : runs) {
      if (run.details.instruction == c.instruction) run_id = run.details.run_id;
    }
    for (const auto& run : runs) {
      if (run.details.instruction != "undo the last run") continue;
      EXPECT_EQ(run.details.undoes, run_id);
      EXPECT_TRUE(std::ranges::any_of(run.details.steps, [&](const auto& step) {
        return "so.vesk." + step.application == c.package;
      })) << "the undo's steps name the application whose document it changed";
    }

    // The undo is a run of its own: undoing it brings the run's effects back, Ann's kept.
    person.catch_up(out);
    write_paragraph(person, "Claude: undo the last run");
    ASSERT_TRUE(wait_until([&] { return recorded(out, "undo the last run") == 2; }, 40s)) << room.out() << room.err();
    EXPECT_EQ(held(), c.redone) << room.out();
    EXPECT_EQ(vesk_ui::history_source::runs::undone_by(runs_in(out), run_id), std::nullopt);

    watched.expect_watching_until_stopped();
  }
}

}  // namespace
