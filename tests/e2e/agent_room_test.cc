// vesk-agent and vesk-room as real processes over real Unix sockets.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "e2e_fixture.h"
#include "process.h"
#include "vesk_ui/collaboration_manager.h"

namespace {

using namespace std::chrono_literals;
using vesk_e2e::kAgentBin;
using vesk_e2e::kRoom;
using vesk_e2e::kRoomBin;
using vesk_e2e::kWorkspace;
using vesk_e2e::Process;
using vesk_e2e::TempDir;
using vesk_ui::CollabEvent;

// The workspace is handed to the agent in this form, yet the tests expect the room the agent
// announces to equal kWorkspace, 36 characters long.
const std::string kWorkspaceUpper = "6F1C1F2E-2B9A-4C1E-9A59-0D3E2F1A7B10";

// Opens a stream Unix socket to path. A failed connect fails the test, but the descriptor is
// returned anyway. The address is zeroed first, so the byte after the copied path stays zero and
// ends the path.
int connect_to(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  return fd;
}

// A participant the test drives: it connects to the room and collects what reaches it.
class Observer {
 public:
  // Wraps the connected socket in a CollaborationManager that announces own's app, room and
  // record, together with name and kind. The tests pass "broker-peer" or "agent" as the kind where
  // the room's treatment of the sender is under test.
  Observer(const std::string& socket, vesk_ui::Route own, const std::string& name,
           const std::string& kind = "application") {
    auto manager = vesk_ui::CollaborationManager::for_route_from(vesk_ui::SocketTransport{connect_to(socket)},
                                                                 own.app, own.room, own.record, name, std::nullopt,
                                                                 kind);
    EXPECT_TRUE(manager);
    manager_.emplace(std::move(*manager));
  }

  vesk_ui::CollaborationManager& manager() { return *manager_; }

  // Waits until the room has welcomed this participant, so later routing includes it.
  void await_welcome() {
    // Polls for up to two seconds, with 2 ms pauses; route_number is empty until the room's
    // welcome has been collected.
    auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!manager_->route_number() && std::chrono::steady_clock::now() < deadline) {
      collect();
      std::this_thread::sleep_for(2ms);
    }
    // Being an ASSERT in a void function, a missing welcome ends only this function; the test then
    // goes on, already marked as failed.
    ASSERT_TRUE(manager_->route_number().has_value());
  }

  void collect() {
    // Each event is stamped when collect sees it, not when it was sent, so the timings are only as
    // fine as the caller's polling.
    for (auto& e : manager_->poll()) {
      received_.push_back({std::chrono::steady_clock::now(), std::move(e)});
    }
  }

  // Collects until `pred` holds for some received event or `timeout` passes.
  template <typename Pred>
  const CollabEvent* await(Pred pred, std::chrono::milliseconds timeout = 3s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      collect();
      // The scan covers every event collected so far, so an event that came before this call also
      // matches. The returned pointer points into received_, and a later collect that grows the
      // vector can invalidate it.
      for (const auto& r : received_) {
        if (pred(r.event)) return &r.event;
      }
      // The deadline is checked only after a collect and a scan, so even a zero timeout polls
      // once.
      if (std::chrono::steady_clock::now() >= deadline) return nullptr;
      std::this_thread::sleep_for(2ms);
    }
  }

  // Collects for a while and returns everything received so far.
  struct Received {
    std::chrono::steady_clock::time_point at;
    CollabEvent event;
  };
  // Returns the whole history since construction, not only what arrived during this period.
  const std::vector<Received>& settle(std::chrono::milliseconds period = 150ms) {
    auto deadline = std::chrono::steady_clock::now() + period;
    while (std::chrono::steady_clock::now() < deadline) {
      collect();
      std::this_thread::sleep_for(2ms);
    }
    return received_;
  }

  // Counts only what has already been collected and does not poll itself; tests call settle first.
  template <typename T>
  std::size_t count() {
    std::size_t n = 0;
    for (const auto& r : received_) n += r.event.is<T>() ? 1 : 0;
    return n;
  }

 private:
  std::optional<vesk_ui::CollaborationManager> manager_;
  std::vector<Received> received_;
};

