// The agent's replica in a room whose application holds a rich-text document: the agent takes the
// document, follows other participants' incremental changes, answers requests for the document it
// holds, and only those, and stays in the room whatever a participant sends.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "automerge/document.h"
#include "automerge/transaction.h"
#include "fixture.h"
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
using vesk_e2e::write_bytes;
using vesk_e2e::Process;
using vesk_e2e::TempDir;

const std::string kAgentAnswer = "routed frame kind=DocumentMutation from=\"Claude\"";

vesk_ui::CollaborationManager participant(const std::string& socket, const std::string& name,
                                          const std::optional<std::string>& record) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket.data(), socket.size());
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  auto manager = vesk_ui::CollaborationManager::for_route_from(vesk_ui::SocketTransport{fd}, kWordProcessor, kRoom, record,
                                                               name, std::nullopt, "application");
  EXPECT_TRUE(manager);
  return std::move(*manager);
}

// Every full document state that reaches `manager` within `timeout`.
std::vector<automerge::Document> collect_full_states(vesk_ui::CollaborationManager& manager,
                                                     std::chrono::milliseconds timeout, std::size_t enough) {
  std::vector<automerge::Document> states;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline && states.size() < enough) {
    for (auto& e : manager.poll()) {
      auto payload = e.document_mutation();
      if (!payload || !*payload) continue;
      if (auto* full = std::get_if<vesk_ui::FullState>(&**payload)) {
        if (auto doc = automerge::Document::load(full->bytes)) states.push_back(std::move(*doc));
      }
    }
    std::this_thread::sleep_for(2ms);
  }
  return states;
}

std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

class ReplicaRoom : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = vorel::create(automerge::ActorId::from_string("writer"));
    ASSERT_TRUE(created);
    vorel::testing::append_paragraph(*created, "Quarterly brief");
    seed_ = std::move(*created);
    write_bytes(dir_.file("brief.automerge"), seed_->save());
    socket_ = dir_.file("room.sock");
    room_.emplace(dir_, "room",
                  std::vector<std::string>{kRoomBin, "--listen", socket_, "--room", kWorkspace, "--record", kRecord,
                                           "--document", dir_.file("brief.automerge"), "-v"});
    ASSERT_TRUE(vesk_e2e::wait_for_path(socket_, 5s)) << room_->err();
    agent_.emplace(dir_, "agent",
                   std::vector<std::string>{kAgentBin, "--workspace", kWorkspace, "--endpoint", socket_, "--record",
                                            kRecord},
                   std::vector<std::pair<std::string, std::string>>{}, std::vector<std::string>{"VESK_SVC_COLLAB_FD"});
    ASSERT_TRUE(agent_->wait_for_out("received the document", 5s)) << agent_->out() << agent_->err();
  }

  TempDir dir_;
  std::string socket_;
  std::optional<automerge::Document> seed_;
  std::optional<Process> room_;
  std::optional<Process> agent_;
};

TEST_F(ReplicaRoom, TheAgentFollowsChangesAndAnswersForItsOwnDocument) {
  EXPECT_TRUE(agent_->wait_for_out("bytes=", 1s)) << agent_->out();

  // A second participant types a paragraph and sends only the change (not addressed to the agent,
  // which would otherwise answer it).
  auto colleague = participant(socket_, "colleague", kRecord);
  auto mine = seed_->fork(automerge::ActorId::from_string("colleague"));
  auto base = mine.heads();
  vorel::testing::append_paragraph(mine, "Tighten the summary, Claude");
  colleague.send(vesk_ui::message::DocumentState{true, mine.save_after(base)});
  ASSERT_TRUE(room_->wait_for_out("routed frame kind=DocumentMutation from=\"colleague\" to=[", 3s)) << room_->out();

  // A third participant asks for the document: both the room's application and the agent answer,
  // and the agent's answer is the whole document with the colleague's change in it.
  auto reader = participant(socket_, "reader", kRecord);
  std::this_thread::sleep_for(200ms);  // the change reaches the agent before the request does
  reader.send(vesk_ui::message::DocumentRequest{});
  auto states = collect_full_states(reader, 3s, 2);
  ASSERT_EQ(states.size(), 2u) << room_->out();
  EXPECT_EQ(count(room_->out(), kAgentAnswer), 1u) << room_->out();
  for (const auto& state : states) {
    EXPECT_EQ(vorel::testing::body_texts(state), (std::vector<std::string>{"Quarterly brief", "Tighten the summary, Claude"}));
  }
}

