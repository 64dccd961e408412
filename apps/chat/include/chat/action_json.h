// The JSON form of chat actions: externally tagged, one member named by the variant holding the
// variant's fields by name. Optional fields may be omitted or null; unknown members are ignored.
#pragma once

#include <string>
#include <string_view>

#include "chat/action.h"
#include "vesk/error.h"
#include "vesk/json.h"

namespace chat {

inline constexpr const char* kActionKind = "chat.action";

// The variant's name ("SendMessage", …).
std::string_view variant_name(const ChatAction& action);

// Serialising cannot fail.
Json to_json(const ChatAction& action);
std::string encode_action(const ChatAction& action);

vesk::Result<ChatAction> action_from_json(const Json& json);
// Reads one JSON value (strictly: duplicate members and trailing text are refused).
vesk::Result<ChatAction> decode_action(std::string_view json_text);

// The variant name and its fields by name, texts quoted.
std::string debug_render(const ChatAction& action);

// The supporting types, for the document layout and the printer.
Json to_json(const Attachment& attachment);
Json to_json(const ResourceRef& reference);
vesk::Result<Attachment> attachment_from_json(const Json& json);
vesk::Result<ResourceRef> reference_from_json(const Json& json);

}  // namespace chat
