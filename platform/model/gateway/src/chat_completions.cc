/*
 * Converts a Messages-shaped request into a chat-completions request, and a chat-completions
 * answer body back into a Messages-shaped answer. request_from_messages walks the request in
 * order: model, max_tokens, system, each history message, then tools. It hands each message to
 * assistant_message or append_user_messages, and any helper's failure ends the whole translation
 * through VESK_TRY, so a partial request is never returned. answer_to_messages goes the other way
 * and never fails. It reads only the first choice, rebuilds its text, tool calls and stop reason
 * with input_of and stop_reason_of, and returns bodies it cannot read untouched.
 */
#include "vesk_model_gateway/chat_completions.h"

#include "vesk/json.h"

namespace vesk_model_gateway::chat_completions {
namespace {

using Json = nlohmann::ordered_json;

// Paragraphs of several text blocks of one message are joined as paragraphs.
constexpr std::string_view kTextJoin = "\n\n";

// Used only to name the offending value's type in error texts.
std::string type_of(const Json& value) { return vesk::json::type_name(value); }

// No separator goes before the first piece, so "a" and "b" join to "a\n\nb" while a single text
// stays as it is.
void append_text(std::string& joined, std::string_view text) {
  if (!joined.empty()) joined += kTextJoin;
  joined += text;
}

// The text of a "system" member or a tool result's "content": a text, or an array of text blocks.
vesk::Result<std::string> text_of(const Json& value, std::string_view what) {
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_array()) return vesk::fail(std::string(what) + " must be a string or an array of text blocks, not " + type_of(value));
  std::string joined;
  for (const auto& block : value) {
    // Any non-text block, or a text block whose "text" is missing or not a string, fails the whole
    // value instead of being skipped.
    if (!block.is_object() || block.value("type", Json()) != "text" || !block.contains("text") || !block["text"].is_string()) {
      return vesk::fail(std::string(what) + " holds a block that is not a text block");
    }
    append_text(joined, block["text"].get_ref<const std::string&>());
  }
  return joined;
}

vesk::Result<Json> tool_call(const Json& block, std::size_t index) {
  // The index is the block's position within its message; the caller adds the message's own
  // position as context.
  const auto where = "tool_use block " + std::to_string(index);
  if (!block.contains("id") || !block["id"].is_string()) return vesk::fail(where + " has no string \"id\"");
  if (!block.contains("name") || !block["name"].is_string()) return vesk::fail(where + " has no string \"name\"");
  // A tool use without "input" is sent with the arguments "{}"; the arguments are always sent as
  // serialized JSON text, never as an object.
  const Json input = block.contains("input") ? block["input"] : Json::object();
  return Json{{"id", block["id"]},
              {"type", "function"},
              {"function", Json{{"name", block["name"]}, {"arguments", vesk::json::to_text(input)}}}};
}

// An assistant message: its text as content, its tool uses as tool calls.
vesk::Result<Json> assistant_message(const Json& blocks) {
  std::string text;
  Json calls = Json::array();
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto& block = blocks[i];
    // A block that is not an object gets the empty type, so it ends in the failure branch and is
    // reported as type "".
    const auto type = block.is_object() ? block.value("type", std::string()) : std::string();
    // A "text" block without a string "text" also falls to the failure branch instead of being
    // ignored.
    if (type == "text" && block.contains("text") && block["text"].is_string()) {
      append_text(text, block["text"].get_ref<const std::string&>());
    } else if (type == "tool_use") {
      auto call = VESK_TRY(tool_call(block, i));
      calls.push_back(std::move(call));
    } else {
      return vesk::fail("an assistant message holds a block of type \"" + type +
                        "\", which the chat-completions dialect cannot carry");
    }
  }
  // Content is null rather than "" when the message held only tool uses, and tool_calls is left
  // out when there were none.
  Json message{{"role", "assistant"}, {"content", text.empty() ? Json() : Json(text)}};
  if (!calls.empty()) message["tool_calls"] = std::move(calls);
  return message;
}