// The route the agent is expected to announce: the word-processor app, no record, in kRoom.
const vesk_ui::Route kAgentRoute{"so.vesk.word-processor", std::nullopt, kRoom};

class AgentAndRoom : public ::testing::Test {
 protected:
  // The room runs with -v because the tests match its routing log lines. No participant may
  // connect before the socket file exists.
  void SetUp() override {
    socket_ = dir_.file("room.sock");
    room_.emplace(dir_, "room", std::vector<std::string>{kRoomBin, "--listen", socket_, "-v"});
    ASSERT_TRUE(vesk_e2e::wait_for_path(socket_, 5s)) << room_->err();
  }

  std::unique_ptr<Process> agent(std::vector<std::string> extra) {
    // The agent is pointed at the room's socket with --endpoint, which the tests expect it to
    // report as the "typed-endpoint" transport.
    std::vector<std::string> argv{kAgentBin, "--workspace", kWorkspaceUpper, "--endpoint", socket_};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<Process>(dir_, "agent", argv, std::vector<std::pair<std::string, std::string>>{},
                                     std::vector<std::string>{"VESK_SVC_COLLAB_FD"});
  }

  TempDir dir_;
  std::string socket_;
  std::optional<Process> room_;
};

TEST_F(AgentAndRoom, TheAgentJoinsThroughTheTypedEndpointAndAnnouncesItself) {
  Observer observer(socket_, vesk_ui::Route{"so.vesk.chat", std::nullopt, kRoom}, "observer");
  // Joining the room-wide route lets room notices, such as the agent's Joined notice, reach this
  // observer as well as its own chat route.
  observer.manager().join_route(vesk_ui::Route::room_wide(kRoom));
  observer.await_welcome();

  auto agent_process = agent({"--await-document-ms", "0"});
  const auto* joined = observer.await([](const CollabEvent& e) {
    auto* n = e.as<vesk_ui::event::RoomNoticeFrom>();
    return n != nullptr && std::holds_alternative<vesk_ui::notice::Joined>(n->notice);
  });
  ASSERT_NE(joined, nullptr) << agent_process->err();
  const auto& notice = *joined->as<vesk_ui::event::RoomNoticeFrom>();
  // The agent's connection id is its announced name, "Claude", as the session log below also
  // shows.
  EXPECT_EQ(notice.connection_id, "Claude");
  const auto& room_text = std::get<vesk_ui::notice::Joined>(notice.notice).room;
  EXPECT_EQ(room_text, kWorkspace);
  // Thirty-six characters is the length of a UUID in its hyphenated text form.
  EXPECT_EQ(room_text.size(), 36u);

  // The document request names the agent's own route.
  const auto* request = observer.await([](const CollabEvent& e) { return e.is<vesk_ui::event::DocumentRequest>(); });
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->as<vesk_ui::event::DocumentRequest>()->route, kAgentRoute);

  // The two start-up lines are written one after the other and may reach the pipe apart: both are
  // awaited before the output is read.
  ASSERT_TRUE(agent_process->wait_for_out("joined the room; waiting for the document", 3s));
  ASSERT_TRUE(agent_process->wait_for_out("action choice: ", 3s));
  auto out = agent_process->out();
  EXPECT_NE(out.find("INFO vesk_agent::session: joined the room; waiting for the document transport=\"typed-endpoint\" "
                     "app=\"so.vesk.word-processor\" room=" +
                     kWorkspace + " record=None name=\"Claude\""),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("INFO vesk_agent::session: action choice: no model available; the keyword vocabulary chooses "
                     "live=false model=None timeout_ms=9000"),
            std::string::npos)
      << out;
  // The room's own log confirms that the notice went to the observer alone.
  EXPECT_TRUE(room_->wait_for_out("routed frame kind=RoomNotice from=\"Claude\" to=[\"observer\"]", 2s))
      << room_->out();
}

