// Drives the word-processor action application for the interop test:
//   new OUT MARKDOWN-FILE ACTOR     a rich-text document whose body is the imported Markdown
//   apply IN ACTIONS-FILE OUT ACTOR applies each action of a JSON array in its own committed change
// `apply` prints a JSON array with one entry per action: "applied", or the refusal's message.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "automerge/document.h"
#include "vorel/markdown.h"
#include "word_processor/registration.h"
#include "driver_actions.h"
#include "driver_files.h"

namespace {

using interop_driver::read_file;
using interop_driver::write_file;
using interop_driver::fail;

int make_new(const std::string& out, const std::string& markdown_file, const std::string& actor) {
  const auto bytes = read_file(markdown_file);
  auto doc = vorel::markdown::create_document(std::string(bytes.begin(), bytes.end()),
                                              automerge::ActorId::from_string(actor));
  if (!doc) return fail(doc.error().display_chain());
  return write_file(out, doc->save()) ? 0 : fail("write " + out);
}

int apply(const std::string& in, const std::string& actions_file, const std::string& out, const std::string& actor) {
  auto doc = automerge::Document::load(read_file(in));
  if (!doc) return fail(doc.error().display_chain());
  doc->set_actor(automerge::ActorId::from_string(actor));
  const auto text = read_file(actions_file);
  const auto actions = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (!actions.is_array()) return fail("the actions file is not a JSON array");

  auto outcomes = interop_driver::apply_actions(word_processor::registration(), word_processor::kActionKind, *doc, actions);
  if (!outcomes) return fail(outcomes.error().display_chain());
  if (!write_file(out, doc->save())) return fail("write " + out);
  std::cout << outcomes->dump() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "new") return make_new(args[1], args[2], args[3]);
  if (args.size() == 5 && args[0] == "apply") return apply(args[1], args[2], args[3], args[4]);
  std::cerr << "usage: word_processor_interop_driver new OUT MARKDOWN ACTOR | apply IN ACTIONS OUT ACTOR\n";
  return 2;
}
