// A large rich-text document taken in the ways the system takes one in: loaded by the CRDT library,
// received as a full state by the agent's replicas (and then read for an instruction), and held by
// the room. Each step runs in a child process of its own so that its peak memory is its own.
//
//   large_document generate BLOCKS OUT    writes a rich-text document of BLOCKS blocks to OUT
//   large_document measure DOCUMENT       times each step on the saved document; prints one JSON
//                                         object (times in ms, memory in KiB)
//   large_document measure DOCUMENT STEP  the step STEP alone (load, ingest, hold or merge), in
//                                         this process, for a profiler
//
// Times are given twice: as they passed (wall clock) and as processor time (user + system), which a
// busy shared machine disturbs less.
//
// The document is written through the rich-text model's own Markdown import: paragraphs, with a
// heading every 25 blocks, some bold and some linked words, and an instruction for the agent in
// its last paragraph so that looking for it reads the whole body.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "adapters/replicas.h"
#include "automerge/document.h"
#include "held_document.h"
#include "session/instruction.h"
#include "vorel/markdown.h"
#include "child_step.h"
#include "long_markdown.h"
#include "process_meter.h"

namespace {

using vesk_bench::Clock;
using vesk_bench::cpu_ms;
using vesk_bench::in_child;
using vesk_bench::ms_since;
using vesk_bench::status_kib;
using Json = nlohmann::ordered_json;

constexpr const char* kAgentName = "scribe";

// The long document with the instruction to the agent as its last block.
std::string markdown_of(std::size_t blocks) {
  std::string md = vesk_bench::long_markdown(blocks > 0 ? blocks - 1 : 0, {.links = true});
  md += std::string(kAgentName) + ": summarise the sections above\n";
  return md;
}

int generate(std::size_t blocks, const char* out) {
  auto doc = vorel::markdown::create_document(markdown_of(blocks), automerge::ActorId::from_string("bench-writer"));
  if (!doc) {
    std::cerr << "generate: " << doc.error().display_chain() << "\n";
    return 1;
  }
  auto bytes = doc->save();
  std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::cout << Json{{"blocks", blocks}, {"bytes", bytes.size()}}.dump() << "\n";
  return 0;
}

using Step = std::function<void(Json&)>;
struct NamedStep {
  std::string name;
  Step run;
};

// The steps measured, by name, in the order they run.
std::vector<NamedStep> steps_of(const std::vector<std::uint8_t>& bytes, const char* path) {
  // The library alone.
  Step load = [&bytes](Json& j) {
    auto t0 = Clock::now();
    double c0 = cpu_ms();
    auto doc = automerge::Document::load(bytes);
    j["ms"] = ms_since(t0);
    j["cpu_ms"] = cpu_ms() - c0;
    if (!doc) j["error"] = doc.error().display_chain();
  };

  // The agent: a full state arrives and becomes its replica, which is then read for the
  // instruction addressed to it.
  Step ingest = [&bytes](Json& j) {
    vesk_agent::adapters::Replicas replicas(kAgentName);
    auto t0 = Clock::now();
    double c0 = cpu_ms();
    (void)replicas.receive_full_state(bytes);
    j["receive_ms"] = ms_since(t0);
    double c1 = cpu_ms();
    j["receive_cpu_ms"] = c1 - c0;
    if (replicas.own() == nullptr) {
      j["error"] = "the state did not become the agent's document";
      return;
    }
    auto t1 = Clock::now();
    auto view = replicas.own()->materialize();
    if (!view) {
      j["error"] = view.error().display_chain();
      return;
    }
    auto found = vesk_agent::session::find_instruction(view->body, kAgentName);
    j["materialize_ms"] = ms_since(t1);
    j["materialize_cpu_ms"] = cpu_ms() - c1;
    j["ms"] = ms_since(t0);
    j["cpu_ms"] = cpu_ms() - c0;
    j["blocks"] = view->body.size();
    j["instruction_found"] = found.has_value();
    // The room sends the whole state again when a participant rejoins.
    auto t2 = Clock::now();
    double c2 = cpu_ms();
    if (replicas.receive_full_state(bytes).outcome != vesk_agent::adapters::StateOutcome::AlreadyHeld) {
      j["error"] = "the same state sent again was not recognised as held";
      return;
    }
    j["again_ms"] = ms_since(t2);
    j["again_cpu_ms"] = cpu_ms() - c2;
  };

  // The room: the document held (loaded from its file, as `--document` does), then the same state
  // sent again by a participant, as on a rejoin.
  Step hold = [&bytes, path](Json& j) {
    auto t0 = Clock::now();
    double c0 = cpu_ms();
    auto held = vesk_room::HeldDocument::open(vesk_ui::Route{"so.vesk.word-processor", std::nullopt, vesk::Uuid::new_v4()}, path,
                                              std::nullopt);
    j["load_ms"] = ms_since(t0);
    double c1 = cpu_ms();
    j["load_cpu_ms"] = c1 - c0;
    if (!held) {
      j["error"] = held.error().display_chain();
      return;
    }
    j["held_rss_kib"] = status_kib("VmRSS");
    auto t1 = Clock::now();
    vesk_ui::message::DocumentState again;
    again.bytes = bytes;
    if (auto merged = (*held)->merge(again); !merged) {
      j["error"] = "the participant's state did not merge: " + merged.error().display_chain();
      return;
    }
    j["resend_ms"] = ms_since(t1);
    j["resend_cpu_ms"] = cpu_ms() - c1;
  };

  // The library: a loaded document merging another whole copy of itself (what a holder that
  // cannot tell from the header pays).
  Step merge = [&bytes](Json& j) {
    auto held = automerge::Document::load(bytes);
    if (!held) {
      j["error"] = held.error().display_chain();
      return;
    }
    auto t0 = Clock::now();
    double c0 = cpu_ms();
    auto sent = automerge::Document::load(bytes);
    if (!sent || !held->merge(*sent)) {
      j["error"] = "the second copy did not merge";
      return;
    }
    j["ms"] = ms_since(t0);
    j["cpu_ms"] = cpu_ms() - c0;
  };
  return {{"load", load}, {"ingest", ingest}, {"hold", hold}, {"merge", merge}};
}

// Every step, each in a child process; or only the step `only`, in this process (for a profiler,
// which follows one process).
int measure(const char* path, const std::string& only) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  if (bytes.empty()) {
    std::cerr << "measure: cannot read " << path << "\n";
    return 1;
  }
  Json out;
  out["bytes"] = bytes.size();
  bool found = false;
  for (const auto& [name, step] : steps_of(bytes, path)) {
    if (only.empty()) {
      out[name] = in_child(step);
    } else if (name == only) {
      found = true;
      Json j;
      step(j);
      j["peak_rss_kib"] = status_kib("VmHWM");
      out[name] = std::move(j);
    }
  }
  if (!only.empty() && !found) {
    std::cerr << "measure: no step named " << only << "\n";
    return 2;
  }
  std::cout << out.dump() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc == 4) {
    char* end = nullptr;
    unsigned long long blocks = std::strtoull(argv[2], &end, 10);
    if (*end == '\0' && blocks >= 1 && blocks <= 10'000'000) return generate(blocks, argv[3]);
  }
  if (mode == "measure" && (argc == 3 || argc == 4)) return measure(argv[2], argc == 4 ? argv[3] : "");
  std::cerr << "usage: large_document generate BLOCKS OUT | measure DOCUMENT [STEP]\n";
  return 2;
}
