// Writing a changed library: the root normalised to one current-layout map (migrating what older
// layouts hold), then only the entries whose values differ from the library as loaded.
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "library_layout.h"
#include "fields.h"
#include "photos/library_document.h"

namespace photos {
namespace {

using doc::Document;
using doc::ObjId;
using doc::Transaction;

template <typename T>
std::string optional_json_text(const std::optional<T>& value) {
  return value ? to_text(*value) : std::string("null");
}

std::string optional_text_json(const std::optional<std::string>& value) {
  return value ? Json(*value).dump() : std::string("null");
}

// The writes of one library map; every sub-map ensured once up front.
class LibraryWriter {
 public:
  LibraryWriter(Document& document, Transaction& tx, ObjId library)
      : document_(document), tx_(tx), library_(std::move(library)) {}

  void ensure_layout() {
    for (const char* key : doc::kLibraryMaps) {
      if (auto map = doc::ensure_map(document_, tx_, library_, key)) maps_.emplace(key, std::move(*map));
    }
    photo_order_ = doc::ensure_list(document_, tx_, library_, doc::kPhotoOrder);
    album_order_ = doc::ensure_list(document_, tx_, library_, doc::kAlbumOrder);
  }

  void write(const PhotoLibrary& old_library, const PhotoLibrary& library) {
    ensure_layout();
    if (is_first_write(old_library, library)) {
      write_first(library);
      return;
    }
    write_photos(old_library, library);
    write_albums(old_library, library);
    rebuild_metadata_index(library);
  }

  void rebuild_metadata_index(const PhotoLibrary& library) {
    std::map<LabelKind, std::map<std::string, std::uint64_t>> counts;
    for (LabelKind kind : kLabelKinds) counts[kind];
    for (const auto& photo : library.photos) {
      if (photo.folder) ++counts[LabelKind::Folder][*photo.folder];
      for (const auto& label : photo.people) ++counts[LabelKind::Person][label];
      for (const auto& label : photo.tags) ++counts[LabelKind::Tag][label];
      if (photo.analysis) {
        for (const auto& label : photo.analysis->objects) ++counts[LabelKind::Object][label];
        for (const auto& label : photo.analysis->pets) ++counts[LabelKind::Pet][label];
      }
    }
    for (const auto& [kind, labels] : counts) write_index(kind, labels);
  }

 private:
  const ObjId* map(const char* key) const {
    auto it = maps_.find(key);
    return it == maps_.end() ? nullptr : &it->second;
  }

  // A library written into an empty layout goes in one pass, its order in one splice.
  bool is_first_write(const PhotoLibrary& old_library, const PhotoLibrary& library) const {
    if (!old_library.photos.empty() || !library.albums.empty()) return false;
    const ObjId* photos = map(doc::kPhotos);
    return photos && doc::keys_of(document_, *photos).empty();
  }

  void write_first(const PhotoLibrary& library) {
    std::vector<automerge::ScalarValue> ids;
    for (const auto& photo : library.photos) {
      revive(doc::kRemovedPhotos, photo.id);
      write_photo(photo, stored(photo.id));
      ids.emplace_back(photo.id);
    }
    if (photo_order_ && !ids.empty()) (void)tx_.splice(*photo_order_, 0, 0, ids);
    rebuild_metadata_index(library);
  }

  void write_photos(const PhotoLibrary& old_library, const PhotoLibrary& library) {
    std::unordered_set<std::string> old_photos;
    for (const auto& photo : old_library.photos) old_photos.insert(photo.id);
    std::unordered_set<std::string> ordered;
    if (photo_order_) {
      for (auto& id : doc::string_elements(document_, *photo_order_)) ordered.insert(std::move(id));
    }
    std::unordered_set<std::string> kept;
    for (const auto& photo : library.photos) {
      kept.insert(photo.id);
      if (!old_photos.contains(photo.id)) revive(doc::kRemovedPhotos, photo.id);
      write_photo(photo, stored(photo.id));
      if (photo_order_ && ordered.insert(photo.id).second) append(*photo_order_, photo.id);
    }
    const ObjId* removed = map(doc::kRemovedPhotos);
    for (const auto& photo : old_library.photos) {
      if (removed && !kept.contains(photo.id)) doc::put_bool(tx_, *removed, photo.id, true);
    }
  }

