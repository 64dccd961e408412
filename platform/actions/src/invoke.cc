/*
 * Carries out a registered action against an Automerge document. The two public entry points
 * differ only in whether a confirmation is passed, and both call perform. perform refuses an empty
 * actor, then has prepare_json look up, check, bind, build and decode the action. It then sets the
 * document's actor, opens a transaction and applies the action in it. On failure it rolls back; on
 * success it commits with the attribution's change message and the wall-clock time in
 * milliseconds.
 */
#include <chrono>

#include "automerge/document.h"
#include "automerge/transaction.h"
#include "vesk_actions/door.h"

namespace vesk_actions::door {
namespace {

// Milliseconds since the Unix epoch by the system clock, used as the commit timestamp.
std::int64_t wall_clock_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::expected<Invoked, DoorError> perform(const ActionRegistry& registry, automerge::Document& document,
                                          std::string_view resource_id, std::string_view action_id,
                                          const Json& arguments, std::span<const std::uint8_t> actor,
                                          const std::optional<ActionContext>& attribution,
                                          const std::optional<GivenConfirmation>& confirmation) {
  // Checked before anything else so that a refused invocation leaves even the actor untouched.
  if (actor.empty()) return std::unexpected(DoorError(DoorError::Kind::InvalidActor, ""));
  auto action = prepare_json(registry, resource_id, action_id, arguments, confirmation);
  if (!action) return std::unexpected(action.error());

  // The actor is set only after prepare_json has succeeded and before the transaction opens, so
  // the change is recorded under this actor.
  document.set_actor(automerge::ActorId(std::vector<std::uint8_t>(actor.begin(), actor.end())));
  automerge::Transaction tx = document.transaction();
  ApplyScope scope{document, tx, resource_id, action_id};
  auto applied = (*action)->apply(scope);
  if (!applied) {
    // Rolling back keeps a failed apply from leaving a partial change in the document; the
    // reported text is the failure's whole display chain.
    tx.rollback();
    return std::unexpected(DoorError(DoorError::Kind::ApplyFailed, applied.error().display_chain()));
  }
  std::optional<std::string> message;
  if (attribution) message = attribution->change_message();
  Invoked out;
  out.action_debug = (*action)->debug();
  // change_hash_hex is filled only when commit returns a hash; otherwise it keeps the default of a
  // fresh Invoked.
  if (auto hash = tx.commit(std::move(message), wall_clock_ms())) out.change_hash_hex = hash->hex();
  return out;
}

}  // namespace

std::expected<Invoked, DoorError> invoke_json(const ActionRegistry& registry, automerge::Document& document,
                                              std::string_view resource_id, std::string_view action_id,
                                              const Json& arguments, std::span<const std::uint8_t> actor,
                                              const std::optional<ActionContext>& attribution) {
  // No confirmation is passed, so an action whose contract demands any confirmation is refused
  // with ConfirmationRequired.
  return perform(registry, document, resource_id, action_id, arguments, actor, attribution, std::nullopt);
}

std::expected<Invoked, DoorError> invoke_json_confirmed(const ActionRegistry& registry,
                                                        automerge::Document& document,
                                                        std::string_view resource_id, std::string_view action_id,
                                                        const Json& arguments, std::span<const std::uint8_t> actor,
                                                        const std::optional<ActionContext>& attribution,
                                                        const GivenConfirmation& confirmation) {
  return perform(registry, document, resource_id, action_id, arguments, actor, attribution, confirmation);
}

}  // namespace vesk_actions::door