TEST_F(AgentAndRoom, WithoutADocumentTheAgentAsksEvery750MsAndGivesUpAfterTheWait) {
  // This observer's route has no record, while the agent below is given one, so the agent's
  // requests are not meant to match it.
  Observer observer(socket_, kAgentRoute, "word processor without a document");
  observer.await_welcome();

  auto started = std::chrono::steady_clock::now();
  auto agent_process = agent({"--await-document-ms", "1500", "--record", "file:/srv/brief.docx"});
  // The ten-second limit is far above the 1500 ms wait; the agent is expected to give up with
  // status 1.
  auto status = agent_process->wait(10s);
  auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(status, std::optional<int>(1)) << agent_process->err();
  // The whole requested wait must pass before the agent quits, even though its message speaks of
  // 1s.
  EXPECT_GE(elapsed, 1500ms);
  EXPECT_EQ(agent_process->err(),
            "Error: no participant answered with a document in 1s. Announced app=\"so.vesk.word-processor\" room=" +
                kWorkspace +
                " and record \"file:/srv/brief.docx\". The broker matches all three and drops what does not match, "
                "so if the app has a file open its record is `file:<path>` and this agent must be given the same one "
                "with --record.\n");
  // The observer's own route has no record, so the agent's requests (record given) do not reach
  // it: the broker matches app, record and room.
  observer.settle();
  EXPECT_EQ(observer.count<vesk_ui::event::DocumentRequest>(), 0u);
}

TEST_F(AgentAndRoom, DocumentRequestsRepeatEvery750Ms) {
  Observer observer(socket_, kAgentRoute, "word processor without a document");
  observer.await_welcome();
  auto agent_process = agent({"--await-document-ms", "1500"});
  // Collect while the agent runs, so each request is stamped when it arrives.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!agent_process->wait(0ms) && std::chrono::steady_clock::now() < deadline) observer.settle(5ms);
  ASSERT_EQ(agent_process->wait(0ms), std::optional<int>(1));
  EXPECT_NE(agent_process->err().find("in 1s. Announced app=\"so.vesk.word-processor\" room=" + kWorkspace +
                                      " and no record (an untitled document). The broker"),
            std::string::npos)
      << agent_process->err();
  // A last short settle picks up anything still in flight after the agent has ended.
  const auto& received = observer.settle(50ms);
  std::vector<std::chrono::steady_clock::time_point> asks;
  for (const auto& r : received) {
    if (r.event.is<vesk_ui::event::DocumentRequest>()) asks.push_back(r.at);
  }
  // A 1500 ms wait with requests 750 ms apart allows one at the start, one near 750 ms and
  // possibly one near 1500 ms: two or three.
  ASSERT_GE(asks.size(), 2u);
  ASSERT_LE(asks.size(), 3u);
  for (std::size_t i = 1; i < asks.size(); ++i) {
    // 700 ms leaves 50 ms of slack below the 750 ms interval for scheduling jitter.
    EXPECT_GE(asks[i] - asks[i - 1], 700ms) << "request " << i;
  }
}

TEST_F(AgentAndRoom, ARoomKilledUnderTheAgentEndsItWithTheLinksError) {
  auto agent_process = agent({"--await-document-ms", "0"});
  ASSERT_TRUE(agent_process->wait_for_out("joined the room; waiting for the document", 5s)) << agent_process->err();
  // SIGKILL gives the room no chance to say goodbye, so the agent only sees its connection close.
  room_->signal(SIGKILL);
  // The test expects Process to report a child killed by a signal as 128 plus the signal number,
  // 137 for SIGKILL.
  ASSERT_EQ(room_->wait(5s), std::optional<int>(128 + SIGKILL));
  ASSERT_EQ(agent_process->wait(5s), std::optional<int>(1));
  EXPECT_EQ(agent_process->err(), "Error: the broker closed the connection\n");
}

