// The chat catalogue: the resources and actions the chat application publishes for its document.
//
// Workspaces with their channels and categories, the calls of voice channels, and the people. Each
// action's builder yields a chat action (kind "chat.action") or a chat operation (kind
// "chat.operation", carried out by the chat application itself). Building reads the document once;
// the builders hold what they need and never touch the document.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "automerge/document.h"
#include "chat/action.h"
#include "chat/document.h"
#include "chat/mentions.h"
#include "vesk_actions/resource.h"

namespace chat {

// Who looks at the catalogue: the author of posted messages, the reader of `mark-read` and the
// person whose call state decides the call actions.
struct ChatView {
  std::string person;
  // Seconds since the Unix epoch, asked when a message is built (the wall clock by default).
  std::function<std::uint64_t()> now_seconds;
};

std::vector<vesk_actions::Resource> catalogue(const automerge::Document& document, const ChatView& view);

}  // namespace chat
