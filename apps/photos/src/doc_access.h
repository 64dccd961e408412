// Reading and writing the library's document values: every concurrent value of a key, the maps
// and texts among them, records decoded from JSON texts, and maps and lists ensured in place.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automerge/document.h"
#include "automerge/transaction.h"
#include "photos/record_json.h"

namespace photos::doc {

using automerge::Document;
using automerge::ObjId;
using automerge::Transaction;
using automerge::Value;

// The layout's keys.
inline constexpr const char* kLibraryRoot = "photos_library";
inline constexpr const char* kLegacyLibrary = "library";
inline constexpr const char* kImage = "image";
inline constexpr const char* kEditsRoot = "photos_edits";
inline constexpr const char* kLegacyEdits = "edits";

inline constexpr const char* kPhotos = "photos";
inline constexpr const char* kPhotoCore = "photo_core";
inline constexpr const char* kFavorite = "photo_favorite";
inline constexpr const char* kFolder = "photo_folder";
inline constexpr const char* kPeople = "photo_people";
inline constexpr const char* kTags = "photo_tags";
inline constexpr const char* kCapturedAt = "photo_captured_at";
inline constexpr const char* kAnalysis = "photo_analysis";
inline constexpr const char* kAnalysisOcr = "photo_analysis_ocr";
inline constexpr const char* kAnalysisVision = "photo_analysis_vision";
inline constexpr const char* kLocation = "photo_location";
inline constexpr const char* kAlbums = "albums";
inline constexpr const char* kRemovedPhotos = "removed_photos";
inline constexpr const char* kRemovedAlbums = "removed_albums";
inline constexpr const char* kPhotoOrder = "photo_order";
inline constexpr const char* kAlbumOrder = "album_order";
inline constexpr const char* kAlbumName = "name";
inline constexpr const char* kAlbumPhotoIds = "photo_ids";

// The sub-maps of a library map, in the order a new library creates them (the five label
// indexes last), and its two order lists.
inline constexpr const char* kLibraryMaps[] = {
    kPhotos,        kPhotoCore,          kFavorite,      kFolder,          kPeople,
    kTags,          kCapturedAt,         kAnalysis,      kAnalysisOcr,     kAnalysisVision,
    kLocation,      kAlbums,             kRemovedPhotos, kRemovedAlbums,   "metadata_folders",
    "metadata_people", "metadata_tags", "metadata_objects", "metadata_pets"};
inline constexpr const char* kLibraryLists[] = {kPhotoOrder, kAlbumOrder};

// Every concurrent value at `key` (none on a read error), in the document's order.
std::vector<Value> values_at(const Document& document, const ObjId& obj, std::string_view key);
// The value that wins at `key`, if any.
std::optional<Value> winner_at(const Document& document, const ObjId& obj, std::string_view key);

std::optional<ObjId> as_object(const Value& value, automerge::ObjType type);
const std::string* as_text(const Value& value);
std::optional<bool> as_bool(const Value& value);

// The winning value at `key` when it is a map (a list).
std::optional<ObjId> map_at(const Document& document, const ObjId& obj, std::string_view key);
std::optional<ObjId> list_at(const Document& document, const ObjId& obj, std::string_view key);
// The concurrent values at `key` that are maps (lists).
std::vector<ObjId> maps_at(const Document& document, const ObjId& obj, std::string_view key);
std::vector<ObjId> lists_at(const Document& document, const ObjId& obj, std::string_view key);
// Keys of a map, in the document's key order (none on a read error).
std::vector<std::string> keys_of(const Document& document, const ObjId& map);
// Whether the winning value at `key` is a text scalar.
bool holds_text(const Document& document, const ObjId& obj, std::string_view key);

// The first of `values` that is a JSON text decoding as T.
template <typename T>
std::optional<T> first_decoded(const std::vector<Value>& values) {
  for (const Value& value : values) {
    const std::string* text = as_text(value);
    if (!text) continue;
    if (auto decoded = from_text<T>(*text)) return std::move(*decoded);
  }
  return std::nullopt;
}

// Every one of `values` that is a JSON text decoding as T, in order.
template <typename T>
std::vector<T> all_decoded(const std::vector<Value>& values) {
  std::vector<T> out;
  for (const Value& value : values) {
    const std::string* text = as_text(value);
    if (!text) continue;
    if (auto decoded = from_text<T>(*text)) out.push_back(std::move(*decoded));
  }
  return out;
}

// Whether some concurrent value at `key` is the JSON text `null`.
bool any_json_null(const std::vector<Value>& values);

// The map (list) at `key`, created empty when the value there is something else. None when it
// cannot be created.
std::optional<ObjId> ensure_map(const Document& document, Transaction& tx, const ObjId& obj, std::string_view key);
std::optional<ObjId> ensure_list(const Document& document, Transaction& tx, const ObjId& obj, std::string_view key);

// Puts and deletes whose failure is not reported: each write is attempted on its own.
void put_text(Transaction& tx, const ObjId& obj, std::string_view key, std::string text);
void put_bool(Transaction& tx, const ObjId& obj, std::string_view key, bool value);
// Deletes `key` when the map holds it.
void delete_if_present(const Document& document, Transaction& tx, const ObjId& obj, std::string_view key);

// Copies `value`, read elsewhere in the document, to `prop` of `target` (a key of a map, or an
// index of a list to insert at): a scalar as it is, a map, list or text with what it holds, down
// to `depth` levels of objects. False when something could not be written or lay deeper.
bool copy_value(const Document& document, Transaction& tx, const Value& value, const ObjId& target,
                const automerge::Prop& prop, int depth);

// The string elements of a list, in order; other elements are skipped.
std::vector<std::string> string_elements(const Document& document, const ObjId& list);

}  // namespace photos::doc
