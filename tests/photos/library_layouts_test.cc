// The layouts other writers leave: each reads as the library it holds, and the first write into it
// keeps every photograph and album, leaves one library map and writes what was asked.
#include <gtest/gtest.h>

#include <algorithm>

#include "library_layouts.h"

namespace photos {
namespace {

using namespace photos::testing;

LibraryPhoto photo(const std::string& name) {
  LibraryPhoto p;
  p.id = "photos.photo:path:/p/" + name;
  p.image = {"/p/" + name, name, 100, 50, std::nullopt};
  return p;
}

// Four photographs (people on two, a favorite) and two albums.
PhotoLibrary sample() {
  PhotoLibrary library;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) library.photos.push_back(photo(name));
  library.photos[0].people = {"Ann"};
  library.photos[1].people = {"Ann", "Bo"};
  library.photos[2].favorite = true;
  library.albums = {Album{"photos.album:trip", "Trip", {library.photos[0].id, library.photos[3].id}},
                    Album{"photos.album:home", "Home", {library.photos[1].id}}};
  return library;
}

// Order aside: concurrent maps are read in the document's order of their writers.
PhotoLibrary sorted(PhotoLibrary library) {
  std::sort(library.photos.begin(), library.photos.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  std::sort(library.albums.begin(), library.albums.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  for (auto& album : library.albums) std::sort(album.photo_ids.begin(), album.photo_ids.end());
  return library;
}

std::vector<ObjId> library_maps(const Document& doc) {
  std::vector<ObjId> out;
  auto all = doc.get_all(ObjId::root(), "photos_library");
  if (!all) return out;
  for (const auto& entry : *all) {
    if (const auto* ref = std::get_if<automerge::ObjectRef>(&entry.value)) out.push_back(ref->id);
  }
  return out;
}

TEST(PhotosLibraryLayouts, EachLayoutReadsWholeAndItsFirstWriteKeepsEverything) {
  for (const Layout& layout : layouts()) {
    SCOPED_TRACE(layout.what);
    Document doc(automerge::ActorId::from_string("ba5e"));
    const PhotoLibrary library = sample();
    layout.build(doc, library);
    const PhotoLibrary read = load_library(doc);
    EXPECT_EQ(sorted(read), sorted(library));
    if (sorted(read) != sorted(library)) continue;  // the changes below name what was read
    const auto maps_before = library_maps(doc);

    // One change of each kind: a favorite, a removed person, a removed album, a new photograph in
    // a new album.
    PhotoLibrary changed = read;
    auto find = [&](const std::string& id) {
      return std::find_if(changed.photos.begin(), changed.photos.end(), [&](const auto& p) { return p.id == id; });
    };
    find(library.photos[0].id)->favorite = true;
    find(library.photos[1].id)->people = {"Bo"};
    std::erase_if(changed.albums, [](const Album& a) { return a.id == "photos.album:home"; });
    changed.photos.push_back(photo("new.jpg"));
    changed.albums.push_back(Album{"photos.album:new", "New", {photo("new.jpg").id}});
    {
      auto tx = doc.transaction();
      save_library(doc, tx, changed);
      EXPECT_GT(tx.pending_ops(), 0u);
      tx.commit();
    }
    EXPECT_EQ(sorted(load_library(doc)), sorted(changed));
    const auto maps_after = library_maps(doc);
    ASSERT_EQ(maps_after.size(), 1u) << "one library map after the write";
    if (layout.lone_map) { EXPECT_EQ(maps_after, maps_before) << "the one map there is kept, not replaced"; }
    EXPECT_EQ(doc.get(ObjId::root(), "library")->has_value(), false) << "the legacy text is merged, then gone";
    // Written again unchanged: nothing to write, so the layout is complete.
    auto tx = doc.transaction();
    save_library(doc, tx, load_library(doc));
    EXPECT_EQ(tx.pending_ops(), 0u);
    tx.rollback();
  }
}

// Two replicas' maps where one holds what this version cannot read: a photograph whose image
// does not decode, a key it does not know, a removed photograph's entries. What reads is merged,
// the rest is kept as it was in the one map the write leaves.
TEST(PhotosLibraryLayouts, UnreadableEntriesOfConcurrentMapsAreKept) {
  Document doc(automerge::ActorId::from_string("ba5e"));
  Document left = doc.fork(automerge::ActorId::from_string("1eff"));
  Document right = doc.fork(automerge::ActorId::from_string("2191"));
  const std::string odd = "photos.photo:path:/p/odd.heic";
  const std::string gone = photo("gone.jpg").id;
  commit(left, [&](automerge::Transaction& tx) { save_library(left, tx, PhotoLibrary{{photo("a.jpg")}, {}}); });
  commit(right, [&](automerge::Transaction& tx) {
    auto map = PeerMap::create(tx);
    map.photo(photo("b.jpg"));
    map.photo(photo("gone.jpg"));
    map.put("removed_photos", gone, ScalarValue(true));
    map.put("photo_core", odd, ScalarValue(std::string(R"({"path":"/p/odd.heic","name":"odd","width":"wide"})")));
    map.list("photo_order", odd);
    map.put("photo_rating", odd, ScalarValue(std::int64_t{5}));
    auto notes = tx.put_object(map.library(), "notes", ObjType::text);
    ASSERT_TRUE(notes);
    ASSERT_TRUE(tx.splice_text(*notes, 0, 0, "kept"));
  });
  ASSERT_TRUE(doc.merge(left));
  ASSERT_TRUE(doc.merge(right));
  const PhotoLibrary read = load_library(doc);
  EXPECT_EQ(sorted(read), sorted(PhotoLibrary{{photo("a.jpg"), photo("b.jpg")}, {}}));

  PhotoLibrary changed = read;
  changed.photos[0].favorite = true;
  commit(doc, [&](automerge::Transaction& tx) { save_library(doc, tx, changed); });
  EXPECT_EQ(load_library(doc), changed);
  const auto maps = library_maps(doc);
  ASSERT_EQ(maps.size(), 1u);
  auto text_at = [&](const std::string& sub, const std::string& key) -> std::optional<automerge::Value> {
    auto sub_map = doc.get(maps[0], sub);
    if (!sub_map || !*sub_map) return std::nullopt;
    auto value = doc.get(std::get<automerge::ObjectRef>(**sub_map).id, key);
    if (!value || !*value) return std::nullopt;
    return **value;
  };
  EXPECT_EQ(text_at("photo_core", odd),
            automerge::Value(ScalarValue(std::string(R"({"path":"/p/odd.heic","name":"odd","width":"wide"})"))));
  EXPECT_EQ(text_at("photo_rating", odd), automerge::Value(ScalarValue(std::int64_t{5})));
  EXPECT_EQ(text_at("removed_photos", gone), automerge::Value(ScalarValue(true)));
  EXPECT_NE(text_at("photo_core", gone), std::nullopt) << "a removed photograph keeps its entries";
  auto notes = doc.get(maps[0], "notes");
  ASSERT_TRUE(notes && *notes);
  EXPECT_EQ(doc.text(std::get<automerge::ObjectRef>(**notes).id).value_or(""), "kept");
  auto order = doc.get(maps[0], "photo_order");
  ASSERT_TRUE(order && *order);
  const auto listed = doc.list_values(std::get<automerge::ObjectRef>(**order).id);
  ASSERT_TRUE(listed);
  EXPECT_NE(std::find(listed->begin(), listed->end(), automerge::Value(ScalarValue(odd))), listed->end());
}

}  // namespace
}  // namespace photos
