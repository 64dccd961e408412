// The word processor's entry in an action registry: the decoder for "word-processor.action".
#pragma once

#include <memory>

#include "vesk_actions/registry.h"
#include "word_processor/action.h"

namespace word_processor {

inline constexpr const char* kActionKind = "word-processor.action";
inline constexpr const char* kOperationKind = "word-processor.operation";

// Registers the decoder that turns the JSON text of a word-processor action into an applicable
// action owning the decoded value. The decoder holds no mutable state and may be shared.
void register_actions(vesk_actions::ActionRegistry& registry);

// The action as the decoder would hand it out, for callers that already hold the value (the
// agent's own edits): nothing is encoded only to be read back.
std::unique_ptr<vesk_actions::ApplicableAction> applicable(WordProcessorAction action);

}  // namespace word_processor
