// Fuzz target: one reply of a model service, in either dialect. The first byte chooses the
// dialect (even: Messages-style, read as it is; odd: OpenAI-compatible chat completions, first
// translated by the gateway), the rest is the body. The reply is read as the planner reads it,
// against a catalogue of broker entries whose ids the conversation has listed: a plan is resolved
// into a decision, tool calls are answered, and a reply that cannot be used gives its reason.
// Whatever comes of it (the reason, the decision's text, the next turn's content and tool results)
// must be UTF-8 that the strict JSON writer takes, since it goes on into a request, a log line or
// the document.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "planning/model_planner.h"
#include "vesk_model_gateway/chat_completions.h"

namespace {

using namespace vesk_agent::planning;
constexpr const char* kTarget = "model reply";

const ActionCatalogue& catalogue() {
  static const auto providers = vesk_agent::fuzzing::broker_providers();
  static const ActionCatalogue built = ActionCatalogue::build({}, vesk_agent::fuzzing::agent_permissions(), providers);
  return built;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vesk_agent::fuzzing::expect_utf8;
  using vesk_agent::fuzzing::expect_writable;
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string body =
      (data[0] & 1) ? vesk_model_gateway::chat_completions::answer_to_messages(rest) : std::string(rest);

  ListedIds listed;
  for (const auto& entry : catalogue().entries()) listed.add(entry.operation_id());
  auto outcome = read_reply(body, listed, catalogue(), kMaxPlanSteps);
  if (!outcome) {
    expect_utf8(kTarget, text(outcome.error()));
    return 0;
  }
  if (auto* next = std::get_if<NextTurn>(&*outcome)) {
    expect_writable(kTarget, next->content);
    expect_writable(kTarget, next->tool_results);
    return 0;
  }
  const auto decision = decision_for(std::move(std::get<ModelPlan>(*outcome)), "insert a table", catalogue());
  expect_utf8(kTarget, describe(decision.status));
  return 0;
}
