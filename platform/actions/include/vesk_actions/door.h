// The door: what a caller outside an application uses to see and perform its actions.
//
// `survey` flattens published resources into one record per action, in publishing order (each
// resource's own actions, then its children's, depth first). `invoke_json` binds a JSON argument
// object to the named action, runs its builder, decodes the encoded value through the registry,
// applies it to the document in one transaction and commits it, attributed and stamped; anything
// that stops it on the way is a `DoorError` and leaves the document as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk/error.h"
#include "vesk_actions/context.h"
#include "vesk_actions/contract.h"
#include "vesk_actions/params.h"
#include "vesk_actions/registry.h"
#include "vesk_actions/resource.h"

namespace automerge {
class Document;
}

namespace vesk_actions::door {

// One published action, with what a planner needs to know about it and nothing of its builder.
struct SurveyedAction {
  std::string resource_id;
  std::string resource_kind;
  std::string resource_label;
  std::string action_id;
  std::string action_label;
  std::string description;
  std::optional<Unavailable> availability;  // absent = available
  Contract contract;                        // as published (ActionSpec::effective_contract)
  std::vector<ActionParam> parameters;
  std::optional<std::string> note;
  std::optional<std::string> argument_prompt;
  std::optional<ContentBinding> content_binding;
  bool destructive = false;
  std::optional<std::string> result_kind;
  bool changes_document = false;

  bool takes_produced_content() const { return content_binding && content_binding->from_previous_step; }
  bool operator==(const SurveyedAction&) const = default;
};

std::vector<SurveyedAction> survey(std::span<const Resource> resources);
std::vector<SurveyedAction> survey(const ActionRegistry& registry);

// The JSON form of a surveyed action, for catalogue messages: the fields above by name, absent
// optional fields left out.
Json to_json(const SurveyedAction& action);
vesk::Result<SurveyedAction> surveyed_action_from_json(const Json& json);

// What the caller confirms when an action's contract asks for it.
struct Confirmed {
  bool operator==(const Confirmed&) const = default;
};
struct ConfirmationPhrase {
  std::string phrase;
  bool operator==(const ConfirmationPhrase&) const = default;
};
using GivenConfirmation = std::variant<Confirmed, ConfirmationPhrase>;

class DoorError {
 public:
  enum class Kind {
    UnknownAction,         // no such resource/action in the registry
    Unavailable,           // the action says it cannot be performed now
    ConfirmationRequired,  // the contract's confirmation was not given
    InvalidArguments,      // binding failed (ArgError)
    Rejected,              // the builder returned a failure
    NotApplicable,         // no decoder for the encoded kind: the application performs it itself
    Undecodable,           // the decoder refused the encoded text
    InvalidActor,          // empty actor bytes
    ApplyFailed,           // the action failed against the document
  };

  DoorError(Kind kind, std::string detail, std::string code = {})
      : kind_(kind), detail_(std::move(detail)), code_(std::move(code)) {}

  Kind kind() const { return kind_; }
  // For Rejected: the builder's failure code ("vesk.invalid_arguments"); for Unavailable: the
  // availability code. Empty otherwise.
  const std::string& code() const { return code_; }
  // One sentence saying why the action was not performed.
  std::string display() const;

  bool operator==(const DoorError&) const = default;

 private:
  Kind kind_;
  std::string detail_;
  std::string code_;
};

struct Invoked {
  // The committed change, or nothing when the action made no edit.
  std::optional<std::string> change_hash_hex;
  // The applied action's debug rendering.
  std::string action_debug;
};

// Performs an action whose contract asks for no confirmation. The document's actor is set to
// `actor` first; the change is committed with `attribution`'s change message (none when absent)
// and the wall-clock time in milliseconds.
std::expected<Invoked, DoorError> invoke_json(const ActionRegistry& registry, automerge::Document& document,
                                              std::string_view resource_id, std::string_view action_id,
                                              const Json& arguments, std::span<const std::uint8_t> actor,
                                              const std::optional<ActionContext>& attribution);

// The same, for an action whose contract asks for a confirmation: `Confirm` is met by either form,
// `Phrase` only by the identical phrase.
std::expected<Invoked, DoorError> invoke_json_confirmed(const ActionRegistry& registry,
                                                        automerge::Document& document,
                                                        std::string_view resource_id, std::string_view action_id,
                                                        const Json& arguments, std::span<const std::uint8_t> actor,
                                                        const std::optional<ActionContext>& attribution,
                                                        const GivenConfirmation& confirmation);

// The steps before the document is touched, for callers that apply within their own transaction:
// finds the action, checks availability and confirmation, binds, builds and decodes.
std::expected<std::unique_ptr<ApplicableAction>, DoorError> prepare_json(
    const ActionRegistry& registry, std::string_view resource_id, std::string_view action_id,
    const Json& arguments, const std::optional<GivenConfirmation>& confirmation);

}  // namespace vesk_actions::door
