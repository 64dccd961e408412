// vesk-room holding a document while a participant sends it crafted hostile states, each as a full
// state and as incremental changes: the room stays up, keeps its document as it was unless the
// state is one the reference accepts, warns once for each state it refuses, and goes on serving a
// second participant, whose requests are answered and whose own edits are merged.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "automerge/document.h"
#include "fixture.h"
#include "hostile_cases.h"
#include "e2e_fixture.h"
#include "process.h"
#include "vesk_ui/collaboration_manager.h"
#include "vorel/schema.h"

namespace {

using namespace std::chrono_literals;
using vesk_e2e::kRecord;
using vesk_e2e::kRoom;
using vesk_e2e::kRoomBin;
using vesk_e2e::kWordProcessor;
using vesk_e2e::kWorkspace;
using vesk_e2e::read_bytes;
using vesk_e2e::write_bytes;
using automerge::hostile_cases::Row;
using automerge::hostile_cases::Verdict;
using vesk_e2e::Process;
using vesk_e2e::TempDir;

const std::string kRefusal = "could not merge a document state";
// Generous: an answer normally comes within milliseconds, but the machine may be busy.
constexpr auto kAnswerWait = 10s;

// The crafted table, the rows over the load's limits, and one change that costs the most to take
// in: many concurrent values of one key.
const std::vector<Row>& all_rows() {
  static const std::vector<Row> rows = [] {
    namespace hc = automerge::hostile_cases;
    std::vector<Row> all = hc::hostile_rows();
    for (auto& r : hc::over_limit_rows()) all.push_back(std::move(r));
    all.push_back({"conflicts_65536", "65,536 concurrent values of one key in one change of a few dozen bytes",
                   hc::conflicts_on_one_key(65536), Verdict::accepted, nullptr});
    return all;
  }();
  return rows;
}

// A participant of the document's route. The room binds its socket a moment before it listens,
// so a refused connection is tried again for a while.
std::optional<vesk_ui::CollaborationManager> participant(const std::string& socket, const std::string& name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket.data(), socket.size());
  auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      auto manager = vesk_ui::CollaborationManager::for_route_from(vesk_ui::SocketTransport{fd}, kWordProcessor, kRoom, kRecord,
                                                                   name, std::nullopt, "application");
      if (!manager) return std::nullopt;
      return std::move(*manager);
    }
    const int error = errno;
    ::close(fd);
    if (error != ECONNREFUSED || std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "cannot connect to the room: " << std::strerror(error);
      return std::nullopt;
    }
    std::this_thread::sleep_for(5ms);
  }
}

// What a replica of ours does with a state: a full state is loaded as a document of its own and
// merged, changes are applied to the replica directly.
vesk::Result<void> take(automerge::Document& replica, const std::vector<std::uint8_t>& bytes, bool incremental) {
  if (incremental) {
    VESK_TRY(replica.load_incremental(bytes));
    return {};
  }
  auto other = VESK_TRY(automerge::Document::load(bytes));
  return replica.merge(other);
}

// The refusals the room logged for `participant`, each checked to be a warning.
std::size_t refusals_logged(const std::string& log, const std::string& participant) {
  std::size_t n = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(kRefusal) == std::string::npos) continue;
    if (line.find("participant=\"" + participant + "\"") == std::string::npos) continue;
    EXPECT_NE(line.find("WARN"), std::string::npos) << line;
    ++n;
  }
  return n;
}

// A room holding a rich-text document, a hostile participant and a second one that keeps working.
// `replica` takes everything the room is sent, so the room must always hold what it holds.
class AttackedRoom {
 public:
  // Starts the room and connects both participants; check HasFatalFailure() afterwards.
  void start() {
    auto created = vorel::create(automerge::ActorId::from_string("seed"), true);
    ASSERT_TRUE(created);
    vorel::testing::append_paragraph(*created, "Quarterly brief");
    seed_head_ = created->heads().front();
    replica_ = created->fork();
    seconds_copy_ = created->fork(automerge::ActorId::from_string("second"));
    write_bytes(dir_.file("brief.automerge"), created->save());
    socket_ = dir_.file("room.sock");
    out_ = dir_.file("out.automerge");
    room_.emplace(dir_, "room",
                  std::vector<std::string>{kRoomBin, "--listen", socket_, "--room", kWorkspace, "--record", kRecord,
                                           "--document", dir_.file("brief.automerge"), "--out", out_});
    ASSERT_TRUE(vesk_e2e::wait_for_path(socket_, 5s)) << room_->err();
    hostile_ = participant(socket_, "hostile");
    second_ = participant(socket_, "second");
    ASSERT_TRUE(hostile_ && second_) << room_->err();
  }

