// Translation between the Messages shape and the chat-completions shape, case by case, and the
// waits an overloaded service's retry-after asks for.
#include <gtest/gtest.h>

#include <chrono>

#include "retry_policy.h"
#include "vesk_model_gateway/chat_completions.h"

namespace vesk_model_gateway {
namespace {

using Json = nlohmann::ordered_json;

// `what` names the case in failure output, `reply` is the raw service answer, and `expected` is
// the exact serialized Messages shape. The comparison is by text, so member order counts.
struct AnswerCase {
  const char* what;
  std::string reply;
  std::string expected;
};

// Covers how finish reasons map: stop becomes end_turn, tool_calls becomes tool_use, length
// becomes max_tokens, content_filter becomes refusal, and unknown reasons pass through. A null
// reason with calls gives tool_use. Empty string arguments become {}, the model is copied when
// present, a refusal text becomes a text block, and content parts are joined by a blank line.
TEST(ChatCompletionsAnswerTest, TranslatesWellFormedAnswersOnly) {
  const std::vector<AnswerCase> cases = {
      {"text that ends the turn", R"({"choices":[{"message":{"role":"assistant","content":"Done."},"finish_reason":"stop"}]})",
       R"({"type":"message","role":"assistant","content":[{"type":"text","text":"Done."}],"stop_reason":"end_turn"})"},
      {"text and two calls",
       R"({"model":"q","choices":[{"message":{"content":"Let me look.","tool_calls":[)"
       R"({"id":"a","type":"function","function":{"name":"list_applications","arguments":""}},)"
       R"({"id":"b","type":"function","function":{"name":"describe_operation","arguments":"{\"operation\":\"x#y\"}"}}]},)"
       R"("finish_reason":"tool_calls"}]})",
       R"({"type":"message","role":"assistant","model":"q","content":[{"type":"text","text":"Let me look."},)"
       R"({"type":"tool_use","id":"a","name":"list_applications","input":{}},)"
       R"({"type":"tool_use","id":"b","name":"describe_operation","input":{"operation":"x#y"}}],"stop_reason":"tool_use"})"},
      {"arguments already an object",
       R"({"choices":[{"message":{"tool_calls":[{"id":"a","function":{"name":"plan","arguments":{"steps":[]}}}]},"finish_reason":"tool_calls"}]})",
       R"({"type":"message","role":"assistant","content":[{"type":"tool_use","id":"a","name":"plan","input":{"steps":[]}}],"stop_reason":"tool_use"})"},
      // Arguments that are not an object stay as they came, so the planner sees no object.
      {"arguments that are not JSON",
       R"({"choices":[{"message":{"tool_calls":[{"id":"a","function":{"name":"plan","arguments":"{steps"}}]},"finish_reason":"tool_calls"}]})",
       R"({"type":"message","role":"assistant","content":[{"type":"tool_use","id":"a","name":"plan","input":"{steps"}],"stop_reason":"tool_use"})"},
      {"call without id or name", R"({"choices":[{"message":{"tool_calls":[{"function":{}}]},"finish_reason":null}]})",
       R"({"type":"message","role":"assistant","content":[{"type":"tool_use","input":{}}],"stop_reason":"tool_use"})"},
      {"cut at the length limit", R"({"choices":[{"message":{"content":"par"},"finish_reason":"length"}]})",
       R"({"type":"message","role":"assistant","content":[{"type":"text","text":"par"}],"stop_reason":"max_tokens"})"},
      {"content filter", R"({"choices":[{"message":{"content":null},"finish_reason":"content_filter"}]})",
       R"({"type":"message","role":"assistant","content":[],"stop_reason":"refusal"})"},
      {"refusal in the message", R"({"choices":[{"message":{"content":null,"refusal":"I can't."},"finish_reason":"stop"}]})",
       R"({"type":"message","role":"assistant","content":[{"type":"text","text":"I can't."}],"stop_reason":"refusal"})"},
      {"content as parts", R"({"choices":[{"message":{"content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]},"finish_reason":"stop"}]})",
       R"({"type":"message","role":"assistant","content":[{"type":"text","text":"a\n\nb"}],"stop_reason":"end_turn"})"},
      {"unknown finish reason kept", R"({"choices":[{"message":{"content":"x"},"finish_reason":"eos"}]})",
       R"({"type":"message","role":"assistant","content":[{"type":"text","text":"x"}],"stop_reason":"eos"})"},
      // Not a chat answer: returned as it came, for the caller to report.
      {"not JSON", "<html>Bad gateway</html>", "<html>Bad gateway</html>"},
      {"JSON without choices", R"({"content":[]})", R"({"content":[]})"},
      {"empty choices", R"({"choices":[]})", R"({"choices":[]})"},
      {"choice without message", R"({"choices":[{"text":"legacy"}]})", R"({"choices":[{"text":"legacy"}]})"},
      {"duplicate member", R"({"choices":[],"choices":[]})", R"({"choices":[],"choices":[]})"},
  };
  // EXPECT keeps going after a mismatch, and `c.what` names each failing case.
  for (const auto& c : cases) {
    EXPECT_EQ(chat_completions::answer_to_messages(c.reply), c.expected) << c.what;
  }
}

