// Applying a photos action to the shared library document.
//
// Every rule is checked against the library as loaded at the start, in a fixed order; the first
// that fails refuses with its sentence, meant for the person who asked, and nothing is written.
// Otherwise the action's writes go through the caller's transaction (the caller commits).
#pragma once

#include <string>
#include <variant>

#include "photos/action.h"
#include "vesk_actions/apply_outcome.h"

namespace automerge {
class Document;
class Transaction;
}  // namespace automerge

namespace photos {

using vesk_actions::app::Applied;
using vesk_actions::app::ApplyOutcome;
using vesk_actions::app::Refusal;

ApplyOutcome apply_action(const PhotosAction& action, automerge::Document& document,
                          automerge::Transaction& transaction);

}  // namespace photos
