// vesk-doc: inspect, dump, merge and re-save Automerge files; make and show rich-text, photos and
// chat documents; list the agent runs a document records and take one back; list the operations the
// agent may plan on a document and what its keyword vocabulary decides. Every FILE may be any
// concatenation of chunks (a saved document, change chunks, or both).
#include <CLI/CLI.hpp>

#include <iostream>

#include "commands.h"
#include "chat_commands.h"
#include "photos_commands.h"
#include "planning_commands.h"
#include "rich_text.h"
#include "run_commands.h"

// Parses exactly one subcommand with CLI11 and dispatches to the vesk::doc function for it. Each
// outcome becomes exit status 0, or 1 through report.
int main(int argc, char** argv) {
  CLI::App app{
      "Inspect, dump, merge and re-save Automerge files; make and show rich-text, photos and chat documents; list "
      "the operations the agent may plan on a document and what its keywords decide"};
  app.footer("Exit status: 0 on success, 1 when a file cannot be read, written or understood (with \"Error: \" and "
             "what went wrong on standard error), 2 on a usage error.");
  // Giving no subcommand, or two, is a usage error, which the catch below turns into exit status
  // 2.
  app.require_subcommand(1);
  // These variables are shared by every subcommand that takes them, which works because only one
  // subcommand is parsed per run.
  std::string file, out;
  std::vector<std::string> files, path;

  auto* info = app.add_subcommand("info", "heads, actors, number of changes and operations as JSON");
  info->add_option("FILE", file)->required();
  auto* dump = app.add_subcommand("dump", "the document's state as JSON");
  dump->add_option("FILE", file)->required();
  auto* changes = app.add_subcommand("changes", "the changes in causal order as JSON");
  changes->add_option("FILE", file)->required();
  auto* marks = app.add_subcommand("marks", "the marks of the text at a path of keys and indexes");
  marks->add_option("FILE", file)->required();
  marks->add_option("PATH", path, "map keys and list indexes from the root to a text");
  auto* merge = app.add_subcommand("merge", "merge documents into one");
  // merge needs at least two input files and accepts any number beyond that.
  merge->add_option("FILES", files)->required()->expected(2, -1);
  merge->add_option("-o,--output", out)->required();
  auto* save = app.add_subcommand("save", "re-save as one whole document");
  save->add_option("FILE", file)->required();
  save->add_option("-o,--output", out)->required();

  auto* make = app.add_subcommand("new", "write a new rich-text document, or a photos or chat document");
  std::optional<std::string> markdown, actor;
  std::optional<std::string> photos_file;
  std::optional<std::string> chat_file;
  // --photos and --chat each exclude --markdown, and --chat also excludes --photos, so at most one
  // kind of new document is requested; --actor and --output apply to all kinds.
  auto* markdown_option = make->add_option("--markdown", markdown, "import the body from this Markdown file");
  make->add_option("--photos", photos_file, "write a photos document from this JSON library description")
      ->excludes(markdown_option);
  make->add_option("--chat", chat_file, "write a seeded chat document from this JSON description")
      ->excludes(markdown_option)
      ->excludes("--photos");
  make->add_option("--actor", actor, "the actor name of the change that writes the body");
  make->add_option("-o,--output", out)->required();
  auto* show = app.add_subcommand(
      "show", "a rich-text document block by block, per region, a photos document as its library, a chat document as "
              "its channels, as JSON");
  show->add_option("FILE", file)->required();
  auto* text = app.add_subcommand("text", "a rich-text document's body as a person reads it");
  text->add_option("FILE", file)->required();

  // broker_catalogue is shared by catalogue and plan, and as_json is used only by catalogue.
  std::optional<std::string> broker_catalogue;
  std::string instruction;
  bool as_json = false;
  auto* catalogue = app.add_subcommand("catalogue", "the operations the agent may name on a document");
  catalogue->add_option("FILE", file)->required();
  catalogue->add_option("--catalogue", broker_catalogue, "a broker catalogue (JSON provider records) to add");
  catalogue->add_flag("--json", as_json, "one JSON object per operation instead of the listing a model reads");
  auto* plan = app.add_subcommand("plan", "what the keyword vocabulary decides for an instruction on a document");
  plan->add_option("FILE", file)->required();
  plan->add_option("--instruction", instruction, "the instruction, as written after the agent's name")->required();
  plan->add_option("--catalogue", broker_catalogue, "a broker catalogue (JSON provider records) to add");

  std::string run_id;
  // run_actor is kept apart from actor, which belongs to the new subcommand.
  std::optional<std::string> run_actor;
  auto* runs = app.add_subcommand("runs", "the agent runs the document records, newest first, one a line");
  runs->add_option("FILE", file)->required();
  auto* undo_run = app.add_subcommand(
      "undo-run", "write the document with an agent run taken back, and print what was reverted and what was kept");
  undo_run->add_option("FILE", file)->required();
  undo_run->add_option("RUN_ID", run_id, "the run id, as `runs` lists it")->required();
  undo_run->add_option("-o,--output", out)->required();
  undo_run->add_option("--actor", run_actor, "the actor (hex) of the undo's change; a fresh one when not given");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 prints the help or the problem; a usage error exits 2 whatever CLI11's own code.
    return app.exit(e) == 0 ? 0 : 2;
  }

  // Failures are reported as the agent and vesk-room report theirs.
  auto report = [](const vesk::Error& e) {
    std::cerr << "Error: " << e.display_chain() << "\n";
    return 1;
  };
  // print writes a string result to standard output and returns 0, or reports the error and
  // returns 1.
  auto print = [&](const vesk::Result<std::string>& r) {
    if (!r) return report(r.error());
    std::cout << *r << "\n";
    return 0;
  };
  if (*info) return print(vesk::doc::info(file));
  if (*dump) return print(vesk::doc::dump(file));
  if (*changes) return print(vesk::doc::changes(file));
  if (*marks) return print(vesk::doc::marks(file, path));
  if (*merge) {
    auto r = vesk::doc::merge(files, out);
    // merge, save and new print nothing on success; only their exit status reports the outcome.
    return r ? 0 : report(r.error());
  }
  if (*save) {
    auto r = vesk::doc::save(file, out);
    return r ? 0 : report(r.error());
  }
  // The chat and photos branches are checked before the plain new branch, which handles the case
  // of neither option and passes --markdown when given.
  if (*make && chat_file) {
    auto r = vesk::doc::new_chat_document(*chat_file, out, actor);
    return r ? 0 : report(r.error());
  }
  if (*make && photos_file) {
    auto r = vesk::doc::new_photos_document(*photos_file, out, actor);
    return r ? 0 : report(r.error());
  }
  if (*make) {
    auto r = vesk::doc::new_document(markdown, out, actor);
    return r ? 0 : report(r.error());
  }
  if (*show) {
    // A photos document is shown as its library, a chat document as its channels; anything else
    // as a rich-text document.
    auto document = vesk::doc::load_file(file);
    if (!document) return report(document.error());
    // The order matters: a document that both show_photos and show_chat would claim is shown as
    // photos.
    if (auto photos = vesk::doc::show_photos(*document)) return print(*photos);
    if (auto chat = vesk::doc::show_chat(*document)) return print(*chat);
    return print(vesk::doc::show(*document, file));
  }
  if (*text) {
    auto r = vesk::doc::show_text(file);
    if (!r) return report(r.error());
    // The text is printed as it is, with no newline added, unlike print.
    std::cout << *r;
    return 0;
  }
  if (*runs) return print(vesk::doc::runs(file));
  // undo-run writes the output file and prints its report, so its result also goes through print.
  if (*undo_run) return print(vesk::doc::undo_run(file, run_id, out, run_actor));
  if (*catalogue) return print(vesk::doc::catalogue(file, broker_catalogue, as_json));
  if (*plan) return print(vesk::doc::plan(file, instruction, broker_catalogue));
  return 2;  // not reached: exactly one subcommand is required
}
