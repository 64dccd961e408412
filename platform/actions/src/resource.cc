/*
 * Defines how an action spec produces its encoded action and its effective contract. Two wrappers
 * check a builder's result: one that the encoded kind matches the declared kind, and one that the
 * value argument is a content reference. Each wrapper returns a failure unchanged.
 */
#include "vesk_actions/resource.h"

#include <fmt/format.h>

#include "vesk_actions/outcome.h"

namespace vesk_actions::resource {

ActionSpec& ActionSpec::with_encoded(EncodedAction action) & {
  // The builder ignores its arguments and returns a copy of the stored action on every call.
  builder = [action = std::move(action)](const ActionArgs&) { return action; };
  return *this;
}

ActionSpec ActionSpec::with_encoded(EncodedAction action) && {
  with_encoded(std::move(action));
  return std::move(*this);
}

Contract ActionSpec::effective_contract() const {
  Contract c = contract;
  // The destructive flag raises only a None or Low risk; any other risk is kept as set.
  if (is_destructive && (c.risk == contract::Risk::None || c.risk == contract::Risk::Low)) {
    c.risk = contract::Risk::Destructive;
  }
  if (execution_mode) c.execution = *execution_mode;
  // A declared result kind fills the contract's result only when the contract names none.
  if (result_kind && c.result.is_none()) c.result = contract::ResultKind::resource(*result_kind);
  return c;
}

EncodedAction ActionSpec::build(const ActionArgs& args) const {
  if (!builder) return EncodedAction::failure("vesk.no_builder", fmt::format("action {} has no builder", id));
  return builder(args);
}

EncodedAction enforce_operation_type(EncodedAction built, std::string_view expected_kind) {
  if (built.is_failure() || built.encoded_value().kind == expected_kind) return built;
  return EncodedAction::failure("vesk.operation_type_mismatch",
                                fmt::format("the action was declared to produce {} but produced {}", expected_kind,
                                            built.encoded_value().kind));
}

EncodedAction derive_input(EncodedAction built, const ActionArgs& args) {
  if (built.is_failure()) return built;
  auto value = args.text("value");
  if (!value) return EncodedAction::invalid_arguments("this action takes the content produced by the step before it");
  // A bare 64-character value is checked by adding the prefix and running content_hash, and a
  // value that already has the prefix is checked directly. So both a 64-character lowercase hex
  // digest and vesk.content: followed by one pass.
  bool is_hash = value->size() == 64 && outcome::content_hash(outcome::content_resource_id(*value)).has_value();
  if (is_hash || outcome::content_hash(*value)) return built;
  return EncodedAction::invalid_arguments(
      fmt::format("`{}` is not a content reference; this action takes the content produced by the step before it",
                  *value));
}

}  // namespace vesk_actions::resource
