// vesk-room playing the rest of the room, as the real program over real sockets, with a test's own
// participant: the instructions it writes into the held document (whole, or typed one character per
// change), the catalogue it greets every participant with, the answers it gives as the broker, and
// the notices it writes down.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "automerge/document.h"
#include "e2e_fixture.h"
#include "process.h"
#include "room_participant.h"
#include "vesk/characters.h"
#include "vesk/json.h"
#include "vesk_ui/catalogue_json.h"
#include "vorel/history.h"
#include "vorel/markdown.h"
#include "vorel/model.h"

namespace {

using namespace std::chrono_literals;
using vesk_e2e::kRecord;
using vesk_e2e::kRoom;
using vesk_e2e::kRoomBin;
using vesk_e2e::kWordProcessor;
using vesk_e2e::kWorkspace;
using vesk_e2e::read_bytes;
using vesk_e2e::write_bytes;
using vesk_e2e::write_file;
using vesk_e2e::Process;
using vesk_e2e::RoomParticipant;
using vesk_e2e::TempDir;
using vesk_ui::CollabEvent;
namespace message = vesk_ui::message;
namespace state = vesk_ui::state;

// The route every participant joined through join uses: the word-processor application, the held
// record and the room, so the room treats them as the document's audience.
const vesk_ui::Route kDocumentRoute{kWordProcessor, kRecord, kRoom};

// Opens `doc` as a model and reads its body paragraphs; a failure to open or read is recorded as a
// test failure and yields an empty list, so comparisons then fail instead of crashing.
std::vector<std::string> body_texts(const automerge::Document& doc) {
  auto model = vorel::model::open(doc);
  EXPECT_TRUE(model);
  if (!model) return {};
  auto blocks = vorel::model::materialize_region(*model, vorel::Region::Body);
  EXPECT_TRUE(blocks);
  std::vector<std::string> texts;
  if (blocks) {
    for (const auto& b : *blocks) texts.push_back(b.text);
  }
  return texts;
}

// A room on its own socket in a fresh directory, holding a two-paragraph document.
class ScriptedRoom : public ::testing::Test {
 protected:
  // The seed Markdown gives two body paragraphs, {"Brief", "Keep it short."}; seed_body_ is read
  // back through body_texts so expectations use the same reading as the checks.
  void SetUp() override {
    auto seed = vorel::markdown::create_document("Brief\n\nKeep it short.", automerge::ActorId::from_string("seed"));
    ASSERT_TRUE(seed);
    seed_body_ = body_texts(*seed);
    write_bytes(dir_.file("brief.automerge"), seed->save());
    socket_ = dir_.file("room.sock");
  }

  // Starts the room with the held document and `extra` options.
  void start(const std::vector<std::string>& extra) {
    // A room killed by an earlier case leaves its socket file and its copy behind.
    std::filesystem::remove(socket_);
    // The room writes out.automerge itself, so a copy left by an earlier case must go or the
    // checks would read stale bytes.
    std::filesystem::remove(dir_.file("out.automerge"));
    std::vector<std::string> argv{kRoomBin,   "--listen", socket_, "--room", kWorkspace, "--record", kRecord,
                                  "--document", dir_.file("brief.automerge"), "--out", dir_.file("out.automerge")};
    argv.insert(argv.end(), extra.begin(), extra.end());
    room_.emplace(dir_, "room", argv);
    // Joining before the socket file exists would fail to connect, so every test waits here first.
    ASSERT_TRUE(vesk_e2e::wait_for_path(socket_, 5s)) << room_->err();
  }

  // `kind` travels in the hello; connect records a failure and throws when the room cannot be
  // joined.
  RoomParticipant join(const std::string& name, const std::string& kind = "application") {
    return RoomParticipant::connect(socket_, kDocumentRoute, name, kind);
  }

