// The chat application as a caller registers it: package "so.vesk.chat", resources under "chat.",
// documents whose root `seeded` is true, actions of the kind "chat.action".
#pragma once

#include "vesk_actions/app_registration.h"

namespace chat {

// The registration; its decoder holds no mutable state. The catalogue is built for nobody in
// particular: a caller standing in the conversation has no person of its own there.
const vesk_actions::AppRegistration& registration();

}  // namespace chat
