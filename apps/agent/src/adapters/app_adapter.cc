/*
 * Builds the fixed adapter table once and answers lookups against it, either by package id or by
 * asking each adapter whether it claims a document. Claiming makes two passes, so an adapter
 * without the fallback flag wins over a fallback one wherever the two sit in the table.
 */
#include "adapters/app_adapter.h"

#include "chat/registration.h"
#include "photos/registration.h"
#include "word_processor/registration.h"

namespace vesk_agent::adapters {

vesk_actions::ActionRegistry action_registry(const AppAdapter& adapter, const CatalogueScope& scope,
                                             const automerge::Document& document) {
  return adapter.action_registry(scope, document);
}

const std::vector<AppAdapter>& adapter_table() {
  // A function-local static is built on the first call, and the language makes that initialization
  // thread-safe. The const vector never reallocates, so the pointers handed out below stay valid
  // for the program's life.
  static const std::vector<AppAdapter> table = {word_processor::registration(), chat::registration(),
                                                photos::registration()};
  return table;
}

const AppAdapter* adapter_for_package(const std::string& package_id) {
  for (const auto& adapter : adapter_table()) {
    if (adapter.package_id == package_id) return &adapter;
  }
  return nullptr;
}

const AppAdapter* claim(const automerge::Document& document, std::span<const AppAdapter> table) {
  // The false pass asks only the adapters without the fallback flag, and the true pass only the
  // fallback ones. An adapter with no claims function is skipped rather than called.
  for (bool fallback : {false, true}) {
    for (const auto& adapter : table) {
      if (adapter.fallback == fallback && adapter.claims && adapter.claims(document)) return &adapter;
    }
  }
  return nullptr;
}

const AppAdapter* claim(const automerge::Document& document) { return claim(document, adapter_table()); }

}  // namespace vesk_agent::adapters
