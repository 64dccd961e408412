// Step resolution: turning an operation id (and maybe an argument object) into a step the agent
// can carry out, against one catalogue.
//
// Shared by the model planner, the keyword planner and task runs, so all three refuse the same
// things the same way: an id the catalogue does not hold, a missing argument object that the
// instruction cannot supply, a confirmation the contract asks for and was not given, arguments
// that do not bind.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "planning/catalogue.h"
#include "vesk_actions/door.h"
#include "vesk_actions/params.h"

namespace vesk_agent::planning {

// One step naming an operation of the catalogue, with its arguments ready.
struct OperationStep {
  std::string operation_id;
  CatalogueEntry entry;
  Json arguments;  // as given, without "confirm" and "confirmation_phrase"
  vesk_actions::ActionArgs bound;  // empty for an entry that takes produced content
  bool takes_produced_content = false;
  // The confirmation the arguments gave and the entry's contract asked for ("confirm": true, or
  // the exact phrase); nothing when the contract asks for none.
  std::optional<vesk_actions::door::GivenConfirmation> confirmation;
};

// A text standing where no operation could be named: the instruction itself (a step named
// "none"), a plan's remainder, or a refusal sentence for the person who wrote the instruction.
struct TextStep {
  std::string text;
  bool operator==(const TextStep&) const = default;
};

using ResolvedStep = std::variant<OperationStep, TextStep>;

struct NotExported {
  std::string operation_id;
  bool operator==(const NotExported&) const = default;
};
struct Unusable {
  std::string sentence;
  bool operator==(const Unusable&) const = default;
};
using StepRefusal = std::variant<NotExported, Unusable>;

// `NotExported("id")` / `Unusable("sentence")`, the carried text in debug form.
std::string debug(const StepRefusal& refusal);

// Resolves one step. `instruction` supplies the arguments of a single-text operation when no
// object was given (its one quoted phrase).
std::expected<ResolvedStep, StepRefusal> resolve_step(std::string_view operation_id,
                                                      const std::optional<Json>& arguments,
                                                      std::string_view instruction,
                                                      const ActionCatalogue& catalogue);

}  // namespace vesk_agent::planning
