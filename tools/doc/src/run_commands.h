// The agent runs a document records: listing them, and taking one back.
#pragma once

#include <optional>
#include <string>

#include "vesk/error.h"

namespace vesk::doc {

// One line per run record, newest first: run id, actor, time, instruction, decision, steps and
// the undo run that took it back (or "-"), tab-separated.
vesk::Result<std::string> runs(const std::string& file);

// Writes to `out` the document of `file` with the run `run_id` taken back, in one change by
// `actor_hex` (a fresh actor when not given) recorded as an undo run of its own, so the undo can be
// taken back in turn. Returns what was reverted and what was kept, one line each. Nothing is
// written when the run cannot be undone.
vesk::Result<std::string> undo_run(const std::string& file, const std::string& run_id, const std::string& out,
                                   const std::optional<std::string>& actor_hex);

}  // namespace vesk::doc
