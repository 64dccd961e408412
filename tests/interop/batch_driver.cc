// The C++ side of the batch interop test: plays steps on one document and saves it after each, so
// that the reference package can check that a failed step changed nothing and that what is saved
// loads there.
//
//   automerge_batch_driver OUT_DIR STEP...
//
// STEP is KIND:FILE with KIND one of load_incremental (the file's chunks), apply_changes (the
// file's change chunks as a list of changes) or merge (the file loaded as a document, then merged
// in). Prints a JSON array, one entry a step: ok, error, heads, missing deps, change count and the
// file the document was saved to after the step.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "automerge/document.h"
#include "driver_files.h"

using namespace automerge;
using json = nlohmann::ordered_json;

namespace {

using interop_driver::read_file;

vesk::Result<void> run_step(Document& doc, const std::string& kind, const std::vector<std::uint8_t>& bytes) {
  if (kind == "load_incremental") {
    VESK_TRY(doc.load_incremental(bytes));
    return {};
  }
  if (kind == "apply_changes") {
    auto changes = VESK_TRY(decode_changes(bytes));
    return doc.apply_changes(changes);
  }
  if (kind == "merge") {
    auto other = VESK_TRY(Document::load(bytes));
    return doc.merge(other);
  }
  return vesk::fail("unknown step kind " + kind);
}

json hashes(const std::vector<ChangeHash>& hs) {
  json out = json::array();
  for (const auto& h : hs) out.push_back(h.hex());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: automerge_batch_driver OUT_DIR KIND:FILE...\n";
    return 2;
  }
  const std::filesystem::path out_dir = argv[1];
  Document doc(ActorId::from_string("driver"));
  json report = json::array();
  for (int i = 2; i < argc; ++i) {
    const std::string step = argv[i];
    const auto colon = step.find(':');
    if (colon == std::string::npos) {
      std::cerr << "step " << step << ": expected KIND:FILE\n";
      return 2;
    }
    auto r = run_step(doc, step.substr(0, colon), read_file(step.substr(colon + 1)));
    const auto saved_to = out_dir / ("step-" + std::to_string(i - 1) + ".automerge");
    const auto saved = doc.save();
    std::ofstream(saved_to, std::ios::binary).write(reinterpret_cast<const char*>(saved.data()), static_cast<std::streamsize>(saved.size()));
    report.push_back({{"ok", bool(r)},
                      {"error", r ? "" : r.error().display_chain()},
                      {"heads", hashes(doc.heads())},
                      {"missing", hashes(doc.get_missing_deps())},
                      {"changes", doc.change_count()},
                      {"saved", saved_to.string()}});
  }
  std::cout << report.dump() << "\n";
  return 0;
}
