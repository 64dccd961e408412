// Application of a word-processor action to a shared rich-text document.
//
// An action is first validated against what the document holds right now (its targets must still
// exist, its values must lie within the word processor's safe limits); only then are its edits made
// through the caller's transaction. A refusal is a value meant for the person who asked for the
// edit, not an error. The caller commits the transaction on success and rolls it back on refusal.
#pragma once

#include <string>
#include <variant>

#include "vesk_actions/apply_outcome.h"
#include "word_processor/action.h"

namespace automerge {
class Document;
class Transaction;
}  // namespace automerge

namespace word_processor {

// The two refusals a person may see. The second deliberately does not say which rule failed. Taking
// back an agent run (UndoRun) is the exception: its refusal says why (no record of the run, the run
// undone already, its changes missing).
inline constexpr const char* kDocumentUnavailable = "Folian document is unavailable or has not been initialized";
inline constexpr const char* kStaleOrUnsafe =
    "action targets are stale or its arguments are outside Folian's safe limits";

using vesk_actions::app::Applied;
using vesk_actions::app::ApplyOutcome;
using vesk_actions::app::Refusal;

// Validates `action` against `document` (as `transaction` sees it: its edits are visible through
// the document at once) and, when every rule holds, performs its edits through `transaction`.
// A refusal from validation writes nothing. Should a write fail after validation passed (the
// document changed under a rule the snapshot could not see), the outcome is the same refusal and
// the transaction may hold part of the action: the caller rolls it back, as on every refusal.
ApplyOutcome apply_action(const WordProcessorAction& action, automerge::Document& document,
                          automerge::Transaction& transaction);

}  // namespace word_processor