TEST_F(ReplicaRoom, ARequestForAnotherRecordGetsNoAnswerFromTheAgent) {
  auto stranger = participant(socket_, "stranger", std::string("file:/srv/other.docx"));
  std::this_thread::sleep_for(100ms);
  stranger.send(vesk_ui::message::DocumentRequest{});
  ASSERT_TRUE(room_->wait_for_out("routed frame kind=DocumentRequest from=\"stranger\" to=[\"Claude\"", 3s))
      << room_->out();
  auto states = collect_full_states(stranger, 1s, 1);
  EXPECT_TRUE(states.empty());
  EXPECT_EQ(count(room_->out(), kAgentAnswer), 0u) << room_->out();
}

// A room where a participant, not the room, has the document open: the agent's answer to a request
// is then the only one, so it shows what the agent holds.
class HostileRoom : public ::testing::Test {
 protected:
  void SetUp() override {
    socket_ = dir_.file("room.sock");
    room_.emplace(dir_, "room",
                  std::vector<std::string>{kRoomBin, "--listen", socket_, "--room", kWorkspace, "-v"});
    ASSERT_TRUE(vesk_e2e::wait_for_path(socket_, 5s)) << room_->err();
    agent_.emplace(dir_, "agent",
                   std::vector<std::string>{kAgentBin, "--workspace", kWorkspace, "--endpoint", socket_, "--record",
                                            kRecord, "--await-document-ms", "0"},
                   std::vector<std::pair<std::string, std::string>>{}, std::vector<std::string>{"VESK_SVC_COLLAB_FD"});
    ASSERT_TRUE(agent_->wait_for_out("joined the room", 5s)) << agent_->out() << agent_->err();
  }

  TempDir dir_;
  std::string socket_;
  std::optional<Process> room_;
  std::optional<Process> agent_;
};

TEST_F(HostileRoom, UnreadableStatesAreWarnedAboutAndTheNextGoodChangeApplies) {
  const std::string kWarning = "WARN vesk_agent::session: dropped a document mutation that cannot be read app=\"" +
                               kWordProcessor + "\" record=Some(\"" + kRecord + "\")";
  auto writer = participant(socket_, "writer", kRecord);
  auto doc = vorel::create(automerge::ActorId::from_string("writer"));
  ASSERT_TRUE(doc);
  vorel::testing::append_paragraph(*doc, "Quarterly brief");
  writer.send(vesk_ui::message::DocumentState{false, doc->save()});
  ASSERT_TRUE(agent_->wait_for_out("received the document", 5s)) << agent_->out();

  // An empty state, bytes that are no document, then a good change.
  writer.send(vesk_ui::message::DocumentState{false, {}});
  writer.send(vesk_ui::message::DocumentState{false, {'n', 'o', 't', ' ', 'a', 'u', 't', 'o', 'm', 'e', 'r', 'g', 'e'}});
  auto base = doc->heads();
  vorel::testing::append_paragraph(*doc, "Agenda for Monday");
  writer.send(vesk_ui::message::DocumentState{true, doc->save_after(base)});

  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (count(agent_->out(), kWarning) < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(count(agent_->out(), kWarning), 2u) << agent_->out();

  // The agent is still in the room, and what it holds has the good change.
  auto reader = participant(socket_, "reader", kRecord);
  std::this_thread::sleep_for(200ms);  // the change reaches the agent before the request does
  reader.send(vesk_ui::message::DocumentRequest{});
  auto states = collect_full_states(reader, 3s, 1);
  ASSERT_EQ(states.size(), 1u) << agent_->out() << room_->out();
  EXPECT_EQ(vorel::testing::body_texts(states[0]), (std::vector<std::string>{"Quarterly brief", "Agenda for Monday"}));
  EXPECT_EQ(states[0].heads(), doc->heads());
  EXPECT_FALSE(agent_->wait(0ms)) << agent_->err();
}

}  // namespace
