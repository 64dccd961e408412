// The reference room defending itself, over real Unix sockets: a participant that stops reading is
// dropped at the outbox cap while the others are served, floods of joins and of connections are
// refused past their caps, and the room goes on.
#include "room.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "process.h"
#include "vesk_ui/collaboration_manager.h"

namespace vesk_room {
namespace {

using namespace std::chrono_literals;
using vesk_ui::CollabEvent;
using vesk_ui::CollaborationManager;
using vesk_ui::Route;

const vesk::Uuid kRoom = *vesk::Uuid::parse("6f1c1f2e-2b9a-4c1e-9a59-0d3e2f1a7b10");
constexpr const char* kApp = "so.vesk.word-processor";

int connect_to(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  return fd;
}

// One participant, with everything it received so far.
struct Member {
  CollaborationManager manager;
  std::vector<CollabEvent> received;

  void poll() {
    for (auto& e : manager.poll()) received.push_back(std::move(e));
  }
  std::size_t count_of(const std::function<bool(const CollabEvent&)>& pred) const {
    return static_cast<std::size_t>(std::count_if(received.begin(), received.end(), pred));
  }
  const vesk_ui::event::LinkFailure* failure() const {
    for (const auto& e : received) {
      if (auto* f = e.as<vesk_ui::event::LinkFailure>()) return f;
    }
    return nullptr;
  }
};

class RoomLimits : public ::testing::Test {
 protected:
  void open_room(vesk_room::RoomLimits limits) {
    RoomConfig config;
    config.listen_path = socket_;
    config.room = kRoom;
    config.limits = limits;
    auto room = Room::listen(config);
    ASSERT_TRUE(room) << room.error().display_chain();
    room_ = std::move(*room);
  }

  std::unique_ptr<Member> join(const std::string& name, bool room_wide = true) {
    auto manager = CollaborationManager::for_route_from(vesk_ui::SocketTransport{connect_to(socket_)}, kApp,
                                                        kRoom, std::nullopt, name, std::nullopt, "application");
    EXPECT_TRUE(manager) << manager.error().display_chain();
    auto member = std::make_unique<Member>(Member{std::move(*manager), {}});
    if (room_wide) member->manager.join_route(Route::room_wide(kRoom));
    return member;
  }

  // Turns the room and polls `readers` until `done` holds or two seconds have passed.
  bool run_until(const std::vector<Member*>& readers, const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline) {
      EXPECT_TRUE(room_->turn(1ms));
      for (auto* m : readers) m->poll();
      if (done()) return true;
    }
    return false;
  }

  static bool welcomed(const Member& m) { return m.manager.route_number().has_value(); }

  // Turns the room and polls `members` until each has been welcomed with its route number.
  bool run_until_welcomed(const std::vector<Member*>& members) {
    return run_until(members, [&] { return std::all_of(members.begin(), members.end(), [](Member* m) { return welcomed(*m); }); });
  }