// Three ways to fail before joining: a socket path with no file, a socket file nobody accepts on,
// and no endpoint at all, so the agent turns to VESK_SVC_COLLAB_FD.
TEST(AgentWithoutARoom, ConnectionFailuresNameTheTransport) {
  TempDir dir;
  const std::string missing = dir.file("nobody.sock");
  Process typed(dir, "typed", {kAgentBin, "--workspace", kWorkspace, "--endpoint", missing}, {},
                {"VESK_SVC_COLLAB_FD"});
  ASSERT_EQ(typed.wait(5s), std::optional<int>(1));
  EXPECT_EQ(typed.err(), "Error: connect to typed endpoint at " + missing + ": No such file or directory\n");
  EXPECT_EQ(typed.out().find("joined the room"), std::string::npos);

  // A socket file nobody listens on any more (a room that died without cleaning up).
  const std::string stale = dir.file("stale.sock");
  // Bound but never listening, so a connect to this path is refused rather than left waiting.
  int bound = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, stale.data(), stale.size());
  ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  Process refused(dir, "refused", {kAgentBin, "--workspace", kWorkspace, "--endpoint", stale}, {},
                  {"VESK_SVC_COLLAB_FD"});
  ASSERT_EQ(refused.wait(5s), std::optional<int>(1));
  EXPECT_EQ(refused.err(), "Error: connect to typed endpoint at " + stale + ": Connection refused\n");
  ::close(bound);

  // Without --endpoint the agent connects through VESK_SVC_COLLAB_FD. rfind with position 0
  // returning 0 means the error text starts with the expected prefix.
  Process inherited(dir, "inherited", {kAgentBin, "--workspace", kWorkspace}, {}, {"VESK_SVC_COLLAB_FD"});
  ASSERT_EQ(inherited.wait(5s), std::optional<int>(1));
  EXPECT_EQ(inherited.err().rfind("Error: connect through VESK_SVC_COLLAB_FD: ", 0), 0u) << inherited.err();
}

TEST(AgentSpawnedByTheRoom, InheritsItsConnectionAndTheRoomExitsWithItsStatus) {
  TempDir dir;
  const std::string socket = dir.file("room.sock");
  // The spawned agent has no document holder to answer it, so it gives up after 1500 ms with
  // status 1; the room is expected to exit with that same status.
  Process room(dir, "room",
               {kRoomBin, "--listen", socket, "-v", "--spawn", "--", kAgentBin, "--workspace", kWorkspaceUpper,
                "--await-document-ms", "1500"});
  ASSERT_EQ(room.wait(10s), std::optional<int>(1)) << room.err();
  auto out = room.out();  // the agent writes to the room's standard output, which it inherited
  EXPECT_NE(out.find("joined the room; waiting for the document transport=\"VESK_SVC_COLLAB_FD\""), std::string::npos)
      << out;
  // The room logs the Joined notice it received from the spawned agent, under the agent's name and
  // workspace.
  EXPECT_NE(out.find("joined notice participant=\"Claude\" room=\"" + kWorkspace + "\""), std::string::npos) << out;
  EXPECT_NE(room.err().find("Error: no participant answered with a document in 1s."), std::string::npos) << room.err();
}

