// What every document fuzz target checks of an input that loads: it saves to bytes that load
// again, to the same heads and the same bytes, and its changes, sent on as change chunks, rebuild
// the same document elsewhere. A violation prints what failed and aborts, so the fuzzer keeps the
// input that caused it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "automerge/document.h"

namespace automerge_fuzz {

// The loads of the fuzzed bytes run under limits far below the defaults. A few bytes of run-length
// columns can declare millions of operations, which the defaults admit as a document may hold
// them; such an input then costs seconds of every run's time in the round trips without reaching
// any new code, and under a busy sanitizer run passes the fuzzer's per-input deadline. Here it is
// refused at the limit instead, which is itself a path worth fuzzing.
inline constexpr automerge::LoadLimits kFuzzLimits{.max_inflated_bytes = std::size_t(1) << 20,
                                                   .max_operations = std::uint64_t(1) << 18};

// `doc` was loaded by `how` (named in the report of a violation); checks its round trips.
void check_round_trips(const automerge::Document& doc, const char* how);

// Loads `bytes` as a document (Document::load) and into an empty document (load_incremental);
// checks the round trips of whichever loaded. Refusals are fine; crashes and violations are not.
void check_loads_back(std::span<const std::uint8_t> bytes);

}  // namespace automerge_fuzz
