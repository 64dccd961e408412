// Cli: the command line of vesk-agent, parsed but not yet interpreted.
//
// Parsing never ends the process itself: a help request or a usage error comes back as a
// CliExit with the text to print, its stream and the exit status, so main decides and tests see it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vesk/uuid.h"

namespace vesk_agent {

struct Cli {
  vesk::Uuid workspace;
  std::optional<std::string> record;
  std::string app = "so.vesk.word-processor";
  std::string name = "Claude";
  std::optional<std::string> endpoint;
  std::uint64_t pace_ms = 250;
  bool once = false;
  bool task_runs = false;
  bool no_model = false;
  std::uint64_t model_timeout_ms = 9000;
  std::uint64_t await_document_ms = 60000;
  std::uint64_t settle_ms = 0;
};

// What to do instead of running: print `text` to standard output (help, status 0) or to standard
// error (usage error, status 2), then exit with `status`.
struct CliExit {
  int status = 0;
  bool to_stderr = false;
  std::string text;
};

using CliOutcome = std::variant<Cli, CliExit>;

// Parses the process arguments, argv[0] included (its file name is the program name in usage lines).
CliOutcome parse_cli(const std::vector<std::string>& args);

}  // namespace vesk_agent
