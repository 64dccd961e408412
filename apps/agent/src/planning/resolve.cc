#include "planning/resolve.h"

#include <fmt/format.h>

#include <utility>

#include "planning/keywords.h"
#include "vesk/log.h"

namespace vesk_agent::planning {
namespace {

using vesk_actions::ActionArgs;
using vesk_actions::ParamKind;
using vesk_actions::contract::Confirmation;
using vesk_actions::door::GivenConfirmation;

// The argument object an instruction supplies by itself: an operation that takes one text gets the
// instruction's one quoted phrase. Anything else needs an object from whoever chose the step.
std::optional<Json> arguments_from_instruction(const CatalogueEntry& entry, std::string_view instruction) {
  if (entry.parameters.size() != 1) return std::nullopt;
  const auto& param = entry.parameters.front();
  if (param.kind != ParamKind::Text && param.kind != ParamKind::Secret) return std::nullopt;
  auto phrases = keywords::quoted_phrases(instruction);
  if (phrases.size() != 1) return std::nullopt;
  Json object = Json::object();
  object[param.name] = std::move(phrases.front());
  return object;
}

std::expected<Json, StepRefusal> arguments_for(const CatalogueEntry& entry, const std::optional<Json>& given,
                                              std::string_view instruction) {
  if (entry.takes_produced_content() || entry.parameters.empty()) return given.value_or(Json::object());
  if (given) return *given;
  if (auto derived = arguments_from_instruction(entry, instruction)) return std::move(*derived);
  return std::unexpected(Unusable{fmt::format(
      "{} requires structured arguments and neither the answer nor the instruction supplied a valid object",
      entry.action_label)});
}

// The member `key` of `arguments` when it is an object holding one.
const Json* member(const Json& arguments, const char* key) {
  if (!arguments.is_object()) return nullptr;
  auto it = arguments.find(key);
  return it == arguments.end() ? nullptr : &*it;
}

// The confirmation the arguments give for what the entry's contract asks: nothing when it asks for
// none, a refusal when it asks and the arguments do not give it.
std::expected<std::optional<GivenConfirmation>, StepRefusal> confirmation_given(const CatalogueEntry& entry,
                                                                               const Json& arguments) {
  const Confirmation& policy = entry.contract.confirmation;
  if (std::holds_alternative<Confirmation::Confirm>(policy.value)) {
    const Json* confirm = member(arguments, "confirm");
    // Only the JSON value true confirms; the text "true" does not.
    if (confirm == nullptr || !confirm->is_boolean() || !confirm->get<bool>()) {
      return std::unexpected(Unusable{fmt::format("{} requires `confirm: true`", entry.action_label)});
    }
    return vesk_actions::door::Confirmed{};
  }
  if (const auto* phrase = std::get_if<Confirmation::Phrase>(&policy.value)) {
    const Json* given = member(arguments, "confirmation_phrase");
    if (given == nullptr || !given->is_string() || given->get_ref<const std::string&>() != phrase->phrase) {
      return std::unexpected(Unusable{fmt::format("{} requires the exact confirmation phrase", entry.action_label)});
    }
    return vesk_actions::door::ConfirmationPhrase{phrase->phrase};
  }
  return std::nullopt;
}

}  // namespace

std::string debug(const StepRefusal& refusal) {
  if (const auto* not_exported = std::get_if<NotExported>(&refusal)) {
    return "NotExported(" + vesk::log::quoted(not_exported->operation_id) + ")";
  }
  return "Unusable(" + vesk::log::quoted(std::get<Unusable>(refusal).sentence) + ")";
}

std::expected<ResolvedStep, StepRefusal> resolve_step(std::string_view operation_id,
                                                      const std::optional<Json>& arguments,
                                                      std::string_view instruction,
                                                      const ActionCatalogue& catalogue) {
  if (operation_id == kNoOperation) return TextStep{std::string(instruction)};
  const CatalogueEntry* entry = catalogue.find(operation_id);
  if (entry == nullptr) return std::unexpected(NotExported{std::string(operation_id)});

  auto object = arguments_for(*entry, arguments, instruction);
  if (!object) return std::unexpected(std::move(object).error());
  auto confirmation = confirmation_given(*entry, *object);
  if (!confirmation) return std::unexpected(std::move(confirmation).error());

  // The confirmation has been checked here; the operation itself never declares these members.
  if (object->is_object()) {
    object->erase("confirm");
    object->erase("confirmation_phrase");
  }

  OperationStep step{std::string(operation_id), *entry, Json(), ActionArgs(), entry->takes_produced_content(),
                     std::move(*confirmation)};
  if (step.takes_produced_content) {
    // Produced content is not bound to parameters, but what is passed along must still be an
    // object: binding a non-object is refused before any parameter is looked at.
    if (!object->is_object()) {
      return std::unexpected(Unusable{ActionArgs::bind_json(entry->parameters, *object).error().display()});
    }
  } else {
    auto bound = ActionArgs::bind_json(entry->parameters, *object);
    if (!bound) return std::unexpected(Unusable{bound.error().display()});
    step.bound = std::move(*bound);
  }
  step.arguments = std::move(*object);
  return step;
}

}  // namespace vesk_agent::planning
