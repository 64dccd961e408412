// The instruction rule applied to the own replica as it changes, without re-reading the document
// at every change.
//
// Every keystroke of every participant is a change the agent looks at, so looking must cost what
// the change touched, not what the document holds: the body's blocks are kept as last read (see
// vorel::RegionTexts), and which of them hold an instruction is worked out again only for the
// blocks the newer changes touched. A replica whose document was replaced is read afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "adapters/replica.h"
#include "vesk/error.h"
#include "vorel/region_texts.h"

namespace vesk_agent::session {

// The first body paragraph addressed to the agent.
struct AddressedParagraph {
  std::string block_id;
  std::string text;         // the paragraph's whole text
  std::string instruction;  // what it asks, as the rule reads it
  bool operator==(const AddressedParagraph&) const = default;
};

class InstructionScan {
 public:
  explicit InstructionScan(std::string agent_name) : agent_name_(std::move(agent_name)) {}

  // The first addressed paragraph of `own` as it is now. Fails when the document has no body.
  vesk::Result<std::optional<AddressedParagraph>> look(const adapters::Replica& own);

 private:
  void judge(std::size_t position);

  std::string agent_name_;
  vorel::RegionTexts body_{vorel::Region::Body};
  std::optional<std::uint64_t> lineage_;  // of the replica last read; none before the first look
  std::size_t changes_read_ = 0;          // the document's change count when last read
  std::map<std::size_t, std::string> addressed_;  // position of each addressed paragraph: its instruction
};

}  // namespace vesk_agent::session
