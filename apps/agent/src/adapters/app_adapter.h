// AppAdapter: one row of the table of applications the agent understands, as each application
// registers itself.
//
// The table decides which application a shared document belongs to (`claims`) and what can be
// done to it. Its order matters: adapters without the fallback flag are asked first, in table
// order, then the fallback ones.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "adapters/rich_text.h"
#include "automerge/document.h"
#include "vesk_actions/app_registration.h"
#include "vesk_actions/registry.h"
#include "vesk_actions/resource.h"

namespace vesk_agent::adapters {

// What the one asking for a catalogue knows of where it stands in a document (caret, targets).
// The agent has no window and usually knows nothing.
using CatalogueScope = vesk_actions::app::Standpoint;

using AppAdapter = vesk_actions::AppRegistration;

// The applications the agent is built with, in the order they are asked: the word processor, the
// chat, the photo editor.
const std::vector<AppAdapter>& adapter_table();

// The adapter of the application whose package id is `package_id`, if it is in the table.
const AppAdapter* adapter_for_package(const std::string& package_id);

// The adapter that claims the document, asked of `table`; nullptr when nobody does. Bytes that do
// not read as a document are claimed by nobody: the caller reads them once and asks with what it
// read.
const AppAdapter* claim(const automerge::Document& document, std::span<const AppAdapter> table);
const AppAdapter* claim(const automerge::Document& document);

// The document's action registry as the adapter publishes it: its decoders and its resources.
vesk_actions::ActionRegistry action_registry(const AppAdapter& adapter, const CatalogueScope& scope,
                                             const automerge::Document& document);

}  // namespace vesk_agent::adapters
