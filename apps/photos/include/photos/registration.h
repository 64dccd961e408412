// The photo editor's entry in an action registry: the decoder for "photos.action".
#pragma once

#include "vesk_actions/registry.h"

namespace photos {

// Registers the decoder that turns the JSON text of a photos action into an applicable action
// owning the decoded value. The decoder holds no mutable state.
void register_actions(vesk_actions::ActionRegistry& registry);

}  // namespace photos
