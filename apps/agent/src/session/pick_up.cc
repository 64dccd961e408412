/*
 * Decides, after each change of the own replica, whether the first paragraph addressed to the
 * agent starts a run. The body overload finds that paragraph and passes its block id, full text
 * and instruction to the optional overload. Between calls, that overload keeps the handled ids and
 * the pending observations.
 */
#include "session/pick_up.h"

#include "session/instruction.h"

namespace vesk_agent::session {

PickUpOutcome InstructionPickUp::consider(const std::vector<vorel::Block>& body, std::string_view agent_name,
                                          std::chrono::steady_clock::time_point now) {
  auto found = find_instruction(body, agent_name);
  if (!found) return consider(std::nullopt, now);
  const vorel::Block& block = body[found->index];
  return consider(AddressedParagraph{block.id, block.text, std::move(found->text)}, now);
}

PickUpOutcome InstructionPickUp::consider(std::optional<AddressedParagraph> found,
                                          std::chrono::steady_clock::time_point now) {
  if (!found) return pick_up::NoInstruction{};
  if (handled_.contains(found->block_id)) return pick_up::AlreadyHandled{found->block_id};

  // With a zero or negative settle time, a paragraph not yet handled starts at its first sighting.
  if (settle_ > std::chrono::steady_clock::duration::zero()) {
    auto pending = pending_.find(found->block_id);
    // Settled only if the same text was recorded earlier and at least settle_ has passed since
    // then. For example, with settle 2s, text seen at t=0 and seen unchanged at t=3s starts a run.
    // An edit at t=1s records the new text and restarts the wait.
    const bool settled = pending != pending_.end() && pending->second.text == found->text &&
                         now - pending->second.observed >= settle_;
    if (!settled) {
      pending_.insert_or_assign(found->block_id, PendingInstruction{found->text, now});
      return pick_up::Settling{found->block_id};
    }
  }
  pending_.erase(found->block_id);
  handled_.insert(found->block_id);
  return pick_up::Start{found->block_id, std::move(found->instruction)};
}

}  // namespace vesk_agent::session
