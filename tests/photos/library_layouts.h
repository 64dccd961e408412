// The layouts in which other writers leave a photo library, built the way those writers build
// them: a current map as this library writes it, a map lacking sub-maps (a replica that has not
// yet written an album, an older writer), the legacy JSON text, a map beside a legacy text, and two
// replicas' concurrent maps. Each layout holds the same library, split up as its writers would.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "automerge/document.h"
#include "automerge/transaction.h"
#include "photos/library_document.h"
#include "photos/record_json.h"

namespace photos::testing {

using automerge::Document;
using automerge::ObjId;
using automerge::ObjType;
using automerge::ScalarValue;

// Writes the current layout's entries into one library map, creating each sub-map on first use
// only, as a writer that knows nothing of the others would.
class PeerMap {
 public:
  PeerMap(automerge::Transaction& tx, ObjId library) : tx_(tx), library_(std::move(library)) {}

  // A new library map at the root.
  static PeerMap create(automerge::Transaction& tx) {
    auto made = tx.put_object(ObjId::root(), "photos_library", ObjType::map);
    EXPECT_TRUE(made);
    return PeerMap(tx, *made);
  }

  const ObjId& library() const { return library_; }

  ObjId sub(const std::string& key, ObjType type = ObjType::map) {
    auto it = subs_.find(key);
    if (it != subs_.end()) return it->second;
    auto made = tx_.put_object(library_, key, type);
    EXPECT_TRUE(made) << key;
    return subs_.emplace(key, *made).first->second;
  }

  void put(const std::string& key, const std::string& id, ScalarValue value) {
    EXPECT_TRUE(tx_.put(sub(key), id, std::move(value))) << key;
  }

  void list(const std::string& key, const std::string& id) {
    const ObjId order = sub(key, ObjType::list);
    EXPECT_TRUE(tx_.insert(order, lengths_[key]++, ScalarValue(id))) << key;
  }

  // A photograph: its image, order entry, favorite marker and people as the layout keeps them.
  void photo(const LibraryPhoto& p) {
    put("photo_core", p.id, ScalarValue(to_text(p.image)));
    list("photo_order", p.id);
    if (p.favorite) put("photo_favorite", p.id, ScalarValue(std::string("true")));
    if (!p.people.empty()) {
      auto labels = tx_.put_object(sub("photo_people"), p.id, ObjType::map);
      ASSERT_TRUE(labels);
      for (const auto& label : p.people) ASSERT_TRUE(tx_.put(*labels, label, ScalarValue(true)));
    }
  }

  void album(const Album& a) {
    auto map = tx_.put_object(sub("albums"), a.id, ObjType::map);
    ASSERT_TRUE(map);
    ASSERT_TRUE(tx_.put(*map, "name", ScalarValue(a.name)));
    ASSERT_TRUE(tx_.put(*map, "photo_ids", ScalarValue(vesk::json::Json(a.photo_ids).dump())));
    list("album_order", a.id);
  }