// A user message: a "tool" message per tool result, then one user message with the text.
vesk::Result<void> append_user_messages(const Json& blocks, Json& messages) {
  std::string text;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto& block = blocks[i];
    const auto type = block.is_object() ? block.value("type", std::string()) : std::string();
    if (type == "text" && block.contains("text") && block["text"].is_string()) {
      append_text(text, block["text"].get_ref<const std::string&>());
    } else if (type == "tool_result") {
      if (!block.contains("tool_use_id") || !block["tool_use_id"].is_string()) {
        return vesk::fail("tool_result block " + std::to_string(i) + " has no string \"tool_use_id\"");
      }
      const auto content = block.contains("content") ? VESK_TRY(text_of(block["content"], "a tool result's content"))
                                                     : std::string();
      // Each tool result becomes its own "tool" message at once, so results keep their order and
      // precede the user's text; a result without content gets the empty string.
      messages.push_back(Json{{"role", "tool"}, {"tool_call_id", block["tool_use_id"]}, {"content", content}});
    } else {
      return vesk::fail("a user message holds a block of type \"" + type +
                        "\", which the chat-completions dialect cannot carry");
    }
  }
  // A user message made only of tool results adds no user message at all; text pieces separated by
  // tool results are still merged into one message.
  if (!text.empty()) messages.push_back(Json{{"role", "user"}, {"content", text}});
  return {};
}

vesk::Result<Json> tools_of(const Json& tools) {
  if (!tools.is_array()) return vesk::fail("\"tools\" must be an array, not " + type_of(tools));
  Json out = Json::array();
  for (const auto& tool : tools) {
    if (!tool.is_object() || !tool.contains("name") || !tool["name"].is_string()) {
      return vesk::fail("a tool has no string \"name\"");
    }
    Json function{{"name", tool["name"]}};
    if (tool.contains("description")) function["description"] = tool["description"];
    // Without input_schema a tool still gets the parameters {"type":"object"}; a description is
    // copied whatever its type.
    function["parameters"] = tool.contains("input_schema") ? tool["input_schema"] : Json{{"type", "object"}};
    out.push_back(Json{{"type", "function"}, {"function", std::move(function)}});
  }
  return out;
}

// A tool call's arguments as the Messages shape's "input": the object they encode; "" for no
// arguments is the empty object; anything else stays as it came, for the caller to refuse.
Json input_of(const Json& arguments) {
  if (arguments.is_object()) return arguments;
  // A missing or null arguments value, which answer_to_messages passes when the function has none,
  // becomes {}; so does a number or an array.
  if (!arguments.is_string()) return Json::object();
  const auto& text = arguments.get_ref<const std::string&>();
  // Text made only of spaces, tabs and line breaks counts as no arguments.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return Json::object();
  auto parsed = vesk::json::parse_strict(text);
  if (parsed && parsed->is_object()) return std::move(*parsed);
  // Text that does not parse to a JSON object, such as an array or cut-off JSON, is returned as
  // the original string.
  return arguments;
}

Json stop_reason_of(const Json& choice, const Json& message, bool has_tool_calls) {
  // A refusal member outranks any finish_reason, even "stop", and any non-null value counts, not
  // only a string.
  if (message.contains("refusal") && !message["refusal"].is_null()) return "refusal";
  const auto finish = choice.contains("finish_reason") ? choice["finish_reason"] : Json();
  // Without a string finish_reason, the presence of any tool call decides between "tool_use" and
  // "end_turn".
  if (!finish.is_string()) return has_tool_calls ? "tool_use" : "end_turn";
  const auto& reason = finish.get_ref<const std::string&>();
  if (reason == "tool_calls" || reason == "function_call") return "tool_use";
  if (reason == "stop") return "end_turn";
  if (reason == "length") return "max_tokens";
  if (reason == "content_filter") return "refusal";
  // An unknown reason is passed through as it came.
  return reason;
}

}  // namespace

