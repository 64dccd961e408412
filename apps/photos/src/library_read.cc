// Reading the library back: one library map (current layout, older per-photograph maps), the
// concurrent library maps folded into one, and the legacy JSON text.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "library_layout.h"
#include "vesk_actions/json_fields.h"
#include "photos/library_document.h"
#include "vorel/blobstore.h"

namespace photos {

namespace json_fields = vesk_actions::json_fields;

namespace layout {
namespace {

using doc::Document;
using doc::ObjId;
using doc::Value;

// Ids from the order lists first (each once), then the keys of the `keyed` maps not listed, in
// key order.
std::vector<std::string> ordered_ids(const Document& document, const std::vector<ObjId>& orders,
                                     const std::vector<ObjId>& keyed) {
  // The seen set dedupes across every list and map, so an id in two concurrent order lists keeps
  // only its first position.
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;
  for (const ObjId& order : orders) {
    for (auto& id : doc::string_elements(document, order)) {
      if (seen.insert(id).second) ids.push_back(std::move(id));
    }
  }
  // Ids stored in a keyed map but missing from every order list still appear, after all listed
  // ids, so a photograph whose order entry was lost is not dropped.
  for (const ObjId& map : keyed) {
    for (auto& id : doc::keys_of(document, map)) {
      if (seen.insert(id).second) ids.push_back(std::move(id));
    }
  }
  return ids;
}

// The values of `id` in every concurrent map under `field`: two replicas that each added a
// missing sub-map leave two, and what either wrote counts.
std::vector<Value> field_values(const Document& document, const ObjId& library, const char* field,
                                const std::string& id) {
  std::vector<Value> out;
  // maps_at yields every concurrent sub-map and values_at every conflicting value, so all
  // replicas' writes reach the caller.
  for (const ObjId& map : doc::maps_at(document, library, field)) {
    for (Value& value : doc::values_at(document, map, id)) out.push_back(std::move(value));
  }
  return out;
}

// A JSON text that is `null` or a text; none for null, for nothing that decodes.
std::optional<std::string> optional_text(const std::vector<Value>& values) {
  // The first value that decodes decides: a JSON null ends the search with none even if a later
  // value holds text, and values that are not JSON text are skipped.
  for (const Value& value : values) {
    const std::string* text = doc::as_text(value);
    if (!text) continue;
    auto json = vesk::json::parse_strict(*text);
    if (!json) continue;
    if (json->is_null()) return std::nullopt;
    if (json->is_string()) return json->get<std::string>();
  }
  return std::nullopt;
}

// A label is present when any of its conflicting flags is true; the std::set unions labels across
// concurrent maps and returns them sorted and deduplicated.
std::vector<std::string> read_labels(const Document& document, const std::vector<Value>& values) {
  std::set<std::string> present;
  bool any_map = false;
  for (const Value& value : values) {
    auto map = doc::as_object(value, automerge::ObjType::map);
    if (!map) continue;
    any_map = true;
    for (const auto& label : doc::keys_of(document, *map)) {
      for (const Value& flag : doc::values_at(document, *map, label)) {
        if (doc::as_bool(flag) == std::optional<bool>(true)) {
          present.insert(label);
          break;
        }
      }
    }
  }
  // Once any label map exists the JSON list form is ignored, even when the map holds no true flag,
  // so removing every label is not undone by an older list.
  if (any_map) return {present.begin(), present.end()};
  // Older documents keep the labels as a JSON list.
  for (const Value& value : values) {
    const std::string* text = doc::as_text(value);
    if (!text) continue;
    auto json = vesk::json::parse_strict(*text);
    if (!json || !json->is_array()) continue;
    std::vector<std::string> labels;
    // The first text that parses as an array and reads as a list wins; later texts are not merged
    // in.
    if (json_fields::read<json_fields::Values>(*json, labels)) return labels;
  }
  return {};
}

// Of several decoded values, the one whose JSON text is greatest (every replica picks the same).
template <typename T>
std::optional<T> greatest(std::vector<T> candidates) {
  // Comparing the JSON text rather than value order makes the choice independent of the order
  // values arrive in; an empty input gives none.
  std::optional<T> best;
  std::string best_text;
  for (auto& candidate : candidates) {
    std::string text = to_text(candidate);
    if (!best || text > best_text) {
      best_text = std::move(text);
      best = std::move(candidate);
    }
  }
  return best;
}

std::optional<ImageAnalysis> read_analysis(const Document& document, const ObjId& library, const std::string& id) {
  // The whole analysis comes first; the recognised-text and visual parts stored beside it then
  // override its matching fields.
  std::optional<ImageAnalysis> analysis =
      greatest(doc::all_decoded<ImageAnalysis>(field_values(document, library, doc::kAnalysis, id)));
  const auto ocr_values = field_values(document, library, doc::kAnalysisOcr, id);
  // A null in any OCR value wins over decoded ones and clears the recognised text and its
  // provenance, leaving the visual fields as they are.
  if (doc::any_json_null(ocr_values)) {
    if (analysis) {
      analysis->ocr_text.clear();
      analysis->ocr_provenance.reset();
    }
  } else if (auto ocr = greatest(doc::all_decoded<OcrAnalysisComponent>(ocr_values))) {
    // A part with no whole analysis still yields one, its other fields left at their defaults.
    if (!analysis) analysis.emplace();
    analysis->ocr_text = std::move(ocr->text);
    analysis->ocr_provenance = std::move(ocr->provenance);
  }
  const auto vision_values = field_values(document, library, doc::kAnalysisVision, id);
  if (doc::any_json_null(vision_values)) {
    if (analysis) {
      analysis->description.clear();
      analysis->objects.clear();
      analysis->pets.clear();
      analysis->vision_provenance.reset();
    }
  } else if (auto vision = greatest(doc::all_decoded<VisionAnalysisComponent>(vision_values))) {
    if (!analysis) analysis.emplace();
    analysis->description = std::move(vision->description);
    analysis->objects = std::move(vision->objects);
    analysis->pets = std::move(vision->pets);
    analysis->vision_provenance = std::move(vision->provenance);
  }
  return analysis;
}

// A legacy number: any integer kind, or a float cut toward zero; none when it is no pixel count.
std::optional<std::uint32_t> legacy_dimension(const std::optional<Value>& value) {
  // Example: 1920.7 reads as 1920, -1 and anything above 4294967295 read as none, and a text or
  // boolean value reads as none.
  if (!value) return std::nullopt;
  const auto* scalar = std::get_if<automerge::ScalarValue>(&*value);
  if (!scalar) return std::nullopt;
  long double number = 0;
  if (const auto* i = std::get_if<std::int64_t>(scalar)) number = static_cast<long double>(*i);
  else if (const auto* u = std::get_if<automerge::Uint>(scalar)) number = static_cast<long double>(u->value);
  else if (const auto* c = std::get_if<automerge::Counter>(scalar)) number = static_cast<long double>(c->value);
  else if (const auto* t = std::get_if<automerge::Timestamp>(scalar)) number = static_cast<long double>(t->millis);
  else if (const auto* f = std::get_if<double>(scalar)) {
    // NaN and infinities are rejected before trunc, since they have no pixel count and would
    // compare unpredictably below.
    if (!std::isfinite(*f)) return std::nullopt;
    number = std::trunc(static_cast<long double>(*f));
  } else {
    return std::nullopt;
  }
  // The range check runs in long double, where the uint32 bounds are exact, so the cast that
  // follows stays in range.
  if (number < 0 || number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

std::optional<std::string> legacy_text(const Document& document, const ObjId& map, const char* key) {
  // Only the winning value counts: a non-text winner gives none even when a conflicting loser
  // holds text.
  auto value = doc::winner_at(document, map, key);
  const std::string* text = value ? doc::as_text(*value) : nullptr;
  if (!text) return std::nullopt;
  return *text;
}

std::vector<std::string> legacy_list(const Document& document, const ObjId& map, const char* key) {
  auto list = doc::list_at(document, map, key);
  return list ? doc::string_elements(document, *list) : std::vector<std::string>{};
}

// A photograph of the older layout: one map per photograph under `photos`.
std::optional<LibraryPhoto> read_legacy_photo(const Document& document, const ObjId& photos, const std::string& id) {
  // Name, path, width and height are required; any other field that is missing or does not decode
  // is left empty rather than rejecting the photograph.
  auto map = doc::map_at(document, photos, id);
  if (!map) return std::nullopt;
  auto name = legacy_text(document, *map, "name");
  auto path = legacy_text(document, *map, "path");
  auto width = legacy_dimension(doc::winner_at(document, *map, "width"));
  auto height = legacy_dimension(doc::winner_at(document, *map, "height"));
  if (!name || !path || !width || !height) return std::nullopt;
  LibraryPhoto photo;
  photo.id = id;
  photo.image = OpenImage{*path, *name, *width, *height, legacy_text(document, *map, "content")};
  if (auto favorite = doc::winner_at(document, *map, "favorite")) {
    // A favorite value that is not a boolean reads as false.
    photo.favorite = doc::as_bool(*favorite).value_or(false);
  }
  photo.folder = legacy_text(document, *map, "folder");
  photo.captured_at = legacy_text(document, *map, "captured_at");
  photo.people = legacy_list(document, *map, "people");
  photo.tags = legacy_list(document, *map, "tags");
  if (auto text = legacy_text(document, *map, "analysis")) {
    if (auto analysis = from_text<ImageAnalysis>(*text)) photo.analysis = std::move(*analysis);
  }
  if (auto text = legacy_text(document, *map, "location")) {
    if (auto location = from_text<PhotoLocation>(*text)) photo.location = std::move(*location);
  }
  return photo;
}

std::vector<std::string> album_photo_ids(const Document& document, const ObjId& album) {
  const auto values = doc::values_at(document, album, doc::kAlbumPhotoIds);
  // The JSON text form is searched first across all conflicting values; only when none reads does
  // a list object supply the ids.
  for (const Value& value : values) {
    const std::string* text = doc::as_text(value);
    if (!text) continue;
    auto json = vesk::json::parse_strict(*text);
    std::vector<std::string> ids;
    if (json && json_fields::read<json_fields::Values>(*json, ids)) return ids;
  }
  for (const Value& value : values) {
    if (auto list = doc::as_object(value, automerge::ObjType::list)) return doc::string_elements(document, *list);
  }
  return {};
}

}  // namespace

// The album needs a map and a text name; its photograph ids may be empty.
std::optional<Album> read_album(const Document& document, const ObjId& albums, const std::string& id) {
  auto album_map = doc::map_at(document, albums, id);
  if (!album_map) return std::nullopt;
  auto name = legacy_text(document, *album_map, doc::kAlbumName);
  if (!name) return std::nullopt;
  return Album{id, *name, album_photo_ids(document, *album_map)};
}

bool is_tombstoned(const Document& document, const std::vector<ObjId>& tombstones, const std::string& id) {
  for (const ObjId& map : tombstones) {
    // Only a true flag marks removal; a false or non-boolean value in any tombstone map does not.
    for (const Value& value : doc::values_at(document, map, id)) {
      if (doc::as_bool(value) == std::optional<bool>(true)) return true;
    }
  }
  return false;
}

std::optional<LibraryPhoto> read_photo_fields(const Document& document, const ObjId& library, const std::string& id) {
  // The first core value that decodes as an image decides whether the photograph exists at all in
  // this layout.
  auto image = doc::first_decoded<OpenImage>(field_values(document, library, doc::kPhotoCore, id));
  if (!image) return std::nullopt;
  LibraryPhoto photo;
  photo.id = id;
  photo.image = std::move(*image);
  // The first value that is a JSON boolean sets favorite; with none it keeps its default.
  for (const Value& value : field_values(document, library, doc::kFavorite, id)) {
    const std::string* text = doc::as_text(value);
    if (!text) continue;
    auto json = vesk::json::parse_strict(*text);
    if (json && json->is_boolean()) {
      photo.favorite = json->get<bool>();
      break;
    }
  }
  photo.folder = optional_text(field_values(document, library, doc::kFolder, id));
  photo.captured_at = optional_text(field_values(document, library, doc::kCapturedAt, id));
  photo.people = read_labels(document, field_values(document, library, doc::kPeople, id));
  photo.tags = read_labels(document, field_values(document, library, doc::kTags, id));
  for (const Value& value : field_values(document, library, doc::kLocation, id)) {
    const std::string* text = doc::as_text(value);
    if (!text) continue;
    // A text that is exactly null ends the search with no location, so a cleared location is not
    // revived by a conflicting value.
    if (*text == "null") break;
    if (auto location = from_text<PhotoLocation>(*text)) {
      photo.location = std::move(*location);
      break;
    }
  }
  photo.analysis = read_analysis(document, library, id);
  return photo;
}

PhotoLibrary read_library_root(const Document& document, const ObjId& library) {
  // A sub-map that is missing reads as empty: a replica that has not yet written an album, or an
  // older writer, leaves some of them out, and its photographs are no less there.
  const auto photos = doc::maps_at(document, library, doc::kPhotos);
  const auto core = doc::maps_at(document, library, doc::kPhotoCore);
  const auto albums = doc::maps_at(document, library, doc::kAlbums);
  const auto removed_photos = doc::maps_at(document, library, doc::kRemovedPhotos);
  const auto removed_albums = doc::maps_at(document, library, doc::kRemovedAlbums);

  PhotoLibrary out;
  std::vector<ObjId> keyed = core;
  keyed.insert(keyed.end(), photos.begin(), photos.end());
  for (const auto& id : ordered_ids(document, doc::lists_at(document, library, doc::kPhotoOrder), keyed)) {
    if (is_tombstoned(document, removed_photos, id)) continue;
    std::optional<LibraryPhoto> photo;
    // The current layout is tried only when a core map exists; otherwise, or when it does not
    // read, each older per-photograph map is tried in turn and the first that reads wins.
    if (!core.empty()) photo = read_photo_fields(document, library, id);
    for (std::size_t i = 0; !photo && i < photos.size(); ++i) photo = read_legacy_photo(document, photos[i], id);
    // A photograph that reads nowhere is skipped here, though its entries stay in the document.
    if (!photo) continue;
    out.photos.push_back(std::move(*photo));
  }

  for (const auto& id : ordered_ids(document, doc::lists_at(document, library, doc::kAlbumOrder), albums)) {
    if (is_tombstoned(document, removed_albums, id)) continue;
    std::optional<Album> album;
    // The first albums map holding a readable album supplies it whole; albums under the same id in
    // other concurrent maps are not merged in here.
    for (std::size_t i = 0; !album && i < albums.size(); ++i) album = read_album(document, albums[i], id);
    if (!album) continue;
    // Its photograph ids are checked against the merged library: an album may hold a photograph
    // that another replica's map or the legacy text brought.
    out.albums.push_back(std::move(*album));
  }
  return out;
}

std::optional<OcrAnalysisComponent> stored_ocr_part(const std::optional<ImageAnalysis>& analysis) {
  // An analysis without recognised text or OCR provenance stores no OCR part, which reads back the
  // same as a cleared one.
  if (!analysis || (analysis->ocr_text.empty() && !analysis->ocr_provenance)) return std::nullopt;
  return ocr_component(*analysis);
}

std::optional<VisionAnalysisComponent> stored_vision_part(const std::optional<ImageAnalysis>& analysis) {
  if (!analysis) return std::nullopt;
  const ImageAnalysis& a = *analysis;
  // The visual part is stored only when one of description, objects, pets or provenance is set.
  if (a.description.empty() && a.objects.empty() && a.pets.empty() && !a.vision_provenance) return std::nullopt;
  return vision_component(a);
}

}  // namespace layout

namespace {

using doc::Document;
using doc::ObjId;

void append_missing(std::vector<std::string>& into, const std::vector<std::string>& from) {
  for (const auto& item : from) {
    // The linear search keeps into's order and appends only items it lacks, so the first
    // occurrence of each item sets its position.
    if (std::find(into.begin(), into.end(), item) == into.end()) into.push_back(item);
  }
}

// Folds a later library map's photograph into the one already read under the same id.
void fold_photo(LibraryPhoto& into, const LibraryPhoto& later) {
  // Favorite is ORed, so any map's true wins; optional fields are filled only where earlier maps
  // left them empty, and the image comes from the first map that read the photograph.
  into.favorite = into.favorite || later.favorite;
  if (!into.folder) into.folder = later.folder;
  if (!into.captured_at) into.captured_at = later.captured_at;
  if (!into.analysis) into.analysis = later.analysis;
  if (!into.location) into.location = later.location;
  append_missing(into.people, later.people);
  append_missing(into.tags, later.tags);
}

std::optional<PhotoLibrary> legacy_library(const Document& document) {
  // The first root value that decodes as a whole library is the legacy library; others are
  // ignored.
  return doc::first_decoded<PhotoLibrary>(doc::values_at(document, ObjId::root(), doc::kLegacyLibrary));
}

// Every library map folded into one, entry by entry, then the legacy text: a replica's photograph
// counts wherever it was written. Entries that do not read are skipped and stay in their map.
PhotoLibrary merged_library(const Document& document, const std::vector<ObjId>& maps,
                            std::optional<PhotoLibrary> legacy) {
  std::vector<PhotoLibrary> libraries;
  // The library maps come first and the legacy library last, so legacy values only fill gaps the
  // maps left.
  for (const ObjId& map : maps) libraries.push_back(layout::read_library_root(document, map));
  if (legacy) libraries.push_back(std::move(*legacy));
  PhotoLibrary out;
  std::unordered_map<std::string, std::size_t> photo_at;
  std::unordered_map<std::string, std::size_t> album_at;
  for (auto& library : libraries) {
    for (auto& photo : library.photos) {
      // emplace records where the id first landed in out, so later copies fold into that entry
      // instead of duplicating it.
      auto [it, fresh] = photo_at.emplace(photo.id, out.photos.size());
      if (fresh) out.photos.push_back(std::move(photo));
      else fold_photo(out.photos[it->second], photo);
    }
    for (auto& album : library.albums) {
      auto [it, fresh] = album_at.emplace(album.id, out.albums.size());
      if (fresh) out.albums.push_back(std::move(album));
      else append_missing(out.albums[it->second].photo_ids, album.photo_ids);
    }
  }
  // A tombstone in any of the maps wins over the others' copies and over the legacy text.
  std::vector<ObjId> removed_photos;
  // Tombstones come only from the library maps, since the legacy library has none of its own.
  std::vector<ObjId> removed_albums;
  for (const ObjId& map : maps) {
    for (auto& m : doc::maps_at(document, map, doc::kRemovedPhotos)) removed_photos.push_back(std::move(m));
    for (auto& m : doc::maps_at(document, map, doc::kRemovedAlbums)) removed_albums.push_back(std::move(m));
  }
  // Removal runs after folding, so a tombstone in one map drops the copies read from every other
  // map and from the legacy library.
  std::erase_if(out.photos, [&](const LibraryPhoto& p) { return layout::is_tombstoned(document, removed_photos, p.id); });
  std::erase_if(out.albums, [&](const Album& a) { return layout::is_tombstoned(document, removed_albums, a.id); });
  std::unordered_set<std::string> present;
  for (const auto& photo : out.photos) present.insert(photo.id);
  // Album photograph ids are filtered only after tombstoned photographs are gone, so an album
  // never lists a removed or unreadable photograph.
  for (auto& album : out.albums) {
    std::erase_if(album.photo_ids, [&](const std::string& id) { return !present.contains(id); });
  }
  return out;
}

}  // namespace

PhotoLibrary load_library(const automerge::Document& document) {
  const auto maps = doc::maps_at(document, ObjId::root(), doc::kLibraryRoot);
  auto legacy = legacy_library(document);
  // Without any library map the legacy library is returned as decoded, its album ids unfiltered,
  // or an empty library when it does not decode.
  if (maps.empty()) return legacy ? std::move(*legacy) : PhotoLibrary{};
  return merged_library(document, maps, std::move(legacy));
}

bool claims_document(const automerge::Document& document) {
  // A document is claimed when it has the edits map, or when the legacy edits key's winning value
  // is a scalar rather than an object.
  if (doc::map_at(document, ObjId::root(), doc::kEditsRoot)) return true;
  auto plain = doc::winner_at(document, ObjId::root(), doc::kLegacyEdits);
  return plain && std::holds_alternative<automerge::ScalarValue>(*plain);
}

std::optional<OpenImage> load_open_image(const automerge::Document& document) {
  // The first root image value that decodes is returned; the rest are ignored.
  return doc::first_decoded<OpenImage>(doc::values_at(document, ObjId::root(), doc::kImage));
}

std::string_view label_prefix(LabelKind kind) {
  switch (kind) {
    case LabelKind::Folder: return "photos.folder:";
    case LabelKind::Person: return "photos.person:";
    case LabelKind::Tag: return "photos.tag:";
    case LabelKind::Object: return "photos.object:";
    case LabelKind::Pet: return "photos.pet:";
  }
  // Reached only for a value outside the listed kinds, which then gets an empty prefix.
  return "";
}

std::string_view index_key(LabelKind kind) {
  switch (kind) {
    case LabelKind::Folder: return "metadata_folders";
    case LabelKind::Person: return "metadata_people";
    case LabelKind::Tag: return "metadata_tags";
    case LabelKind::Object: return "metadata_objects";
    case LabelKind::Pet: return "metadata_pets";
  }
  return "";
}

std::string label_resource_id(std::string_view prefix, std::string_view label) {
  // The id is the kind's prefix followed by the blob-store hash of the label bytes, so the same
  // label always maps to the same index key.
  return std::string(prefix) + vorel::blobstore::hash_bytes(label);
}

std::vector<std::pair<std::string, MetadataIndexEntry>> load_label_index(const automerge::Document& document,
                                                                         LabelKind kind) {
  std::vector<std::pair<std::string, MetadataIndexEntry>> out;
  auto library = doc::map_at(document, ObjId::root(), doc::kLibraryRoot);
  // A missing library map or index map gives an empty list, not an error.
  if (!library) return out;
  auto index = doc::map_at(document, *library, index_key(kind));
  if (!index) return out;
  for (const auto& key : doc::keys_of(document, *index)) {
    auto value = doc::winner_at(document, *index, key);
    const std::string* text = value ? doc::as_text(*value) : nullptr;
    if (!text) continue;
    // Keys whose winning value is not text or does not decode as an entry are skipped; each result
    // is paired with its stored key.
    if (auto entry = from_text<MetadataIndexEntry>(*text)) out.emplace_back(key, std::move(*entry));
  }
  return out;
}

}  // namespace photos
