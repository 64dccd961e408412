#include "session/pick_up.h"

#include "session/instruction.h"

namespace vesk_agent::session {

PickUpOutcome InstructionPickUp::consider(const std::vector<vorel::Block>& body, std::string_view agent_name,
                                          std::chrono::steady_clock::time_point now) {
  auto found = find_instruction(body, agent_name);
  if (!found) return pick_up::NoInstruction{};
  const vorel::Block& block = body[found->index];
  if (handled_.contains(block.id)) return pick_up::AlreadyHandled{block.id};

  if (settle_ > std::chrono::steady_clock::duration::zero()) {
    auto pending = pending_.find(block.id);
    const bool settled = pending != pending_.end() && pending->second.text == block.text &&
                         now - pending->second.observed >= settle_;
    if (!settled) {
      pending_.insert_or_assign(block.id, PendingInstruction{block.text, now});
      return pick_up::Settling{block.id};
    }
  }
  pending_.erase(block.id);
  handled_.insert(block.id);
  return pick_up::Start{block.id, std::move(found->text)};
}

}  // namespace vesk_agent::session
