// Instruction pick-up: when a paragraph addressed to the agent is acted on.
//
// Each paragraph is acted on at most once in the life of the process (its block id joins the
// handled set, which never shrinks), so editing an instruction that was already carried out, or
// the reply written in its place, never starts another run. A paragraph is acted on only once
// it has settled: at a document change that finds its text unchanged at least the settle time
// after it was last seen. Nothing here runs on idle turns: only a change re-examines the document.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "session/instruction_scan.h"
#include "vorel/view.h"

namespace vesk_agent::session {

struct PendingInstruction {
  std::string text;  // the paragraph's full text when last observed
  std::chrono::steady_clock::time_point observed;
};

namespace pick_up {
struct NoInstruction {
  bool operator==(const NoInstruction&) const = default;
};
struct AlreadyHandled {
  std::string block_id;
  bool operator==(const AlreadyHandled&) const = default;
};
// Seen but not settled yet: looked at again at the next change.
struct Settling {
  std::string block_id;
  bool operator==(const Settling&) const = default;
};
// Settled: start a run for it (the block is now handled).
struct Start {
  std::string block_id;
  std::string instruction;
  bool operator==(const Start&) const = default;
};
}  // namespace pick_up
using PickUpOutcome = std::variant<pick_up::NoInstruction, pick_up::AlreadyHandled, pick_up::Settling, pick_up::Start>;

class InstructionPickUp {
 public:
  explicit InstructionPickUp(std::chrono::steady_clock::duration settle) : settle_(settle) {}

  // Looks at the first addressed paragraph (if any) after a change of the own replica.
  PickUpOutcome consider(std::optional<AddressedParagraph> found, std::chrono::steady_clock::time_point now);
  // The same, finding the paragraph in the materialized body.
  PickUpOutcome consider(const std::vector<vorel::Block>& body, std::string_view agent_name,
                         std::chrono::steady_clock::time_point now);

  bool handled(const std::string& block_id) const { return handled_.contains(block_id); }

 private:
  std::chrono::steady_clock::duration settle_;
  std::set<std::string, std::less<>> handled_;
  std::map<std::string, PendingInstruction, std::less<>> pending_;
};

}  // namespace vesk_agent::session
