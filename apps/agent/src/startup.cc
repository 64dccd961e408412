#include "startup.h"

namespace vesk_agent {

vesk::Result<void> run(const AgentConfig& /*config*/, Mode /*mode*/) {
  // Neither mode can run without the room: until the broker client exists, say so plainly.
  return vesk::fail(vesk::Error("the broker link is not available in this build").context("connect to the broker"));
}

}  // namespace vesk_agent
