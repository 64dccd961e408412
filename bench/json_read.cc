// Reading JSON from outside with the strict reader: time per MiB of text as the number of objects
// in it grows. The reader's work is meant to grow with the text and nothing else, so each family's
// seconds per MiB should stay flat from a thousand objects to a quarter of a million; the JSON
// library's own reader (no limits, no duplicate check) is measured beside it on the same texts.
//
//   json_read [--benchmark_filter=...]
//
// Families: an array of small objects (a model reply listing many results), an array of empty
// objects (a task context padded with `{}`), and one flat object of many members.
#include <benchmark/benchmark.h>

#include <string>

#include "vesk/json.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

std::string small_objects(std::size_t n) {
  std::string text = "[";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) text += ',';
    text += R"({"id":)" + std::to_string(i) + R"(,"name":"item","tags":["a","b"],"score":0.5})";
  }
  return text + "]";
}

std::string empty_objects(std::size_t n) {
  std::string text = "[";
  for (std::size_t i = 0; i < n; ++i) text += i ? ",{}" : "{}";
  return text + "]";
}

std::string flat_object(std::size_t n) {
  std::string text = "{";
  for (std::size_t i = 0; i < n; ++i) text += (i ? ",\"member" : "\"member") + std::to_string(i) + "\":" + std::to_string(i);
  return text + "}";
}

// Seconds per MiB of text, and the text's size.
void report(benchmark::State& state, const std::string& text) {
  const double mib = static_cast<double>(text.size()) / kMiB;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["s_per_MiB"] = benchmark::Counter(mib, benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
  state.counters["MiB"] = mib;
}

template <std::string (*Make)(std::size_t)>
void BM_Strict(benchmark::State& state) {
  const std::string text = Make(static_cast<std::size_t>(state.range(0)));
  const vesk::json::ReadLimits limits{.max_bytes = std::size_t{64} << 20, .max_values = std::size_t{1} << 24};
  for (auto _ : state) {
    auto read = vesk::json::parse_strict(text, limits);
    if (!read) {
      state.SkipWithError(read.error().display_chain().c_str());
      break;
    }
    benchmark::DoNotOptimize(read->size());
  }
  report(state, text);
}

template <std::string (*Make)(std::size_t)>
void BM_Library(benchmark::State& state) {
  const std::string text = Make(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto read = vesk::json::Json::parse(text);
    benchmark::DoNotOptimize(read.size());
  }
  report(state, text);
}

void counts(benchmark::internal::Benchmark* b) {
  for (std::int64_t n : {1'000, 10'000, 100'000, 250'000}) b->Arg(n);
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Strict<small_objects>)->Name("strict/small_objects")->Apply(counts);
BENCHMARK(BM_Library<small_objects>)->Name("library/small_objects")->Apply(counts);
BENCHMARK(BM_Strict<empty_objects>)->Name("strict/empty_objects")->Apply(counts);
BENCHMARK(BM_Library<empty_objects>)->Name("library/empty_objects")->Apply(counts);
BENCHMARK(BM_Strict<flat_object>)->Name("strict/flat_object")->Apply(counts);

}  // namespace

BENCHMARK_MAIN();