  void write_albums(const PhotoLibrary& old_library, const PhotoLibrary& library) {
    std::unordered_map<std::string, const Album*> old_albums;
    for (const auto& album : old_library.albums) old_albums.emplace(album.id, &album);
    std::unordered_set<std::string> ordered;
    if (album_order_) {
      for (auto& id : doc::string_elements(document_, *album_order_)) ordered.insert(std::move(id));
    }
    const ObjId* albums = map(doc::kAlbums);
    std::unordered_set<std::string> kept;
    for (const auto& album : library.albums) {
      kept.insert(album.id);
      auto old_it = old_albums.find(album.id);
      const Album* old = old_it == old_albums.end() ? nullptr : old_it->second;
      if (!old) revive(doc::kRemovedAlbums, album.id);
      if (albums) {
        if (auto album_map = doc::ensure_map(document_, tx_, *albums, album.id)) {
          if (!old || old->name != album.name) {
            (void)tx_.put(*album_map, doc::kAlbumName, automerge::ScalarValue(album.name));
          }
          if (!old || old->photo_ids != album.photo_ids) {
            doc::put_text(tx_, *album_map, doc::kAlbumPhotoIds, json_write(album.photo_ids).dump());
          }
        }
      }
      if (album_order_ && ordered.insert(album.id).second) append(*album_order_, album.id);
    }
    const ObjId* removed = map(doc::kRemovedAlbums);
    for (const auto& album : old_library.albums) {
      if (removed && !kept.contains(album.id)) doc::put_bool(tx_, *removed, album.id, true);
    }
  }

  // Re-adding a removed id takes its tombstone away.
  void revive(const char* tombstones, const std::string& id) {
    if (const ObjId* removed = map(tombstones)) doc::delete_if_present(document_, tx_, *removed, id);
  }

  // The photograph as this map holds it field by field, which is what a write must differ from.
  // It is the loaded photograph, except for two cases where writing against the loaded one would
  // lose the write: a photograph still read from an older per-photograph map (nothing per field
  // yet, so everything is written and it moves to the current layout), and a removed photograph
  // coming back (its stale fields are overwritten instead of reappearing).
  std::optional<LibraryPhoto> stored(const std::string& id) const {
    return layout::read_photo_fields(document_, library_, id);
  }

  void append(const ObjId& list, const std::string& id) {
    auto length = document_.length(list);
    if (length) (void)tx_.insert(list, *length, automerge::ScalarValue(id));
  }

  void write_photo(const LibraryPhoto& photo, const std::optional<LibraryPhoto>& old) {
    const std::string& id = photo.id;
    auto put = [&](const char* field, std::string text) {
      if (const ObjId* m = map(field)) doc::put_text(tx_, *m, id, std::move(text));
    };
    if (!old || old->image != photo.image) put(doc::kPhotoCore, to_text(photo.image));
    const bool known = old.has_value();
    if (known ? old->favorite != photo.favorite : photo.favorite) put(doc::kFavorite, photo.favorite ? "true" : "false");
    if (known ? old->folder != photo.folder : photo.folder.has_value()) {
      put(doc::kFolder, optional_text_json(photo.folder));
    }
    if (known ? old->captured_at != photo.captured_at : photo.captured_at.has_value()) {
      put(doc::kCapturedAt, optional_text_json(photo.captured_at));
    }
    static const std::vector<std::string> kNone;
    if (known ? old->people != photo.people : !photo.people.empty()) {
      write_labels(doc::kPeople, id, known ? old->people : kNone, photo.people);
    }
    if (known ? old->tags != photo.tags : !photo.tags.empty()) {
      write_labels(doc::kTags, id, known ? old->tags : kNone, photo.tags);
    }
    const std::optional<ImageAnalysis> no_analysis;
    const auto& old_analysis = known ? old->analysis : no_analysis;
    if (known ? old_analysis != photo.analysis : photo.analysis.has_value()) {
      put(doc::kAnalysis, optional_json_text(photo.analysis));
    }
    // The parts are compared on their own: a new description leaves the recognised text alone.
    const auto ocr = layout::stored_ocr_part(photo.analysis);
    if (known ? layout::stored_ocr_part(old_analysis) != ocr : photo.analysis.has_value()) {
      put(doc::kAnalysisOcr, optional_json_text(ocr));
    }
    const auto vision = layout::stored_vision_part(photo.analysis);
    if (known ? layout::stored_vision_part(old_analysis) != vision : photo.analysis.has_value()) {
      put(doc::kAnalysisVision, optional_json_text(vision));
    }
    if (known ? old->location != photo.location : photo.location.has_value()) {
      put(doc::kLocation, optional_json_text(photo.location));
    }
  }

