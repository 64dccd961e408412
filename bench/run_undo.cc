// Taking back one agent run of 1,000 steps in a rich-text document of 10,000 blocks, set beside
// loading that document once: the undo should cost no more than the load, and hold no second copy
// of the document while it works.
//
//   run_undo            builds the document, then measures each step in a child process of its
//                       own; prints one JSON object (times in ms, memory in KiB)
//   run_undo STEP       the step STEP alone (load or undo), in this process, for a profiler
//
// The document is written through the rich-text model's Markdown import. An agent then carries out
// one run of 1,000 steps, each a change of its own stamped with the run's attribution, as the agent
// commits them: a paragraph inserted with its text, words typed into a block, a word made bold, a
// block made a heading, a block removed. A person types into the document between every few steps,
// and the run is recorded with a step per change. Load reads the saved document. Undo takes the
// run back as the agent does (the reverting change, stamped as a run of its own, and the record of
// that run naming the run it undid) on a document loaded beforehand, outside the measurement.
//
// Memory: "document_kib" is what the loaded document adds to the process, "undo_added_kib" the most
// the undo held above the loaded document at any moment. Times are given as they passed and as
// processor time, which a busy shared machine disturbs less.
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "automerge/document.h"
#include "child_step.h"
#include "long_markdown.h"
#include "process_meter.h"
#include "vesk_actions/context.h"
#include "vesk_ui/history_source.h"
#include "vorel/doc_mut.h"
#include "vorel/history.h"
#include "vorel/markdown.h"
#include "vorel/model.h"

