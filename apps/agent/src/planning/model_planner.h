// The model planner: asking a model which published operations carry an instruction out.
//
// The model sees the document and the instruction, discovers the catalogue through the discovery
// tools one turn at a time, and answers with one `plan` call. The exchange is bounded (12 turns,
// the model time-out, which also bounds the gateway's own retries), the plan is checked against
// the operation ids the model was actually shown, and each step is resolved against the catalogue.
// Every failure is a `ModelUnavailable` value: the caller falls back to the keyword planner.
//
// The service is not trusted with what it sends: the provider's secrets are scrubbed from every
// answer before anything is read out of it, a failure's reason is cut to kMaxReasonCharacters, and
// what the model's turns carry is sent again only up to a bound (tool inputs and discovery replies
// cut or replaced, at most 16 tool calls a turn).
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "planning/catalogue.h"
#include "planning/resolve.h"
#include "planning/tools.h"
#include "vesk_model_gateway/secret_texts.h"

namespace kestrow {
class ProviderConfig;
}
namespace vesk_model_gateway {
class Gateway;
}

namespace vesk_agent::planning {

// How the agent may ask a model, resolved once at start-up.
struct ModelSetup {
  // The model the provider configuration selects; absent when there is no active profile, it
  // selects no model, or none of its model descriptors is the selected one.
  struct Model {
    std::string provider_id;
    std::string provider_label;
    std::string model_id;
    bool discovery_negotiated = false;
  };
  std::optional<Model> model;
  bool use_model = true;  // false with --no-model
  std::chrono::milliseconds model_timeout{9000};
};

ModelSetup resolve_model_setup(const kestrow::ProviderConfig& config, bool use_model,
                               std::chrono::milliseconds model_timeout);

struct PlanStep {
  std::string operation;
  Json arguments;
};

struct ModelPlan {
  std::vector<PlanStep> steps;
  std::string why;                  // at most 200 characters
  std::optional<std::string> then;  // at most 240 characters; absent when blank
};

namespace unavailable {
struct NoApiKey {
  bool operator==(const NoApiKey&) const = default;
};
struct SwitchedOff {
  bool operator==(const SwitchedOff&) const = default;
};
struct CallFailed {
  std::string message;
  bool operator==(const CallFailed&) const = default;
};
// A step of the model's plan did not resolve; carries the step refusal's debug rendering.
struct UnresolvableStep {
  std::string refusal;
  bool operator==(const UnresolvableStep&) const = default;
};
}  // namespace unavailable
using ModelUnavailable = std::variant<unavailable::NoApiKey, unavailable::SwitchedOff, unavailable::CallFailed,
                                      unavailable::UnresolvableStep>;

// "no api key", "switched off", "the call failed: …", "answered "…", which the app does not export".
std::string text(const ModelUnavailable& reason);

namespace decision_status {
struct ByModel {
  std::string why;
  bool operator==(const ByModel&) const = default;
};
struct NotByModel {
  ModelUnavailable reason;
  bool operator==(const NotByModel&) const = default;
};
struct Undecided {
  bool operator==(const Undecided&) const = default;
};
}  // namespace decision_status
using DecisionStatus = std::variant<decision_status::ByModel, decision_status::NotByModel, decision_status::Undecided>;

// "claude-opus-5: {why}", the reason's text, or "decision unavailable".
std::string describe(const DecisionStatus& status);

// One paragraph of the shared document as the model is shown it.
struct DocumentBlock {
  std::string kind;
  std::string text;
};

// The turn limit of one planning conversation.
inline constexpr std::size_t kMaxTurns = 12;

// The longest reason a model's answer may give for not being used ("the call failed: …", an
// unresolvable step's refusal), in characters: it goes into a log line and a run record that every
// participant reads, and a service can make it as long as its answer.
inline constexpr std::size_t kMaxReasonCharacters = 300;

// The first user message: the document's first 60 blocks and the instruction.
std::string first_message(std::string_view instruction, std::span<const DocumentBlock> blocks);

// Checks the input of a `plan` call against what the model was shown; the error is the reason.
std::expected<ModelPlan, std::string> validate_plan(const Json& input, const ListedIds& listed, std::size_t max_steps);

// What one reply of the model leads to: its plan, or the next turn of the conversation (the
// assistant's content blocks as the model sent them, and the results of the tools it called).
struct NextTurn {
  Json content;
  Json tool_results;
};
using ReplyOutcome = std::variant<ModelPlan, NextTurn>;

// Reads one Messages-shaped reply body: a plan checked against `listed`, or the discovery tools it
// calls run against `catalogue` (what they list is added to `listed`). A reply that cannot be used
// is the reason, as a CallFailed. Every text read out of the body is scrubbed of `secrets` first;
// the next turn holds the model's content and the tool results as far as the conversation sends
// them again.
std::expected<ReplyOutcome, ModelUnavailable> read_reply(std::string_view body, ListedIds& listed,
                                                         const ActionCatalogue& catalogue, std::size_t max_steps,
                                                         const vesk_model_gateway::SecretTexts& secrets = {});

std::expected<ModelPlan, ModelUnavailable> plan_with_model(const ModelSetup& setup,
                                                           const vesk_model_gateway::Gateway& gateway,
                                                           std::string_view instruction,
                                                           std::span<const DocumentBlock> blocks,
                                                           const ActionCatalogue& catalogue,
                                                           std::size_t max_steps = kMaxPlanSteps);

struct Decision {
  std::vector<ResolvedStep> steps;
  DecisionStatus status;
};

// The decision for what the model answered: the plan's steps resolved in order (then its
// remainder, when it has one, as a last Text step), credited to the model; otherwise the keyword
// planner's decision of the whole instruction, with the reason the model's answer was not used.
// A plan one of whose steps does not resolve is not used at all.
Decision decision_for(std::expected<ModelPlan, ModelUnavailable> answer, std::string_view instruction,
                      const ActionCatalogue& catalogue);

// The model first; the keyword planner whenever the model is unavailable or a step of its plan
// does not resolve.
Decision decide_instruction(const ModelSetup& setup, const vesk_model_gateway::Gateway& gateway,
                            std::string_view instruction, std::span<const DocumentBlock> blocks,
                            const ActionCatalogue& catalogue);

}  // namespace vesk_agent::planning
