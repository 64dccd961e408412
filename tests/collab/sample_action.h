// A published action with every field filled in: what the wire's round trips carry, and what the
// fuzz target's seed frames start from.
#pragma once

#include "vesk_ui/broker_messages.h"

namespace vesk_ui::samples {

inline PublishedAction rich_action() {
  PublishedAction a;
  a.resource_id = "doc-1";
  a.action_id = "insert_table";
  a.resource_kind = "word_processor.section";
  a.resource_label = "Brief";
  a.action_label = "Insert a table";
  a.unavailable = Outcome{"read_only", "The document is read-only"};
  a.contract.permission = Permission::Write;
  a.contract.risk = Risk::Destructive;
  a.contract.confirmation = confirmation::Phrase{"delete everything"};
  a.contract.retry = Retry::AtMostOnce;
  a.contract.reversible = true;
  a.contract.execution = execution::Streaming{true, R"({"type":"object"})"};
  a.contract.result = result::Resource{"vesk.content"};
  a.parameters.push_back(Parameter{"rows", ParameterKind::Integer, true, "How many rows", {}, R"({"min":1})"});
  a.parameters.push_back(Parameter{"style", ParameterKind::Text, false, "", {"plain", "grid"}, std::nullopt});
  a.note = "Tables keep their header row";
  a.content_binding = ContentBinding{"the produced image", true};
  return a;
}

}  // namespace vesk_ui::samples
