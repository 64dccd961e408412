// vesk-room --document: the room answers document requests for its route with the whole document
// and merges what participants send for that route, writing the copy to --out.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "automerge/document.h"
#include "e2e_fixture.h"
#include "process.h"
#include "vesk_ui/collaboration_manager.h"
#include "vorel/schema.h"

namespace {

using namespace std::chrono_literals;
using vesk_e2e::kAgentBin;
using vesk_e2e::kRecord;
using vesk_e2e::kRoom;
using vesk_e2e::kRoomBin;
using vesk_e2e::kWordProcessor;
using vesk_e2e::kWorkspace;
using vesk_e2e::read_bytes;
using vesk_e2e::write_bytes;
using vesk_e2e::Process;
using vesk_e2e::TempDir;
using vesk_ui::CollabEvent;

// The route every participant in these tests joins; the answer test checks that the room's
// FullState names this record.
const vesk_ui::Route kDocumentRoute{kWordProcessor, kRecord, kRoom};

// Returns the root-level string under key, or nullopt when the lookup fails, the key is absent, or
// the value is not a string scalar. Callers use it both to wait for a key and to compare its text.
std::optional<std::string> text_at(const automerge::Document& doc, const std::string& key) {
  auto value = doc.get(automerge::ObjId::root(), automerge::Prop(key));
  if (!value || !*value) return std::nullopt;
  const auto* scalar = std::get_if<automerge::ScalarValue>(&**value);
  const auto* text = scalar ? std::get_if<std::string>(scalar) : nullptr;
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// Each call commits its own transaction, so each put becomes exactly one change; the change count
// of 5 in the merge test depends on that.
void put_text(automerge::Document& doc, const std::string& key, const std::string& value) {
  auto tx = doc.transaction();
  ASSERT_TRUE(tx.put(automerge::ObjId::root(), automerge::Prop(key), automerge::ScalarValue(value)));
  tx.commit();
}

// Connects once, with no retry, because SetUp has already waited for the socket path; a failed
// connect is recorded as a non-fatal failure.
vesk_ui::CollaborationManager participant(const std::string& socket, const std::string& name) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket.data(), socket.size());
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  auto manager = vesk_ui::CollaborationManager::for_route_from(vesk_ui::SocketTransport{fd}, kDocumentRoute.app, kRoom,
                                                               kRecord, name, std::nullopt, "application");
  EXPECT_TRUE(manager);
  return std::move(*manager);
}

// Polls every 2 ms for up to 3 s and returns the first event whose document mutation is a
// FullState; other events polled while waiting are dropped.
std::optional<CollabEvent> await_full_state(vesk_ui::CollaborationManager& manager) {
  auto deadline = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < deadline) {
    for (auto& e : manager.poll()) {
      auto payload = e.document_mutation();
      if (payload && *payload && std::holds_alternative<vesk_ui::FullState>(**payload)) return e;
    }
    std::this_thread::sleep_for(2ms);
  }
  return std::nullopt;
}

