// Photos actions on libraries as other writers leave them: every action that reports success has
// changed the document as asked, whatever the layout, and a refusal writes nothing; labels and ids
// a peer stored its own way keep working.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "library_layouts.h"
#include "photos/action_json.h"
#include "photos/application.h"
#include "photos/rules.h"
#include "sample_photos.h"

namespace photos {
namespace {

using namespace photos::testing;

// Three photographs (Ann on a and b, Bo on b, c a favorite) and two albums.
PhotoLibrary sample() {
  PhotoLibrary library;
  for (char c : {'a', 'b', 'c'}) library.photos.push_back(photo(c));
  library.photos[0].people = {"Ann"};
  library.photos[1].people = {"Ann", "Bo"};
  library.photos[2].favorite = true;
  library.albums = {Album{"photos.album:trip", "Trip", {A, B}}, Album{"photos.album:home", "Home", {C}}};
  return library;
}

// Comparisons use this canonical order, so the order in which a layout hands back photos, albums
// and a photo's people does not matter; tags and album photo_ids are left unsorted, so their
// stored order still counts.
PhotoLibrary sorted(PhotoLibrary library) {
  std::sort(library.photos.begin(), library.photos.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  std::sort(library.albums.begin(), library.albums.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  for (auto& p : library.photos) std::sort(p.people.begin(), p.people.end());
  return library;
}

// Precondition: the id is in the library, because the find_if result is dereferenced without a
// check.
LibraryPhoto& find(PhotoLibrary& library, const std::string& id) {
  return *std::find_if(library.photos.begin(), library.photos.end(), [&](const auto& p) { return p.id == id; });
}

Album& find_album(PhotoLibrary& library, const std::string& id) {
  return *std::find_if(library.albums.begin(), library.albums.end(), [&](const auto& a) { return a.id == id; });
}

// ops is the number of operations the transaction held when the action returned, which measures
// what the action itself wrote.
struct Outcome {
  bool applied = false;
  std::string refusal;
  std::size_t ops = 0;
};

// Each action gets its own transaction: it is committed when applied and rolled back on a Refusal,
// so a refused action leaves no partial writes. An outcome that is neither Applied nor Refusal is
// committed but reported as not applied.
Outcome apply(Document& doc, const PhotosAction& action) {
  auto tx = doc.transaction();
  const ApplyOutcome outcome = apply_action(action, doc, tx);
  // pending_ops is read before commit or rollback, while it still counts the action's writes.
  Outcome out{std::holds_alternative<Applied>(outcome), {}, tx.pending_ops()};
  if (const auto* r = std::get_if<Refusal>(&outcome)) {
    out.refusal = r->message;
    tx.rollback();
  } else {
    tx.commit();
  }
  return out;
}

// Each action, with what it must make of the library as loaded before it; `prepare` runs first.
struct Effect {
  // Label passed to SCOPED_TRACE, so a failure names the case.
  const char* what;
  // Each step must succeed before the expected library is loaded, so expect describes only the
  // change made from the prepared state.
  std::vector<PhotosAction> prepare;
  PhotosAction action;
  // Turns a copy of the library, as loaded after prepare, into what it must read as after the
  // action; an empty body means the library must come back unchanged.
  std::function<void(PhotoLibrary&)> expect;
  // What else the action must have written (the open image, the edits), checked after it.
  std::function<void(const Document&)> also = [](const Document&) {};
};

std::vector<Effect> effects() {
  const PhotoLocation here{1, 2, std::nullopt, {"user", "shared"}};
  const PhotoLocation exif{10, 20, std::nullopt, {"exif", "shared"}};
  // The expectations carry the normalisations the actions apply: CreateAlbum's " New " is stored
  // trimmed as New. The second RemoveAlbum case first removes every photo and the other album, so
  // the last album goes from a library with no photos.
  return {
      {"SetEdits", {}, action::SetEdits{{0.25, 0.25, 0.5, 0.5}, 1}, [](PhotoLibrary&) {},
       [](const Document& doc) { EXPECT_EQ(load_edits(doc), (Edits{{0.25, 0.25, 0.5, 0.5}, 1})); }},
      {"ImportPhoto", {}, action::ImportPhoto{photo('d')}, [](PhotoLibrary& l) { l.photos.push_back(photo('d')); },
       [](const Document& doc) { EXPECT_EQ(load_open_image(doc), photo('d').image); }},
      {"RefreshImportedMetadata", {}, action::RefreshImportedMetadata{A, "2024:01:02 03:04:05", exif},
       [exif](PhotoLibrary& l) {
         // The raw form 2024:01:02 03:04:05 must come back as 2024-01-02T03:04:05, so the refresh
         // converts the capture time before storing it.
         find(l, A).captured_at = "2024-01-02T03:04:05";
         find(l, A).location = exif;
       }},
      {"SelectPhoto", {}, action::SelectPhoto{B}, [](PhotoLibrary&) {},
       [](const Document& doc) { EXPECT_EQ(load_open_image(doc), photo('b').image); }},
      {"RemovePhoto", {}, action::RemovePhoto{A},
       [](PhotoLibrary& l) {
         // Removing a photo also drops it from each album that lists it, here the Trip album only.
         std::erase_if(l.photos, [](const auto& p) { return p.id == A; });
         std::erase(find_album(l, "photos.album:trip").photo_ids, A);
       }},
      {"SetFavorite", {}, action::SetFavorite{A, true}, [](PhotoLibrary& l) { find(l, A).favorite = true; }},
      {"SetFavorite off", {}, action::SetFavorite{C, false}, [](PhotoLibrary& l) { find(l, C).favorite = false; }},
      {"SetFavorites", {}, action::SetFavorites{{A, B}, true},
       [](PhotoLibrary& l) { find(l, A).favorite = find(l, B).favorite = true; }},
      {"SetMetadata", {}, action::SetMetadata{A, "Trips", {"Cy"}, {"sea"}, "2024-02-29"},
       [](PhotoLibrary& l) {
         // SetMetadata replaces folder, people, tags and capture time as a whole, so the person
         // label Ann is gone rather than kept beside Cy.
         LibraryPhoto& a = find(l, A);
         a.folder = "Trips";
         a.people = {"Cy"};
         a.tags = {"sea"};
         a.captured_at = "2024-02-29";
       }},
      {"SetMetadataBatch",
       {},
       action::SetMetadataBatch{{A, C}, {}, {LabelUpdate::Remove{{"Ann"}}}, {LabelUpdate::Add{{"sea"}}}, {}, {}},
       [](PhotoLibrary& l) {
         // The empty updates leave folder, capture time and location alone. Removing Ann from c,
         // which never had her, is not an error, and the tag is added to both photos.
         find(l, A).people.clear();
         find(l, A).tags = {"sea"};
         find(l, C).tags = {"sea"};
       }},
      {"SetPersonMembership", {}, action::SetPersonMembership{"Ann", {C}},
       [](PhotoLibrary& l) {
         // Membership becomes exactly the one listed photo: Ann leaves the other two, and b keeps
         // its Bo label.
         find(l, A).people.clear();
         find(l, B).people = {"Bo"};
         find(l, C).people = {"Ann"};
       }},
      {"RenamePerson", {}, action::RenamePerson{"Bo", "Bob"}, [](PhotoLibrary& l) { find(l, B).people = {"Ann", "Bob"}; }},
      {"RemovePerson", {}, action::RemovePerson{"Ann"},
       [](PhotoLibrary& l) {
         // Removing a person strips the label from each photo that has it, and every other label
         // is kept.
         find(l, A).people.clear();
         find(l, B).people = {"Bo"};
       }},
      {"SetImageAnalysis", {}, action::SetImageAnalysis{A, vision_analysis(hash('a'))},
       [](PhotoLibrary& l) { find(l, A).analysis = vision_analysis(hash('a')); }},
      {"MergeImageAnalysis", {}, action::MergeImageAnalysis{A, vision_analysis(hash('a'))},
       [](PhotoLibrary& l) { find(l, A).analysis = vision_analysis(hash('a')); }},
      {"SetPhotoLocation", {}, action::SetPhotoLocation{A, here}, [here](PhotoLibrary& l) { find(l, A).location = here; }},
      {"ClearPhotoLocation", {action::SetPhotoLocation{A, here}}, action::ClearPhotoLocation{A},
       [](PhotoLibrary& l) { find(l, A).location.reset(); }},
      {"CreateAlbum", {}, action::CreateAlbum{"photos.album:new", " New "},
       [](PhotoLibrary& l) { l.albums.push_back(Album{"photos.album:new", "New", {}}); }},
      {"RenameAlbum", {}, action::RenameAlbum{"photos.album:trip", "Journey"},
       [](PhotoLibrary& l) { find_album(l, "photos.album:trip").name = "Journey"; }},
      {"RemoveAlbum", {}, action::RemoveAlbum{"photos.album:trip"},
       [](PhotoLibrary& l) { std::erase_if(l.albums, [](const Album& a) { return a.id == "photos.album:trip"; }); }},
      {"RemoveAlbum after the last photograph went",
       {action::RemovePhoto{A}, action::RemovePhoto{B}, action::RemovePhoto{C},
        action::RemoveAlbum{"photos.album:trip"}},
       action::RemoveAlbum{"photos.album:home"},
       [](PhotoLibrary& l) { std::erase_if(l.albums, [](const Album& a) { return a.id == "photos.album:home"; }); }},
      {"SetAlbumMembership", {}, action::SetAlbumMembership{"photos.album:trip", {C, A}},
       [](PhotoLibrary& l) { find_album(l, "photos.album:trip").photo_ids = {C, A}; }},
      {"SaveAlbum new", {}, action::SaveAlbum{"photos.album:new", "New", {B}, true},
       [](PhotoLibrary& l) { l.albums.push_back(Album{"photos.album:new", "New", {B}}); }},
      {"SaveAlbum existing", {}, action::SaveAlbum{"photos.album:home", "House", {A, C}, false},
       [](PhotoLibrary& l) { find_album(l, "photos.album:home") = Album{"photos.album:home", "House", {A, C}}; }},
  };
}

// Refusals reached late in their checks, after the library was read: nothing is written, not even
// the migration of an older layout.
const std::vector<std::pair<PhotosAction, std::string>> kRefusals = {
    {action::SetFavorite{"photos.photo:gone", true}, "that photograph is no longer in the library"},
    {action::RemovePerson{"Zed"}, "that person is no longer in the shared library"},
    {action::RenameAlbum{"photos.album:gone", "Gone"}, "that album is no longer in the library"},
    {action::RemoveAlbum{"photos.album:gone"}, "that album is no longer in the library"},
    {action::SaveAlbum{"photos.album:trip", "Again", {A}, true}, "that album already exists"},
    {action::SetAlbumMembership{"photos.album:trip", {A, "photos.photo:gone"}},
     "album membership contains an unknown or duplicate photograph"},
    {action::ClearPhotoLocation{A}, "that photograph does not have a shared location"},
};

// For each layout, every effect starts from a fresh document built from the same sample. The test
// first checks that the layout loads back as the sample, then requires success, at least one
// written operation and exactly the expected library.
TEST(PhotosApplicationLayouts, AppliedMeansChangedAndRefusedMeansUntouchedInEveryLayout) {
  for (const Layout& layout : layouts()) {
    SCOPED_TRACE(layout.what);
    for (const Effect& effect : effects()) {
      SCOPED_TRACE(effect.what);
      Document doc(automerge::ActorId::from_string("a9e7"));
      layout.build(doc, sample());
      ASSERT_EQ(sorted(load_library(doc)), sorted(sample()));
      for (const auto& step : effect.prepare) ASSERT_TRUE(apply(doc, step).applied) << debug_render(step);
      // Loaded after prepare, so the expectation is relative to the prepared state rather than to
      // the sample.
      PhotoLibrary expected = load_library(doc);
      effect.expect(expected);
      const Outcome outcome = apply(doc, effect.action);
      EXPECT_TRUE(outcome.applied) << outcome.refusal;
      // An action that reports success but writes nothing fails here, even when the library
      // already matched.
      EXPECT_GT(outcome.ops, 0u) << "applied, so the document changed";
      EXPECT_EQ(sorted(load_library(doc)), sorted(expected));
      effect.also(doc);
    }
    // All refusals share one document, which stays valid only because each refusal must leave it
    // unchanged; comparing heads once at the end shows that no refusal committed anything.
    Document doc(automerge::ActorId::from_string("a9e7"));
    layout.build(doc, sample());
    const auto heads = doc.heads();
    for (const auto& [action, message] : kRefusals) {
      const Outcome outcome = apply(doc, action);
      EXPECT_EQ(outcome.refusal, message) << debug_render(action);
      EXPECT_EQ(outcome.ops, 0u) << debug_render(action);
    }
    EXPECT_EQ(doc.heads(), heads);
  }
}

// A photograph a peer stored under an id of its own choosing: selecting it opens it without a
// second entry for its image, and removing it closes it.
TEST(PhotosApplicationLayouts, PeerChosenPhotographIdsKeepWorking) {
  Document doc(automerge::ActorId::from_string("a9e7"));
  LibraryPhoto chosen = photo('p');
  chosen.id = "photos.photo:peer-7";
  // Written with save_library instead of ImportPhoto, so the photo carries an id the application
  // did not choose.
  commit(doc, [&](automerge::Transaction& tx) { save_library(doc, tx, PhotoLibrary{{chosen}, {}}); });
  ASSERT_TRUE(apply(doc, action::SelectPhoto{chosen.id}).applied);
  EXPECT_EQ(load_open_image(doc), chosen.image);
  EXPECT_EQ(load_library(doc), (PhotoLibrary{{chosen}, {}})) << "no second entry for the same image";
  // Removing the photo that is open clears the open image as well as the library entry.
  ASSERT_TRUE(apply(doc, action::RemovePhoto{chosen.id}).applied);
  EXPECT_EQ(load_open_image(doc), std::nullopt);
  EXPECT_TRUE(load_library(doc).photos.empty());
}

// Person labels a peer stored with blanks around them are the person the actions name trimmed.
TEST(PhotosApplicationLayouts, PersonLabelsStoredWithBlanksAreMatchedTrimmed) {
  struct Case {
    PhotosAction action;
    std::vector<std::string> a_people;  // what photograph a holds after it
    std::vector<std::string> b_people;
  };
  // Photo a stores " Ann" and b stores "Ann " and " Bo ". Names are matched after trimming on both
  // sides, as " Ann" in an action shows. A label that is written is the action's name, while
  // untouched labels keep their blanks. Renaming Ann to Bo on b merges into the existing " Bo "
  // instead of adding a duplicate. Membership keeps b's stored "Ann " rather than rewriting it.
  const Case cases[] = {
      {action::RenamePerson{"Ann", "Anna"}, {"Anna"}, {"Anna", " Bo "}},
      {action::RenamePerson{" Ann", "Bo"}, {"Bo"}, {" Bo "}},
      {action::RemovePerson{"Ann"}, {}, {" Bo "}},
      {action::SetPersonMembership{"Ann", {B}}, {}, {"Ann ", " Bo "}},
      {action::SetPersonMembership{"Bo", {A}}, {" Ann", "Bo"}, {"Ann "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(debug_render(c.action));
    Document doc(automerge::ActorId::from_string("a9e7"));
    // Written through the peer map rather than save_library, so the blanks reach the document as a
    // peer stored them.
    PhotoLibrary library{{photo('a'), photo('b')}, {}};
    library.photos[0].people = {" Ann"};
    library.photos[1].people = {"Ann ", " Bo "};
    commit(doc, [&](automerge::Transaction& tx) {
      auto map = PeerMap::create(tx);
      write_peer_map(map, library);
    });
    const Outcome outcome = apply(doc, c.action);
    ASSERT_TRUE(outcome.applied) << outcome.refusal;
    // After sorting by id, photos[0] and photos[1] are a and b. The labels are sorted on both
    // sides because the order they come back in is not under test.
    PhotoLibrary read = sorted(load_library(doc));
    std::vector<std::string> a = c.a_people;
    std::vector<std::string> b = c.b_people;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(read.photos[0].people, a);
    EXPECT_EQ(read.photos[1].people, b);
  }
}

}  // namespace
}  // namespace photos
