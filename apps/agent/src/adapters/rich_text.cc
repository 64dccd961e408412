/*
 * Answers the replica layer's two rich-text questions: it defers to the word processor's claim
 * test, and it searches the materialized body region for an instruction addressed to a name.
 */
#include "adapters/rich_text.h"

#include "session/instruction.h"
#include "vorel/model.h"
#include "word_processor/registration.h"

namespace vesk_agent::adapters {

bool claims_rich_text(const automerge::Document& document) { return word_processor::registration().claims(document); }

bool holds_instruction(const automerge::Document& document, const std::string& name) {
  auto model = vorel::model::open(document);
  if (!model) return false;
  auto body = vorel::model::materialize_region(*model, vorel::Region::Body);
  if (!body) return false;
  return session::find_instruction(*body, name).has_value();
}

}  // namespace vesk_agent::adapters
