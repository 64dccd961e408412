// Deciding an instruction with the keyword vocabulary over the catalogue of a large word-processor
// document: what an agent without a model spends between picking up an instruction and knowing
// what to do. Building the catalogue (surveying the document's published operations and checking
// each against the agent's permissions) and deciding (cutting the instruction into clauses and
// scoring every entry per clause) are measured apart, since the catalogue is built once per
// instruction whatever decides it.
//
//   planning_keywords [--benchmark_filter=...]
//
// The document has 10,000 blocks, written through the rich-text model's Markdown import:
// paragraphs with a heading every 25 blocks, list items and some bold and linked words. Each
// decision benchmark is named by its instruction; the counters give the catalogue's size and what
// the instruction was decided as.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "adapters/app_adapter.h"
#include "agent_config.h"
#include "automerge/document.h"
#include "long_markdown.h"
#include "planning/catalogue.h"
#include "planning/keywords.h"
#include "vorel/markdown.h"

namespace {

using vesk_agent::planning::ActionCatalogue;
using vesk_agent::planning::OpenDocument;

constexpr std::size_t kBlocks = 10'000;

// The document, its adapter and the agent's permissions, made once for every benchmark.
struct Setting {
  automerge::Document document;
  const vesk_agent::adapters::AppAdapter* adapter = nullptr;
  vesk_ui::permissions::PermissionContext permissions;

  ActionCatalogue catalogue() const {
    const OpenDocument open[] = {{adapter, &document}};
    return ActionCatalogue::build(open, permissions, {});
  }
};

const Setting& setting() {
  static const Setting made = [] {
    auto document =
        vorel::markdown::create_document(vesk_bench::long_markdown(kBlocks, {.lists = true, .links = true}), automerge::ActorId::from_string("bench-writer"));
    if (!document) {
      std::fprintf(stderr, "planning_keywords: %s\n", document.error().display_chain().c_str());
      std::exit(1);
    }
    const auto* adapter = vesk_agent::adapters::claim(*document);
    if (adapter == nullptr) {
      std::fprintf(stderr, "planning_keywords: no application claims the document\n");
      std::exit(1);
    }
    auto permissions = vesk_agent::agent_permissions("scribe", adapter->package_id);
    return Setting{std::move(*document), adapter, std::move(permissions)};
  }();
  return made;
}

const ActionCatalogue& built_catalogue() {
  static const ActionCatalogue catalogue = setting().catalogue();
  return catalogue;
}

void BM_CatalogueBuild(benchmark::State& state) {
  const Setting& s = setting();
  std::size_t entries = 0;
  for (auto _ : state) {
    auto catalogue = s.catalogue();
    entries = catalogue.entries().size();
    benchmark::DoNotOptimize(catalogue);
  }
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_CatalogueBuild)->Unit(benchmark::kMillisecond);

// Steps that name an operation, and steps that are texts (refusals), in the last decision.
void decide(benchmark::State& state, const std::string& instruction) {
  const ActionCatalogue& catalogue = built_catalogue();
  std::size_t operations = 0;
  std::size_t texts = 0;
  for (auto _ : state) {
    auto steps = vesk_agent::planning::keywords::plan_instruction(instruction, catalogue);
    operations = 0;
    texts = 0;
    for (const auto& step : steps) {
      if (std::holds_alternative<vesk_agent::planning::OperationStep>(step)) {
        ++operations;
      } else {
        ++texts;
      }
    }
    benchmark::DoNotOptimize(steps);
  }
  state.counters["entries"] = static_cast<double>(catalogue.entries().size());
  state.counters["operations"] = static_cast<double>(operations);
  state.counters["texts"] = static_cast<double>(texts);
}

BENCHMARK_CAPTURE(decide, insert_a_table, std::string("insert a table"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decide, toggle_something, std::string("toggle something"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decide, paint_it_blue, std::string("paint it blue"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decide, two_clauses, std::string("insert a table and then toggle the outline"))
    ->Unit(benchmark::kMillisecond);

// Instructions no person writes but a document may hold: a paragraph of 5,000 distinct words, and
// one of 1,000 clauses.
std::string distinct_words(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "term" + std::to_string(i) + " ";
  return text;
}
std::string many_clauses(std::size_t count) {
  std::string text = "insert a table";
  for (std::size_t i = 1; i < count; ++i) text += " and then toggle the outline";
  return text;
}
BENCHMARK_CAPTURE(decide, distinct_words_5000, distinct_words(5'000))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decide, clauses_1000, many_clauses(1'000))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