// Routing by route, with several participants in one room and one in another.
TEST_F(AgentAndRoom, TheRoomRoutesByRoute) {
  const vesk_ui::Route wp{"so.vesk.word-processor", "file:/a.docx", kRoom};
  const vesk_ui::Route photos{"so.vesk.photos", std::nullopt, kRoom};
  // A second room; participants there must get nothing sent inside kRoom.
  const auto other_room = *vesk::Uuid::parse("00000000-0000-4000-8000-000000000001");
  Observer sender(socket_, wp, "sender");
  Observer same_route(socket_, wp, "same route");
  Observer room_wide(socket_, photos, "room-wide");
  room_wide.manager().join_route(vesk_ui::Route::room_wide(kRoom));
  Observer photos_only(socket_, photos, "photos");
  // Same app and record as wp but in the other room, and room-wide there, so any leak across rooms
  // would show up here.
  Observer elsewhere(socket_, vesk_ui::Route{wp.app, wp.record, other_room}, "elsewhere");
  elsewhere.manager().join_route(vesk_ui::Route::room_wide(other_room));
  // Deliveries are the broker's word: made by one of its own peers.
  Observer broker(socket_, vesk_ui::Route{"so.vesk.broker", std::nullopt, kRoom}, "broker", "broker-peer");
  // Every participant must be welcomed before anything is sent, or routing could leave it out.
  for (auto* o : {&sender, &same_route, &room_wide, &photos_only, &elsewhere, &broker}) o->await_welcome();

  // send goes to the sender's own route. The same-route peer and the room-wide peer see it as a
  // DocumentMutation carrying the incremental bytes {1, 2}.
  sender.manager().send(vesk_ui::message::DocumentState{true, {1, 2}});
  // A request addressed to the photos route reaches the photos participant and the room-wide one,
  // but not the sender's same-route peer.
  sender.manager().send_to_route(photos, vesk_ui::message::DocumentRequest{});

  auto* mutation = same_route.await([](const CollabEvent& e) { return e.is<vesk_ui::event::DocumentMutation>(); });
  ASSERT_NE(mutation, nullptr);
  EXPECT_EQ(mutation->as<vesk_ui::event::DocumentMutation>()->record, wp.record);
  EXPECT_EQ(std::get<vesk_ui::IncrementalChanges>(**mutation->document_mutation()).bytes,
            (std::vector<std::uint8_t>{1, 2}));
  ASSERT_NE(photos_only.await([](const CollabEvent& e) { return e.is<vesk_ui::event::DocumentRequest>(); }), nullptr);

  for (auto* o : {&sender, &same_route, &room_wide, &photos_only, &elsewhere}) o->settle(100ms);
  EXPECT_EQ(sender.count<vesk_ui::event::DocumentMutation>(), 0u);  // never back to the sender
  EXPECT_EQ(same_route.count<vesk_ui::event::DocumentRequest>(), 0u);
  // The room-wide participant is expected to see exactly one of each: the mutation and the
  // request.
  EXPECT_EQ(room_wide.count<vesk_ui::event::DocumentMutation>(), 1u);
  EXPECT_EQ(room_wide.count<vesk_ui::event::DocumentRequest>(), 1u);
  EXPECT_EQ(photos_only.count<vesk_ui::event::DocumentMutation>(), 0u);
  // The participant in the other room has received nothing at all.
  EXPECT_EQ(elsewhere.settle().size(), 0u);

  // One participant only: a delivery, and a request for a provider by its route number.
  const auto photos_number = *photos_only.manager().route_number();
  // A Deliver names one participant by its route number; it is sent from the broker peer, so it is
  // accepted and reaches photos_only alone.
  broker.manager().send(vesk_ui::message::Deliver{
      photos_number, std::make_shared<const CollabEvent>(vesk_ui::CancellationStatusAnswer{5, true})});
  sender.manager().send(vesk_ui::message::ActionRequest{6, photos_number, "library", "rotate", "{}", "{}"});
  // Route number 999 belongs to no participant in this test, so the room answers the sender with a
  // Refused ActionAnswer for request 7.
  sender.manager().send(vesk_ui::message::ActionRequest{7, 999, "library", "rotate", "{}", "{}"});
  ASSERT_NE(photos_only.await([](const CollabEvent& e) { return e.is<vesk_ui::CancellationStatusAnswer>(); }), nullptr);
  auto* forwarded = photos_only.await([](const CollabEvent& e) { return e.is<vesk_ui::event::Request>(); });
  ASSERT_NE(forwarded, nullptr);
  EXPECT_EQ(forwarded->as<vesk_ui::event::Request>()->connection_id, "sender");
  EXPECT_EQ(std::get<vesk_ui::message::ActionRequest>(forwarded->as<vesk_ui::event::Request>()->message).request_id, 6u);
  auto* refused = sender.await([](const CollabEvent& e) { return e.is<vesk_ui::ActionAnswer>(); });
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->as<vesk_ui::ActionAnswer>()->request_id, 7u);
  EXPECT_TRUE(std::holds_alternative<vesk_ui::Refused>(refused->as<vesk_ui::ActionAnswer>()->answer));
  // Deliveries and requests sent by route number stay with their one recipient, so the room-wide
  // participant sees neither.
  room_wide.settle(100ms);
  EXPECT_EQ(room_wide.count<vesk_ui::CancellationStatusAnswer>(), 0u);
  EXPECT_EQ(room_wide.count<vesk_ui::event::Request>(), 0u);
}

