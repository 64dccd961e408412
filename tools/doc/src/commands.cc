/*
 * Loads Automerge files with checks and implements the file-level subcommands on top of that
 * loader. Every subcommand first goes through load_file, which rejects empty files and documents
 * whose changes depend on changes the file does not hold. The JSON helpers then format the loaded
 * document; merge and save instead write the saved document back out through write_file.
 */
#include "commands.h"

#include <filesystem>
#include <fstream>
#include <span>

#include "automerge/document.h"
#include "doc_json.h"
#include "read_file.h"
#include "vesk/file_write.h"

namespace vesk::doc {

using namespace automerge;

vesk::Result<Document> load_file(const std::string& file) {
  const auto bytes = VESK_TRY(read_file(file, kAutomergeFile));
  // An empty byte sequence is rejected here with its own message, before Document::load ever sees
  // it.
  if (bytes.empty()) return vesk::fail(file + ": the file is empty, not an Automerge document");
  auto doc = VESK_TRY_CONTEXT(
      Document::load(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())), file);
  auto missing = doc.get_missing_deps();
  // For example, two unresolved dependencies give "2 change(s) depend on changes the file does not
  // hold (first ...)", followed by the first missing hash.
  if (!missing.empty())
    return vesk::fail(file + ": " + std::to_string(missing.size()) + " change(s) depend on changes the file does not hold (first " +
                      missing.front().hex() + ")");
  return doc;
}

vesk::Result<void> write_file(const std::string& file, const std::vector<std::uint8_t>& bytes) {
  return vesk::write_file_whole(file, bytes);
}

vesk::Result<std::string> info(const std::string& file) {
  auto doc = VESK_TRY(load_file(file));
  return info_json(doc).dump(2);
}

vesk::Result<std::string> dump(const std::string& file) {
  auto doc = VESK_TRY(load_file(file));
  return state_text(doc, ObjId::root());
}

vesk::Result<std::string> changes(const std::string& file) {
  auto doc = VESK_TRY(load_file(file));
  return changes_json(doc).dump(2);
}

vesk::Result<std::string> marks(const std::string& file, const std::vector<std::string>& path) {
  auto doc = VESK_TRY(load_file(file));
  ObjId at = ObjId::root();
  std::string where;
  for (const auto& step : path) {
    where += "/" + step;
    auto type = doc.object_type(at).value();
    Prop prop;
    if (type == ObjType::map) {
      prop = step;
    } else {
      // A list step must be plain decimal with at most 18 digits, so even the largest accepted
      // value, 999999999999999999, stays within std::stoull's range.
      if (step.empty() || step.find_first_not_of("0123456789") != std::string::npos || step.size() > 18)
        return vesk::fail(file + ": " + where + ": a list needs an index, not \"" + step + "\"");
      prop = static_cast<std::size_t>(std::stoull(step));
    }
    auto v = doc.get(at, prop);
    // A key or index with no value ends the walk here.
    if (!v || !*v) return vesk::fail(file + ": " + where + ": nothing there");
    auto* obj = std::get_if<ObjectRef>(&**v);
    if (!obj) return vesk::fail(file + ": " + where + ": not an object");
    at = obj->id;
  }
  auto m = doc.marks(at);
  // An empty path asks about the root, which the message shows as "/".
  if (!m) return vesk::fail(file + ": " + (where.empty() ? "/" : where) + ": not a text object");
  Json out = Json::array();
  for (const auto& mark : *m)
    out.push_back(Json{{"name", mark.name}, {"value", scalar_json(mark.value)}, {"start", mark.start}, {"end", mark.end}});
  return out.dump(2);
}

vesk::Result<void> merge(const std::vector<std::string>& files, const std::string& out) {
  // The first loaded document collects the others, merged in command-line order; a merge error
  // names the file being merged in.
  if (files.empty()) return vesk::fail("merge: no input files");
  auto first = VESK_TRY(load_file(files.front()));
  for (std::size_t i = 1; i < files.size(); ++i) {
    auto other = VESK_TRY(load_file(files[i]));
    VESK_TRY_CONTEXT(first.merge(other), files[i]);
  }
  return write_file(out, first.save());
}

vesk::Result<void> save(const std::string& in, const std::string& out) {
  auto doc = VESK_TRY(load_file(in));
  return write_file(out, doc.save());
}

}  // namespace vesk::doc
