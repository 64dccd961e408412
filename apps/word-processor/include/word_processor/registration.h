// The word processor's entry in an action registry: the decoder for "word-processor.action".
#pragma once

#include "vesk_actions/registry.h"

namespace word_processor {

inline constexpr const char* kActionKind = "word-processor.action";
inline constexpr const char* kOperationKind = "word-processor.operation";

// Registers the decoder that turns the JSON text of a word-processor action into an applicable
// action owning the decoded value. The decoder holds no mutable state and may be shared.
void register_actions(vesk_actions::ActionRegistry& registry);

}  // namespace word_processor