  // The hostile participant sends the row's bytes, then asks for the document on the same
  // connection, so the answer shows what the room made of the state. Returns whether the room
  // took it in, which is whether our replica does.
  bool hostile_sends(const Row& row, bool incremental) {
    const auto heads_before = replica_.heads();
    const auto out_before = read_bytes(out_);
    const auto refusals_before = refusals_logged(room_->out(), "hostile");
    const bool taken = take(replica_, row.bytes, incremental).has_value();

    hostile_->send(vesk_ui::message::DocumentState{incremental, row.bytes});
    hostile_->send(vesk_ui::message::DocumentRequest{});
    auto held = await_held_document(*hostile_);
    EXPECT_FALSE(room_->wait(0ms).has_value()) << "the room ended\n" << room_->err();
    if (!held) {
      ADD_FAILURE() << "no answer from the room\n" << room_->out() << room_->err();
      return taken;
    }
    EXPECT_EQ(held->heads(), replica_.heads());
    if (!taken) {
      EXPECT_EQ(held->heads(), heads_before);
      EXPECT_EQ(read_bytes(out_), out_before) << "the copy on disk changed";
    } else if (replica_.heads() != heads_before) {
      auto on_disk = automerge::Document::load(read_bytes(out_));
      EXPECT_TRUE(on_disk && on_disk->heads() == replica_.heads()) << "the copy on disk is not what the room holds";
    }
    // One warning for a refused state, none for a state taken in.
    const std::size_t expected = refusals_before + (taken ? 0 : 1);
    auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
    while (refusals_logged(room_->out(), "hostile") < expected && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(refusals_logged(room_->out(), "hostile"), expected) << room_->out();
    return taken;
  }

  // The second participant adds a paragraph, sends it as a change and asks for the document: the
  // room answers, with the paragraph merged.
  void second_is_served() {
    auto base = seconds_copy_.heads();
    vorel::testing::append_paragraph(seconds_copy_, "Note " + std::to_string(++notes_));
    auto edit = seconds_copy_.save_after(base);
    ASSERT_TRUE(replica_.load_incremental(edit));
    second_->send(vesk_ui::message::DocumentState{true, edit});
    second_->send(vesk_ui::message::DocumentRequest{});
    auto answer = await_held_document(*second_);
    ASSERT_TRUE(answer) << "the second participant got no answer\n" << room_->out() << room_->err();
    EXPECT_TRUE(answer->has_change(seconds_copy_.heads().front()));
    EXPECT_EQ(answer->heads(), replica_.heads());
  }

  const automerge::Document& replica() const { return replica_; }
  std::vector<std::uint8_t> on_disk() const { return read_bytes(out_); }

 private:
  // The room's answer to a document request: the first full state that reaches `manager` and
  // holds the seed's history. The hostile participant's full states are routed to the second one
  // too; they are passed over, unread.
  std::optional<automerge::Document> await_held_document(vesk_ui::CollaborationManager& manager) {
    auto sent_by_the_hostile_one = [](const std::vector<std::uint8_t>& bytes) {
      return std::ranges::any_of(all_rows(), [&](const Row& row) { return row.bytes == bytes; });
    };
    auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
    while (std::chrono::steady_clock::now() < deadline) {
      for (auto& e : manager.poll()) {
        auto payload = e.document_mutation();
        if (!payload || !*payload) continue;
        const auto* full = std::get_if<vesk_ui::FullState>(&**payload);
        if (full == nullptr || sent_by_the_hostile_one(full->bytes)) continue;
        auto doc = automerge::Document::load(full->bytes);
        if (doc && doc->has_change(seed_head_)) return std::move(*doc);
      }
      std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
  }

  TempDir dir_;
  std::string socket_;
  std::string out_;
  automerge::ChangeHash seed_head_;
  automerge::Document replica_;
  automerge::Document seconds_copy_;
  int notes_ = 0;
  std::optional<Process> room_;
  std::optional<vesk_ui::CollaborationManager> hostile_;
  std::optional<vesk_ui::CollaborationManager> second_;
};

// Each row, as a full state and as changes, in a fresh room, so the row's verdict alone decides:
// what the reference accepts is merged, whole; what it refuses leaves the document and its copy
// on disk as they were. Before and after, the second participant is served.
TEST(HostileRoom, EachStateInAFreshRoomIsJudgedAsTheReferenceDoes) {
  for (const auto& row : all_rows()) {
    for (bool incremental : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (incremental ? " as changes: " : " as a full state: ") + row.story);
      AttackedRoom room;
      room.start();
      if (::testing::Test::HasFatalFailure()) return;
      room.second_is_served();  // the copy on disk exists before the hostile state comes
      const bool taken = room.hostile_sends(row, incremental);
      EXPECT_EQ(taken, row.reference == Verdict::accepted);
      if (taken) {
        auto alone = automerge::Document::load(row.bytes);
        ASSERT_TRUE(alone);
        for (const auto& change : alone->get_changes()) EXPECT_TRUE(room.replica().has_change(change.hash));
      }
      room.second_is_served();
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// Every state, one after another, into one room: a state taken in and sent again changes nothing,
// one refused and sent again is warned about again. Rows that the reference accepts on their own
// may clash here with one taken before (the same author and sequence number for a different
// change); a document takes only one of those, and the replica says which.
TEST(HostileRoom, EveryStateInTurnIntoOneRoomThatKeepsServing) {
  AttackedRoom room;
  room.start();
  if (::testing::Test::HasFatalFailure()) return;
  for (const auto& row : all_rows()) {
    for (bool incremental : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (incremental ? " as changes: " : " as a full state: ") + row.story);
      const bool taken = room.hostile_sends(row, incremental);
      if (row.reference == Verdict::refused) {
        EXPECT_FALSE(taken);
      }
      room.second_is_served();
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  auto on_disk = automerge::Document::load(room.on_disk());
  ASSERT_TRUE(on_disk) << on_disk.error().display_chain();
  EXPECT_EQ(on_disk->heads(), room.replica().heads());
  // The costliest change, which has an author of its own, is held.
  auto conflicts = automerge::Document::load(all_rows().back().bytes);
  ASSERT_TRUE(conflicts);
  EXPECT_TRUE(on_disk->has_change(conflicts->heads().front()));
}

}  // namespace
