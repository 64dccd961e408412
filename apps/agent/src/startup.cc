#include "startup.h"

#include "session/document_watch.h"
#include "session/start_up.h"
#include "wire/broker_link.h"

namespace vesk_agent {

vesk::Result<void> run(const AgentConfig& config, Mode mode) {
  auto link = VESK_TRY(wire::BrokerLink::connect(config));

  // There is no model gateway in this build yet, so the keyword vocabulary is what chooses.
  session::PlannerReadiness planner{false, std::nullopt};
  auto requested_at = session::start_up(link, config, planner);

  if (mode == Mode::TaskRuns) {
    return vesk::fail("task runs are not available in this build");
  }
  auto state = session::initial_watch_state(config, link, requested_at);
  return session::run(state);
}

}  // namespace vesk_agent
