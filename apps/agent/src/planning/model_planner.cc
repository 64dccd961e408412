/*
 * Runs a bounded tool-calling conversation with a model through the gateway to turn an instruction
 * into catalogue operations, and falls back to the keyword planner when that fails. converse sends
 * the first message, then on each turn sends the request with the time still left and passes the
 * reply to read_reply. The reply either yields a checked plan, or the model's trimmed turn and its
 * tool results are appended to the messages. The ListedIds set lives for one conversation:
 * run_tool adds to it and validate_plan accepts only ids in it. plan_with_model checks the setup
 * first and scrubs failure messages; decision_for resolves each step, and any failure yields the
 * keyword decision.
 */
#include "planning/model_planner.h"

#include <algorithm>

#include "kestrow/provider_config.h"
#include "planning/keywords.h"
#include "vesk/characters.h"
#include "vesk/json.h"
#include "vesk/log.h"
#include "vesk/white_space.h"
#include "vesk_model_gateway/gateway.h"
#include "vesk_model_gateway/secret_texts.h"

namespace vesk_agent::planning {
namespace {

using Clock = std::chrono::steady_clock;

// Only the first 60 blocks are shown, each trimmed and cut to 200 characters, so the first message
// stays bounded however long the document is.
constexpr std::size_t kShownBlocks = 60;
constexpr std::size_t kShownBlockCharacters = 200;
// Applied in validate_plan to the plan's why and in then_of to its then, both counted in
// characters rather than bytes.
constexpr std::size_t kWhyCharacters = 200;
constexpr std::size_t kThenCharacters = 240;
constexpr int kMaxTokens = 4096;
constexpr const char* kSystem =
    "Drive Vesk exclusively through the resource/action tools. Discover before planning. Preserve every "
    "argument's declared JSON type. Never invent an operation id or parameter.";
// Whatever model is configured, a decision is credited to this name in logs and run records.
constexpr const char* kCreditedModel = "claude-opus-5";

// What of the model's own turns the conversation sends again on the next turn. A service may
// answer with megabytes of tool input or text each turn; sent back whole on every later turn, it
// would grow each request by that much. A tool input over its bound is replaced by a note of its
// size; other blocks are kept while the turn's budget lasts.
constexpr std::size_t kMaxResentInputBytes = 8 * 1024;
// One budget is shared by a turn's non-tool blocks and the tool inputs it keeps, counted in dumped
// JSON bytes.
constexpr std::size_t kMaxResentTurnBytes = 64 * 1024;
// A discovery reply is cut to this before it is sent (a listing of long labels from peers).
constexpr std::size_t kMaxResentResultBytes = 16 * 1024;
// Tool calls one turn may make, and the longest id or name a call may carry: every call is
// answered and sent again, so their number and size bound what a turn adds.
constexpr std::size_t kMaxToolCallsPerTurn = 16;
// An id or name over this length rejects the whole turn in tool_calls_of; the same bound is
// applied to names.
constexpr std::size_t kMaxToolCallIdBytes = 256;

ModelUnavailable call_failed(std::string message) { return unavailable::CallFailed{std::move(message)}; }

// A text that came from the service, cut for a log line and a run record.
std::string bounded(std::string_view text) { return vesk::cut_characters(text, kMaxReasonCharacters); }

// A discovery reply cut to what the conversation carries.
std::string resendable_result(std::string text) {
  // The loop below indexes text[cut], which is valid here because the text is longer than the cut.
  if (text.size() <= kMaxResentResultBytes) return text;
  std::size_t cut = kMaxResentResultBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  // The note is added after the cut, so a cut reply ends up slightly longer than
  // kMaxResentResultBytes.
  text += "\n… (cut: the reply was longer than the conversation carries)";
  return text;
}

// The model's turn as the next request repeats it (see kMaxResentTurnBytes).
Json resendable_turn(const Json& content) {
  Json kept = Json::array();
  std::size_t spent = 0;
  for (const auto& block : content) {
    const auto type = block.is_object() ? block.find("type") : block.end();
    const bool tool_use = block.is_object() && type != block.end() && *type == "tool_use";
    if (!tool_use) {
      const std::size_t size = block.dump().size();
      // This is continue, not break, so a later, smaller block can still fit. With 60 KiB spent, a
      // 10 KiB text block is skipped and a 2 KiB block after it is kept.
      if (spent + size > kMaxResentTurnBytes) continue;
      spent += size;
      kept.push_back(block);
      continue;
    }
    // A call is always repeated, as its result answers it: its type, id and name (checked short
    // already) as they came, and its input unless that has to give way. Nothing else it carried
    // is sent again.
    Json call = Json::object();
    call["type"] = "tool_use";
    // at() relies on tool_calls_of having already accepted this content in read_reply, so every
    // tool_use block has a string id and name.
    call["id"] = block.at("id");
    call["name"] = block.at("name");
    if (const auto input = block.find("input"); input != block.end()) {
      const std::size_t size = input->dump().size();
      // An input is kept only if it is at most 8 KiB and still fits the turn's budget. A call
      // without input is sent again without one. The call itself is always kept, so its type, id
      // and name may go past the budget.
      if (size <= kMaxResentInputBytes && spent + size <= kMaxResentTurnBytes) {
        call["input"] = *input;
        spent += size;
      } else {
        call["input"] = Json{{"omitted", "an input of " + std::to_string(size) + " bytes, too long to send again"}};
      }
    }
    kept.push_back(std::move(call));
  }
  return kept;
}

std::string shown_block_text(std::string_view text) {
  return vesk::cut_characters(vesk::trim_white_space(text), kShownBlockCharacters);
}

// Built afresh each turn because the tool definitions depend on `listed`, which grows as discovery
// calls run.
Json request_for(const ModelSetup::Model& model, const ListedIds& listed, std::size_t max_steps,
                 const Json& messages) {
  Json request = Json::object();
  request["model"] = model.model_id;
  request["max_tokens"] = kMaxTokens;
  request["system"] = kSystem;
  request["tools"] = tool_definitions(listed, max_steps);
  request["messages"] = messages;
  return request;
}

struct ToolCall {
  std::string id;
  std::string name;
  Json input;
};

// The tool calls of one turn's content blocks, in order, or why the turn cannot be used.
std::expected<std::vector<ToolCall>, std::string> tool_calls_of(const Json& content) {
  std::vector<ToolCall> calls;
  bool saw_plan = false;
  for (const auto& block : content) {
    // Text blocks and non-object blocks are skipped here; only tool_use blocks become calls.
    if (!block.is_object()) continue;
    const auto type = block.find("type");
    if (type == block.end() || *type != "tool_use") continue;
    // Checked before a call is added, so 16 calls pass and a 17th rejects the whole turn.
    if (calls.size() == kMaxToolCallsPerTurn) {
      return std::unexpected("the model made more than " + std::to_string(kMaxToolCallsPerTurn) + " tool calls in one turn");
    }
    const auto id = block.find("id");
    if (id == block.end() || !id->is_string()) return std::unexpected("tool call had no id");
    const auto name = block.find("name");
    if (name == block.end() || !name->is_string()) return std::unexpected("tool call had no name");
    if (id->get_ref<const std::string&>().size() > kMaxToolCallIdBytes ||
        name->get_ref<const std::string&>().size() > kMaxToolCallIdBytes) {
      return std::unexpected("a tool call's id or name was longer than " + std::to_string(kMaxToolCallIdBytes) + " bytes");
    }
    const auto input = block.find("input");
    const bool is_plan = name->get_ref<const std::string&>() == kPlanTool;
    // A plan must stand alone in its turn. [list, plan] fails at the plan because calls is not
    // empty; [plan, list] fails at the list because saw_plan is set.
    if (saw_plan || (is_plan && !calls.empty())) return std::unexpected("plan must be the only tool call in its turn");
    saw_plan = saw_plan || is_plan;
    calls.push_back({id->get<std::string>(), name->get<std::string>(),
                     input != block.end() && input->is_object() ? *input : Json::object()});
  }
  return calls;
}

// The time left of the model time-out, in whole milliseconds; nothing once it has run out.
std::optional<std::chrono::milliseconds> time_left(const ModelSetup& setup, Clock::time_point started) {
  // The timer starts when the conversation starts, not when the turn does. With a 9000 ms time-out
  // and 8200 ms elapsed, 800 ms is returned; at 9000 ms or more, nothing.
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  if (elapsed >= setup.model_timeout) return std::nullopt;
  return setup.model_timeout - elapsed;
}

// Returns nothing when then is absent, not a string, or only white space; otherwise its trimmed
// text, cut to 240 characters.
std::optional<std::string> then_of(const Json& input) {
  const auto then = input.find("then");
  if (then == input.end() || !then->is_string()) return std::nullopt;
  const std::string_view trimmed = vesk::trim_white_space(then->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(vesk::first_characters(trimmed, kThenCharacters));
}

}  // namespace

ModelSetup resolve_model_setup(const kestrow::ProviderConfig& config, bool use_model,
                               std::chrono::milliseconds model_timeout) {
  // Starts with no model, so each early return below still carries use_model and the time-out.
  ModelSetup setup{std::nullopt, use_model, model_timeout};
  const auto* profile = config.active_profile();
  if (profile == nullptr || profile->selected_model.empty()) return setup;
  const auto& selected = profile->selected_model;
  // The selected id must match one of the profile's model descriptors; otherwise no model is set
  // up.
  if (profile->model(selected) == nullptr) return setup;
  setup.model = ModelSetup::Model{profile->provider_id, profile->display_label(), selected,
                                  profile->discovery_negotiated};
  return setup;
}

std::string text(const ModelUnavailable& reason) {
  struct Texts {
    std::string operator()(const unavailable::NoApiKey&) const { return "no api key"; }
    std::string operator()(const unavailable::SwitchedOff&) const { return "switched off"; }
    std::string operator()(const unavailable::CallFailed& failed) const { return "the call failed: " + failed.message; }
    // The refusal text is quoted with vesk::log::quoted, so it shows as a quoted string inside the
    // sentence.
    std::string operator()(const unavailable::UnresolvableStep& step) const {
      return "answered " + vesk::log::quoted(step.refusal) + ", which the app does not export";
    }
  };
  return std::visit(Texts{}, reason);
}

std::string describe(const DecisionStatus& status) {
  struct Texts {
    std::string operator()(const decision_status::ByModel& by) const { return std::string(kCreditedModel) + ": " + by.why; }
    std::string operator()(const decision_status::NotByModel& not_by) const { return text(not_by.reason); }
    std::string operator()(const decision_status::Undecided&) const { return "decision unavailable"; }
  };
  return std::visit(Texts{}, status);
}

// Blocks are numbered from 1, as in "1. heading: Title", followed by the trimmed instruction.
std::string first_message(std::string_view instruction, std::span<const DocumentBlock> blocks) {
  std::string text = "The shared document as it stands:\n\n";
  const std::size_t shown = std::min(blocks.size(), kShownBlocks);
  for (std::size_t i = 0; i < shown; ++i) {
    text += std::to_string(i + 1) + ". " + blocks[i].kind + ": " + shown_block_text(blocks[i].text) + "\n";
  }
  text += "\nThe instruction asks for:\n\n";
  text += vesk::trim_white_space(instruction);
  text += "\n";
  return text;
}

// The first bad step rejects the whole plan. A step needs a string operation that some listing
// returned and an object of arguments.
std::expected<ModelPlan, std::string> validate_plan(const Json& input, const ListedIds& listed, std::size_t max_steps) {
  const auto steps = input.find("steps");
  if (steps == input.end() || !steps->is_array()) return std::unexpected("the plan named no steps");
  ModelPlan plan;
  for (const auto& step : *steps) {
    // contains is checked first because operator[] on a const Json object needs the key to be
    // present.
    const Json* operation = step.is_object() && step.contains("operation") ? &step["operation"] : nullptr;
    if (operation == nullptr || !operation->is_string()) return std::unexpected("a step named no operation");
    const auto& id = operation->get_ref<const std::string&>();
    if (!listed.contains(id)) {
      return std::unexpected("named " + vesk::log::quoted(id) + ", which no listing in this conversation returned");
    }
    const auto arguments = step.find("arguments");
    if (arguments == step.end() || !arguments->is_object()) {
      return std::unexpected("step " + vesk::log::quoted(id) + " supplied no argument object");
    }
    plan.steps.push_back({id, *arguments});
  }
  if (plan.steps.empty()) return std::unexpected("the plan named nothing to do");
  // Checked after the loop, so with max_steps 3, four valid steps are refused as "named 4
  // operations, more than the 3 …".
  if (plan.steps.size() > max_steps) {
    return std::unexpected("named " + std::to_string(plan.steps.size()) + " operations, more than the " +
                           std::to_string(max_steps) + " one instruction may be read as asking for");
  }
  // A missing or non-string why leaves it empty.
  const auto why = input.find("why");
  if (why != input.end() && why->is_string()) {
    plan.why = std::string(vesk::first_characters(why->get_ref<const std::string&>(), kWhyCharacters));
  }
  plan.then = then_of(input);
  return plan;
}

std::expected<ReplyOutcome, ModelUnavailable> read_reply(std::string_view body, ListedIds& listed,
                                                         const ActionCatalogue& catalogue, std::size_t max_steps,
                                                         const vesk_model_gateway::SecretTexts& secrets) {
  auto parsed = vesk::json::parse_strict(body);
  if (!parsed) return std::unexpected(call_failed("unreadable action response: " + parsed.error().display_chain()));
  Json& response = *parsed;
  // Scrubbing happens right after parsing and before any field is read, so tool inputs, plan
  // fields and the reasons that quote them never carry the provider's secrets.
  secrets.scrub_in_place(response);
  if (!response.is_object()) return std::unexpected(call_failed("action response had no content blocks"));
  // A refusal stop reason fails the turn even when content blocks are present.
  if (const auto stop = response.find("stop_reason"); stop != response.end() && *stop == "refusal") {
    return std::unexpected(call_failed("the model declined the action request"));
  }
  const auto content = response.find("content");
  if (content == response.end() || !content->is_array()) {
    return std::unexpected(call_failed("action response had no content blocks"));
  }

  auto calls = tool_calls_of(*content);
  if (!calls) return std::unexpected(call_failed(calls.error()));
  if (calls->empty()) return std::unexpected(call_failed("the model neither discovered actions nor submitted a plan"));
  // tool_calls_of makes a plan the only call in its turn, so checking the first call is enough.
  if (calls->front().name == kPlanTool) {
    auto plan = validate_plan(calls->front().input, listed, max_steps);
    if (!plan) return std::unexpected(call_failed(plan.error()));
    return std::move(*plan);
  }

  Json results = Json::array();
  for (const auto& call : *calls) {
    // Each call is answered in order under its own id. run_tool may add ids to `listed`, which a
    // plan in a later turn may then name.
    results.push_back(tool_result(call.id, resendable_result(run_tool(call.name, call.input, catalogue, listed))));
  }
  return NextTurn{resendable_turn(*content), std::move(results)};
}

namespace {

// The conversation itself (plan_with_model). Everything read out of an answer is scrubbed of
// `secrets` as soon as it is parsed.
std::expected<ModelPlan, ModelUnavailable> converse(const ModelSetup& setup, const ModelSetup::Model& model,
                                                    const vesk_model_gateway::Gateway& gateway,
                                                    const vesk_model_gateway::SecretTexts& secrets,
                                                    std::string_view instruction, std::span<const DocumentBlock> blocks,
                                                    const ActionCatalogue& catalogue, std::size_t max_steps) {
  // One start time for the whole conversation, so the time-out bounds all turns together.
  const auto started = Clock::now();
  ListedIds listed;
  Json messages = Json::array();
  messages.push_back(Json{{"role", "user"}, {"content", first_message(instruction, blocks)}});

  for (std::size_t turn = 0; turn < kMaxTurns; ++turn) {
    const Json request = request_for(model, listed, max_steps, messages);
    const auto left = time_left(setup, started);
    if (!left) return std::unexpected(call_failed("the call timed out"));
    auto body = gateway.plan(model.provider_id, model.model_id, request, *left);
    if (!body) return std::unexpected(call_failed(body.error().display()));

    auto outcome = read_reply(*body, listed, catalogue, max_steps, secrets);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    // Any non-plan outcome is a NextTurn. The assistant turn and then a user turn of tool results
    // are appended, so roles alternate for the next request.
    if (auto* plan = std::get_if<ModelPlan>(&*outcome)) return std::move(*plan);
    auto& next = std::get<NextTurn>(*outcome);
    messages.push_back(Json{{"role", "assistant"}, {"content", std::move(next.content)}});
    messages.push_back(Json{{"role", "user"}, {"content", std::move(next.tool_results)}});
  }
  return std::unexpected(call_failed("the model exhausted the action-discovery turn limit"));
}

}  // namespace

std::expected<ModelPlan, ModelUnavailable> plan_with_model(const ModelSetup& setup,
                                                           const vesk_model_gateway::Gateway& gateway,
                                                           std::string_view instruction,
                                                           std::span<const DocumentBlock> blocks,
                                                           const ActionCatalogue& catalogue, std::size_t max_steps) {
  // Checked in this order: a switched-off setup is reported as SwitchedOff even when no model is
  // configured.
  if (!setup.use_model) return std::unexpected(unavailable::SwitchedOff{});
  if (!setup.model || !gateway.available()) return std::unexpected(unavailable::NoApiKey{});
  const auto& model = *setup.model;
  // Without negotiated discovery the conversation is never started; this is reported as a failed
  // call, not as a missing key.
  if (!model.discovery_negotiated) {
    return std::unexpected(
        call_failed("OpenAI-compatible action discovery has not been negotiated for this provider"));
  }
  // Fetched once for the provider and used to scrub every reply and the final failure message.
  const auto secrets = gateway.secrets(model.provider_id);
  auto plan = converse(setup, model, gateway, secrets, instruction, blocks, catalogue, max_steps);
  if (!plan) {
    // A failure's message quotes the answer (a parse error, a refused operation id): it is
    // scrubbed again, whole, and only then cut for the log line and the run record.
    if (auto* failed = std::get_if<unavailable::CallFailed>(&plan.error())) {
      failed->message = bounded(secrets.scrub(failed->message));
    }
  }
  return plan;
}

Decision decision_for(std::expected<ModelPlan, ModelUnavailable> answer, std::string_view instruction,
                      const ActionCatalogue& catalogue) {
  // Replans the whole instruction with the keyword planner and records why the model's answer was
  // set aside.
  auto by_keywords = [&](ModelUnavailable reason) {
    return Decision{keywords::plan_instruction(instruction, catalogue), decision_status::NotByModel{std::move(reason)}};
  };
  if (!answer) return by_keywords(std::move(answer.error()));

  // Credited to the model with its why, before any step is resolved.
  Decision decision{{}, decision_status::ByModel{answer->why}};
  for (const auto& step : answer->steps) {
    auto resolved = resolve_step(step.operation, step.arguments, instruction, catalogue);
    // One step that does not resolve discards the steps already resolved; the keyword planner
    // decides the whole instruction instead.
    if (!resolved) return by_keywords(unavailable::UnresolvableStep{bounded(debug(resolved.error()))});
    decision.steps.push_back(std::move(*resolved));
  }
  // The remainder comes after all resolved steps as a text step, and only when the plan had a
  // non-blank then.
  if (answer->then) decision.steps.push_back(TextStep{*answer->then});
  return decision;
}

Decision decide_instruction(const ModelSetup& setup, const vesk_model_gateway::Gateway& gateway,
                            std::string_view instruction, std::span<const DocumentBlock> blocks,
                            const ActionCatalogue& catalogue) {
  // The model planner uses its default max_steps here, kMaxPlanSteps.
  return decision_for(plan_with_model(setup, gateway, instruction, blocks, catalogue), instruction, catalogue);
}

}  // namespace vesk_agent::planning