// The room writes --out on its own schedule, so the file is reloaded until it parses and holds
// key; a missing or half-written file only counts as not yet.
bool wait_for_out_file(const std::string& path, const std::string& key) {
  auto deadline = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto loaded = automerge::Document::load(read_bytes(path));
    if (loaded && text_at(*loaded, key)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class HeldDocumentRoom : public ::testing::Test {
 protected:
  // Each test gets a new room holding a seed whose title is "Brief", and an --out path that starts
  // out absent.
  void SetUp() override {
    // A rich-text document: the agent takes only such a document as its own.
    auto created = vorel::create(automerge::ActorId::from_string("seed"), true);
    ASSERT_TRUE(created);
    automerge::Document& seed = *created;
    put_text(seed, "title", "Brief");
    write_bytes(dir_.file("brief.automerge"), seed.save());
    socket_ = dir_.file("room.sock");
    out_ = dir_.file("out.automerge");
    // Started with -v so the routed-frame and refusal lines that the tests match appear in the
    // room's output.
    room_.emplace(dir_, "room",
                  std::vector<std::string>{kRoomBin, "--listen", socket_, "--room", kWorkspace, "--record", kRecord,
                                           "--document", dir_.file("brief.automerge"), "--out", out_, "-v"});
    // Participants connect right after this, so the socket path must exist first.
    ASSERT_TRUE(vesk_e2e::wait_for_path(socket_, 5s)) << room_->err();
  }

  TempDir dir_;
  std::string socket_;
  std::string out_;
  // Optional because the Process can only be built once the seed and paths exist.
  std::optional<Process> room_;
};

// Symlinks planted beside --out (at its temporary name, dangling or not) or at --out itself are
// never written through: the room replaces the names, and the files they point at stay as they
// were or are never made.
TEST_F(HeldDocumentRoom, WritesOutWithoutFollowingPlantedSymlinks) {
  // The victim holds "keep", and every plant must leave it that way.
  const std::string victim = dir_.file("victim.txt");
  write_bytes(victim, {'k', 'e', 'e', 'p'});
  const std::string nowhere = dir_.file("made-through-a-link");
  auto peer = participant(socket_, "peer");
  peer.send(vesk_ui::message::DocumentRequest{});
  auto answer = await_full_state(peer);
  ASSERT_TRUE(answer) << room_->out();
  auto mine = automerge::Document::load(std::get<vesk_ui::FullState>(**answer->document_mutation()).bytes)
                  ->fork(automerge::ActorId::from_string("peer"));

  struct Plant {
    const char* what;
    std::string at;
    std::string target;
  };
  // Two plants sit at the temporary name and one at --out itself; each iteration first removes
  // whatever the previous write left at that name.
  const std::vector<Plant> plants = {
      {"the temporary name pointing at a file", out_ + ".partial", victim},
      {"the temporary name pointing at no file yet", out_ + ".partial", nowhere},
      {"the output itself pointing at a file", out_, victim},
  };
  for (std::size_t i = 0; i < plants.size(); ++i) {
    const auto& plant = plants[i];
    SCOPED_TRACE(plant.what);
    std::error_code ignored;
    std::filesystem::remove(plant.at, ignored);
    std::filesystem::create_symlink(plant.target, plant.at);
    // A new key per iteration lets wait_for_out_file tell this write apart from the previous one.
    const std::string key = "edit" + std::to_string(i);
    auto base = mine.heads();
    put_text(mine, key, "done");
    // save_after(base) carries only the change made since base, sent as incremental (true).
    peer.send(vesk_ui::message::DocumentState{true, mine.save_after(base)});
    ASSERT_TRUE(wait_for_out_file(out_, key)) << room_->out();
    EXPECT_EQ(read_bytes(victim), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(std::filesystem::exists(nowhere));
    // symlink_status does not follow links, so this proves --out is now a plain file and not the
    // planted link.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(out_)));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(out_ + ".partial")));
  }
}

TEST_F(HeldDocumentRoom, AnswersTheRequestAndMergesChangesAndFullStates) {
  // The peer asks first and edits the copy it gets, so its changes build on the room's history.
  auto peer = participant(socket_, "peer");
  peer.send(vesk_ui::message::DocumentRequest{});
  auto answer = await_full_state(peer);
  ASSERT_TRUE(answer) << room_->out();
  EXPECT_EQ(answer->as<vesk_ui::event::DocumentMutation>()->record, std::optional<std::string>(kRecord));
  auto received = automerge::Document::load(std::get<vesk_ui::FullState>(**answer->document_mutation()).bytes);
  ASSERT_TRUE(received);
  EXPECT_EQ(text_at(*received, "title"), std::optional<std::string>("Brief"));

  // Incremental changes made on the received copy.
  auto mine = received->fork(automerge::ActorId::from_string("peer"));
  // Heads before the edit, so that save_after sends only the status change.
  auto base = mine.heads();
  put_text(mine, "status", "reviewed");
  peer.send(vesk_ui::message::DocumentState{true, mine.save_after(base)});
  ASSERT_TRUE(wait_for_out_file(out_, "status")) << room_->out();

  // A full state edited concurrently by someone else.
  auto theirs = received->fork(automerge::ActorId::from_string("other"));
  put_text(theirs, "owner", "Ana");
  // false marks a whole document; the room must merge it with its own history rather than apply it
  // as changes.
  peer.send(vesk_ui::message::DocumentState{false, theirs.save()});
  ASSERT_TRUE(wait_for_out_file(out_, "owner")) << room_->out();
  // Read only after "owner" appears, and "status" was written earlier, so both edits are already
  // in this file.
  auto merged = automerge::Document::load(read_bytes(out_));
  ASSERT_TRUE(merged);
  EXPECT_EQ(text_at(*merged, "title"), std::optional<std::string>("Brief"));
  EXPECT_EQ(text_at(*merged, "status"), std::optional<std::string>("reviewed"));
  EXPECT_EQ(merged->change_count(), 5u);  // genesis, first paragraph, title, status, owner
}

TEST_F(HeldDocumentRoom, UnreadableStatesAreReportedAndTheDocumentStays) {
  auto peer = participant(socket_, "peer");
  // Bytes the room cannot load as a document, sent as a full state.
  peer.send(vesk_ui::message::DocumentState{false, {0x85, 0x6f, 0x4a, 0x83, 1, 2, 3}});
  ASSERT_TRUE(room_->wait_for_out("could not merge a document state", 3s)) << room_->out();
  // The request goes over the same connection after the refusal, so the answer shows the room kept
  // its document and kept serving.
  peer.send(vesk_ui::message::DocumentRequest{});
  auto answer = await_full_state(peer);
  ASSERT_TRUE(answer);
  auto received = automerge::Document::load(std::get<vesk_ui::FullState>(**answer->document_mutation()).bytes);
  ASSERT_TRUE(received);
  EXPECT_EQ(text_at(*received, "title"), std::optional<std::string>("Brief"));
}

// Once the room has answered, the agent stops asking and does not give up after the wait.
TEST_F(HeldDocumentRoom, TheAgentGetsItsDocumentAndStopsWaiting) {
  // The agent waits up to 1000 ms for its document.
  Process agent(dir_, "agent",
                {kAgentBin, "--workspace", kWorkspace, "--endpoint", socket_, "--record", kRecord, "--await-document-ms",
                 "1000"},
                {}, {"VESK_SVC_COLLAB_FD"});
  // The room's answer routed to the agent is the document the agent was waiting for.
  ASSERT_TRUE(room_->wait_for_out("routed frame kind=DocumentMutation from=\"room\" to=[\"Claude\"]", 3s))
      << room_->out();
  // Still running at 1800 ms, past the 1000 ms wait, means the agent did not give up.
  EXPECT_FALSE(agent.wait(1800ms).has_value()) << agent.err();
  // Any complaint from the agent would show up here.
  EXPECT_EQ(agent.err(), "");
}

}  // namespace