  TempDir dir_;
  std::string socket_;
  std::vector<std::string> seed_body_;
  std::optional<Process> room_;
};

// ---- Instructions written into the held document ---------------------------------------------

struct InstructCase {
  // Shown by SCOPED_TRACE so a failing case is named.
  const char* name;
  std::vector<std::string> instructions;
  // Unset means whole paragraphs, one per change; set means typed one character per change with
  // this value passed as --type-ms.
  std::optional<int> type_ms;
};

// The body after each change the room should send: one paragraph per instruction, or, typed, an
// empty paragraph and then one more character per change.
std::vector<std::vector<std::string>> expected_snapshots(const std::vector<std::string>& seed,
                                                         const InstructCase& c) {
  // For seed {"Brief", "Keep it short."} and typed "Ok": {…, ""}, {…, "O"}, {…, "Ok"}, three
  // snapshots; untyped, the same instruction gives the one snapshot {…, "Ok"}.
  std::vector<std::vector<std::string>> snapshots;
  std::vector<std::string> body = seed;
  for (const auto& text : c.instructions) {
    if (!c.type_ms) {
      body.push_back(text);
      snapshots.push_back(body);
      continue;
    }
    body.push_back("");
    snapshots.push_back(body);
    // Counting starts at 1 because the empty paragraph already has its snapshot; a typed empty
    // instruction gives that snapshot alone.
    for (std::size_t n = 1; n <= vesk::count_characters(text); ++n) {
      body.back() = std::string(vesk::first_characters(text, n));
      snapshots.push_back(body);
    }
  }
  return snapshots;
}

TEST_F(ScriptedRoom, InstructionsArriveAsChangesOfTheHoldingApplication) {
  // Zero for --type-ms is still typing, one character per change, just with no pause between
  // changes.
  const std::vector<InstructCase> cases = {
      {"one change per instruction, in order", {"Claude: insert a table", "Claude: make the title bold"}, {}},
      {"typed one character per change", {"Claude: résumé ✓"}, 5},
      {"typed, several, an empty one among them", {"Ok", "", "Claude: go"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Called again per case so each room starts from a freshly written seed file.
    SetUp();
    std::vector<std::string> extra;
    for (const auto& text : c.instructions) {
      extra.push_back("--instruct");
      extra.push_back(text);
    }
    if (c.type_ms) {
      extra.push_back("--type-ms");
      extra.push_back(std::to_string(*c.type_ms));
    }
    start(extra);

    auto peer = join("peer");
    // Asking for the document is what releases the instructions (see the next test), so the
    // request comes right after joining.
    peer.send(message::DocumentRequest{});
    const auto snapshots = expected_snapshots(seed_body_, c);
    std::optional<automerge::Document> replica;
    std::vector<std::vector<std::string>> seen;
    std::vector<automerge::ActorId> authors;
    std::size_t read = 0;
    // Ten seconds covers the typed case, which needs one change per character at 5 ms each.
    peer.wait_until(
        [&](const std::vector<CollabEvent>& events) {
          // `read` lives outside the callback because wait_until passes every event received so
          // far on each call; it makes each event handled once.
          for (; read < events.size(); ++read) {
            auto payload = events[read].document_mutation();
            if (!payload || !*payload) continue;
            // A full state replaces the replica; incremental changes apply only after one has
            // arrived, and any change before it is skipped.
            if (auto* full = std::get_if<vesk_ui::FullState>(&**payload)) {
              auto loaded = automerge::Document::load(full->bytes);
              EXPECT_TRUE(loaded);
              if (loaded) replica = std::move(*loaded);
            } else if (replica) {
              auto before = replica->heads();
              EXPECT_TRUE(replica->load_incremental(std::get<vesk_ui::IncrementalChanges>(**payload).bytes));
              // get_changes(before) lists what the load just added, so each change's actor is
              // recorded once.
              for (const auto& change : replica->get_changes(before)) authors.push_back(change.actor);
              seen.push_back(body_texts(*replica));
            }
          }
          return seen.size() >= snapshots.size();
        },
        10s);
    // Nothing more follows the last one.
    peer.wait_until([](const auto&) { return false; }, 150ms);
    // Events past `read` arrived during the 150 ms quiet wait and must not include another change.
    for (auto i = read; i < peer.received().size(); ++i) {
      EXPECT_FALSE(peer.received()[i].is<vesk_ui::event::DocumentMutation>()) << "a change past the last";
    }

    ASSERT_TRUE(replica) << room_->out();
    EXPECT_EQ(seen, snapshots) << room_->out();
    // One automerge change per snapshot: the room sends neither batched nor split changes.
    EXPECT_EQ(authors.size(), snapshots.size()) << "one change per paragraph or character";
    // The room writes as the holding application, whose actor id is built from the application id.
    for (const auto& actor : authors) EXPECT_EQ(actor, automerge::ActorId::from_string(kWordProcessor));
    // The room's copy is the document the participant ends with.
    auto out = automerge::Document::load(read_bytes(dir_.file("out.automerge")));
    ASSERT_TRUE(out);
    EXPECT_EQ(body_texts(*out), snapshots.back());
    // Equal heads mean the same history, not merely the same text.
    EXPECT_EQ(out->heads(), replica->heads());
    // Resetting kills and reaps the room before the next case; start removes the socket it leaves.
    room_.reset();
  }
}

TEST_F(ScriptedRoom, InstructionsWaitForAParticipantToHaveTheDocument) {
  // Same document and instruction as the whole-paragraph case, but the participant below does not
  // ask.
  start({"--instruct", "Claude: insert a table"});
  auto peer = join("peer");
  // Joined but not asking: the room keeps the instruction to itself.
  peer.wait_until([](const auto&) { return false; }, 300ms);
  for (const auto& e : peer.received()) EXPECT_FALSE(e.is<vesk_ui::event::DocumentMutation>());
  // The seed file the room was started with still holds only the seed body.
  auto out = automerge::Document::load(read_bytes(dir_.file("brief.automerge")));
  ASSERT_TRUE(out);
  EXPECT_EQ(body_texts(*out), seed_body_);

  peer.send(message::DocumentRequest{});
  // The full state answers the request first; matching on Changes skips it and waits for the
  // instruction itself.
  auto change = peer.await<vesk_ui::event::DocumentMutation>(
      [](const auto& m) { return m.kind == vesk_ui::event::DocumentMutation::Kind::Changes; }, 5s);
  ASSERT_TRUE(change) << room_->out();
  EXPECT_EQ(change->app, kWordProcessor);
  EXPECT_EQ(change->record, std::optional<std::string>(kRecord));
}

// ---- The catalogue every participant is greeted with ----------------------------------------

TEST_F(ScriptedRoom, EveryParticipantThatJoinsReceivesTheCatalogue) {
  // An action with one required text parameter and a list of allowed values, so the round trip
  // covers parameters too.
  vesk_ui::PublishedAction export_action;
  export_action.resource_id = "photos.library";
  export_action.action_id = "export";
  export_action.resource_kind = "photos.library";
  export_action.resource_label = "Photo library";
  export_action.action_label = "Export";
  export_action.parameters.push_back({"format", vesk_ui::ParameterKind::Text, true, "File format", {"png", "jpeg"}, {}});
  vesk_ui::PublishedAction opener;
  opener.resource_id = "app.photos";
  opener.action_id = "open";
  opener.resource_kind = "applications.app";
  opener.resource_label = "Photos";
  opener.action_label = "Open";
  // The third field is compared with route numbers elsewhere in this file; 7 and 9 here are just
  // what the script claims.
  const std::vector<vesk_ui::ProviderRecord> providers = {
      {"so.vesk.photos", {export_action, opener}, 7, true},
      {"so.vesk.chat", {}, 9, false},
  };
  // Written through the same serializer the room reads, so the file and the expected records
  // agree.
  write_file(dir_.file("catalogue.json"), vesk_ui::providers_to_json(providers));
  start({"--catalogue", dir_.file("catalogue.json")});

  auto first = join("first");
  auto second = join("second");
  auto any = [](const vesk_ui::ActionCatalogueMessage&) { return true; };
  // Both joined before either waits, so each greeting comes from the join itself rather than a
  // later publish.
  auto first_got = first.await<vesk_ui::ActionCatalogueMessage>(any, 5s);
  auto second_got = second.await<vesk_ui::ActionCatalogueMessage>(any, 5s);
  ASSERT_TRUE(first_got) << room_->out();
  ASSERT_TRUE(second_got) << room_->out();
  // Whole records compare, actions, parameters and flags included.
  EXPECT_EQ(first_got->providers, providers);
  EXPECT_EQ(second_got->providers, providers);
}

// A participant publishes its own operations only: under its own application and route number,
// beside the other publishers' records rather than in their place, and never in another
// application's name. The broker's own peer speaks for the broker, as it is.
TEST_F(ScriptedRoom, APublishedCatalogueIsItsPublishersOwnAndTheBrokersOnlyFromItsPeers) {
  // Only the ids and kind matter for these checks; the labels stay empty.
  const auto published = [](std::string resource, std::string action_id) {
    vesk_ui::PublishedAction action;
    action.resource_id = std::move(resource);
    action.action_id = std::move(action_id);
    action.resource_kind = "files.entry";
    return action;
  };
  // The room's scripted greeting, which every later catalogue should keep unless the broker
  // replaces it.
  const vesk_ui::ProviderRecord greeting{"so.vesk.photos", {published("photos.library", "export")}, 7, true};
  write_file(dir_.file("catalogue.json"), vesk_ui::providers_to_json({greeting}));
  start({"--catalogue", dir_.file("catalogue.json")});

  auto observer = join("observer");
  // The catalogue messages the observer has received, in order.
  const auto catalogues = [&](std::size_t at_least) {
    // Rebuilt from every event on each call, so the result is the full ordered list of catalogue
    // messages so far.
    std::vector<std::vector<vesk_ui::ProviderRecord>> seen;
    observer.wait_until(
        [&](const std::vector<CollabEvent>& events) {
          seen.clear();
          for (const auto& e : events) {
            if (const auto* c = e.as<vesk_ui::ActionCatalogueMessage>()) seen.push_back(c->providers);
          }
          return seen.size() >= at_least;
        },
        5s);
    return seen;
  };
  // The greeting on joining is the observer's first catalogue.
  ASSERT_EQ(catalogues(1).size(), 1u);

  const auto files_action = published("files.home", "list");
  std::uint64_t files_number = 0;
  std::uint64_t impostor_number = 0;
  {
    auto files = join("files");
    // Zero stands for a participant that was never welcomed.
    files_number = files.manager().route_number().value_or(0);
    // The record claims number 1234 and a false flag; the room overrides both.
    files.send(message::PublishCatalogue{{{kWordProcessor, {files_action}, 1234, false}}});
    auto seen = catalogues(2);
    ASSERT_EQ(seen.size(), 2u) << room_->out();
    const vesk_ui::ProviderRecord files_record{kWordProcessor, {files_action}, files_number, true};
    // The claimed 1234 and false become the publisher's real route number and true, and the record
    // sits after the greeting.
    EXPECT_EQ(seen[1], (std::vector<vesk_ui::ProviderRecord>{greeting, files_record}));

    // Another participant claims the photo editor's operations and its number: that record is
    // dropped, its own is kept beside the first publisher's.
    auto impostor = join("impostor");
    impostor_number = impostor.manager().route_number().value_or(0);
    const auto own_action = published("word-processor.macros", "run");
    // The first record names another application and is refused; the second claims 7 but is the
    // impostor's own application.
    impostor.send(message::PublishCatalogue{
        {{"so.vesk.photos", {published("photos.library", "delete")}, 7, true}, {kWordProcessor, {own_action}, 7, true}}});
    seen = catalogues(3);
    ASSERT_EQ(seen.size(), 3u) << room_->out();
    // The photos record is dropped, and the impostor's own record keeps its real number beside the
    // files record instead of replacing it.
    EXPECT_EQ(seen[2], (std::vector<vesk_ui::ProviderRecord>{greeting, files_record,
                                                              {kWordProcessor, {own_action}, impostor_number, true}}));
    EXPECT_TRUE(room_->wait_for_out("refused catalogue records for another application participant=\"impostor\"", 5s))
        << room_->out();

    // The broker's peer replaces the catalogue as the broker's word.
    auto broker = join("broker", "broker-peer");
    const std::vector<vesk_ui::ProviderRecord> brokers = {{"so.vesk.chat", {published("chat.thread", "post")}, 42, true}};
    broker.send(message::PublishCatalogue{brokers});
    seen = catalogues(4);
    ASSERT_EQ(seen.size(), 4u) << room_->out();
    // The broker's list replaces the whole catalogue, the scripted greeting included.
    EXPECT_EQ(seen[3], brokers);
  }
  // The publishers are gone: someone joining now is greeted with the scripted catalogue only.
  ASSERT_TRUE(room_->wait_for_out("participant gone participant=\"impostor\"", 5s)) << room_->out();
  ASSERT_TRUE(room_->wait_for_out("participant gone participant=\"files\"", 5s)) << room_->out();
  auto latecomer = join("latecomer");
  auto greeted = latecomer.await<vesk_ui::ActionCatalogueMessage>([](const auto&) { return true; }, 5s);
  ASSERT_TRUE(greeted);
  // Only the scripted greeting remains once the publishers have left.
  EXPECT_EQ(greeted->providers, (std::vector<vesk_ui::ProviderRecord>{greeting}));
}

// ---- Answers the room gives as the broker ----------------------------------------------------

const char* kAnswers = R"([
  {"operation": "photos.library#export", "after": 2, "pending": ["queued", {"progress": {"done": 1}}],
   "answer": {"complete": {"output": "3 photos exported", "produced": [{"id": "content-1", "kind": "vesk.content"}]}}},
  {"operation": "broker:7:photos.library#delete", "answer": {"refuse": {"message": "Deleting is not allowed here"}}},
  {"operation": "photos.library#delete", "answer": {"complete": {}}},
  {"operation": "chat.thread#post", "after": 1, "answer": {"fail": {"code": "vesk.locked", "message": "The thread is locked"}}},
  {"operation": "photos.library#print", "answer": {"cancel": {"reason": "The printer went away"}}},
  {"operation": "photos.library#scan", "answer": "never", "pending": ["queued", "running"]},
  {"open": "so.vesk.photos", "answer": {"complete": {}}}
])";

using Seen = std::variant<vesk_ui::Refused, vesk_ui::InvocationState>;

// Every request carries the same arguments; id 0 is a placeholder overwritten per case.
message::ActionRequest action(std::uint64_t id, std::uint64_t route, const std::string& resource,
                              const std::string& action_id) {
  return message::ActionRequest{id, route, resource, action_id, R"({"format":"png"})", "{}"};
}

// The answer with `request_id`, of either answer type.
std::optional<std::variant<vesk_ui::Refused, vesk_ui::Invocation>> await_answer(RoomParticipant& p,
                                                                                 std::uint64_t request_id) {
  // Either answer kind matches by request id; a later event with the same id overwrites an earlier
  // one.
  std::optional<std::variant<vesk_ui::Refused, vesk_ui::Invocation>> found;
  p.wait_until(
      [&](const std::vector<CollabEvent>& events) {
        for (const auto& e : events) {
          if (auto* a = e.as<vesk_ui::ActionAnswer>(); a && a->request_id == request_id) found = a->answer;
          if (auto* a = e.as<vesk_ui::TaskActionAnswer>(); a && a->request_id == request_id) found = a->answer;
        }
        return found.has_value();
      },
      5s);
  return found;
}

// Every case runs over one connection, so request ids and invocation numbers run on across cases.
TEST_F(ScriptedRoom, RequestsAndStatusQueriesGetTheScriptedAnswers) {
  write_file(dir_.file("answers.json"), kAnswers);
  start({"--answers", dir_.file("answers.json")});
  auto agent = join("Claude");

  struct Case {
    const char* name;
    message::ActionRequest request;  // an open-application or task request when named below
    enum class Kind { Action, Task, Open } kind = Kind::Action;
    // Each query asks about the invocation the first answer gave; a refusal leaves none to ask
    // about.
    int queries = 0;       // status queries after the request's answer
    bool cancel = false;   // a cancel request after the queries
    std::vector<Seen> expected;
  };
  // The Completed state the export rule's "complete" answer should produce, and the Failed state
  // of the chat rule.
  const state::Completed exported{{{"content-1", "vesk.content"}}, "3 photos exported"};
  const state::Failed locked{{"vesk.locked", "The thread is locked"}};
  // For export, pending ["queued", progress] with after 2 gives Queued on the request, Progress on
  // query one and Completed on query two; chat's after 1 with no pending list shows Running first.
  const std::vector<Case> cases = {
      {"completes after two status queries, through its pending states",
       action(0, 7, "photos.library", "export"), Case::Kind::Action, 2, false,
       {state::Queued{}, state::Progress{R"({"done":1})"}, exported}},
      {"a finished invocation stays finished", action(0, 7, "photos.library", "export"), Case::Kind::Action, 4,
       false, {state::Queued{}, state::Progress{R"({"done":1})"}, exported, exported, exported}},
      {"the rule naming the route number comes first", action(0, 7, "photos.library", "delete"), Case::Kind::Action,
       0, false, {vesk_ui::Refused{"Deleting is not allowed here"}}},
      {"another route number takes the rule for any route", action(0, 8, "photos.library", "delete"),
       Case::Kind::Action, 0, false, {state::Completed{}}},
      {"fails after one status query", action(0, 9, "chat.thread", "post"), Case::Kind::Action, 1, false,
       {state::Running{}, locked}},
      {"a task action request gets a task answer", action(0, 9, "chat.thread", "post"), Case::Kind::Task, 1, false,
       {state::Running{}, locked}},
      {"cancelled with a reason", action(0, 7, "photos.library", "print"), Case::Kind::Action, 0, false,
       {state::Cancelled{"The printer went away"}}},
      {"never finishes, then is cancelled on request", action(0, 7, "photos.library", "scan"), Case::Kind::Action, 3,
       true, {state::Queued{}, state::Running{}, state::Running{}, state::Running{},
              state::Cancelled{"cancelled on request"}}},
      {"opening an application", action(0, 0, "so.vesk.photos", ""), Case::Kind::Open, 0, false,
       {state::Completed{}}},
      {"opening an application with no answer", action(0, 0, "so.vesk.chat", ""), Case::Kind::Open, 0, false,
       {vesk_ui::Refused{"the room has no answer for opening so.vesk.chat"}}},
      {"an operation with no answer and nobody to route it to", action(0, 9, "photos.library", "rotate"),
       Case::Kind::Action, 0, false,
       {vesk_ui::Refused{"no participant has route number 9 and the room has no answer for "
                         "broker:9:photos.library#rotate"}}},
  };

  // Incremented after every request of every case, so no two requests share an id.
  std::uint64_t request_id = 1;
  std::uint64_t last_invocation = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Seen> seen;
    std::optional<std::uint64_t> invocation;
    // A refusal carries no invocation, so the case stops after it: the query and cancel loops need
    // one.
    auto take = [&](std::uint64_t id) {
      auto answer = await_answer(agent, id);
      ASSERT_TRUE(answer) << "no answer to request " << id << "\n" << room_->out();
      if (auto* refused = std::get_if<vesk_ui::Refused>(&*answer)) {
        seen.push_back(*refused);
        return;
      }
      const auto& inv = std::get<vesk_ui::Invocation>(*answer);
      // Every answer in one case must name the invocation the first answer opened.
      if (invocation) {
        EXPECT_EQ(inv.number, *invocation) << "the same invocation throughout";
      }
      invocation = inv.number;
      seen.push_back(inv.state);
    };
    // The case's request id is a placeholder; the running counter replaces it.
    auto request = c.request;
    request.request_id = request_id;
    switch (c.kind) {
      case Case::Kind::Action: agent.send(request); break;
      case Case::Kind::Task:
        // The task request carries the same route, resource, action and arguments, so only the
        // answer type differs from the action case.
        agent.send(message::TaskActionRequest{request_id, 41, "lease-1", request.route_number, request.resource_id,
                                              request.action_id, request.arguments_json, "{}"});
        break;
      // The resource id doubles as the application to open.
      case Case::Kind::Open: agent.send(message::OpenApplicationRequest{request_id, request.resource_id, {}}); break;
    }
    take(request_id++);
    // For scan, three queries after Queued give Running three times, the last pending state
    // repeating until the cancel.
    for (int q = 0; q < c.queries && invocation; ++q) {
      agent.send(message::StatusQuery{request_id, *invocation});
      take(request_id++);
    }
    if (c.cancel && invocation) {
      agent.send(message::CancelRequest{request_id, *invocation});
      take(request_id++);
    }
    EXPECT_EQ(seen, c.expected);
    if (invocation) {
      // Numbers only grow across cases, each invocation drawing from one room-wide counter.
      EXPECT_GT(*invocation, last_invocation) << "invocation numbers come from one counter";
      last_invocation = *invocation;
    }
  }

