// The chat application's entry in an action registry: the decoder for "chat.action".
#pragma once

#include "vesk_actions/registry.h"

namespace chat {

// Registers the decoder that turns the JSON text of a chat action into an applicable action owning
// the decoded value. The decoder holds no mutable state.
void register_actions(vesk_actions::ActionRegistry& registry);

}  // namespace chat