  // Labels are maps of booleans so that concurrent additions and removals of different labels
  // merge; only the labels that changed are written.
  void write_labels(const char* field, const std::string& id, const std::vector<std::string>& old_labels,
                    const std::vector<std::string>& labels) {
    const ObjId* field_map = map(field);
    if (!field_map) return;
    const auto label_maps = doc::maps_at(document_, *field_map, id);
    auto contains = [](const std::vector<std::string>& list, const std::string& label) {
      return std::find(list.begin(), list.end(), label) != list.end();
    };
    if (!label_maps.empty()) {
      for (const ObjId& label_map : label_maps) {
        for (const auto& label : old_labels) {
          if (!contains(labels, label)) doc::put_bool(tx_, label_map, label, false);
        }
        for (const auto& label : labels) {
          if (!contains(old_labels, label)) doc::put_bool(tx_, label_map, label, true);
        }
      }
      return;
    }
    doc::delete_if_present(document_, tx_, *field_map, id);
    auto made = tx_.put_object(*field_map, id, automerge::ObjType::map);
    if (!made) return;
    for (const auto& label : labels) doc::put_bool(tx_, *made, label, true);
  }

  void write_index(LabelKind kind, const std::map<std::string, std::uint64_t>& labels) {
    auto index = doc::ensure_map(document_, tx_, library_, index_key(kind));
    if (!index) return;
    std::unordered_map<std::string, const std::pair<const std::string, std::uint64_t>*> wanted;
    for (const auto& entry : labels) wanted.emplace(label_resource_id(label_prefix(kind), entry.first), &entry);
    for (const auto& key : doc::keys_of(document_, *index)) {
      if (!wanted.contains(key)) (void)tx_.del(*index, key);
    }
    for (const auto& [label, count] : labels) {
      const std::string id = label_resource_id(label_prefix(kind), label);
      const MetadataIndexEntry entry{label, count};
      auto stored = doc::winner_at(document_, *index, id);
      const std::string* text = stored ? doc::as_text(*stored) : nullptr;
      if (text) {
        auto existing = from_text<MetadataIndexEntry>(*text);
        if (existing && *existing == entry) continue;
      }
      doc::put_text(tx_, *index, id, to_text(entry));
    }
  }

  Document& document_;
  Transaction& tx_;
  ObjId library_;
  std::unordered_map<std::string, ObjId> maps_;
  std::optional<ObjId> photo_order_;
  std::optional<ObjId> album_order_;
};

bool has_every_index(const Document& document, const ObjId& library) {
  for (LabelKind kind : kLabelKinds) {
    if (!doc::map_at(document, library, index_key(kind))) return false;
  }
  return true;
}

void delete_legacy_library(Document& document, Transaction& tx) {
  if (doc::holds_text(document, ObjId::root(), doc::kLegacyLibrary)) (void)tx.del(ObjId::root(), doc::kLegacyLibrary);
}

// The one library map to write into. A single readable map is kept (given the label indexes
// it lacks); anything else (no map, two replicas' maps, a map missing its photograph or album
// map) is replaced by a fresh map holding the library as read.
std::optional<ObjId> normalise_library_root(Document& document, Transaction& tx) {
  const auto maps = doc::maps_at(document, ObjId::root(), doc::kLibraryRoot);
  if (maps.size() == 1) {
    if (auto library = layout::read_library_root(document, maps.front())) {
      const ObjId& map = maps.front();
      if (!has_every_index(document, map)) LibraryWriter(document, tx, map).rebuild_metadata_index(*library);
      (void)doc::ensure_map(document, tx, map, doc::kAnalysisOcr);
      (void)doc::ensure_map(document, tx, map, doc::kAnalysisVision);
      delete_legacy_library(document, tx);
      return map;
    }
  }
  const PhotoLibrary library = load_library(document);
  if (!doc::values_at(document, ObjId::root(), doc::kLibraryRoot).empty()) (void)tx.del(ObjId::root(), doc::kLibraryRoot);
  auto made = tx.put_object(ObjId::root(), doc::kLibraryRoot, automerge::ObjType::map);
  if (!made) return std::nullopt;
  LibraryWriter writer(document, tx, *made);
  writer.ensure_layout();
  if (!library.photos.empty() || !library.albums.empty()) writer.write(PhotoLibrary{}, library);
  delete_legacy_library(document, tx);
  return *made;
}

}  // namespace

void save_library(automerge::Document& document, automerge::Transaction& transaction, const PhotoLibrary& library) {
  const PhotoLibrary old_library = load_library(document);
  auto root = normalise_library_root(document, transaction);
  if (!root) return;
  LibraryWriter(document, transaction, *root).write(old_library, library);
}

}  // namespace photos