 private:
  automerge::Transaction& tx_;
  ObjId library_;
  std::map<std::string, ObjId> subs_;
  std::map<std::string, std::size_t> lengths_;
};

inline void commit(Document& doc, const std::function<void(automerge::Transaction&)>& write) {
  auto tx = doc.transaction();
  write(tx);
  tx.commit();
}

// A library split into the parts two writers hold.
struct Split {
  PhotoLibrary first;
  PhotoLibrary second;
};

// Splits `library` by photograph: the first part takes the photographs at even places, the second
// the others; the albums go with the first part unless `albums_second`.
inline Split split(const PhotoLibrary& library, bool albums_second = false) {
  Split out;
  for (std::size_t i = 0; i < library.photos.size(); ++i) {
    (i % 2 == 0 ? out.first : out.second).photos.push_back(library.photos[i]);
  }
  (albums_second ? out.second : out.first).albums = library.albums;
  return out;
}

inline void write_peer_map(PeerMap& map, const PhotoLibrary& library) {
  for (const auto& p : library.photos) map.photo(p);
  for (const auto& a : library.albums) map.album(a);
}

// The layouts, each a way to lay out `library` (photographs with image, favorite and people; albums).
struct Layout {
  const char* what;
  // Writes `library` into an empty document; concurrent writers are forked and merged back.
  std::function<void(Document&, const PhotoLibrary&)> build;
  // Whether one library map is there before the first write, and stays the library map.
  bool lone_map;
};

inline std::vector<Layout> layouts() {
  return {
      {"our own save",
       [](Document& doc, const PhotoLibrary& library) {
         commit(doc, [&](automerge::Transaction& tx) { save_library(doc, tx, library); });
       },
       true},
      {"a map without its photos and albums maps (a writer that has written no album)",
       [](Document& doc, const PhotoLibrary& library) {
         commit(doc, [&](automerge::Transaction& tx) {
           auto map = PeerMap::create(tx);
           for (const auto& p : library.photos) map.photo(p);
         });
         // The albums come in a later change, which creates the map it needs.
         commit(doc, [&](automerge::Transaction& tx) {
           auto lib = doc.get(ObjId::root(), "photos_library");
           ASSERT_TRUE(lib && *lib);
           PeerMap map(tx, std::get<automerge::ObjectRef>(**lib).id);
           for (const auto& a : library.albums) map.album(a);
         });
       },
       true},
      {"a map without its photos map, beside a legacy text holding the rest",
       [](Document& doc, const PhotoLibrary& library) {
         const Split parts = split(library, true);
         commit(doc, [&](automerge::Transaction& tx) {
           auto map = PeerMap::create(tx);
           write_peer_map(map, parts.first);
           ASSERT_TRUE(tx.put(ObjId::root(), "library", ScalarValue(to_text(parts.second))));
         });
       },
       true},
      {"the legacy text alone",
       [](Document& doc, const PhotoLibrary& library) {
         commit(doc, [&](automerge::Transaction& tx) {
           ASSERT_TRUE(tx.put(ObjId::root(), "library", ScalarValue(to_text(library))));
         });
       },
       false},
      {"two replicas' maps, one without photos or albums maps",
       [](Document& doc, const PhotoLibrary& library) {
         const Split parts = split(library);
         Document left = doc.fork(automerge::ActorId::from_string("1eff"));
         Document right = doc.fork(automerge::ActorId::from_string("2191"));
         commit(left, [&](automerge::Transaction& tx) { save_library(left, tx, parts.first); });
         commit(right, [&](automerge::Transaction& tx) {
           auto map = PeerMap::create(tx);
           write_peer_map(map, parts.second);
         });
         ASSERT_TRUE(doc.merge(left));
         ASSERT_TRUE(doc.merge(right));
       },
       false},
      {"two replicas each adding the missing albums map to one map",
       [](Document& doc, const PhotoLibrary& library) {
         commit(doc, [&](automerge::Transaction& tx) {
           auto map = PeerMap::create(tx);
           for (const auto& p : library.photos) map.photo(p);
         });
         auto lib = doc.get(ObjId::root(), "photos_library");
         ASSERT_TRUE(lib && *lib);
         const ObjId id = std::get<automerge::ObjectRef>(**lib).id;
         Document left = doc.fork(automerge::ActorId::from_string("1eff"));
         Document right = doc.fork(automerge::ActorId::from_string("2191"));
         for (std::size_t i = 0; i < library.albums.size(); ++i) {
           Document& side = i % 2 == 0 ? left : right;
           commit(side, [&](automerge::Transaction& tx) {
             PeerMap map(tx, id);
             map.album(library.albums[i]);
           });
         }
         ASSERT_TRUE(doc.merge(left));
         ASSERT_TRUE(doc.merge(right));
       },
       true},
  };
}

}  // namespace photos::testing
