// AppAdapter: one row of the fixed table of applications the agent understands.
//
// The table decides which application a shared document belongs to (`claims`) and what can be
// done to it. Its order matters: adapters without the fallback flag are asked first, in table
// order, then the fallback ones.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "adapters/rich_text.h"
#include "automerge/document.h"
#include "vesk_actions/registry.h"
#include "vesk_actions/resource.h"
#include "word_processor/view_state.h"

namespace vesk_agent::adapters {

// What the one asking for a catalogue knows of where it stands in a document (caret, targets,
// selection). The agent has no window and usually knows nothing.
using CatalogueScope = word_processor::ViewContext;

struct AppAdapter {
  std::string package_id;
  std::string phrase;
  std::string short_name;
  bool fallback = false;
  // Whether the document belongs to this application.
  bool (*claims)(const automerge::Document& document) = nullptr;
  // The application's published resources and actions for the document.
  std::vector<vesk_actions::Resource> (*catalogue)(const CatalogueScope& scope,
                                                   const automerge::Document& document) = nullptr;
  // Registers the decoder of the application's action kind.
  void (*register_actions)(vesk_actions::ActionRegistry& registry) = nullptr;
  // Content in the document that another application can be opened onto (a content resource id).
  std::optional<std::string> (*open_onto_content)(const CatalogueScope& scope,
                                                  const automerge::Document& document) = nullptr;
};

// The three rows: word processor, chat, photos.
const std::vector<AppAdapter>& adapter_table();

// The adapter of the application whose package id is `package_id`, if it is in the table.
const AppAdapter* adapter_for_package(const std::string& package_id);

// The adapter that claims the document; nullptr when nobody does. Bytes that do not read as a
// document are claimed by nobody: the caller reads them once and asks with what it read.
const AppAdapter* claim(const automerge::Document& document);

// The document's action registry as the adapter publishes it: its decoder and its resources.
vesk_actions::ActionRegistry action_registry(const AppAdapter& adapter, const CatalogueScope& scope,
                                             const automerge::Document& document);

// The claim tests of the three applications.
bool claims_chat(const automerge::Document& document);
bool claims_photos(const automerge::Document& document);

}  // namespace vesk_agent::adapters