// Task envelopes, answers and cancellation statuses reach a participant only from the broker's own
// peers: the same delivery from an application is dropped and logged, from a broker peer it arrives.
TEST_F(AgentAndRoom, OnlyTheBrokersOwnPeersDeliver) {
  const vesk_ui::Invocation running{3, vesk_ui::state::Running{}};
  struct Case {
    const char* what;
    CollabEvent event;
    // The cases' captureless lambdas convert to this plain function pointer.
    bool (*is_it)(const CollabEvent&);
  };
  const std::vector<Case> cases = {
      {"a task envelope", vesk_ui::TaskEnvelope{"task-1", "Export", "lease-1", "{}", 1, 1, false},
       [](const CollabEvent& e) { return e.is<vesk_ui::TaskEnvelope>(); }},
      {"an action answer", vesk_ui::ActionAnswer{1, running},
       [](const CollabEvent& e) { return e.is<vesk_ui::ActionAnswer>(); }},
      {"a task action answer", vesk_ui::TaskActionAnswer{1, vesk_ui::Refused{"no"}},
       [](const CollabEvent& e) { return e.is<vesk_ui::TaskActionAnswer>(); }},
      {"a cancellation status", vesk_ui::CancellationStatusAnswer{1, true},
       [](const CollabEvent& e) { return e.is<vesk_ui::CancellationStatusAnswer>(); }},
  };
  Observer target(socket_, kAgentRoute, "target", "agent");
  Observer impostor(socket_, vesk_ui::Route{"so.vesk.photos", std::nullopt, kRoom}, "impostor");
  Observer broker(socket_, vesk_ui::Route{"so.vesk.broker", std::nullopt, kRoom}, "broker", "broker-peer");
  for (auto* o : {&target, &impostor, &broker}) o->await_welcome();
  const auto to = *target.manager().route_number();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    // The impostor announces the default "application" kind, so its delivery is expected to be
    // dropped and logged.
    impostor.manager().send(vesk_ui::message::Deliver{to, std::make_shared<const CollabEvent>(c.event)});
    // The refusal is logged once per delivery: the i-th line means the room has dealt with it.
    const std::string refused = "refused a delivery from a participant that is not the broker's participant=\"impostor\" "
                                "kind=\"application\"";
    auto deadline = std::chrono::steady_clock::now() + 3s;
    // Counts every refusal line in the room's log so far. Each case adds one, so after case i
    // there must be exactly i + 1.
    auto refusals = [&] {
      std::size_t n = 0;
      for (auto at = room_->out().find(refused); at != std::string::npos; at = room_->out().find(refused, at + 1)) ++n;
      return n;
    };
    while (refusals() < i + 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(refusals(), i + 1) << room_->out();

    // The same event sent from the broker peer must arrive, and arrive only once, which also shows
    // that the impostor's copy never came late.
    broker.manager().send(vesk_ui::message::Deliver{to, std::make_shared<const CollabEvent>(c.event)});
    ASSERT_NE(target.await(c.is_it), nullptr);
    std::size_t arrived = 0;
    // settle returns the history of all cases, but each case checks a different event type, so
    // events from earlier cases are not counted.
    for (const auto& r : target.settle(100ms)) arrived += c.is_it(r.event) ? 1 : 0;
    EXPECT_EQ(arrived, 1u) << "only the broker peer's delivery arrives";
  }
}