namespace {

using vesk_bench::Clock;
using vesk_bench::cpu_ms;
using vesk_bench::in_child;
using vesk_bench::ms_since;
using vesk_bench::status_kib;
using Json = nlohmann::ordered_json;
namespace runs = vesk_ui::history_source::runs;

constexpr std::size_t kBlocks = 10000;
constexpr std::size_t kSteps = 1000;
constexpr const char* kRunId = "agent-run:bench-1";

struct Workload {
  std::vector<std::uint8_t> saved;
  std::string agent_hex;
};

std::string change_message(const std::string& run_id) {
  vesk_actions::ActionContext context;
  context.group = vesk_actions::ActionGroup{run_id, "", "agent-run"};
  return context.change_message();
}

std::string entry_of_head(const automerge::Document& doc) {
  return vesk_ui::history_source::entry_id_from_hash(doc.heads().front());
}

// One change of the document through the rich-text model; false when the edit failed.
template <typename Body>
bool edit(automerge::Document& doc, const std::optional<std::string>& message, Body&& body) {
  auto ids = vorel::seeded_id_gen(doc);
  auto tx = doc.transaction();
  auto mut = vorel::DocMut::open(doc, tx, ids);
  if (!mut) return false;
  vesk::Result<void> done = body(*mut);
  if (!done) {
    std::cerr << "run_undo: " << done.error().display_chain() << "\n";
    tx.rollback();
    return false;
  }
  vorel::history::commit_stamped_with_message(tx, message);
  return true;
}

vesk::Result<Workload> make_workload() {
  auto doc = VESK_TRY(vorel::markdown::create_document(vesk_bench::long_markdown(kBlocks, {}), automerge::ActorId::from_string("ba5e")));
  auto model = VESK_TRY(vorel::model::open(doc));
  std::vector<std::string> live = VESK_TRY(vorel::model::blocks_in_order(model));

  const auto agent = automerge::ActorId::from_string("a9e7");
  const auto person = automerge::ActorId::from_string("9e50");
  const std::string message = change_message(kRunId);
  std::mt19937 rng(11);
  auto pick = [&] { return std::uniform_int_distribution<std::size_t>(0, live.size() - 1)(rng); };

  runs::RunDetails run{"rework the whole document", "planned by keywords", kRunId, std::string(person.hex()), {}, {}};
  for (std::size_t step = 0; step < kSteps; ++step) {
    if (step % 4 == 0) {
      doc.set_actor(person);
      const std::string block = live[pick()];
      if (!edit(doc, std::nullopt, [&](vorel::DocMut& m) { return m.splice_text(block, 0, 0, "typed "); }))
        return vesk::fail("the person's typing failed");
    }
    doc.set_actor(agent);
    const std::string before = entry_of_head(doc);
    const std::size_t at = pick();
    const std::string block = live[at];
    std::string summary;
    bool done = false;
    switch (step % 5) {
      case 0:
        summary = "insert a paragraph";
        done = edit(doc, message, [&](vorel::DocMut& m) -> vesk::Result<void> {
          auto id = VESK_TRY(m.insert_block(block, "paragraph"));
          VESK_TRY(m.splice_text(id, 0, 0, "A paragraph the agent wrote."));
          live.insert(live.begin() + static_cast<std::ptrdiff_t>(at) + 1, id);
          return {};
        });
        break;
      case 1:
        summary = "splice text (+6 -0)";
        done = edit(doc, message, [&](vorel::DocMut& m) { return m.splice_text(block, 0, 0, "Also: "); });
        break;
      case 2:
        summary = "bold";
        done = edit(doc, message, [&](vorel::DocMut& m) { return m.set_mark(block, 0, 4, "bold", true); });
        break;
      case 3:
        summary = "heading";
        done = edit(doc, message, [&](vorel::DocMut& m) { return m.set_kind(block, "heading"); });
        break;
      default:
        summary = "remove 1 block(s)";
        done = edit(doc, message, [&](vorel::DocMut& m) { return m.tombstone_block(block); });
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
        break;
    }
    if (!done) return vesk::fail("step " + std::to_string(step) + " (" + summary + ") failed");
    run.steps.push_back({"word-processor", "Open document", summary, before, entry_of_head(doc)});
  }
  {
    auto tx = doc.transaction();
    auto stamp = VESK_TRY(runs::record_run_with_details(doc, tx, agent.hex(), run));
    if (!stamp) return vesk::fail("the run was not recorded");
    vorel::history::commit_stamped(tx);
  }
  return Workload{doc.save(), agent.hex()};
}

using Step = std::function<void(Json&)>;
struct NamedStep {
  std::string name;
  Step run;
};

std::vector<NamedStep> steps_of(const Workload& w) {
  Step load = [&w](Json& j) {
    const long before = status_kib("VmRSS");
    auto t0 = Clock::now();
    double c0 = cpu_ms();
    auto doc = automerge::Document::load(w.saved);
    j["ms"] = ms_since(t0);
    j["cpu_ms"] = cpu_ms() - c0;
    if (!doc) {
      j["error"] = doc.error().display_chain();
      return;
    }
    j["document_kib"] = status_kib("VmRSS") - before;
  };

  // What the agent does for "undo this run": the reverting change with the undo run's attribution,
  // then the undo run's own record, naming the run it undid.
  Step undo = [&w](Json& j) {
    auto doc = automerge::Document::load(w.saved);
    if (!doc) {
      j["error"] = doc.error().display_chain();
      return;
    }
    doc->set_actor(automerge::ActorId::from_string("a9e7"));
    const long loaded = status_kib("VmRSS");
    j["peak_restarted"] = vesk_bench::restart_peak();
    const std::string undo_id = "agent-run:bench-2";
    auto t0 = Clock::now();
    double c0 = cpu_ms();
    const std::string before = entry_of_head(*doc);
    auto tx = doc->transaction();
    auto report = runs::undo_run(*doc, tx, kRunId);
    if (!report) {
      j["error"] = report.error().display_chain();
      tx.rollback();
      return;
    }
    vorel::history::commit_stamped_with_message(tx, change_message(undo_id));
    runs::RunDetails details{"undo the last run", "planned by keywords", undo_id, std::nullopt,
                             {{"word-processor", "Agent runs", "Undo this run", before, entry_of_head(*doc)}},
                             std::string(kRunId)};
    auto record_tx = doc->transaction();
    if (auto stamp = runs::record_run_with_details(*doc, record_tx, w.agent_hex, details); !stamp || !*stamp) {
      j["error"] = stamp ? "the undo run was not recorded" : stamp.error().display_chain();
      return;
    }
    vorel::history::commit_stamped(record_tx);
    j["ms"] = ms_since(t0);
    j["cpu_ms"] = cpu_ms() - c0;
    j["undo_added_kib"] = status_kib("VmHWM") - loaded;
    std::size_t edits = 0;
    for (const auto& r : report->reverted) edits += r.count;
    j["edits_reverted"] = edits;
    j["objects_kept"] = report->kept.size();
  };
  return {{"load", load}, {"undo", undo}};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (argc > 2 || (!only.empty() && only != "load" && only != "undo")) {
    std::cerr << "usage: run_undo [load|undo]\n";
    return 2;
  }
  auto t0 = Clock::now();
  auto w = make_workload();
  if (!w) {
    std::cerr << "run_undo: building the document failed: " << w.error().display_chain() << "\n";
    return 1;
  }
  Json out{{"blocks", kBlocks}, {"steps", kSteps}, {"bytes", w->saved.size()}, {"build_ms", ms_since(t0)}};
  for (const auto& [name, step] : steps_of(*w)) {
    if (only.empty()) {
      out[name] = in_child(step);
    } else if (name == only) {
      Json j;
      step(j);
      out[name] = std::move(j);
    }
  }
  if (only.empty() && out["load"].contains("cpu_ms") && out["undo"].contains("cpu_ms")) {
    const double load = out["load"]["cpu_ms"].get<double>(), undo = out["undo"]["cpu_ms"].get<double>();
    out["undo_over_load"] = load > 0 ? undo / load : 0.0;
    const double doc_kib = out["load"].value("document_kib", 0.0), added = out["undo"].value("undo_added_kib", 0.0);
    out["undo_memory_over_document"] = doc_kib > 0 ? added / doc_kib : 0.0;
  }
  std::cout << out.dump(2) << "\n";
  for (const char* name : {"load", "undo"})
    if (out.contains(name) && out[name].contains("error")) return 1;
  return 0;
}
