// Starting a command as a participant: it inherits its end of a connected socket pair, named in
// VESK_SVC_COLLAB_FD, as the suite does for the processes it launches.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "vesk/error.h"

namespace vesk_room {

struct Spawned {
  pid_t pid = -1;
  int room_end = -1;  // the room's end of the pair; the room adopts it as a participant
};

vesk::Result<Spawned> spawn_participant(const std::vector<std::string>& command);

// The command's exit status if it has ended (a signal N reads as 128 + N), without waiting.
std::optional<int> exit_status_if_ended(pid_t pid);

}  // namespace vesk_room
