// Writing a changed library: the root normalised to one current-layout map (migrating what older
// layouts hold), then only the entries whose values differ from the library as loaded.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "library_layout.h"
#include "vesk_actions/json_fields.h"
#include "photos/library_document.h"
#include "vesk/log.h"

namespace photos {

namespace json_fields = vesk_actions::json_fields;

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

// The writes of one library map; every sub-map ensured once up front. Where a sub-map key holds
// several concurrent maps (two replicas each added one that was missing), every write goes to
// each of them, so that whichever the readers take first holds the same value.
class LibraryWriter {
 public:
  LibraryWriter(Document& document, Transaction& tx, ObjId library)
      : document_(document), tx_(tx), library_(std::move(library)) {}

  void ensure_layout() {
    for (const char* key : doc::kLibraryMaps) {
      auto all = doc::maps_at(document_, library_, key);
      if (all.empty()) {
        if (auto made = doc::ensure_map(document_, tx_, library_, key)) all.push_back(std::move(*made));
      }
      maps_[key] = std::move(all);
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

 private:
  const std::vector<ObjId>& maps(const char* key) const {
    static const std::vector<ObjId> kNone;
    auto it = maps_.find(key);
    return it == maps_.end() ? kNone : it->second;
  }

  // A library written into an empty layout goes in one pass, its order in one splice. Only when
  // nothing was there before: an album or photograph that went away needs its tombstone.
  bool is_first_write(const PhotoLibrary& old_library, const PhotoLibrary& library) const {
    if (!old_library.photos.empty() || !old_library.albums.empty() || !library.albums.empty()) return false;
    for (const ObjId& photos : maps(doc::kPhotos)) {
      if (!doc::keys_of(document_, photos).empty()) return false;
    }
    return true;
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

  // The ids every concurrent order list at `key` holds.
  std::unordered_set<std::string> listed(const char* key) const {
    std::unordered_set<std::string> out;
    for (const ObjId& list : doc::lists_at(document_, library_, key)) {
      for (auto& id : doc::string_elements(document_, list)) out.insert(std::move(id));
    }
    return out;
  }

  void write_photos(const PhotoLibrary& old_library, const PhotoLibrary& library) {
    std::unordered_set<std::string> old_photos;
    for (const auto& photo : old_library.photos) old_photos.insert(photo.id);
    std::unordered_set<std::string> ordered = listed(doc::kPhotoOrder);
    std::unordered_set<std::string> kept;
    for (const auto& photo : library.photos) {
      kept.insert(photo.id);
      if (!old_photos.contains(photo.id)) revive(doc::kRemovedPhotos, photo.id);
      write_photo(photo, stored(photo.id));
      if (photo_order_ && ordered.insert(photo.id).second) append(*photo_order_, photo.id);
    }
    for (const auto& photo : old_library.photos) {
      if (!kept.contains(photo.id)) tombstone(doc::kRemovedPhotos, photo.id);
    }
  }

  void write_albums(const PhotoLibrary& old_library, const PhotoLibrary& library) {
    std::unordered_set<std::string> old_albums;
    for (const auto& album : old_library.albums) old_albums.insert(album.id);
    std::unordered_set<std::string> photo_ids;
    for (const auto& photo : library.photos) photo_ids.insert(photo.id);
    std::unordered_set<std::string> ordered = listed(doc::kAlbumOrder);
    std::unordered_set<std::string> kept;
    for (const auto& album : library.albums) {
      kept.insert(album.id);
      if (!old_albums.contains(album.id)) revive(doc::kRemovedAlbums, album.id);
      write_album(album, photo_ids);
      if (album_order_ && ordered.insert(album.id).second) append(*album_order_, album.id);
    }
    for (const auto& album : old_library.albums) {
      if (!kept.contains(album.id)) tombstone(doc::kRemovedAlbums, album.id);
    }
  }

  // Written against what this map stores, like a photograph: an album read from the legacy text
  // goes in whole. Stored ids of photographs outside the library (unreadable ones among them)
  // do not count as a change, so an unchanged membership keeps them.
  void write_album(const Album& album, const std::unordered_set<std::string>& photo_ids) {
    const auto& albums = maps(doc::kAlbums);
    if (albums.empty()) return;
    std::optional<Album> stored;
    std::optional<ObjId> album_map;
    for (const ObjId& map : albums) {
      if ((stored = layout::read_album(document_, map, album.id))) {
        album_map = doc::map_at(document_, map, album.id);
        break;
      }
    }
    if (!album_map) album_map = doc::ensure_map(document_, tx_, albums.front(), album.id);
    if (!album_map) return;
    if (!stored || stored->name != album.name) {
      (void)tx_.put(*album_map, doc::kAlbumName, automerge::ScalarValue(album.name));
    }
    if (stored) std::erase_if(stored->photo_ids, [&](const std::string& id) { return !photo_ids.contains(id); });
    if (!stored || stored->photo_ids != album.photo_ids) {
      doc::put_text(tx_, *album_map, doc::kAlbumPhotoIds, json_fields::write<json_fields::Values>(album.photo_ids).dump());
    }
  }

  // Re-adding a removed id takes its tombstone away.
  void revive(const char* tombstones, const std::string& id) {
    for (const ObjId& removed : maps(tombstones)) doc::delete_if_present(document_, tx_, removed, id);
  }

  void tombstone(const char* tombstones, const std::string& id) {
    for (const ObjId& removed : maps(tombstones)) doc::put_bool(tx_, removed, id, true);
  }

  // The photograph as this map holds it field by field, which is what a write must differ from.
  // It is the loaded photograph, except where writing against the loaded one would lose the
  // write: a photograph still read from an older per-photograph map or from the legacy text
  // (nothing per field yet, so everything is written and it moves to the current layout), one
  // whose values another library map or the legacy text supplied, and a removed photograph coming
  // back (its stale fields are overwritten instead of reappearing).
  std::optional<LibraryPhoto> stored(const std::string& id) const {
    return layout::read_photo_fields(document_, library_, id);
  }

  void append(const ObjId& list, const std::string& id) {
    auto length = document_.length(list);
    if (length) (void)tx_.insert(list, *length, automerge::ScalarValue(id));
  }

  void write_photo(const LibraryPhoto& photo, const std::optional<LibraryPhoto>& old) {
    const std::string& id = photo.id;
    auto put = [&](const char* field, const std::string& text) {
      for (const ObjId& m : maps(field)) doc::put_text(tx_, m, id, text);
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
    const auto& field_maps = maps(field);
    if (field_maps.empty()) return;
    std::vector<ObjId> label_maps;
    for (const ObjId& field_map : field_maps) {
      for (auto& label_map : doc::maps_at(document_, field_map, id)) label_maps.push_back(std::move(label_map));
    }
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
    for (const ObjId& field_map : field_maps) doc::delete_if_present(document_, tx_, field_map, id);
    auto made = tx_.put_object(field_maps.front(), id, automerge::ObjType::map);
    if (!made) return;
    for (const auto& label : labels) doc::put_bool(tx_, *made, label, true);
  }

 public:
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
    for (const auto& [kind, labels] : counts) {
      for (const ObjId& index : doc::maps_at(document_, library_, index_key(kind))) write_index(index, kind, labels);
    }
  }

 private:
  void write_index(const ObjId& index, LabelKind kind, const std::map<std::string, std::uint64_t>& labels) {
    std::unordered_set<std::string> wanted;
    for (const auto& entry : labels) wanted.insert(label_resource_id(label_prefix(kind), entry.first));
    for (const auto& key : doc::keys_of(document_, index)) {
      if (!wanted.contains(key)) (void)tx_.del(index, key);
    }
    for (const auto& [label, count] : labels) {
      const std::string id = label_resource_id(label_prefix(kind), label);
      const MetadataIndexEntry entry{label, count};
      auto stored = doc::winner_at(document_, index, id);
      const std::string* text = stored ? doc::as_text(*stored) : nullptr;
      if (text) {
        auto existing = from_text<MetadataIndexEntry>(*text);
        if (existing && *existing == entry) continue;
      }
      doc::put_text(tx_, index, id, to_text(entry));
    }
  }

  Document& document_;
  Transaction& tx_;
  ObjId library_;
  std::unordered_map<std::string, std::vector<ObjId>> maps_;
  std::optional<ObjId> photo_order_;
  std::optional<ObjId> album_order_;
};

void delete_legacy_library(Document& document, Transaction& tx) {
  if (doc::holds_text(document, ObjId::root(), doc::kLegacyLibrary)) (void)tx.del(ObjId::root(), doc::kLegacyLibrary);
}

bool is_index_key(std::string_view key) {
  for (LabelKind kind : kLabelKinds) {
    if (key == index_key(kind)) return true;
  }
  return false;
}

bool is_library_map_key(std::string_view key) {
  for (const char* known : doc::kLibraryMaps) {
    if (key == known) return true;
  }
  return false;
}

// How deep a carried entry may nest; the layout's own values are at most two levels deep.
constexpr int kCarryDepth = 32;

// What the replaced library maps hold beyond the library read from them: the entries of a
// photograph or album that did not read (an image this version cannot decode), a removed one's
// entries and tombstone, order entries, keys this version does not know. They are copied as they
// are into the map that replaces them, where the key is still free; the entries of what was read
// are already written there and the label indexes are rebuilt. What did not read is logged.
void carry_unread_entries(Document& document, Transaction& tx, const std::vector<ObjId>& replaced,
                          const ObjId& into, const PhotoLibrary& library) {
  std::unordered_set<std::string> photo_ids;
  std::unordered_set<std::string> album_ids;
  for (const auto& photo : library.photos) photo_ids.insert(photo.id);
  for (const auto& album : library.albums) album_ids.insert(album.id);
  std::vector<ObjId> removed_photos;
  std::vector<ObjId> removed_albums;
  for (const ObjId& old_map : replaced) {
    for (auto& m : doc::maps_at(document, old_map, doc::kRemovedPhotos)) removed_photos.push_back(std::move(m));
    for (auto& m : doc::maps_at(document, old_map, doc::kRemovedAlbums)) removed_albums.push_back(std::move(m));
  }
  std::set<std::string> unread;  // ids and keys that did not read, for the log
  std::size_t incomplete = 0;
  auto carry = [&](const automerge::Value& value, const ObjId& target, const automerge::Prop& prop) {
    if (!doc::copy_value(document, tx, value, target, prop, kCarryDepth)) ++incomplete;
  };
  for (const ObjId& old_map : replaced) {
    for (const auto& key : doc::keys_of(document, old_map)) {
      if (is_index_key(key)) continue;
      if (key == doc::kPhotoOrder || key == doc::kAlbumOrder) {
        auto target = doc::list_at(document, into, key);
        if (!target) continue;
        const auto present = doc::string_elements(document, *target);
        std::unordered_set<std::string> listed(present.begin(), present.end());
        for (const ObjId& list : doc::lists_at(document, old_map, key)) {
          for (auto& id : doc::string_elements(document, list)) {
            if (!listed.insert(id).second) continue;
            auto length = document.length(*target);
            if (length) carry(automerge::ScalarValue(id), *target, *length);
          }
        }
        continue;
      }
      if (!is_library_map_key(key)) {
        if (doc::winner_at(document, into, key)) continue;
        if (auto value = doc::winner_at(document, old_map, key)) {
          unread.insert(key);
          carry(*value, into, key);
        }
        continue;
      }
      auto target = doc::map_at(document, into, key);
      if (!target) continue;
      const bool by_album = key == doc::kAlbums || key == doc::kRemovedAlbums;
      const auto& read = by_album ? album_ids : photo_ids;
      const auto& tombstones = by_album ? removed_albums : removed_photos;
      const bool is_tombstone_map = key == doc::kRemovedPhotos || key == doc::kRemovedAlbums;
      for (const ObjId& sub : doc::maps_at(document, old_map, key)) {
        for (const auto& id : doc::keys_of(document, sub)) {
          if (read.contains(id) || doc::winner_at(document, *target, id)) continue;
          auto value = doc::winner_at(document, sub, id);
          if (!value) continue;
          if (!is_tombstone_map && !layout::is_tombstoned(document, tombstones, id)) unread.insert(id);
          carry(*value, *target, id);
        }
      }
    }
  }
  if (!unread.empty() || incomplete > 0) {
    vesk::log::event(spdlog::level::warn, "vesk_agent::photos",
                     "photos library entries that could not be read are kept as they were",
                     {vesk::log::field("entries", std::uint64_t{unread.size()}),
                      vesk::log::field("first", unread.empty() ? std::string() : *unread.begin()),
                      vesk::log::field("not_copied", std::uint64_t{incomplete})});
  }
}

// The one library map to write into. A single map is kept and completed (the write adds what it
// lacks); anything else (no map, two replicas' maps) is replaced by a fresh map holding the
// library as read, and what the replaced maps hold beyond it.
std::optional<ObjId> normalise_library_root(Document& document, Transaction& tx, const PhotoLibrary& loaded) {
  const auto maps = doc::maps_at(document, ObjId::root(), doc::kLibraryRoot);
  if (maps.size() == 1) {
    delete_legacy_library(document, tx);
    return maps.front();
  }
  if (!doc::values_at(document, ObjId::root(), doc::kLibraryRoot).empty()) (void)tx.del(ObjId::root(), doc::kLibraryRoot);
  auto made = tx.put_object(ObjId::root(), doc::kLibraryRoot, automerge::ObjType::map);
  if (!made) return std::nullopt;
  LibraryWriter writer(document, tx, *made);
  writer.ensure_layout();
  if (!loaded.photos.empty() || !loaded.albums.empty()) writer.write(PhotoLibrary{}, loaded);
  carry_unread_entries(document, tx, maps, *made, loaded);
  delete_legacy_library(document, tx);
  return *made;
}

}  // namespace

void save_library(automerge::Document& document, automerge::Transaction& transaction, const PhotoLibrary& library) {
  const PhotoLibrary old_library = load_library(document);
  auto root = normalise_library_root(document, transaction, old_library);
  if (!root) return;
  LibraryWriter(document, transaction, *root).write(old_library, library);
}

}  // namespace photos