vesk::Result<Json> request_from_messages(const Json& request, std::string_view model_id) {
  if (!request.is_object()) return vesk::fail("the request must be a JSON object, not " + type_of(request));
  Json out = Json::object();
  // A non-empty model_id replaces the request's own "model"; when there is neither, the output
  // carries no model.
  if (!model_id.empty()) {
    out["model"] = model_id;
  } else if (request.contains("model")) {
    out["model"] = request["model"];
  }
  // max_tokens is copied whatever its type.
  if (request.contains("max_tokens")) out["max_tokens"] = request["max_tokens"];

  Json messages = Json::array();
  if (request.contains("system")) {
    // Read before the message is built: an early return from inside a braced list would leak the
    // members already made.
    auto system = VESK_TRY(text_of(request["system"], "\"system\""));
    messages.push_back(Json{{"role", "system"}, {"content", std::move(system)}});
  }
  // A request without "messages" yields only the system message, if it has one.
  const Json history = request.contains("messages") ? request["messages"] : Json::array();
  if (!history.is_array()) return vesk::fail("\"messages\" must be an array, not " + type_of(history));
  for (std::size_t i = 0; i < history.size(); ++i) {
    const auto& message = history[i];
    const auto where = "message " + std::to_string(i);
    if (!message.is_object() || !message.contains("role") || !message["role"].is_string()) {
      return vesk::fail(where + " has no string \"role\"");
    }
    const auto& role = message["role"].get_ref<const std::string&>();
    // Only the user and assistant roles are accepted; a "system" role inside the history fails
    // instead of being merged with the top-level system text.
    if (role != "user" && role != "assistant") return vesk::fail(where + " has the role \"" + role + "\"");
    // A message without content is sent with the content ""; string content is passed on for
    // either role without looking for blocks.
    const Json content = message.contains("content") ? message["content"] : Json("");
    if (content.is_string()) {
      messages.push_back(Json{{"role", role}, {"content", content}});
    } else if (!content.is_array()) {
      return vesk::fail(where + ": \"content\" must be a string or an array, not " + type_of(content));
    } else if (role == "assistant") {
      auto assistant = VESK_TRY_CONTEXT(assistant_message(content), where);
      messages.push_back(std::move(assistant));
    } else {
      // User blocks can add several messages, so the helper appends them to messages itself
      // instead of returning one.
      VESK_TRY_CONTEXT(append_user_messages(content, messages), where);
    }
  }
  out["messages"] = std::move(messages);
  if (request.contains("tools")) {
    auto tools = VESK_TRY(tools_of(request["tools"]));
    // An empty tools array is dropped rather than sent as [].
    if (!tools.empty()) out["tools"] = std::move(tools);
  }
  return out;
}

std::string answer_to_messages(std::string_view body) {
  auto parsed = vesk::json::parse_strict(body);
  // Bodies that cannot be read come back byte for byte, so the caller sees the service's own text;
  // only choice 0 is ever read.
  if (!parsed || !parsed->is_object()) return std::string(body);
  const auto& reply = *parsed;
  if (!reply.contains("choices") || !reply["choices"].is_array() || reply["choices"].empty()) return std::string(body);
  const auto& choice = reply["choices"][0];
  if (!choice.is_object() || !choice.contains("message") || !choice["message"].is_object()) return std::string(body);
  const auto& message = choice["message"];

  Json content = Json::array();
  std::string text;
  if (message.contains("content")) {
    if (message["content"].is_string()) {
      text = message["content"].get<std::string>();
    } else if (message["content"].is_array()) {
      // Some servers give the content as parts; their text parts are the text.
      for (const auto& part : message["content"]) {
        if (part.is_object() && part.contains("text") && part["text"].is_string()) {
          append_text(text, part["text"].get_ref<const std::string&>());
        }
      }
    }
  }
  // A refusal text stands in only when there is no content text; when neither gives text, no text
  // block is added.
  if (text.empty() && message.contains("refusal") && message["refusal"].is_string()) {
    text = message["refusal"].get<std::string>();
  }
  if (!text.empty()) content.push_back(Json{{"type", "text"}, {"text", text}});

  bool has_tool_calls = false;
  if (message.contains("tool_calls") && message["tool_calls"].is_array()) {
    for (const auto& call : message["tool_calls"]) {
      // Entries that are not objects are skipped and do not set has_tool_calls.
      if (!call.is_object()) continue;
      has_tool_calls = true;
      Json block{{"type", "tool_use"}};
      // A call without an id or a function name gives a tool_use block missing that member rather
      // than an error.
      if (call.contains("id")) block["id"] = call["id"];
      const Json function = call.contains("function") && call["function"].is_object() ? call["function"] : Json::object();
      if (function.contains("name")) block["name"] = function["name"];
      block["input"] = input_of(function.contains("arguments") ? function["arguments"] : Json());
      content.push_back(std::move(block));
    }
  }

  Json out{{"type", "message"}, {"role", "assistant"}};
  // The model is copied only when it is a string; every other member of the reply is dropped.
  if (reply.contains("model") && reply["model"].is_string()) out["model"] = reply["model"];
  out["content"] = std::move(content);
  out["stop_reason"] = stop_reason_of(choice, message, has_tool_calls);
  return vesk::json::to_text(out);
}

}  // namespace vesk_model_gateway::chat_completions
