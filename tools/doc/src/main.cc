// vesk-doc: inspect, dump, merge and re-save Automerge files. Every FILE may be any concatenation
// of chunks (a saved document, change chunks, or both).
#include <CLI/CLI.hpp>

#include <iostream>

#include "commands.h"

int main(int argc, char** argv) {
  CLI::App app{"Inspect, dump, merge and re-save Automerge files"};
  app.require_subcommand(1);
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
  merge->add_option("FILES", files)->required()->expected(2, -1);
  merge->add_option("-o,--output", out)->required();
  auto* save = app.add_subcommand("save", "re-save as one whole document");
  save->add_option("FILE", file)->required();
  save->add_option("-o,--output", out)->required();

  CLI11_PARSE(app, argc, argv);

  auto report = [](const vesk::Error& e) {
    std::cerr << "vesk-doc: " << e.display_chain() << "\n";
    return 1;
  };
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
    return r ? 0 : report(r.error());
  }
  if (*save) {
    auto r = vesk::doc::save(file, out);
    return r ? 0 : report(r.error());
  }
  return 2;
}
