// Fuzz target: catalogue JSON from outside. The input is read as a catalogue text (what the room
// and the diagnostics read), and as one schema text a published record carries. A catalogue that
// reads is written and read again to the same records; its providers become the agent's catalogue
// view, whose discovery tools describe every entry; every text they produce must be UTF-8 that
// the strict JSON writer takes, and no schema is read past the depth limit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "planning/tools.h"
#include "vesk_ui/catalogue_json.h"

namespace {

using namespace vesk_agent::planning;
constexpr const char* kTarget = "catalogue JSON";

std::size_t depth_of(const vesk::json::Json& value, std::size_t limit) {
  if (!value.is_structured() || limit == 0) return 0;
  std::size_t deepest = 0;
  for (const auto& child : value) deepest = std::max(deepest, depth_of(child, limit - 1));
  return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vesk_agent::fuzzing::expect_utf8;
  using vesk_agent::fuzzing::expect_writable;
  using vesk_agent::fuzzing::violated;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto schema = vesk_ui::embedded_json(text);
  if (depth_of(schema, vesk_ui::kMaxCatalogueJsonDepth + 2) > vesk_ui::kMaxCatalogueJsonDepth) {
    violated(kTarget, "a schema was read past the depth limit");
  }
  expect_writable(kTarget, schema);

  auto providers = vesk_ui::providers_from_json(text);
  if (!providers) {
    expect_utf8(kTarget, providers.error().display_chain());
    return 0;
  }
  auto again = vesk_ui::providers_from_json(vesk_ui::providers_to_json(*providers));
  if (!again || *again != *providers) violated(kTarget, "a catalogue written again does not read back the same");

  const auto catalogue = ActionCatalogue::build({}, vesk_agent::fuzzing::agent_permissions(), *providers);
  ListedIds listed;
  for (const auto& application : catalogue.applications()) {
    expect_utf8(kTarget, run_tool("list_operations", vesk::json::Json{{"application", application.name}}, catalogue, listed));
  }
  for (const auto& entry : catalogue.entries()) {
    const auto described = run_tool("describe_operation", vesk::json::Json{{"operation", entry.operation_id()}}, catalogue, listed);
    expect_utf8(kTarget, described);
    expect_writable(kTarget, tool_definitions(listed, kMaxPlanSteps));
  }
  return 0;
}
