// Translation between the Messages shape the planner speaks and the OpenAI-compatible chat
// completions shape that model servers on one's own machine offer.
//
// Request: "system" becomes the first message, of role "system"; each tool becomes a "function"
// tool with its input schema as "parameters"; an assistant's "tool_use" blocks become its
// "tool_calls" (arguments as JSON text); a user's "tool_result" blocks become "tool" messages
// answering their call, placed before the user's own text so that they follow the calls they
// answer; "text" blocks become the message's content.
//
// Answer: the first choice's message content becomes a "text" block, each tool call a "tool_use"
// block with its arguments read back into an object, and "finish_reason" a "stop_reason"
// (tool_calls: "tool_use", stop: "end_turn", length: "max_tokens", content_filter or a
// "refusal" in the message: "refusal").
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vesk/error.h"

namespace vesk_model_gateway::chat_completions {

// The chat-completions request for a Messages-shaped request; an error names the part that cannot
// be expressed (a block type the dialect has no place for, a member of the wrong type).
vesk::Result<nlohmann::ordered_json> request_from_messages(const nlohmann::ordered_json& request,
                                                           std::string_view model_id);

// The Messages-shaped answer for a chat-completions answer body. A body that is not JSON, or JSON
// without a first choice holding a message, is returned unchanged.
std::string answer_to_messages(std::string_view body);

}  // namespace vesk_model_gateway::chat_completions
