// A test's own room participant that cannot join fails the test with the reason and stops it,
// instead of going on with a connection that is not there.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "process.h"
#include "room_participant.h"

namespace {

using vesk_e2e::RoomParticipant;

TEST(RoomParticipant, JoiningARoomThatIsNotThereFailsWithTheReason) {
  vesk_e2e::TempDir dir;
  const std::string socket = dir.file("no-room.sock");
  const vesk_ui::Route route{"so.vesk.word-processor", std::nullopt,
                             *vesk::Uuid::parse("6f1c1f2e-2b9a-4c1e-9a59-0d3e2f1a7b10")};
  bool stopped = false;
  EXPECT_NONFATAL_FAILURE(
      {
        try {
          RoomParticipant::connect(socket, route, "Ada");
        } catch (const RoomParticipant::NotConnected& e) {
          stopped = std::string(e.what()).find("Ada could not join the room: connecting to ") == 0;
        }
      },
      "Ada could not join the room: connecting to");
  EXPECT_TRUE(stopped);
}

}  // namespace