// Checks that the system blocks are joined with "\n\n" and that the request's model is replaced by
// the argument. A tool result without content becomes an empty string, and an assistant turn
// holding only calls gets null content.
TEST(ChatCompletionsRequestTest, UserTurnWithResultsAndText) {
  const auto request = Json::parse(R"({"model":"ignored","system":[{"type":"text","text":"a"},{"type":"text","text":"b"}],
    "messages":[{"role":"user","content":[
      {"type":"text","text":"also this"},
      {"type":"tool_result","tool_use_id":"t1","content":[{"type":"text","text":"one"}]},
      {"type":"tool_result","tool_use_id":"t2","content":"two"},
      {"type":"tool_result","tool_use_id":"t3"}]},
      {"role":"assistant","content":[{"type":"tool_use","id":"t4","name":"plan"}]}]})");
  auto translated = chat_completions::request_from_messages(request, "chosen");
  ASSERT_TRUE(translated) << translated.error().display_chain();
  // Tool answers come first so that they directly follow the calls they answer; no "tools" member
  // when the request offers none; a call without input has empty arguments.
  EXPECT_EQ(translated->dump(),
            R"({"model":"chosen","messages":[{"role":"system","content":"a\n\nb"},)"
            R"({"role":"tool","tool_call_id":"t1","content":"one"},{"role":"tool","tool_call_id":"t2","content":"two"},)"
            R"({"role":"tool","tool_call_id":"t3","content":""},{"role":"user","content":"also this"},)"
            R"({"role":"assistant","content":null,"tool_calls":[{"id":"t4","type":"function","function":{"name":"plan","arguments":"{}"}}]}]})");
}

// Each message is matched as a substring of the whole error chain, so the wording may sit at any
// level. ASSERT_FALSE ends the test at the first input that translates without error.
TEST(ChatCompletionsRequestTest, WhatTheDialectCannotCarryIsAnError) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {R"([])", "the request must be a JSON object"},
      {R"({"messages":{}})", "\"messages\" must be an array"},
      {R"({"messages":[{"content":"x"}]})", "message 0 has no string \"role\""},
      {R"({"messages":[{"role":"system","content":"x"}]})", "message 0 has the role \"system\""},
      {R"({"messages":[{"role":"user","content":7}]})", "\"content\" must be a string or an array"},
      {R"({"messages":[{"role":"user","content":[{"type":"image"}]}]})", "message 0: a user message holds a block of type \"image\""},
      {R"({"messages":[{"role":"assistant","content":[{"type":"tool_use","name":"x"}]}]})", "tool_use block 0 has no string \"id\""},
      {R"({"messages":[{"role":"user","content":[{"type":"tool_result"}]}]})", "no string \"tool_use_id\""},
      {R"({"messages":[{"role":"user","content":[{"type":"tool_result","tool_use_id":"a","content":[{"type":"image"}]}]}]})",
       "holds a block that is not a text block"},
      {R"({"system":5})", "\"system\" must be a string or an array"},
      {R"({"tools":{}})", "\"tools\" must be an array"},
      {R"({"tools":[{"description":"x"}]})", "a tool has no string \"name\""},
  };
  for (const auto& [text, says] : cases) {
    auto translated = chat_completions::request_from_messages(Json::parse(text), "m");
    ASSERT_FALSE(translated) << text;
    EXPECT_NE(translated.error().display_chain().find(says), std::string::npos)
        << text << ": " << translated.error().display_chain();
  }
}

// A Retry-After value is either whole seconds or an HTTP date measured from `date`. Surrounding
// spaces are trimmed, waits are capped at 365 days, and past dates give 0. Negative, fractional,
// worded and empty values give nullopt. For example, 07:28:05 against 07:28:00 is 5 s, so 5000 ms.
TEST(RetryPolicyTest, RetryAfterWaits) {
  using std::chrono::milliseconds;
  // Wed, 21 Oct 2015 07:28:00 GMT
  const auto date = std::chrono::system_clock::from_time_t(1445412480);
  const std::vector<std::pair<const char*, std::optional<milliseconds>>> cases = {
      {"0", milliseconds(0)},
      {" 3 ", milliseconds(3000)},
      {"120", milliseconds(120000)},
      {"99999999999999999999999", milliseconds(365LL * 24 * 3600 * 1000)},
      {"Wed, 21 Oct 2015 07:28:05 GMT", milliseconds(5000)},
      {"Wed, 21 Oct 2015 07:27:00 GMT", milliseconds(0)},
      // More than a year ahead (366 days) is held at a year; dates past what the clock's ticks can
      // hold ask for that longest wait too, not for none.
      {"Fri, 21 Oct 2016 07:28:00 GMT", milliseconds(365LL * 24 * 3600 * 1000)},
      {"Sat, 01 Jan 2300 00:00:00 GMT", milliseconds(365LL * 24 * 3600 * 1000)},
      {"Fri, 31 Dec 9999 23:59:59 GMT", milliseconds(365LL * 24 * 3600 * 1000)},
      {"Thu, 01 Jan 1970 00:00:00 GMT", milliseconds(0)},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [value, wait] : cases) {
    EXPECT_EQ(detail::retry_after_wait(value, date), wait) << value;
  }
  // The backoff doubles from 200 ms at attempt 2 to 400 ms at attempt 3 and is held at 2000 ms by
  // attempt 9.
  EXPECT_EQ(detail::backoff(2), milliseconds(200));
  EXPECT_EQ(detail::backoff(3), milliseconds(400));
  EXPECT_EQ(detail::backoff(9), milliseconds(2000));
  // Only 429, 503 and 529 count as overloaded; the other 5xx statuses listed here, 500 and 502, do
  // not.
  for (int status : {429, 503, 529}) EXPECT_TRUE(detail::is_overloaded(status)) << status;
  for (int status : {200, 500, 502, 401}) EXPECT_FALSE(detail::is_overloaded(status)) << status;
}

}  // namespace
}  // namespace vesk_model_gateway
