/*
 * Keeps the map of addressed paragraphs in step with the own replica. look() compares the
 * replica's lineage and change count with those last read. It refreshes only the changed objects
 * when the history continued, or rereads the body otherwise. Then it judges the affected positions
 * again, and judge() records or erases the instruction at one position.
 */
#include "session/instruction_scan.h"

#include "session/instruction.h"

namespace vesk_agent::session {

vesk::Result<std::optional<AddressedParagraph>> InstructionScan::look(const adapters::Replica& own) {
  const auto& document = own.document();
  const std::size_t changes = document.change_count();
  // A different lineage or a smaller change count means the history was replaced, so an
  // incremental refresh cannot apply.
  const bool same_history = lineage_ == own.lineage() && changes >= changes_read_;
  if (!same_history || changes != changes_read_) {
    // Until the read succeeds nothing read before can be trusted.
    lineage_.reset();
    const auto reread = same_history ? VESK_TRY(body_.refresh(document, document.objects_changed_since(changes_read_)))
                                     : VESK_TRY(body_.read(document));
    // After a whole read, positions may have shifted, so every entry is rebuilt.
    if (reread.whole) {
      addressed_.clear();
      for (std::size_t i = 0; i < body_.blocks().size(); ++i) judge(i);
    } else {
      for (auto position : reread.blocks) judge(position);
    }
    lineage_ = own.lineage();
    changes_read_ = changes;
  }
  if (addressed_.empty()) return std::nullopt;
  // std::map keeps positions ascending, so begin() is the first addressed paragraph in document
  // order.
  const auto& [position, instruction] = *addressed_.begin();
  const auto& block = body_.blocks()[position];
  return AddressedParagraph{block.id, block.text, instruction};
}

void InstructionScan::judge(std::size_t position) {
  const auto& block = body_.blocks()[position];
  std::optional<std::string> found;
  // Blocks that are not live or not readable erase any earlier instruction at their position.
  if (block.live && block.readable) found = instruction_in(block.kind, block.text, agent_name_);
  if (found) {
    addressed_.insert_or_assign(position, std::move(*found));
  } else {
    addressed_.erase(position);
  }
}

}  // namespace vesk_agent::session
