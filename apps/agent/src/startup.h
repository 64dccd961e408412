// The run after the command line: connect to the broker, join the room, and hand over to the
// chosen mode (the document watch, or task runs), which owns the link until it returns.
#pragma once

#include "agent_config.h"
#include "vesk/error.h"

namespace vesk_agent {

enum class Mode { DocumentWatch, TaskRuns };

vesk::Result<void> run(const AgentConfig& config, Mode mode);

}  // namespace vesk_agent
