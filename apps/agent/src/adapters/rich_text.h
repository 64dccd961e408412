// The rich-text questions the replica layer asks of a document: is it one, and does it hold an
// instruction for the agent.
#pragma once

#include <string>

#include "automerge/document.h"

namespace vesk_agent::adapters {

// Whether the document opens as a rich-text document (the word processor's claim test).
bool claims_rich_text(const automerge::Document& document);

// Whether the document's materialized blocks hold an instruction addressed to `name`; a document
// that does not open as rich text holds none.
bool holds_instruction(const automerge::Document& document, const std::string& name);

}  // namespace vesk_agent::adapters
