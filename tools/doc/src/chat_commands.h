// The chat subcommands of vesk-doc: make a seeded chat document from a JSON description, and show
// one as the chat application reads it.
#pragma once

#include <optional>
#include <string>

#include "automerge/document.h"
#include "vesk/error.h"

namespace vesk::doc {

// Writes a new chat document to `out` from a JSON file describing "workspaces", "categories",
// "channels", "people" and "messages" (each a list of objects with an "id"; messages name their
// "channel" and pass the posting checks). A description with anything wrong writes nothing.
// `actor` names the writer (random when absent).
vesk::Result<void> new_chat_document(const std::string& description_file, const std::string& out,
                                     const std::optional<std::string>& actor);

// The document as JSON (workspaces, categories, channels with their messages, reactions, pins and
// work records, people), or nothing when it is not a chat document.
std::optional<std::string> show_chat(const automerge::Document& document);

}  // namespace vesk::doc
