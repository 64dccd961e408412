/*
 * Builds a photos document from a JSON library description, and renders a photos document back as
 * JSON. new_photos_document parses and validates the library, the optional open image and the
 * optional edits before it creates the document. It then writes all three in one transaction and
 * saves the result. show_photos reads them back through the photos library, together with one
 * label index for each label kind.
 */
#include "photos_commands.h"

#include "commands.h"
#include "photos/library_document.h"
#include "photos/record_json.h"
#include "photos/validators.h"
#include "read_file.h"

namespace vesk::doc {
namespace {

using Json = vesk::json::Json;

template <typename T>
vesk::Result<std::optional<T>> optional_member(const Json& description, const char* key, const std::string& file) {
  auto it = description.find(key);
  // An absent or null member gives an empty optional; a malformed one fails, with the file and key
  // as context.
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
  // Reached only for a kind value outside the listed enumerators.
  return "";
}

}  // namespace

vesk::Result<void> new_photos_document(const std::string& description_file, const std::string& out,
                                       const std::optional<std::string>& actor) {
  const Json description = VESK_TRY(read_description(description_file, "a library description"));
  photos::PhotoLibrary library;
  VESK_TRY_CONTEXT(photos::from_json(description, library), description_file);
  auto image = VESK_TRY(optional_member<photos::OpenImage>(description, "image", description_file));
  auto edits = VESK_TRY(optional_member<photos::Edits>(description, "edits", description_file));
  // Every check runs before the document exists, so a rejected description writes no file.
  if (edits && !photos::is_valid_edits(*edits)) return vesk::fail(description_file + ": " + photos::kInvalidEditsMessage);

  // Without an actor argument, the writer gets a random actor id.
  automerge::Document doc(actor ? automerge::ActorId::from_string(*actor) : automerge::ActorId::random());
  auto tx = doc.transaction();
  photos::save_library(doc, tx, library);
  photos::write_open_image(tx, image);
  // The edits map is what marks the document as the photo editor's, so it is always written.
  photos::save_edits(doc, tx, edits.value_or(photos::Edits{}));
  tx.commit();
  return write_file(out, doc.save());
}

std::optional<std::string> show_photos(const automerge::Document& doc) {
  if (!photos::claims_document(doc)) return std::nullopt;
  Json out = Json::object();
  const photos::PhotoLibrary library = photos::load_library(doc);
  // The library's JSON form is split into its photos and albums members.
  out["photos"] = photos::to_json(library)["photos"];
  out["albums"] = photos::to_json(library)["albums"];
  auto image = photos::load_open_image(doc);
  out["image"] = image ? photos::to_json(*image) : Json(nullptr);
  out["edits"] = photos::to_json(photos::load_edits(doc));
  Json labels = Json::object();
  for (photos::LabelKind kind : photos::kLabelKinds) {
    Json entries = Json::array();
    // Each label index becomes an array of {id, label, count} objects, stored under the name
    // index_name gives its kind, such as "people" for Person.
    for (const auto& [id, entry] : photos::load_label_index(doc, kind)) {
      entries.push_back(Json{{"id", id}, {"label", entry.label}, {"count", entry.count}});
    }
    labels[index_name(kind)] = std::move(entries);
  }
  out["labels"] = std::move(labels);
  return out.dump(2);
}

}  // namespace vesk::doc
