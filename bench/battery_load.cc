// Loads a document written elsewhere (the battery in bench/battery) with our library and prints
// one JSON line; bench/run-bench sets it beside the reference package's figures.
//
//   battery_load [--runs N] DOCUMENT   loads DOCUMENT N times (3 unless told, 1 to 50): the best and
//                                      the median wall-clock time, the processor time of the best
//                                      run, and what the loaded state is (its heads as sorted hex,
//                                      its number of changes and operations)
//   battery_load --load-once DOCUMENT  loads it once: the time, and the process's peak memory, so
//                                      that the figure is that of one load and not of several
//
// Exits 1 when the file cannot be read or the library refuses it (the JSON then says why), and 2
// on a usage error.
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "automerge/document.h"
#include "process_meter.h"

namespace {

using vesk_bench::Clock;
using vesk_bench::cpu_ms;
using vesk_bench::ms_since;
using vesk_bench::peak_rss_kib;
using Json = nlohmann::ordered_json;

constexpr int kDefaultRuns = 3;
constexpr int kMaxRuns = 50;

struct Timed {
  automerge::Document doc;
  double ms;
  double cpu_ms;
};

// One load, timed; the error says which file was refused.
vesk::Result<Timed> timed_load(const std::vector<std::uint8_t>& bytes, const std::string& path) {
  auto t0 = Clock::now();
  double c0 = cpu_ms();
  auto doc = VESK_TRY_CONTEXT(automerge::Document::load(bytes), "loading " + path);
  return Timed{std::move(doc), ms_since(t0), cpu_ms() - c0};
}

// What the reference is compared on: the same heads mean the same history, hence the same state.
Json state_of(const automerge::Document& doc) {
  Json heads = Json::array();
  for (const auto& h : doc.heads()) heads.push_back(h.hex());  // heads() is sorted by bytes, so is hex
  return Json{{"heads", std::move(heads)}, {"changes", doc.change_count()}, {"ops", doc.op_count()}};
}

int fail_with(const std::string& what) {
  std::cout << Json{{"error", what}}.dump() << "\n";
  return 1;
}

int load_repeatedly(const std::vector<std::uint8_t>& bytes, const std::string& path, int runs) {
  std::vector<double> wall;
  double best_cpu = 0;
  Json state;
  for (int i = 0; i < runs; ++i) {
    auto run = timed_load(bytes, path);
    if (!run) return fail_with(run.error().display_chain());
    if (wall.empty() || run->ms < *std::min_element(wall.begin(), wall.end())) best_cpu = run->cpu_ms;
    wall.push_back(run->ms);
    if (i == 0) state = state_of(run->doc);
  }
  std::vector<double> sorted = wall;
  std::sort(sorted.begin(), sorted.end());
  double median = sorted.size() % 2 == 1 ? sorted[sorted.size() / 2]
                                         : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
  Json out{{"bytes", bytes.size()}, {"runs", runs},         {"best_ms", sorted.front()},
           {"median_ms", median},   {"best_cpu_ms", best_cpu}, {"all_ms", wall}};
  out.update(state);
  std::cout << out.dump() << "\n";
  return 0;
}

int load_once(const std::vector<std::uint8_t>& bytes, const std::string& path) {
  long before = peak_rss_kib();
  auto run = timed_load(bytes, path);
  if (!run) return fail_with(run.error().display_chain());
  Json out{{"bytes", bytes.size()},
           {"ms", run->ms},
           {"cpu_ms", run->cpu_ms},
           {"peak_rss_kib", peak_rss_kib()},
           {"rss_before_kib", before},
           {"changes", run->doc.change_count()}};
  std::cout << out.dump() << "\n";
  return 0;
}

int usage() {
  std::cerr << "usage: battery_load [--runs N] DOCUMENT | --load-once DOCUMENT\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  bool once = false;
  int runs = kDefaultRuns;
  if (args.size() == 2 && args[0] == "--load-once") {
    once = true;
  } else if (args.size() == 3 && args[0] == "--runs") {
    auto [end, ec] = std::from_chars(args[1].data(), args[1].data() + args[1].size(), runs);
    if (ec != std::errc{} || end != args[1].data() + args[1].size() || runs < 1 || runs > kMaxRuns) return usage();
  } else if (args.size() != 1 || args[0].starts_with("--")) {
    return usage();
  }
  std::string path(args.back());
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail_with("cannot open " + path);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  if (in.bad()) return fail_with("cannot read " + path);
  return once ? load_once(bytes, path) : load_repeatedly(bytes, path, runs);
}
