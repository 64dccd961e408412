#include "photos_commands.h"

#include <fstream>
#include <iterator>

#include "commands.h"
#include "photos/library_document.h"
#include "photos/record_json.h"
#include "photos/validators.h"

namespace vesk::doc {
namespace {

using Json = vesk::json::Json;

constexpr std::uintmax_t kMaxDescriptionBytes = 16u << 20;

vesk::Result<Json> read_description(const std::string& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return vesk::fail(file + ": cannot open the file");
  const auto size = static_cast<std::uintmax_t>(in.tellg());
  if (size > kMaxDescriptionBytes) return vesk::fail(file + ": the file is too large");
  in.seekg(0);
  std::string text(size, '\0');
  if (size && !in.read(text.data(), static_cast<std::streamsize>(size))) return vesk::fail(file + ": cannot read the file");
  auto json = VESK_TRY_CONTEXT(vesk::json::parse_strict(text), file);
  if (!json.is_object()) return vesk::fail(file + ": the library description is not a JSON object");
  return json;
}

template <typename T>
vesk::Result<std::optional<T>> optional_member(const Json& description, const char* key, const std::string& file) {
  auto it = description.find(key);
  if (it == description.end() || it->is_null()) return std::optional<T>();
  T value{};
  VESK_TRY_CONTEXT(photos::from_json(*it, value), file + ": " + key);
  return std::optional<T>(std::move(value));
}

const char* index_name(photos::LabelKind kind) {
  switch (kind) {
    case photos::LabelKind::Folder: return "folders";
    case photos::LabelKind::Person: return "people";
    case photos::LabelKind::Tag: return "tags";
    case photos::LabelKind::Object: return "objects";
    case photos::LabelKind::Pet: return "pets";
  }
  return "";
}

}  // namespace

vesk::Result<void> new_photos_document(const std::string& description_file, const std::string& out,
                                       const std::optional<std::string>& actor) {
  const Json description = VESK_TRY(read_description(description_file));
  photos::PhotoLibrary library;
  VESK_TRY_CONTEXT(photos::from_json(description, library), description_file);
  auto image = VESK_TRY(optional_member<photos::OpenImage>(description, "image", description_file));
  auto edits = VESK_TRY(optional_member<photos::Edits>(description, "edits", description_file));
  if (edits && !photos::is_valid_edits(*edits)) return vesk::fail(description_file + ": " + photos::kInvalidEditsMessage);

  automerge::Document doc(actor ? automerge::ActorId::from_string(*actor) : automerge::ActorId::random());
  auto tx = doc.transaction();
  photos::save_library(doc, tx, library);
  photos::write_open_image(tx, image);
  // The edits map is what marks the document as the photo editor's, so it is always written.
  photos::save_edits(doc, tx, edits.value_or(photos::Edits{}));
  tx.commit();
  return write_file(out, doc.save());
}

vesk::Result<std::optional<std::string>> show_photos(const std::string& file) {
  auto doc = VESK_TRY(load_file(file));
  if (!photos::claims_document(doc)) return std::optional<std::string>();
  Json out = Json::object();
  const photos::PhotoLibrary library = photos::load_library(doc);
  out["photos"] = photos::to_json(library)["photos"];
  out["albums"] = photos::to_json(library)["albums"];
  auto image = photos::load_open_image(doc);
  out["image"] = image ? photos::to_json(*image) : Json(nullptr);
  out["edits"] = photos::to_json(photos::load_edits(doc));
  Json labels = Json::object();
  for (photos::LabelKind kind : photos::kLabelKinds) {
    Json entries = Json::array();
    for (const auto& [id, entry] : photos::load_label_index(doc, kind)) {
      entries.push_back(Json{{"id", id}, {"label", entry.label}, {"count", entry.count}});
    }
    labels[index_name(kind)] = std::move(entries);
  }
  out["labels"] = std::move(labels);
  return std::optional<std::string>(out.dump(2));
}

}  // namespace vesk::doc
