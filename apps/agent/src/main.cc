// vesk-agent: a participant without a window in a collaborative room.
#include <iostream>
#include <string>
#include <vector>

#include "agent_config.h"
#include "cli.h"
#include "startup.h"
#include "vesk/log.h"
#include "vesk_ui/kj_log_bridge.h"

int main(int argc, char** argv) {
  // Logging exists before anything else, so even a usage error happens with it in place.
  vesk::log::install();
  vesk_ui::KjLogBridge kj_log_bridge;

  std::vector<std::string> args(argv, argv + argc);
  auto parsed = vesk_agent::parse_cli(args);
  if (auto* exit = std::get_if<vesk_agent::CliExit>(&parsed)) {
    (exit->to_stderr ? std::cerr : std::cout) << exit->text << std::flush;
    return exit->status;
  }
  const auto& cli = std::get<vesk_agent::Cli>(parsed);
  const auto mode = cli.task_runs ? vesk_agent::Mode::TaskRuns : vesk_agent::Mode::DocumentWatch;
  auto config = vesk_agent::AgentConfig::from_cli(cli);

  auto result = vesk_agent::run(config, mode);
  if (!result) {
    std::cerr << "Error: " << result.error().display_chain() << '\n' << std::flush;
    return 1;
  }
  return 0;
}
