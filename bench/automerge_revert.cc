// Reverting one writer's 1,000 changes in a document of 10,000 blocks, set beside loading that
// document once: a revert should cost no more than the load.
//
//   automerge_revert [--benchmark_filter=...]
//
// The document is a list of 10,000 blocks (a map with a short text each), written by a base
// writer. An agent then makes 1,000 changes (a block inserted, a word typed into a block, a block
// deleted, a block's style set, a word marked), with another writer typing in between every few.
// Load reads the saved document; Revert takes back the agent's changes in one new change (the
// document loaded again for each run, outside the timing) and commits it.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "automerge/document.h"

using namespace automerge;

namespace {

constexpr std::size_t kBlocks = 10000;
constexpr std::size_t kAgentChanges = 1000;

struct Workload {
  std::vector<std::uint8_t> saved;
  std::vector<ChangeHash> agent;
};

ObjId block_text(const Document& doc, std::size_t i) {
  return doc.object_at(std::vector<Prop>{std::string("blocks"), i, std::string("text")}).value();
}

Workload make_workload() {
  Workload w;
  Document doc(ActorId::from_string("base"));
  ObjId blocks;
  {
    auto tx = doc.transaction();
    blocks = tx.put_object(ObjId::root(), std::string("blocks"), ObjType::list).value();
    tx.commit();
  }
  for (std::size_t i = 0; i < kBlocks; i += 100) {
    auto tx = doc.transaction();
    for (std::size_t k = i; k < i + 100; ++k) {
      auto block = tx.insert_object(blocks, k, ObjType::map).value();
      (void)tx.put(block, std::string("kind"), std::string("paragraph"));
      auto text = tx.put_object(block, std::string("text"), ObjType::text).value();
      (void)tx.splice_text(text, 0, 0, "block " + std::to_string(k));
    }
    tx.commit();
  }
  std::mt19937 rng(7);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  const ActorId agent = ActorId::from_string("agent"), other = ActorId::from_string("other");
  for (std::size_t c = 0; c < kAgentChanges; ++c) {
    if (c % 4 == 0) {
      doc.set_actor(other);
      auto tx = doc.transaction();
      const std::size_t n = doc.length(blocks).value();
      (void)tx.splice_text(block_text(doc, pick(n)), 0, 0, "typed ");
      tx.commit();
    }
    doc.set_actor(agent);
    auto tx = doc.transaction();
    const std::size_t n = doc.length(blocks).value();
    const std::size_t at = pick(n);
    switch (c % 5) {
      case 0: {
        auto block = tx.insert_object(blocks, at, ObjType::map).value();
        (void)tx.put(block, std::string("kind"), std::string("heading"));
        auto text = tx.put_object(block, std::string("text"), ObjType::text).value();
        (void)tx.splice_text(text, 0, 0, "inserted");
        break;
      }
      case 1:
        (void)tx.splice_text(block_text(doc, at), 0, 0, "word ");
        break;
      case 2:
        (void)tx.del(blocks, at);
        break;
      case 3: {
        auto block = doc.object_at(std::vector<Prop>{std::string("blocks"), at}).value();
        (void)tx.put(block, std::string("kind"), std::string("quote"));
        break;
      }
      default:
        (void)tx.mark(block_text(doc, at), 0, 3, "bold", true, Expand::after);
        break;
    }
    w.agent.push_back(*tx.commit());
  }
  w.saved = doc.save();
  return w;
}

const Workload& workload() {
  static const Workload w = make_workload();
  return w;
}

void Load(benchmark::State& state) {
  const auto& w = workload();
  state.counters["bytes"] = static_cast<double>(w.saved.size());
  for (auto _ : state) {
    auto doc = Document::load(w.saved);
    if (!doc) {
      state.SkipWithError(doc.error().display_chain().c_str());
      return;
    }
    benchmark::DoNotOptimize(doc->heads());
  }
}
BENCHMARK(Load)->Unit(benchmark::kMillisecond);

void Revert(benchmark::State& state) {
  const auto& w = workload();
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = Document::load(w.saved).value();
    doc.set_actor(ActorId::from_string("undoer"));
    state.ResumeTiming();
    auto tx = doc.transaction();
    auto report = tx.revert(w.agent);
    if (!report) {
      state.SkipWithError(report.error().display_chain().c_str());
      return;
    }
    benchmark::DoNotOptimize(tx.commit());
    state.PauseTiming();
    std::size_t edits = 0;
    for (const auto& r : report->reverted) edits += r.count;
    state.counters["edits"] = static_cast<double>(edits);
    { auto gone = std::move(doc); }  // freed outside the timing
    state.ResumeTiming();
  }
}
BENCHMARK(Revert)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