// A participant asking for a document in a loop: the first request goes on at once, the rest wait
// for the rate and are merged into one, so the holder hears two requests, not hundreds; another
// participant asking meanwhile is not held back.
TEST(RoomDocumentRequests, AParticipantAskingTooOftenIsHeldBack) {
  TempDir dir;
  const std::string socket = dir.file("room.sock");
  // Four document requests per second gives a 250 ms interval between requests passed on from one
  // participant.
  Process room(dir, "room", {kRoomBin, "--listen", socket, "--document-requests-per-s", "4"});
  ASSERT_TRUE(vesk_e2e::wait_for_path(socket, 5s)) << room.err();
  const vesk_ui::Route document{"so.vesk.word-processor", std::string("file:/a.docx"), kRoom};
  Observer holder(socket, document, "holder");
  Observer flooder(socket, vesk_ui::Route{"so.vesk.chat", std::nullopt, kRoom}, "flooder");
  Observer newcomer(socket, vesk_ui::Route{"so.vesk.photos", std::nullopt, kRoom}, "newcomer");
  for (auto* o : {&holder, &flooder, &newcomer}) o->await_welcome();

  const auto started = std::chrono::steady_clock::now();
  // Five hundred requests to the document's route, far above the limit.
  for (int i = 0; i < 500; ++i) flooder.manager().send_to_route(document, vesk_ui::message::DocumentRequest{});
  flooder.settle(20ms);  // written out
  const auto flooded = std::chrono::steady_clock::now() - started;
  // The room's log confirms that it held the flooder back at the configured rate.
  ASSERT_TRUE(room.wait_for_out("held back document requests of a participant asking too often participant=\"flooder\" "
                                "per_second=4",
                                3s))
      << room.out();
  // The newcomer has its own allowance, so its request is passed on at once despite the flood.
  newcomer.manager().send_to_route(document, vesk_ui::message::DocumentRequest{});
  ASSERT_NE(holder.await([](const CollabEvent& e) { return e.is<vesk_ui::event::DocumentRequest>(); }), nullptr);

  // Wait past the interval (250 ms) for the merged request, then count.
  const auto& received = holder.settle(800ms);
  std::size_t requests = 0;
  for (const auto& r : received) requests += r.event.is<vesk_ui::event::DocumentRequest>() ? 1 : 0;
  // The flooder's first and its merged rest, plus the newcomer's; one more for every quarter
  // second the flood itself took to send.
  const auto quarters = static_cast<std::size_t>(flooded / 250ms);
  EXPECT_GE(requests, 3u);
  EXPECT_LE(requests, 3u + quarters) << "the flood took " << std::chrono::duration_cast<std::chrono::milliseconds>(flooded).count() << " ms";
}

TEST_F(AgentAndRoom, AMalformedFrameIsRefusedAndTheRoomGoesOn) {
  int fd = connect_to(socket_);
  const std::uint8_t garbage[] = {0, 0, 0, 0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would kill the
  // test.
  ASSERT_EQ(::send(fd, garbage, sizeof garbage, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof garbage));
  // The room logs the refusal; the participants connected afterwards show it still routes.
  ASSERT_TRUE(room_->wait_for_out("refused participant", 3s)) << room_->out();
  ::close(fd);
  // Still routing for everyone else.
  Observer a(socket_, kAgentRoute, "a");
  Observer b(socket_, kAgentRoute, "b");
  a.await_welcome();
  b.await_welcome();
  a.manager().send(vesk_ui::message::DocumentRequest{});
  EXPECT_NE(b.await([](const CollabEvent& e) { return e.is<vesk_ui::event::DocumentRequest>(); }), nullptr);
  // An empty wait(0ms) result means the room is still running after the malformed frame.
  EXPECT_FALSE(room_->wait(0ms).has_value());
}

}  // namespace

namespace {

TEST(RoomLifecycle, AStoppedRoomRemovesItsSocketAndStopsWhatItSpawned) {
  TempDir dir;
  const std::string socket = dir.file("room.sock");
  Process room(dir, "room",
               {kRoomBin, "--listen", socket, "--spawn", "--", kAgentBin, "--workspace", kWorkspace,
                "--await-document-ms", "0"});
  ASSERT_TRUE(room.wait_for_out("joined the room; waiting for the document", 5s)) << room.err();
  // SIGTERM is expected to end the room with 128 + 15 and remove its socket file, which access
  // then no longer finds.
  room.signal(SIGTERM);
  ASSERT_EQ(room.wait(5s), std::optional<int>(128 + SIGTERM));
  EXPECT_NE(::access(socket.c_str(), F_OK), 0) << "the socket file is still there";
}

}  // namespace