  // A status query for an invocation the room never opened is refused with its number.
  agent.send(message::StatusQuery{request_id, 999'999});
  auto unknown = await_answer(agent, request_id);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(*unknown, (std::variant<vesk_ui::Refused, vesk_ui::Invocation>(
                          vesk_ui::Refused{"the room has no invocation 999999"})));
}

// A participant that publishes operations itself still gets the requests the script has no answer for.
TEST_F(ScriptedRoom, RequestsWithoutAnAnswerStillReachTheirProvider) {
  // Same script as above, which has no rule for photos.library#rotate.
  write_file(dir_.file("answers.json"), kAnswers);
  start({"--answers", dir_.file("answers.json")});
  auto agent = join("Claude");
  auto provider = RoomParticipant::connect(socket_, vesk_ui::Route{"so.vesk.photos", std::nullopt, kRoom}, "photos");
  ASSERT_TRUE(provider.manager().route_number());
  // The provider's own route number is what the request names, so the room can route to it.
  const std::uint64_t number = *provider.manager().route_number();

  agent.send(action(1, number, "photos.library", "rotate"));
  auto request = provider.await<vesk_ui::event::Request>([](const auto&) { return true; }, 5s);
  ASSERT_TRUE(request) << room_->out();
  const auto* forwarded = std::get_if<message::ActionRequest>(&request->message);
  ASSERT_NE(forwarded, nullptr);
  // The provider gets the request exactly as sent, id and arguments unchanged.
  EXPECT_EQ(*forwarded, action(1, number, "photos.library", "rotate"));
}

// ---- Notices written down --------------------------------------------------------------------

TEST_F(ScriptedRoom, EveryNoticeIsOneJsonLineInArrivalOrder) {
  // The notices log is the only option; the room holds no document here.
  start({"--notices", dir_.file("notices.jsonl")});
  auto agent = join("Claude");
  auto watcher = join("watcher");
  // One location shared by the caret notices, so each line's location object is the same.
  const vesk_ui::Location at{"wp_block", "b1"};
  vesk_ui::notice::Activity started;
  started.invocation = "inv-1";
  started.action = "word-processor.edit";
  started.application_label = "Word Processor";
  started.application = kWordProcessor;
  started.actor = "Claude";
  started.resource_kind = "word-processor.document";
  started.resource_label = kRecord;
  started.summary = "splice text (+25 -10)";
  started.attribution_json = R"({"app":"so.vesk.word-processor"})";
  started.phase = vesk_ui::notice::phase::Started{};
  // The copy keeps the invocation but drops its attribution and finishes without change at a file
  // target, which the log shows as null, a coded phase and a file target.
  auto unchanged = started;
  unchanged.attribution_json.reset();
  unchanged.phase = vesk_ui::notice::phase::FinishedWithoutChange{{"no_change", "The operation made no change"}};
  unchanged.target = vesk_ui::notice::target::File{"report.pdf"};
  const std::vector<vesk_ui::RoomNotice> sent = {
      vesk_ui::notice::Joined{kWorkspace}, started, vesk_ui::notice::Caret{at, 10},
      vesk_ui::notice::CaretRange{at, 0, 25}, vesk_ui::notice::Caret{at, 25}, unchanged};
  // Six notices in a set order, the agent sending each in turn.
  for (const auto& n : sent) agent.send(message::Notice{n});

  // The other participant hears them too: the log is beside the routing, not in its place.
  ASSERT_TRUE(watcher.wait_until(
      [&](const auto& events) {
        // All six reached the watcher, which means the room has routed each one.
        return std::count_if(events.begin(), events.end(),
                             [](const CollabEvent& e) { return e.is<vesk_ui::event::RoomNoticeFrom>(); }) ==
               static_cast<long>(sent.size());
      },
      5s));
  // Fields left unset show as empty strings ("action_label", "resource_id"), sequence 0 and a
  // "none" target, so defaults are written out rather than left off.
  const std::vector<std::string> expected = {
      R"j({"from":"Claude","notice":"joined","room":"6f1c1f2e-2b9a-4c1e-9a59-0d3e2f1a7b10"})j",
      R"j({"from":"Claude","notice":"activity","invocation":"inv-1","action":"word-processor.edit","action_label":"",)j"
      R"j("application_label":"Word Processor","application":"so.vesk.word-processor","actor":"Claude",)j"
      R"j("resource_id":"","resource_kind":"word-processor.document","resource_label":"file:/srv/brief.docx",)j"
      R"j("summary":"splice text (+25 -10)","attribution":"{\"app\":\"so.vesk.word-processor\"}","sequence":0,)j"
      R"j("phase":{"kind":"started"},"target":{"kind":"none"}})j",
      R"j({"from":"Claude","notice":"caret","location":{"list":"wp_block","id":"b1"},"offset":10})j",
      R"j({"from":"Claude","notice":"caret_range","location":{"list":"wp_block","id":"b1"},"start":0,"end":25})j",
      R"j({"from":"Claude","notice":"caret","location":{"list":"wp_block","id":"b1"},"offset":25})j",
      R"j({"from":"Claude","notice":"activity","invocation":"inv-1","action":"word-processor.edit","action_label":"",)j"
      R"j("application_label":"Word Processor","application":"so.vesk.word-processor","actor":"Claude",)j"
      R"j("resource_id":"","resource_kind":"word-processor.document","resource_label":"file:/srv/brief.docx",)j"
      R"j("summary":"splice text (+25 -10)","attribution":null,"sequence":0,)j"
      R"j("phase":{"kind":"finished_without_change","code":"no_change","message":"The operation made no change"},)j"
      R"j("target":{"kind":"file","path":"report.pdf"}})j",
  };
  // Each line is on disk by the time the room has routed the notice on.
  EXPECT_EQ(vesk_e2e::ended_lines(dir_.file("notices.jsonl")), expected);
  // Each line also parses as JSON on its own, strictly.
  for (const auto& line : vesk_e2e::ended_lines(dir_.file("notices.jsonl"))) EXPECT_TRUE(vesk::json::parse_strict(line)) << line;
}

// ---- Broken files and usage errors ----------------------------------------------------------

// A file an option names that cannot be read, is broken or cannot be created stops the room with
// status 1 and a message naming the option and the file; a command line that is wrong in itself is
// a usage error, status 2. Either way nothing listens and nothing is written.
TEST(ScriptedRoomCommandLine, ABrokenFileStopsTheRoomAndAUsageErrorIsStatusTwo) {
  // One directory and socket for every case; each room must exit without ever listening.
  TempDir dir;
  const std::string socket = dir.file("room.sock");
  struct Case {
    const char* name;
    std::vector<std::string> options;
    // Cases with empty text leave no script.json, so an option naming it finds nothing.
    std::string file_text;  // written to dir/script.json when not empty
    int status;
    std::vector<std::string> said;  // what stderr must say
  };
  const std::string script = dir.file("script.json");
  const std::string absent = dir.file("absent.json");
  const std::string out = dir.file("out.automerge");
  // Exit status for a broken file, against kUsage for a command line wrong in itself.
  constexpr int kBroken = 1;
  constexpr int kUsage = 2;
  // A symlink planted where the notices are to go, pointing at a file it must not overwrite.
  const std::string victim = dir.file("victim.txt");
  // The room must refuse to follow this link, and victim.txt must still read "precious" at the
  // end.
  const std::string planted = dir.file("planted.jsonl");
  write_file(victim, "precious");
  std::filesystem::create_symlink(victim, planted);
  // Each case lists words that must appear in stderr, so messages name both the option and the
  // file.
  const std::vector<Case> cases = {
      {"a missing answers file", {"--answers", absent}, "", kBroken, {"Error: --answers " + absent, "cannot open the file"}},
      {"answers that are not JSON", {"--answers", script}, "[{", kBroken, {"--answers " + script, "read the answers as JSON"}},
      {"answers that are not a list", {"--answers", script}, "{}", kBroken, {script, "must be a JSON array of rules"}},
      {"an unknown kind of answer", {"--answers", script}, R"([{"operation": "a#b", "answer": {"explode": {}}}])",
       kBroken, {"rule 1 (a#b)", "unknown answer \"explode\""}},
      {"an unknown member", {"--answers", script}, R"([{"operation": "a#b", "answer": "never", "delay": 3}])",
       kBroken, {"rule 1", "unknown member \"delay\""}},
      {"an operation without an action", {"--answers", script}, R"([{"operation": "photos", "answer": "never"}])",
       kBroken, {"does not name a resource and an action"}},
      {"a route number that is not one", {"--answers", script}, R"([{"operation": "broker:x:a#b", "answer": "never"}])",
       kBroken, {"\"x\" is not a route number"}},
      {"two rules for one operation", {"--answers", script},
       R"([{"operation": "broker:07:a#b", "answer": "never"}, {"operation": "broker:7:a#b", "answer": "never"}])",
       kBroken, {"rule 2 (broker:7:a#b)", "an earlier rule already answers it"}},
      {"a refusal after status queries", {"--answers", script},
       R"([{"operation": "a#b", "after": 2, "answer": {"refuse": {"message": "no"}}}])", kBroken,
       {"\"after\" has no meaning"}},
      {"a negative count of queries", {"--answers", script},
       R"([{"operation": "a#b", "after": -1, "answer": {"complete": {}}}])", kBroken, {"\"after\" must be a whole number"}},
      {"a hold past ten minutes", {"--answers", script},
       R"([{"operation": "a#b", "hold_ms": 600001, "answer": {"complete": {}}}])", kBroken,
       {"rule 1 (a#b)", "\"hold_ms\" must be a whole number from 0 to 600000"}},
      {"a pending state that is not one", {"--answers", script},
       R"([{"operation": "a#b", "pending": ["sleeping"], "answer": {"complete": {}}}])", kBroken, {"a pending state is"}},
      {"a failure without its code", {"--answers", script},
       R"([{"operation": "a#b", "answer": {"fail": {"message": "no"}}}])", kBroken, {"\"code\" is missing"}},
      {"a rule naming both an operation and an application", {"--answers", script},
       R"([{"operation": "a#b", "open": "so.vesk.photos", "answer": "never"}])", kBroken, {"either an \"operation\""}},
      {"a duplicate member", {"--answers", script}, R"([{"operation": "a#b", "operation": "c#d", "answer": "never"}])",
       kBroken, {"--answers " + script, "operation"}},
      {"a missing catalogue", {"--catalogue", absent}, "", kBroken, {"Error: --catalogue " + absent, "cannot open the file"}},
      {"a catalogue that is not a list of providers", {"--catalogue", script}, R"({"application": "x"})", kBroken,
       {"Error: --catalogue " + script}},
      {"a missing task scenario", {"--tasks", absent}, "", kBroken, {"Error: --tasks " + absent, "cannot open the file"}},
      {"a task scenario that is not an object", {"--tasks", script}, "[]", kBroken,
       {"Error: --tasks " + script, "the scenario must be an object"}},
      {"a notices file where none can be made", {"--notices", dir.file("no/such/dir/notices.jsonl")}, "", kBroken,
       {"Error: --notices", dir.file("no/such/dir/notices.jsonl"), "No such file or directory"}},
      {"a notices file that is a planted symlink", {"--notices", planted}, "", kBroken,
       {"Error: --notices", planted, "Too many levels of symbolic links"}},
      {"a missing document", {"--document", absent, "--out", out}, "", kBroken,
       {"Error: --document", absent, "cannot open the file"}},
      {"a document that is not one", {"--document", script, "--out", out}, "not an automerge document", kBroken,
       {"Error: --document", "load the document " + script}},
      {"a missing further document", {"--hold", "so.vesk.chat=" + absent + "," + out}, "", kBroken,
       {"Error: --hold", absent, "cannot open the file"}},
      // Usage errors come before any file is read: these files need not exist.
      {"a task scenario beside answers", {"--tasks", absent, "--answers", absent}, "", kUsage, {"--tasks and --answers"}},
      {"an instruction without a document", {"--instruct", "Claude: hello"}, "", kUsage, {"--instruct needs --document"}},
      {"typing without an instruction", {"--type-ms", "5"}, "", kUsage, {"--type-ms needs --instruct"}},
      {"an instruction that is not UTF-8", {"--instruct", "Claude: \xff\xfe"}, "", kUsage, {"--instruct", "not UTF-8"}},
      {"a document request rate of zero", {"--document-requests-per-s", "0"}, "", kUsage, {"--document-requests-per-s"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed first so a case without text cannot see the previous case's file.
    std::filesystem::remove(script);
    if (!c.file_text.empty()) write_file(script, c.file_text);
    std::vector<std::string> argv{kRoomBin, "--listen", socket, "--room", kWorkspace};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    // Only the non-UTF-8 case says "--instruct" alone first; it gets a real document so the text
    // is the only thing wrong.
    if (c.options[0] == "--instruct" && c.said[0] == "--instruct") {
      // Given a document, only the text itself is wrong.
      auto seed = vorel::markdown::create_document("Brief", automerge::ActorId::from_string("seed"));
      ASSERT_TRUE(seed);
      write_bytes(dir.file("doc.automerge"), seed->save());
      argv.insert(argv.end(), {"--document", dir.file("doc.automerge")});
    }
    // A notice log asked for beside the broken option is not started either.
    const std::string notices = dir.file("written.jsonl");
    // Every case but the notices ones also asks for a log, which must not be created when another
    // option is broken.
    if (c.options[0] != "--notices") argv.insert(argv.end(), {"--notices", notices});
    Process room(dir, "room", argv);
    // A room still running after ten seconds gives no status, which fails this comparison.
    EXPECT_EQ(room.wait(10s), std::optional<int>(c.status)) << room.err();
    for (const auto& words : c.said) EXPECT_NE(room.err().find(words), std::string::npos) << words << " in: " << room.err();
    // A 0 ms wait still looks once, so this checks that no socket file exists now.
    EXPECT_FALSE(vesk_e2e::wait_for_path(socket, 0ms)) << "nothing may listen";
    EXPECT_FALSE(std::filesystem::exists(notices)) << "nothing may be written";
    // out.automerge is named only by the document cases but checked for every case.
    EXPECT_FALSE(std::filesystem::exists(out)) << "nothing may be written";
  }
  std::ifstream kept(victim);
  // The planted-symlink case left the file the link points at untouched.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), "precious");
}

}  // namespace
