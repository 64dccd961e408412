// Performing an operation through the broker: find it in the broker's catalogue (waiting briefly
// for a catalogue that offers it), request it, wait for admission, and poll its status until it
// reaches a terminal state or its deadline.
//
// Waits are bounded: 2 seconds for a catalogue that offers the operation, 10 seconds per answer,
// 30 seconds from the first answer to a terminal state, 50 ms between status queries. Document
// changes and catalogue messages that arrive meanwhile take effect at once; every other event
// waits, in order, for the watch loop.
#pragma once

#include <chrono>
#include <optional>

#include "planning/catalogue.h"
#include "planning/resolve.h"
#include "session/document_watch.h"
#include "session/operation_outcome.h"
#include "vesk/error.h"
#include "wire/request_pairing.h"

namespace vesk_agent::session {

inline constexpr std::chrono::seconds kCatalogueWait{2};
inline constexpr std::chrono::seconds kAnswerWait{10};
inline constexpr std::chrono::seconds kTerminalWait{30};
inline constexpr std::chrono::milliseconds kStatusPause{50};

// The broker entry that offers the step's operation: the same operation id, or, for a local id,
// the same resource and action. Waits up to `wait` for a catalogue that offers it; nothing when
// none does. The link failing is an error.
vesk::Result<std::optional<planning::CatalogueEntry>> find_broker_entry(WatchState& state, std::string_view operation_id,
                                                                        std::chrono::steady_clock::duration wait);

// Performs `step` (its arguments already bound to produced content) through the broker entry.
vesk::Result<OperationOutcome> perform_through_broker(WatchState& state, const planning::OperationStep& step,
                                                 const planning::CatalogueEntry& entry, const vesk_actions::Json& arguments);

// The broker's handlers while a request is outstanding: mutations reach the replicas, catalogue
// messages replace the stored catalogue.
wire::WhileWaiting while_waiting(WatchState& state);

// The entry's confirmation policy is met by what the step carries.
bool confirmation_met(const vesk_actions::Contract& contract,
                      const std::optional<vesk_actions::door::GivenConfirmation>& given);

}  // namespace vesk_agent::session
