/*
 * Turns a resource id, action id and JSON arguments into an applicable action, stopping at the
 * first failed step with a DoorError whose kind names that step. prepare_json finds the action and
 * refuses it if it carries an availability notice. It then checks the confirmation the effective
 * contract demands and binds the arguments against the declared parameters, plus an implied value
 * for content-consuming actions. Finally it runs the builder and decodes the encoded output
 * through the registry. DoorError::display turns each kind into a sentence around the stored
 * detail.
 */
#include <fmt/format.h>

#include "vesk/log.h"
#include "vesk_actions/door.h"

namespace vesk_actions::door {
namespace {

std::optional<DoorError> check_confirmation(const contract::Confirmation& policy,
                                            const std::optional<GivenConfirmation>& given) {
  // Under a phrase policy, only a given ConfirmationPhrase equal to the phrase passes. Any other
  // policy except none accepts a given confirmation of any kind.
  if (policy.is_none()) return std::nullopt;
  if (const auto* phrase = std::get_if<contract::Confirmation::Phrase>(&policy.value)) {
    const auto* typed = given ? std::get_if<ConfirmationPhrase>(&*given) : nullptr;
    // A confirmation of another kind, or no confirmation at all, fails the same way as a wrong
    // phrase.
    if (typed == nullptr || typed->phrase != phrase->phrase) {
      return DoorError(DoorError::Kind::ConfirmationRequired, "the action requires the exact confirmation phrase");
    }
    return std::nullopt;
  }
  if (!given) return DoorError(DoorError::Kind::ConfirmationRequired, "the action requires explicit confirmation");
  return std::nullopt;
}

// A content-consuming action receives the produced content's reference as "value" even when it
// declares no such parameter.
std::vector<ActionParam> binding_params(const ActionSpec& spec) {
  std::vector<ActionParam> params = spec.parameters;
  if (spec.takes_produced_content()) {
    bool declared = false;
    // If the action already declares a value parameter, that declaration is kept. The implied
    // required text parameter is added only when none exists.
    for (const auto& p : params) declared = declared || p.name == "value";
    if (!declared) {
      params.push_back(ActionParam::text("value", true, "the content produced by the step before"));
    }
  }
  return params;
}

}  // namespace

std::string DoorError::display() const {
  switch (kind_) {
    case Kind::UnknownAction: return fmt::format("there is no action {}", detail_);
    case Kind::Unavailable: return fmt::format("the action is unavailable: {}", detail_);
    case Kind::ConfirmationRequired: return detail_;
    case Kind::InvalidArguments: return fmt::format("invalid arguments: {}", detail_);
    case Kind::Rejected: return detail_;
    case Kind::NotApplicable:
      return fmt::format("{} values are carried out by their application and cannot be applied to the document",
                         detail_);
    case Kind::Undecodable: return fmt::format("the encoded action did not decode: {}", detail_);
    case Kind::InvalidActor: return "the actor id is empty";
    case Kind::ApplyFailed: return detail_;
  }
  return detail_;
}

std::expected<std::unique_ptr<ApplicableAction>, DoorError> prepare_json(
    const ActionRegistry& registry, std::string_view resource_id, std::string_view action_id,
    const Json& arguments, const std::optional<GivenConfirmation>& confirmation) {
  const ActionSpec* spec = registry.find_action(resource_id, action_id);
  if (spec == nullptr) {
    return std::unexpected(DoorError(DoorError::Kind::UnknownAction, fmt::format("{}#{}", resource_id, action_id)));
  }
  // Any availability value blocks the action, and its message and code are passed on unchanged.
  if (spec->availability) {
    return std::unexpected(
        DoorError(DoorError::Kind::Unavailable, spec->availability->message, spec->availability->code));
  }
  if (auto refused = check_confirmation(spec->effective_contract().confirmation, confirmation)) {
    return std::unexpected(*refused);
  }
  auto params = binding_params(*spec);
  auto args = ActionArgs::bind_json(params, arguments);
  if (!args) return std::unexpected(DoorError(DoorError::Kind::InvalidArguments, args.error().display()));

  EncodedAction built = spec->build(*args);
  if (built.is_failure()) {
    const auto& f = built.failure_value();
    return std::unexpected(DoorError(DoorError::Kind::Rejected, f.message, f.code));
  }
  const auto& encoded = built.encoded_value();
  // A kind with no decoder is refused as NotApplicable before decoding, so decode's own failure
  // for an unknown kind is not reached from here.
  if (!registry.has_decoder(encoded.kind)) {
    return std::unexpected(DoorError(DoorError::Kind::NotApplicable, encoded.kind));
  }
  auto decoded = registry.decode(encoded.kind, encoded.json);
  if (!decoded) {
    return std::unexpected(DoorError(DoorError::Kind::Undecodable,
                                     fmt::format("{}: {}", decoded.error().kind, decoded.error().message)));
  }
  return std::move(*decoded);
}

}  // namespace vesk_actions::door
