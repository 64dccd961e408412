// Catalogue entries written by hand for the planner tests: only the fields a test is about are
// given, the rest are those of an ordinary local document edit.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "planning/catalogue.h"

namespace vesk_agent::planning::testing {

using vesk_actions::ActionParam;
using vesk_actions::ParamKind;
using vesk_actions::contract::Confirmation;

inline ActionParam param(std::string name, ParamKind kind = ParamKind::Text, bool required = true) {
  return ActionParam(std::move(name), kind, required, "what it is");
}

// An entry of resource "doc" labelled "Document", of kind "word_processor.document".
inline CatalogueEntry entry(std::string action_id, std::string action_label, std::vector<ActionParam> parameters = {}) {
  CatalogueEntry e;
  e.source = LocalSource{};
  e.application = "word-processor";
  e.resource_id = "doc";
  e.action_id = std::move(action_id);
  e.resource_kind = "word_processor.document";
  e.resource_label = "Document";
  e.action_label = std::move(action_label);
  e.parameters = std::move(parameters);
  return e;
}

inline CatalogueEntry with_resource(CatalogueEntry e, std::string resource_id, std::string label, std::string kind) {
  e.resource_id = std::move(resource_id);
  e.resource_label = std::move(label);
  e.resource_kind = std::move(kind);
  return e;
}

inline CatalogueEntry with_confirmation(CatalogueEntry e, Confirmation confirmation) {
  e.contract.confirmation = std::move(confirmation);
  return e;
}

// The entry's input is content an earlier step produced.
inline CatalogueEntry taking_produced_content(CatalogueEntry e) {
  e.content_binding = vesk_actions::ContentBinding{"content hash", "The content to use", true};
  return e;
}

inline CatalogueEntry from_broker(CatalogueEntry e, std::uint64_t route) {
  e.source = BrokerSource{route};
  return e;
}

inline ActionCatalogue catalogue_of(std::vector<CatalogueEntry> entries) {
  return ActionCatalogue(std::move(entries), {}, {"word-processor"});
}

}  // namespace vesk_agent::planning::testing
