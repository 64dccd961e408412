// The library document: layouts read, replicas merged, differences written, older layouts migrated.
#include <gtest/gtest.h>

#include "automerge/document.h"
#include "automerge/transaction.h"
#include "photos/library_document.h"
#include "photos/record_json.h"

namespace photos {
namespace {

using automerge::Document;
using automerge::ObjId;
using automerge::ObjType;
using automerge::ScalarValue;

// Exercises how a PhotoLibrary, the crop-and-turn edits and the open image are stored in an
// automerge document: save_library writes, under the root key "photos_library", one map per field
// keyed by photograph id, and load_library reads them back. The local save() wraps save_library in
// one committed transaction and returns its pending operation count, which several tests compare
// with exact numbers to show that only differing keys are written. map_at, value_at and text_at
// look inside the document directly, so tests can assert the stored form (JSON text, booleans,
// nested maps) and not only round trips. Older layouts (a JSON text at root "library",
// per-photograph maps under "photos", and a root "edits" text) are read, and the next save moves
// their contents into the current layout. Concurrent replicas are built with distinct actors or
// forks, merged, and checked for agreement.
LibraryPhoto photo(const std::string& name) {
  LibraryPhoto p;
  p.id = "photos.photo:path:/p/" + name;
  p.image = {"/p/" + name, name, 100, 50, std::nullopt};
  return p;
}

// Saves `library` in one committed change; returns the number of operations written.
std::size_t save(Document& doc, const PhotoLibrary& library) {
  auto tx = doc.transaction();
  save_library(doc, tx, library);
  // The count is taken before commit; 0 means the save found nothing to change.
  const std::size_t ops = tx.pending_ops();
  tx.commit();
  return ops;
}

ObjId map_at(const Document& doc, const ObjId& obj, const std::string& key) {
  auto value = doc.get(obj, key);
  // The result is checked at two levels, the call succeeding and the key being present, before the
  // value is required to be an object reference.
  EXPECT_TRUE(value && *value && std::holds_alternative<automerge::ObjectRef>(**value)) << key;
  return std::get<automerge::ObjectRef>(**value).id;
}

ObjId library_map(const Document& doc) { return map_at(doc, ObjId::root(), "photos_library"); }

std::optional<automerge::Value> value_at(const Document& doc, const ObjId& obj, const std::string& key) {
  auto value = doc.get(obj, key);
  // A failed lookup and an absent key both become nullopt.
  if (!value) return std::nullopt;
  return *value;
}

std::string text_at(const Document& doc, const ObjId& obj, const std::string& key) {
  auto value = value_at(doc, obj, key);
  // These markers make an EXPECT_EQ failure show whether the key was missing or held something
  // other than a string.
  if (!value) return "<absent>";
  const auto* scalar = std::get_if<ScalarValue>(&*value);
  const auto* text = scalar ? std::get_if<std::string>(scalar) : nullptr;
  return text ? *text : "<not a string>";
}

std::vector<std::string> ids(const PhotoLibrary& library) {
  std::vector<std::string> out;
  for (const auto& p : library.photos) out.push_back(p.id);
  return out;
}

PhotoLibrary sample_library() {
  LibraryPhoto a = photo("a.jpg");
  a.favorite = true;
  a.folder = "Trips";
  a.people = {"Ann", "Bo"};
  a.tags = {"sea"};
  a.captured_at = "2024-05-06T07:08:09Z";
  a.location = PhotoLocation{1.5, 2.5, "Quay", {"map", "shared"}};
  ImageAnalysis analysis;
  analysis.ocr_text = "EXIT";
  // The OCR and vision provenances are set separately; they are stored in photo_analysis_ocr and
  // photo_analysis_vision beside the whole analysis.
  analysis.ocr_provenance = AnalysisProvenance{"local-ocr", "", "", "", "en", "", "shared"};
  analysis.description = "a door";
  analysis.objects = {"door"};
  analysis.pets = {"cat"};
  analysis.vision_provenance = AnalysisProvenance{"local-description", "", "", "", "", "", "shared"};
  a.analysis = analysis;
  LibraryPhoto b = photo("b.jpg");
  // Photograph a sets every field and b sets none. The album lists b before a, the reverse of the
  // photographs' order, so album order is tested apart from library order.
  return PhotoLibrary{{a, b}, {Album{"photos.album:trip", "Trip", {b.id, a.id}}}};
}

TEST(PhotosLibraryDocument, EmptyLibraryIntoEmptyDocumentCreatesTheWholeLayout) {
  Document doc;
  // Even an empty library writes operations, because the library map and all of its sub-maps are
  // created.
  EXPECT_GT(save(doc, PhotoLibrary{}), 0u);
  const ObjId lib = library_map(doc);
  auto keys = doc.keys(lib);
  ASSERT_TRUE(keys);
  // These are the 21 sub-maps and lists in alphabetical order.
  EXPECT_EQ(*keys, (std::vector<std::string>{
                       "album_order", "albums", "metadata_folders", "metadata_objects", "metadata_people",
                       "metadata_pets", "metadata_tags", "photo_analysis", "photo_analysis_ocr",
                       "photo_analysis_vision", "photo_captured_at", "photo_core", "photo_favorite", "photo_folder",
                       "photo_location", "photo_order", "photo_people", "photo_tags", "photos", "removed_albums",
                       "removed_photos"}));
  // Each entry must be an object of length zero, whether it is a map or a list.
  for (const auto& key : *keys) EXPECT_EQ(*doc.length(map_at(doc, lib, key)), 0u) << key;
  EXPECT_EQ(load_library(doc), PhotoLibrary{});
}

TEST(PhotosLibraryDocument, SavedLibraryReadsBackAndLaysOutEveryField) {
  Document doc;
  const PhotoLibrary library = sample_library();
  save(doc, library);
  EXPECT_EQ(load_library(doc), library);

  const ObjId lib = library_map(doc);
  const std::string a = library.photos[0].id;
  EXPECT_EQ(text_at(doc, map_at(doc, lib, "photo_core"), a), to_text(library.photos[0].image));
  EXPECT_EQ(text_at(doc, map_at(doc, lib, "photo_favorite"), a), "true");
  // Scalar fields are stored as JSON text: the favourite as true, and the folder and time as
  // quoted strings.
  EXPECT_EQ(text_at(doc, map_at(doc, lib, "photo_folder"), a), "\"Trips\"");
  EXPECT_EQ(text_at(doc, map_at(doc, lib, "photo_captured_at"), a), "\"2024-05-06T07:08:09Z\"");
  EXPECT_EQ(text_at(doc, map_at(doc, lib, "photo_location"), a), to_text(*library.photos[0].location));
  EXPECT_EQ(text_at(doc, map_at(doc, lib, "photo_analysis"), a), to_text(*library.photos[0].analysis));
  EXPECT_EQ(text_at(doc, map_at(doc, lib, "photo_analysis_ocr"), a),
            to_text(ocr_component(*library.photos[0].analysis)));
  const ObjId people = map_at(doc, map_at(doc, lib, "photo_people"), a);
  // People are a nested map from label to a boolean, not JSON text.
  EXPECT_EQ(value_at(doc, people, "Ann"), automerge::Value(ScalarValue(true)));
  // A photograph without values writes only its image.
  const std::string b = library.photos[1].id;
  // Photograph b has no keys in the field maps, only its photo_core entry.
  EXPECT_EQ(value_at(doc, map_at(doc, lib, "photo_favorite"), b), std::nullopt);
  EXPECT_EQ(value_at(doc, map_at(doc, lib, "photo_people"), b), std::nullopt);
  // The album keeps a plain name and its ids as JSON text.
  const ObjId album = map_at(doc, map_at(doc, lib, "albums"), "photos.album:trip");
  EXPECT_EQ(text_at(doc, album, "name"), "Trip");
  // The ids form compact JSON in the album's own order, b then a.
  EXPECT_EQ(text_at(doc, album, "photo_ids"), "[\"" + b + "\",\"" + a + "\"]");
  // The label indexes count each label under its resource id.
  auto people_index = load_label_index(doc, LabelKind::Person);
  ASSERT_EQ(people_index.size(), 2u);
  for (const auto& [id, entry] : people_index) {
    EXPECT_EQ(id, label_resource_id("photos.person:", entry.label));
    // Ann and Bo each appear on one photograph only.
    EXPECT_EQ(entry.count, 1u);
  }
  EXPECT_EQ(load_label_index(doc, LabelKind::Pet).size(), 1u);
  EXPECT_EQ(load_label_index(doc, LabelKind::Folder).front().first, label_resource_id("photos.folder:", "Trips"));
}

TEST(PhotosLibraryDocument, LabelResourceIdsAreThePrefixAndTheContentHash) {
  EXPECT_EQ(label_resource_id("photos.tag:", "abc"),
            "photos.tag:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(label_resource_id("photos.person:", ""),
            "photos.person:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Labels are not case-folded: "Sea" and "sea" get different ids.
  EXPECT_NE(label_resource_id("photos.tag:", "Sea"), label_resource_id("photos.tag:", "sea"));
}

TEST(PhotosLibraryDocument, UnchangedLibraryWritesNothingAndOneFavoriteWritesOneKey) {
  Document doc;
  save(doc, sample_library());
  const auto heads = doc.heads();
  {
    auto tx = doc.transaction();
    // Saving exactly what was loaded writes no operation, and an empty transaction commits to
    // nullopt, which leaves the heads unchanged.
    save_library(doc, tx, load_library(doc));
    EXPECT_EQ(tx.pending_ops(), 0u);
    EXPECT_EQ(tx.commit(), std::nullopt);
  }
  EXPECT_EQ(doc.heads(), heads);

  PhotoLibrary changed = load_library(doc);
  changed.photos[1].favorite = true;
  // Only b's favourite key is written.
  EXPECT_EQ(save(doc, changed), 1u);
  EXPECT_EQ(text_at(doc, map_at(doc, library_map(doc), "photo_favorite"), changed.photos[1].id), "true");
  EXPECT_EQ(load_library(doc), changed);
}

TEST(PhotosLibraryDocument, EachFieldChangeWritesOnlyItsEntries) {
  struct Case {
    const char* what;
    void (*change)(PhotoLibrary&);
    std::size_t ops;
  };
  // Clearing a folder or changing people also touches one key in the matching metadata index. The
  // description case writes two entries, and both album changes rewrite the single entry they
  // touch (the name, or the photo_ids text as a whole).
  const Case cases[] = {
      {"folder cleared", [](PhotoLibrary& l) { l.photos[0].folder.reset(); }, 1 + 1},  // entry + index key
      {"capture time set", [](PhotoLibrary& l) { l.photos[1].captured_at = "2020-01-01"; }, 1},
      {"one person added", [](PhotoLibrary& l) { l.photos[0].people.push_back("Cy"); }, 1 + 1},
      {"one person removed", [](PhotoLibrary& l) { l.photos[0].people = {"Ann"}; }, 1 + 1},
      {"description only", [](PhotoLibrary& l) { l.photos[0].analysis->description = "a red door"; }, 2},
      {"location cleared", [](PhotoLibrary& l) { l.photos[0].location.reset(); }, 1},
      {"album renamed", [](PhotoLibrary& l) { l.albums[0].name = "Trip 2"; }, 1},
      {"album reordered", [](PhotoLibrary& l) { std::swap(l.albums[0].photo_ids[0], l.albums[0].photo_ids[1]); }, 1},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh document, so the counts do not accumulate.
    Document doc;
    save(doc, sample_library());
    PhotoLibrary changed = load_library(doc);
    c.change(changed);
    EXPECT_EQ(save(doc, changed), c.ops) << c.what;
    EXPECT_EQ(load_library(doc), changed) << c.what;
  }
}

TEST(PhotosLibraryDocument, ClearedFolderIsTheJsonNullText) {
  Document doc;
  save(doc, sample_library());
  PhotoLibrary changed = load_library(doc);
  changed.photos[0].folder.reset();
  save(doc, changed);
  // A cleared folder is written as the text null instead of deleting the key, and the Trips index
  // entry goes because no photograph uses it any longer.
  EXPECT_EQ(text_at(doc, map_at(doc, library_map(doc), "photo_folder"), changed.photos[0].id), "null");
  EXPECT_EQ(load_library(doc).photos[0].folder, std::nullopt);
  EXPECT_TRUE(load_label_index(doc, LabelKind::Folder).empty());
}

TEST(PhotosLibraryDocument, RemovedPersonIsFalseInTheLabelMap) {
  Document doc;
  save(doc, sample_library());
  PhotoLibrary changed = load_library(doc);
  changed.photos[0].people = {"Bo"};
  save(doc, changed);
  const ObjId people = map_at(doc, map_at(doc, library_map(doc), "photo_people"), changed.photos[0].id);
  // The removed label stays in the map as false instead of being deleted; load_library reports
  // only the labels that are true.
  EXPECT_EQ(value_at(doc, people, "Ann"), automerge::Value(ScalarValue(false)));
  EXPECT_EQ(load_library(doc).photos[0].people, (std::vector<std::string>{"Bo"}));
}

TEST(PhotosLibraryDocument, RemovingTheLastPhotographLeavesATombstoneThatReAddingDeletes) {
  Document doc;
  PhotoLibrary one{{photo("a.jpg")}, {}};
  one.photos[0].favorite = true;
  save(doc, one);
  // Saving the empty library marks a in removed_photos but leaves its photo_core entry.
  save(doc, PhotoLibrary{});
  const ObjId lib = library_map(doc);
  const std::string id = one.photos[0].id;
  EXPECT_EQ(value_at(doc, map_at(doc, lib, "removed_photos"), id), automerge::Value(ScalarValue(true)));
  EXPECT_NE(value_at(doc, map_at(doc, lib, "photo_core"), id), std::nullopt);
  EXPECT_TRUE(load_library(doc).photos.empty());

  // Re-added without the favorite it had: the tombstone goes and the old marker does not return.
  PhotoLibrary again{{photo("a.jpg")}, {}};
  save(doc, again);
  // Re-adding deletes the tombstone. The earlier favourite is overwritten, because the new
  // photograph has none.
  EXPECT_EQ(value_at(doc, map_at(doc, lib, "removed_photos"), id), std::nullopt);
  EXPECT_EQ(load_library(doc), again);
}

TEST(PhotosLibraryDocument, OrderListsRepeatsAndUnlistedPhotographs) {
  Document doc;
  save(doc, PhotoLibrary{{photo("a.jpg"), photo("b.jpg")}, {}});
  const ObjId lib = library_map(doc);
  {
    auto tx = doc.transaction();
    const ObjId order = map_at(doc, lib, "photo_order");
    // After both inserts the order list is [7, b, a, b]. The integer is skipped and the second b
    // ignored, and then photographs in photo_core but not in the list follow in key order: 0.jpg,
    // then z.jpg. bad.jpg is dropped because its core text is not JSON.
    ASSERT_TRUE(tx.insert(order, 0, ScalarValue(photo("b.jpg").id)));  // listed twice now
    ASSERT_TRUE(tx.insert(order, 0, ScalarValue(std::int64_t{7})));    // not a string: skipped
    const ObjId core = map_at(doc, lib, "photo_core");
    ASSERT_TRUE(tx.put(core, "photos.photo:path:/p/0.jpg", ScalarValue(to_text(photo("0.jpg").image))));
    ASSERT_TRUE(tx.put(core, "photos.photo:path:/p/z.jpg", ScalarValue(to_text(photo("z.jpg").image))));
    ASSERT_TRUE(tx.put(core, "photos.photo:path:/p/bad.jpg", ScalarValue(std::string("{not json"))));
    tx.commit();
  }
  EXPECT_EQ(ids(load_library(doc)), (std::vector<std::string>{photo("b.jpg").id, photo("a.jpg").id,
                                                              "photos.photo:path:/p/0.jpg",
                                                              "photos.photo:path:/p/z.jpg"}));
}

// A document with the current map and an older text: both are read (the map's photographs
// first), and the next save moves the text's photographs into the map and drops the text.
TEST(PhotosLibraryDocument, LegacyTextBesideTheMapIsMergedAndTheNextSaveMovesItIn) {
  Document doc;
  save(doc, PhotoLibrary{{photo("a.jpg")}, {}});
  LibraryPhoto both = photo("a.jpg");
  both.favorite = true;
  both.folder = "Old";
  {
    auto tx = doc.transaction();
    ASSERT_TRUE(tx.put(ObjId::root(), "library",
                       ScalarValue(to_text(PhotoLibrary{{photo("legacy.jpg"), both},
                                                        {Album{"photos.album:old", "Old", {both.id}}}}))));
    tx.commit();
  }
  const PhotoLibrary read = load_library(doc);
  // a.jpg appears once, first because the map holds it.
  EXPECT_EQ(ids(read), (std::vector<std::string>{photo("a.jpg").id, photo("legacy.jpg").id}));
  EXPECT_TRUE(read.photos[0].favorite) << "a favorite in either counts";
  EXPECT_EQ(read.photos[0].folder, "Old") << "a folder the map lacks comes from the text";
  // The album comes only from the legacy text.
  ASSERT_EQ(read.albums.size(), 1u);
  save(doc, read);
  // The save removes the root "library" text once its contents are in the map.
  EXPECT_EQ(value_at(doc, ObjId::root(), "library"), std::nullopt);
  EXPECT_EQ(load_library(doc), read);
}

TEST(PhotosLibraryDocument, LegacyTextIsMigratedOnTheFirstSave) {
  Document doc;
  const PhotoLibrary library = sample_library();
  {
    auto tx = doc.transaction();
    ASSERT_TRUE(tx.put(ObjId::root(), "library", ScalarValue(to_text(library))));
    tx.commit();
  }
  EXPECT_EQ(load_library(doc), library);
  PhotoLibrary changed = library;
  changed.photos[1].tags = {"new"};
  save(doc, changed);
  EXPECT_EQ(value_at(doc, ObjId::root(), "library"), std::nullopt);
  EXPECT_EQ(load_library(doc), changed);
  EXPECT_EQ(text_at(doc, map_at(doc, library_map(doc), "photo_core"), library.photos[0].id),
            to_text(library.photos[0].image));
}

// The layout before per-field entries: one map per photograph under `photos`.
TEST(PhotosLibraryDocument, PerPhotographMapsAreReadAndTheirChangesKept) {
  Document doc;
  {
    auto tx = doc.transaction();
    // This builds the older layout by hand: a map per photograph with plain fields and a tags
    // list.
    auto lib = tx.put_object(ObjId::root(), "photos_library", ObjType::map);
    auto photos_map = tx.put_object(*lib, "photos", ObjType::map);
    ASSERT_TRUE(tx.put_object(*lib, "albums", ObjType::map));
    auto p = tx.put_object(*photos_map, "photos.photo:path:/p/old.jpg", ObjType::map);
    ASSERT_TRUE(tx.put(*p, "name", ScalarValue(std::string("old.jpg"))));
    ASSERT_TRUE(tx.put(*p, "path", ScalarValue(std::string("/p/old.jpg"))));
    // A counter width of 640 and a float height of 479.9 are read as 640 and 479, as the expected
    // image shows.
    ASSERT_TRUE(tx.put(*p, "width", ScalarValue(automerge::Counter{640})));
    ASSERT_TRUE(tx.put(*p, "height", ScalarValue(479.9)));
    ASSERT_TRUE(tx.put(*p, "favorite", ScalarValue(true)));
    ASSERT_TRUE(tx.put(*p, "folder", ScalarValue(std::string("Old"))));
    auto tags = tx.put_object(*p, "tags", ObjType::list);
    ASSERT_TRUE(tx.insert(*tags, 0, ScalarValue(std::string("t1"))));
    // The integer tag is dropped, leaving only "t1".
    ASSERT_TRUE(tx.insert(*tags, 1, ScalarValue(std::int64_t{3})));
    auto broken = tx.put_object(*photos_map, "photos.photo:path:/p/broken.jpg", ObjType::map);
    ASSERT_TRUE(tx.put(*broken, "name", ScalarValue(std::string("broken.jpg"))));
    ASSERT_TRUE(tx.put(*broken, "path", ScalarValue(std::string("/p/broken.jpg"))));
    // The negative width makes the whole broken.jpg entry unreadable, so only one photograph
    // loads.
    ASSERT_TRUE(tx.put(*broken, "width", ScalarValue(std::int64_t{-5})));
    ASSERT_TRUE(tx.put(*broken, "height", ScalarValue(std::int64_t{5})));
    tx.commit();
  }
  PhotoLibrary library = load_library(doc);
  ASSERT_EQ(library.photos.size(), 1u);
  const LibraryPhoto& old = library.photos[0];
  EXPECT_EQ(old.image, (OpenImage{"/p/old.jpg", "old.jpg", 640, 479, std::nullopt}));
  EXPECT_TRUE(old.favorite);
  EXPECT_EQ(old.folder, "Old");
  EXPECT_EQ(old.tags, (std::vector<std::string>{"t1"}));

  library.photos[0].favorite = false;
  save(doc, library);
  EXPECT_EQ(load_library(doc), library) << "the change of a photograph read from its older map is kept";
  // After the save, Old is in the folder index of the current layout.
  EXPECT_FALSE(load_label_index(doc, LabelKind::Folder).empty());
}

// Two replicas that each created the library: both maps read as one, the next save keeps one map.
TEST(PhotosLibraryDocument, ConcurrentLibraryMapsMergeAndTheNextSaveReplacesThem) {
  // Distinct actors make the two creations of photos_library concurrent, so after the merge the
  // root key holds two conflicting maps.
  Document left(automerge::ActorId::from_string("left"));
  Document right(automerge::ActorId::from_string("right"));
  LibraryPhoto shared_left = photo("s.jpg");
  shared_left.people = {"Ann"};
  LibraryPhoto shared_right = photo("s.jpg");
  shared_right.favorite = true;
  shared_right.people = {"Bo"};
  shared_right.folder = "R";
  save(left, PhotoLibrary{{photo("l.jpg"), shared_left}, {Album{"photos.album:x", "X", {shared_left.id}}}});
  save(right, PhotoLibrary{{shared_right, photo("r.jpg")}, {Album{"photos.album:x", "X", {photo("r.jpg").id}}}});
  ASSERT_TRUE(left.merge(right));
  ASSERT_TRUE(right.merge(left));
  const PhotoLibrary merged = load_library(left);
  EXPECT_EQ(merged, load_library(right));
  ASSERT_EQ(merged.photos.size(), 3u);
  const auto& s = *std::find_if(merged.photos.begin(), merged.photos.end(),
                                [&](const LibraryPhoto& p) { return p.id == shared_left.id; });
  // The favourite and folder come from the right replica, since the left one set neither; people
  // is the union Ann and Bo, and album x joins both id lists.
  EXPECT_TRUE(s.favorite);
  EXPECT_EQ(s.folder, "R");
  EXPECT_EQ(s.people.size(), 2u);
  ASSERT_EQ(merged.albums.size(), 1u);
  EXPECT_EQ(merged.albums[0].photo_ids.size(), 2u);

  save(left, merged);
  // get_all lists every conflicting value of the key; after the save only one map remains.
  EXPECT_EQ(left.get_all(ObjId::root(), "photos_library")->size(), 1u);
  EXPECT_EQ(load_library(left), merged);
}

TEST(PhotosLibraryDocument, RemovalOnOneReplicaWinsOverAnEditOnTheOther) {
  Document base(automerge::ActorId::from_string("base"));
  save(base, sample_library());
  // The forks share the base history, so their later saves are concurrent edits of the same maps.
  Document left = base.fork(automerge::ActorId::from_string("left"));
  Document right = base.fork(automerge::ActorId::from_string("right"));
  PhotoLibrary removed = load_library(left);
  const std::string gone = removed.photos[1].id;
  removed.photos.erase(removed.photos.begin() + 1);
  // The left replica drops b and its reference in the album.
  removed.albums[0].photo_ids = {removed.photos[0].id};
  save(left, removed);
  PhotoLibrary edited = load_library(right);
  edited.photos[1].favorite = true;
  edited.photos[1].tags = {"late"};
  save(right, edited);
  ASSERT_TRUE(left.merge(right));
  ASSERT_TRUE(right.merge(left));
  for (Document* doc : {&left, &right}) {
    const PhotoLibrary lib = load_library(*doc);
    // b stays removed on both replicas even though the right replica concurrently made it a
    // favourite and tagged it.
    EXPECT_EQ(ids(lib), (std::vector<std::string>{removed.photos[0].id}));
    EXPECT_EQ(lib.albums[0].photo_ids, (std::vector<std::string>{removed.photos[0].id}));
  }
  // A later save on either side keeps it removed.
  save(right, load_library(right));
  EXPECT_EQ(ids(load_library(right)), (std::vector<std::string>{removed.photos[0].id}));
  (void)gone;
}

TEST(PhotosLibraryDocument, ConcurrentLabelRemovalAndReAdd) {
  Document base(automerge::ActorId::from_string("base"));
  save(base, sample_library());
  Document left = base.fork(automerge::ActorId::from_string("left"));
  Document right = base.fork(automerge::ActorId::from_string("right"));
  PhotoLibrary l = load_library(left);
  l.photos[0].people = {"Bo"};  // Ann removed
  save(left, l);
  PhotoLibrary r = load_library(right);
  // Ann is not rewritten on the right replica, so the left replica's false is the only concurrent
  // write to Ann, and the merge gives Bo and Cy.
  r.photos[0].people = {"Ann", "Bo", "Cy"};  // Cy added; Ann untouched
  save(right, r);
  ASSERT_TRUE(left.merge(right));
  EXPECT_EQ(load_library(left).photos[0].people, (std::vector<std::string>{"Bo", "Cy"}));

  // The same label removed on one side and written true again on the other: both values stand,
  // and the true one makes the label present.
  Document a = left.fork(automerge::ActorId::from_string("a"));
  Document b = left.fork(automerge::ActorId::from_string("b"));
  PhotoLibrary la = load_library(a);
  la.photos[0].people = {"Bo"};
  save(a, la);
  {
    const ObjId people = map_at(b, map_at(b, library_map(b), "photo_people"), la.photos[0].id);
    auto tx = b.transaction();
    // Cy is already true here; writing it again is concurrent with the other replica's false, so
    // both values stand after the merge.
    ASSERT_TRUE(tx.put(people, "Cy", ScalarValue(true)));
    tx.commit();
  }
  ASSERT_TRUE(a.merge(b));
  EXPECT_EQ(load_library(a).photos[0].people, (std::vector<std::string>{"Bo", "Cy"}));
}

TEST(PhotosLibraryDocument, ConcurrentAnalysesPickTheGreatestTextAndNullComponentsClear) {
  Document base(automerge::ActorId::from_string("base"));
  save(base, sample_library());
  Document left = base.fork(automerge::ActorId::from_string("left"));
  Document right = base.fork(automerge::ActorId::from_string("right"));
  PhotoLibrary l = load_library(left);
  // The two replicas write different descriptions; "b description" sorts after "a description", so
  // both replicas settle on it, whichever actor wrote it.
  l.photos[0].analysis->description = "b description";
  save(left, l);
  PhotoLibrary r = load_library(right);
  r.photos[0].analysis->description = "a description";
  save(right, r);
  ASSERT_TRUE(left.merge(right));
  ASSERT_TRUE(right.merge(left));
  EXPECT_EQ(load_library(left), load_library(right));
  EXPECT_EQ(load_library(left).photos[0].analysis->description, "b description");

  PhotoLibrary cleared = load_library(left);
  cleared.photos[0].analysis->ocr_text.clear();
  cleared.photos[0].analysis->ocr_provenance.reset();
  save(left, cleared);
  // The cleared OCR component is written as the text null, and the whole analysis still
  // round-trips.
  EXPECT_EQ(text_at(left, map_at(left, library_map(left), "photo_analysis_ocr"), cleared.photos[0].id), "null");
  EXPECT_EQ(load_library(left), cleared);
}

TEST(PhotosLibraryDocument, HostileValuesAreSkipped) {
  Document doc;
  save(doc, PhotoLibrary{{photo("a.jpg")}, {Album{"photos.album:x", "X", {}}}});
  const ObjId lib = library_map(doc);
  const std::string id = photo("a.jpg").id;
  {
    auto tx = doc.transaction();
    // Each write below gives a value of the wrong kind: a string favourite, an integer folder, a
    // string latitude, bracket-only analysis text, numeric tags, object album ids, and a scalar in
    // place of album y's map. Every one is read as absent, so the library equals the one first
    // saved.
    ASSERT_TRUE(tx.put(map_at(doc, lib, "photo_favorite"), id, ScalarValue(std::string("1"))));
    ASSERT_TRUE(tx.put(map_at(doc, lib, "photo_folder"), id, ScalarValue(std::int64_t{5})));
    ASSERT_TRUE(tx.put(map_at(doc, lib, "photo_location"), id, ScalarValue(std::string(R"({"latitude":"x"})"))));
    ASSERT_TRUE(tx.put(map_at(doc, lib, "photo_analysis"), id, ScalarValue(std::string("[[[[["))));
    ASSERT_TRUE(tx.put(map_at(doc, lib, "photo_tags"), id, ScalarValue(std::string("[1,2]"))));
    ASSERT_TRUE(tx.put(map_at(doc, map_at(doc, lib, "albums"), "photos.album:x"), "photo_ids",
                       ScalarValue(std::string("{\"a\":1}"))));
    ASSERT_TRUE(tx.put(map_at(doc, lib, "albums"), "photos.album:y", ScalarValue(std::string("not a map"))));
    tx.commit();
  }
  const PhotoLibrary library = load_library(doc);
  EXPECT_EQ(library, (PhotoLibrary{{photo("a.jpg")}, {Album{"photos.album:x", "X", {}}}}));
}

// A library map lacking every sub-map reads as an empty library, to which the legacy text adds its
// photographs; undecodable legacy text adds nothing.
TEST(PhotosLibraryDocument, EmptyMapReadsEmptyAndTheLegacyTextJoinsIt) {
  Document doc;
  {
    auto tx = doc.transaction();
    // The map has no sub-maps, so the map side reads as empty and l.jpg comes only from the legacy
    // text.
    ASSERT_TRUE(tx.put_object(ObjId::root(), "photos_library", ObjType::map));  // no photos or albums map
    ASSERT_TRUE(tx.put(ObjId::root(), "library", ScalarValue(to_text(PhotoLibrary{{photo("l.jpg")}, {}}))));
    tx.commit();
  }
  EXPECT_EQ(ids(load_library(doc)), (std::vector<std::string>{photo("l.jpg").id}));
  // The next save rebuilds the map from what was read, so nothing is lost.
  save(doc, load_library(doc));
  EXPECT_EQ(ids(load_library(doc)), (std::vector<std::string>{photo("l.jpg").id}));
  EXPECT_EQ(value_at(doc, ObjId::root(), "library"), std::nullopt);

  Document garbage;
  {
    auto tx = garbage.transaction();
    // "photos" is not a list, so the legacy text decodes to nothing and the library is empty.
    ASSERT_TRUE(tx.put(ObjId::root(), "library", ScalarValue(std::string("{\"photos\":7}"))));
    tx.commit();
  }
  EXPECT_EQ(load_library(garbage), PhotoLibrary{});
}

TEST(PhotosLibraryDocument, ClaimsDocument) {
  struct Case {
    const char* what;
    void (*build)(automerge::Transaction&);
    bool claimed;
  };
  // Only the edits decide the claim: a photos_edits map, or a scalar (text or null) at root
  // "edits". A list or map in those places, or a library with no edits, is not claimed.
  const Case cases[] = {
      {"empty", [](automerge::Transaction&) {}, false},
      {"edits map", [](automerge::Transaction& tx) { (void)tx.put_object(ObjId::root(), "photos_edits", ObjType::map); }, true},
      {"edits list", [](automerge::Transaction& tx) { (void)tx.put_object(ObjId::root(), "photos_edits", ObjType::list); }, false},
      {"legacy edits text", [](automerge::Transaction& tx) { (void)tx.put(ObjId::root(), "edits", ScalarValue(std::string("{}"))); }, true},
      {"legacy edits null", [](automerge::Transaction& tx) { (void)tx.put(ObjId::root(), "edits", ScalarValue(automerge::Null{})); }, true},
      {"legacy edits object", [](automerge::Transaction& tx) { (void)tx.put_object(ObjId::root(), "edits", ObjType::map); }, false},
      {"library only", [](automerge::Transaction& tx) { (void)tx.put_object(ObjId::root(), "photos_library", ObjType::map); }, false},
  };
  for (const auto& c : cases) {
    Document doc;
    auto tx = doc.transaction();
    c.build(tx);
    tx.commit();
    EXPECT_EQ(claims_document(doc), c.claimed) << c.what;
  }
}

TEST(PhotosEditsDocument, LoadsSavesAndMigrates) {
  Document doc;
  EXPECT_EQ(load_edits(doc), Edits{});
  {
    auto tx = doc.transaction();
    // The older layout stores the whole edits as JSON text at root "edits".
    ASSERT_TRUE(tx.put(ObjId::root(), "edits", ScalarValue(to_text(Edits{{0.1, 0.1, 0.5, 0.5}, 1}))));
    tx.commit();
  }
  EXPECT_EQ(load_edits(doc), (Edits{{0.1, 0.1, 0.5, 0.5}, 1}));
  EXPECT_TRUE(claims_document(doc));
  {
    auto tx = doc.transaction();
    save_edits(doc, tx, Edits{{0.1, 0.1, 0.5, 0.5}, 2});
    tx.commit();
  }
  // The save moves the edits into the photos_edits map, where the turn is stored as the text 2 and
  // the crop as JSON text.
  EXPECT_EQ(value_at(doc, ObjId::root(), "edits"), std::nullopt);
  const ObjId edits = map_at(doc, ObjId::root(), "photos_edits");
  EXPECT_EQ(text_at(doc, edits, "rotate_quarters"), "2");
  EXPECT_EQ(text_at(doc, edits, "crop"), to_text(Rect01{0.1, 0.1, 0.5, 0.5}));
  EXPECT_EQ(load_edits(doc), (Edits{{0.1, 0.1, 0.5, 0.5}, 2}));

  // Only what changed is written.
  auto tx = doc.transaction();
  // Only the rotation differs from the stored edits, so one operation is written.
  save_edits(doc, tx, Edits{{0.1, 0.1, 0.5, 0.5}, 3});
  EXPECT_EQ(tx.pending_ops(), 1u);
  // This passes the committed edits; no operation is added, so the count stays at the single
  // rotation write.
  save_edits(doc, tx, load_edits(doc));
  EXPECT_EQ(tx.pending_ops(), 1u);
  tx.commit();
}

TEST(PhotosEditsDocument, ConcurrentEditsPreferARealCropAndTurn) {
  Document base(automerge::ActorId::from_string("base"));
  {
    auto tx = base.transaction();
    save_edits(base, tx, Edits{});
    tx.commit();
  }
  Document left = base.fork(automerge::ActorId::from_string("left"));
  Document right = base.fork(automerge::ActorId::from_string("right"));
  {
    auto tx = left.transaction();
    // The left replica has a partial crop and no turn, while the right has the full-frame crop (0,
    // 0, 1, 1) with one turn; the merge takes left's crop and right's turn.
    save_edits(left, tx, Edits{{0.2, 0.2, 0.5, 0.5}, 0});
    tx.commit();
  }
  {
    auto tx = right.transaction();
    save_edits(right, tx, Edits{{0, 0, 1, 1}, 1});
    tx.commit();
  }
  ASSERT_TRUE(left.merge(right));
  EXPECT_EQ(load_edits(left), (Edits{{0.2, 0.2, 0.5, 0.5}, 1}));

  // Two replicas that each created the edits map: merged, then one map again on the next save.
  Document a(automerge::ActorId::from_string("a"));
  Document b(automerge::ActorId::from_string("b"));
  // Replica a has the full frame with two turns, and b has a half-width crop with none, so the
  // merge takes b's crop and a's turn.
  for (auto [doc, edits] : {std::pair{&a, Edits{{0, 0, 1, 1}, 2}}, std::pair{&b, Edits{{0.5, 0, 0.5, 1}, 0}}}) {
    auto tx = doc->transaction();
    save_edits(*doc, tx, edits);
    tx.commit();
  }
  ASSERT_TRUE(a.merge(b));
  // Each replica created its own photos_edits map, so the merged root key holds two.
  EXPECT_EQ(a.get_all(ObjId::root(), "photos_edits")->size(), 2u);
  const Edits merged = load_edits(a);
  EXPECT_EQ(merged, (Edits{{0.5, 0, 0.5, 1}, 2}));
  auto tx = a.transaction();
  save_edits(a, tx, merged);
  tx.commit();
  EXPECT_EQ(a.get_all(ObjId::root(), "photos_edits")->size(), 1u);
  EXPECT_EQ(load_edits(a), merged);
}

TEST(PhotosOpenImage, WritesAndReadsTheOpenPhotograph) {
  Document doc;
  EXPECT_EQ(load_open_image(doc), std::nullopt);
  // The content is 64 repeated characters.
  const OpenImage image{"/p/a.jpg", "a.jpg", 3, 4, std::string(64, 'c')};
  {
    auto tx = doc.transaction();
    write_open_image(tx, image);
    tx.commit();
  }
  EXPECT_EQ(load_open_image(doc), image);
  {
    auto tx = doc.transaction();
    write_open_image(tx, std::nullopt);
    tx.commit();
  }
  // Clearing the open image writes the text null at root "image" rather than deleting the key.
  EXPECT_EQ(text_at(doc, ObjId::root(), "image"), "null");
  EXPECT_EQ(load_open_image(doc), std::nullopt);
}

}  // namespace
}  // namespace photos
