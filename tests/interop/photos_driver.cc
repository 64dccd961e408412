// Drives the photos library document for the interop test:
//   save IN OUT LIBRARY-JSON ACTOR    writes the library (IN "-": a new document) in one change
//   apply IN ACTIONS-FILE OUT ACTOR   applies each action of a JSON array in its own change and
//                                     prints one entry per action: "applied" or the refusal
//   read IN                           prints {"library", "image", "edits"} as this library reads them
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <spdlog/sinks/stdout_sinks.h>

#include "automerge/document.h"
#include "photos/action_json.h"
#include "photos/application.h"
#include "photos/library_document.h"
#include "photos/record_json.h"
#include "photos/registration.h"
#include "driver_actions.h"
#include "driver_files.h"
#include "vesk/log.h"

namespace {

using interop_driver::read_file;
using interop_driver::write_file;
using interop_driver::fail;

vesk::Result<automerge::Document> open(const std::string& in, const std::string& actor) {
  if (in == "-") return automerge::Document(automerge::ActorId::from_string(actor));
  auto doc = VESK_TRY(automerge::Document::load(read_file(in)));
  doc.set_actor(automerge::ActorId::from_string(actor));
  return doc;
}

int save(const std::string& in, const std::string& out, const std::string& library_file, const std::string& actor) {
  auto doc = open(in, actor);
  if (!doc) return fail(doc.error().display_chain());
  const auto text = read_file(library_file);
  auto library = photos::from_text<photos::PhotoLibrary>(std::string(text.begin(), text.end()));
  if (!library) return fail(library.error().display_chain());
  auto tx = doc->transaction();
  photos::save_library(*doc, tx, *library);
  tx.commit(std::nullopt, 1'700'000'000'000);
  return write_file(out, doc->save()) ? 0 : fail("write " + out);
}

int apply(const std::string& in, const std::string& actions_file, const std::string& out, const std::string& actor) {
  auto doc = open(in, actor);
  if (!doc) return fail(doc.error().display_chain());
  const auto text = read_file(actions_file);
  auto actions = vesk::json::parse_strict(std::string(text.begin(), text.end()));
  if (!actions || !actions->is_array()) return fail("the actions file is not a JSON array");
  auto outcomes = interop_driver::apply_actions(photos::registration(), photos::kActionKind, *doc, *actions);
  if (!outcomes) return fail(outcomes.error().display_chain());
  if (!write_file(out, doc->save())) return fail("write " + out);
  std::cout << outcomes->dump() << "\n";
  return 0;
}

int read(const std::string& in) {
  auto doc = automerge::Document::load(read_file(in));
  if (!doc) return fail(doc.error().display_chain());
  vesk::json::Json out = vesk::json::Json::object();
  out["library"] = photos::to_json(photos::load_library(*doc));
  auto image = photos::load_open_image(*doc);
  out["image"] = image ? photos::to_json(*image) : vesk::json::Json(nullptr);
  out["edits"] = photos::to_json(photos::load_edits(*doc));
  std::cout << out.dump() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Standard output carries the answers; what the library logs goes to standard error.
  vesk::log::install(vesk::log::LevelFilter::from_env_value(std::getenv("SPDLOG_LEVEL")),
                     std::make_shared<spdlog::sinks::stderr_sink_mt>());
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 5 && args[0] == "save") return save(args[1], args[2], args[3], args[4]);
  if (args.size() == 5 && args[0] == "apply") return apply(args[1], args[2], args[3], args[4]);
  if (args.size() == 2 && args[0] == "read") return read(args[1]);
  std::cerr << "usage: photos_interop_driver save IN OUT LIBRARY ACTOR | apply IN ACTIONS OUT ACTOR | read IN\n";
  return 2;
}