  vesk_e2e::TempDir dir_;
  std::string socket_ = dir_.file("room.sock");
  std::unique_ptr<Room> room_;
};

bool is_mutation(const CollabEvent& e) { return e.is<vesk_ui::event::DocumentMutation>(); }
bool is_request(const CollabEvent& e) { return e.is<vesk_ui::event::DocumentRequest>(); }

TEST_F(RoomLimits, AParticipantThatStopsReadingIsDroppedAtTheCapAndTheOthersAreServed) {
  vesk_room::RoomLimits limits;
  limits.max_outbox_bytes = 2 << 20;
  open_room(limits);
  auto sleeper = join("sleeper");
  auto watcher = join("watcher");
  auto sender = join("sender");
  ASSERT_TRUE(run_until_welcomed({sleeper.get(), watcher.get(), sender.get()}));

  // From now on the sleeper never reads. The sender sends 12 MiB in 256 KiB states, well past what
  // the sockets buffer and the cap allow for the sleeper; the watcher keeps reading.
  const std::vector<std::uint8_t> state(256 << 10, 0x5a);
  const std::size_t sent = 48;
  for (std::size_t i = 0; i < sent; ++i) {
    sender->manager.send(vesk_ui::message::DocumentState{true, state});
    ASSERT_TRUE(run_until({watcher.get(), sender.get()}, [&] { return watcher->count_of(is_mutation) == i + 1; }))
        << "state " << i << " did not reach the watcher";
  }
  EXPECT_EQ(room_->tally().slow_participants_dropped, 1u);
  EXPECT_EQ(room_->participant_count(), 2u);
  EXPECT_EQ(watcher->failure(), nullptr);
  EXPECT_EQ(sender->failure(), nullptr);

  // The sleeper finds its link ended after what had reached its socket.
  ASSERT_TRUE(run_until({sleeper.get()}, [&] { return sleeper->failure() != nullptr; }));
  EXPECT_LT(sleeper->count_of(is_mutation), sent);
  // Closed, possibly in the middle of a frame the room had begun to write.
  EXPECT_TRUE(sleeper->failure()->error.display_chain().starts_with("the broker closed the connection"))
      << sleeper->failure()->error.display_chain();

  // The room goes on: the watcher's request reaches the sender.
  watcher->manager.send(vesk_ui::message::DocumentRequest{});
  EXPECT_TRUE(run_until({sender.get(), watcher.get()}, [&] { return sender->count_of(is_request) == 1; }));
}

bool is_catalogue(const CollabEvent& e) { return e.is<vesk_ui::ActionCatalogueMessage>(); }

// A catalogue whose one action's note says which publication it is, padded to `bytes`.
vesk_ui::message::PublishCatalogue catalogue_number(int i, std::size_t bytes) {
  vesk_ui::PublishedAction action;
  action.resource_id = "files.home";
  action.action_id = "list";
  action.note = std::to_string(i) + " " + std::string(bytes, 'n');
  vesk_ui::ProviderRecord record;
  record.application = kApp;
  record.actions = {action};
  record.live = true;
  return vesk_ui::message::PublishCatalogue{{record}};
}

int number_of(const CollabEvent& catalogue) {
  const auto& providers = catalogue.as<vesk_ui::ActionCatalogueMessage>()->providers;
  if (providers.empty() || providers.front().actions.empty()) return -1;
  return std::stoi(providers.front().actions.front().note.value_or("-1"));
}

// The number of the last catalogue among `events`; -1 when there is none.
int last_catalogue_number(const std::vector<CollabEvent>& events) {
  const auto last = std::find_if(events.rbegin(), events.rend(), is_catalogue);
  return last == events.rend() ? -1 : number_of(*last);
}

// A publisher republishing its catalogue faster than a participant reads: each catalogue replaces
// the last, so the room keeps only the newest one waiting for the slow reader instead of a backlog
// that would reach the cap and drop it. The reader misses none of the other frames and ends with the
// newest catalogue.
TEST_F(RoomLimits, AFastRepublishingPublisherNeitherDropsNorFloodsASlowReader) {
  vesk_room::RoomLimits limits;
  limits.max_outbox_bytes = 2 << 20;
  open_room(limits);
  auto reader = join("reader");
  auto publisher = join("publisher");
  auto writer = join("writer");
  ASSERT_TRUE(run_until_welcomed({reader.get(), publisher.get(), writer.get()}));

  // From now on the reader reads nothing while 48 catalogues of 256 KiB go out, six times its cap,
  // with a document state in their midst.
  constexpr int kPublished = 48;
  for (int i = 0; i < kPublished; ++i) {
    publisher->manager.send(catalogue_number(i, 256 << 10));
    if (i == kPublished / 2) writer->manager.send(vesk_ui::message::DocumentState{true, {1, 2, 3}});
    ASSERT_TRUE(run_until({publisher.get(), writer.get()}, [&] { return writer->count_of(is_catalogue) == std::size_t(i) + 1; }))
        << "catalogue " << i << " did not reach the writer";
  }
  EXPECT_EQ(room_->tally().slow_participants_dropped, 0u);
  EXPECT_EQ(room_->participant_count(), 3u);

  ASSERT_TRUE(run_until({reader.get()}, [&] {
    return last_catalogue_number(reader->received) == kPublished - 1 && reader->count_of(is_mutation) == 1;
  })) << "the newest catalogue or the document state did not reach the reader";
  EXPECT_EQ(reader->failure(), nullptr);
  // Fewer catalogues than were published, in the order they were.
  EXPECT_LT(reader->count_of(is_catalogue), std::size_t(kPublished));
  int last = -1;
  for (const auto& e : reader->received) {
    if (!is_catalogue(e)) continue;
    EXPECT_GT(number_of(e), last);
    last = number_of(e);
  }
}

// A participant sends a frame larger than the room reads in one turn and leaves at once, while the
// room has something to send it: writing to it fails before its frame has been read whole. The
// frame must still be read and passed on, as its last edits would be.
TEST_F(RoomLimits, ALeaverWhoseLastFrameIsStillBeingReadIsReadToTheEnd) {
  vesk_room::RoomLimits limits;
  limits.max_read_bytes_per_turn = 16 << 10;
  open_room(limits);
  auto leaver = join("leaver");
  auto watcher = join("watcher");
  ASSERT_TRUE(run_until_welcomed({leaver.get(), watcher.get()}));

  const std::vector<std::uint8_t> last_state(100 << 10, 0x6c);
  leaver->manager.send(vesk_ui::message::DocumentState{true, last_state});
  ASSERT_EQ(leaver->manager.unsent_bytes(), 0u) << "the whole frame must be in the socket before it closes";
  // Something for the leaver, routed in the same turn as the start of its frame is read.
  watcher->manager.send(vesk_ui::message::DocumentRequest{});
  leaver.reset();

  ASSERT_TRUE(run_until({watcher.get()}, [&] { return watcher->count_of(is_mutation) == 1; }))
      << "the leaver's last frame was lost";
  const auto* mutation = std::find_if(watcher->received.begin(), watcher->received.end(), is_mutation)
                             ->as<vesk_ui::event::DocumentMutation>();
  EXPECT_EQ(mutation->bytes, last_state);
  EXPECT_TRUE(run_until({watcher.get()}, [&] { return room_->participant_count() == 1; }));
  EXPECT_EQ(watcher->failure(), nullptr);
}

TEST_F(RoomLimits, AFloodOfJoinsIsRefusedPastTheCapAndTheRoomGoesOn) {
  vesk_room::RoomLimits limits;
  limits.max_joins = 8;
  open_room(limits);
  auto flooder = join("flooder", false);
  auto other = join("other");
  auto route = [](int i) { return Route{"so.vesk.app-" + std::to_string(i), std::nullopt, kRoom}; };
  for (int i = 0; i < 8; ++i) flooder->manager.join_route(route(i));
  // Joining a route again takes no more room.
  for (int i = 0; i < 8; ++i) flooder->manager.join_route(route(i));
  ASSERT_TRUE(run_until_welcomed({flooder.get(), other.get()}));
  EXPECT_EQ(room_->tally().joins_refused, 0u);
  EXPECT_EQ(flooder->failure(), nullptr);

  // The joined routes work: what is sent to one of them reaches the flooder.
  other->manager.send_to_route(route(3), vesk_ui::message::DocumentRequest{});
  ASSERT_TRUE(run_until({flooder.get(), other.get()}, [&] { return flooder->count_of(is_request) == 1; }));

  for (int i = 8; i < 1000; ++i) flooder->manager.join_route(route(i));
  ASSERT_TRUE(run_until({flooder.get(), other.get()}, [&] { return flooder->failure() != nullptr; }));
  EXPECT_EQ(flooder->failure()->error.display_chain(),
            "the broker refused the connection: a connection joins at most 8 routes");
  EXPECT_EQ(room_->tally().joins_refused, 1u);

  auto third = join("third");
  ASSERT_TRUE(run_until({third.get(), other.get()}, [&] { return welcomed(*third); }));
  third->manager.send(vesk_ui::message::DocumentRequest{});
  EXPECT_TRUE(run_until({third.get(), other.get()}, [&] { return other->count_of(is_request) == 1; }));
  EXPECT_EQ(room_->participant_count(), 2u);
}

TEST_F(RoomLimits, ConnectionsPastTheCapAreRefusedAndAFreedPlaceCanBeTaken) {
  vesk_room::RoomLimits limits;
  limits.max_participants = 3;
  open_room(limits);
  std::vector<std::unique_ptr<Member>> members;
  for (int i = 0; i < 3; ++i) members.push_back(join("member-" + std::to_string(i)));
  std::vector<Member*> all;
  for (auto& m : members) all.push_back(m.get());
  ASSERT_TRUE(run_until_welcomed(all));

  std::vector<std::unique_ptr<Member>> turned_away;
  for (int i = 0; i < 5; ++i) turned_away.push_back(join("extra-" + std::to_string(i)));
  std::vector<Member*> extras;
  for (auto& m : turned_away) extras.push_back(m.get());
  ASSERT_TRUE(run_until(extras, [&] {
    return std::all_of(extras.begin(), extras.end(), [](Member* m) { return m->failure() != nullptr; });
  }));
  for (auto* m : extras) {
    EXPECT_EQ(m->failure()->error.display_chain(),
              "the broker refused the connection: the room is full: it has 3 participants");
    EXPECT_FALSE(welcomed(*m));
  }
  EXPECT_EQ(room_->tally().connections_refused, 5u);
  EXPECT_EQ(room_->participant_count(), 3u);

  // Those inside are still served.
  members[0]->manager.send(vesk_ui::message::DocumentRequest{});
  ASSERT_TRUE(run_until(all, [&] { return members[2]->count_of(is_request) == 1; }));

  // One leaves; the place it frees can be taken.
  members.pop_back();
  all.pop_back();
  ASSERT_TRUE(run_until(all, [&] { return room_->participant_count() == 2; }));
  auto late = join("late");
  EXPECT_TRUE(run_until({late.get()}, [&] { return welcomed(*late); }));
  EXPECT_EQ(late->failure(), nullptr);
}

}  // namespace
}  // namespace vesk_room
