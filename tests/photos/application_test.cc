// Applying photos actions: each variant's effect and each refusal, which leaves the document as it was.
#include <gtest/gtest.h>

#include "automerge/document.h"
#include "automerge/transaction.h"
#include "photos/action_json.h"
#include "photos/application.h"
#include "photos/library_document.h"
#include "photos/rules.h"
#include "sample_photos.h"

namespace photos {
namespace {

using automerge::Document;
using namespace photos::testing;

// A library of three photographs (Ann on a and b, Bo on b) and one album holding a and b.
struct Fixture {
  // Every action applied through the fixture lands in this one document, which is created with an
  // explicitly named actor.
  Document doc{automerge::ActorId::from_string("agent")};

  // Builds the starting library in memory and writes it with save_library in one committed
  // transaction, so each test begins from a committed state that a rolled-back refusal returns to
  // exactly. Photograph a gets people [Ann], b gets [Ann, Bo] and c none, and the Trip album lists
  // A then B.
  Fixture() {
    PhotoLibrary library;
    for (char c : {'a', 'b', 'c'}) library.photos.push_back(photo(c));
    library.photos[0].people = {"Ann"};
    library.photos[1].people = {"Ann", "Bo"};
    library.albums.push_back(Album{"photos.album:trip", "Trip", {A, B}});
    auto tx = doc.transaction();
    save_library(doc, tx, library);
    tx.commit();
  }

  // Runs one action in its own transaction. A refused action must leave zero pending operations,
  // which is checked here for each refusal, and is then rolled back. Any other outcome is
  // committed, so later actions and every load see its writes.
  ApplyOutcome apply(const PhotosAction& action) {
    auto tx = doc.transaction();
    ApplyOutcome outcome = apply_action(action, doc, tx);
    if (std::holds_alternative<Refusal>(outcome)) {
      EXPECT_EQ(tx.pending_ops(), 0u) << "a refusal writes nothing";
      tx.rollback();
    } else {
      tx.commit();
    }
    return outcome;
  }

  // Decodes the whole library from the document on each call, so it shows the committed state;
  // get() pays that cost on every lookup.
  PhotoLibrary library() const { return load_library(doc); }
  // Linear search by id. An unknown id records a non-fatal failure and returns a
  // default-constructed photograph, so the test can go on reporting.
  LibraryPhoto get(const std::string& id) const {
    for (const auto& p : library().photos) {
      if (p.id == id) return p;
    }
    ADD_FAILURE() << "no photograph " << id;
    return {};
  }
};

// Collapses an outcome to a string: the refusal's message, or "applied" for any other alternative.
// One EXPECT_EQ then checks either success or the exact refusal text.
std::string refusal(const ApplyOutcome& outcome) {
  const auto* r = std::get_if<Refusal>(&outcome);
  return r ? r->message : "applied";
}

// Returns n distinct, well-formed ids that name no stored photograph; n = 2 gives photos.photo:0
// and photos.photo:1. The cases using 257 or 4097 of them expect the size or validity refusal
// rather than "no longer in the library", so the count check must run before the existence check.
std::vector<std::string> many_ids(std::size_t n) {
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < n; ++i) ids.push_back("photos.photo:" + std::to_string(i));
  return ids;
}

// Every refusal message, reached by the first failing check of its variant.
TEST(PhotosApplication, RefusalsCarryTheirMessageAndWriteNothing) {
  // Not yet in the library, so importing it would succeed. wrong_id copies it with a different id,
  // which no longer matches the one derived from its image.
  LibraryPhoto imported = photo('d');
  LibraryPhoto wrong_id = imported;
  wrong_id.id = "photos.photo:other";
  // Only the dimensions differ from a valid photograph, so the bounds check alone can refuse it.
  LibraryPhoto too_big = photo('e');
  too_big.image.width = 8193;
  too_big.image.height = 4096;
  // The id is derived again after the content is dropped, so it still matches and the refusal
  // comes from the missing content alone.
  LibraryPhoto no_content = photo('f');
  no_content.image.content.reset();
  no_content.id = rules::derived_photo_id(no_content.image);
  // Analysis whose provenance names other content (hash '9') than photograph a's, for the two
  // content-mismatch refusals.
  ImageAnalysis foreign = vision_analysis(hash('9'));
  // Names a's own content but is marked as user-made, which merging refuses because it asks for
  // analyzer provenance.
  ImageAnalysis user_made = vision_analysis(hash('a'));
  user_made.provenance.source = "user";
  // Thirty-two distinct people labels, written onto C before the table runs so that the later
  // membership case hits the per-photograph limit.
  std::vector<std::string> thirty_two;
  for (int i = 0; i < 32; ++i) thirty_two.push_back("p" + std::to_string(i));

  struct Case {
    PhotosAction action;
    std::string message;
  };
  // Within each variant the cases are ordered so that each fails its earliest check. The first
  // SetEdits crop runs past the right edge (0.5 + 0.6 > 1), and the second has a quarter turn of
  // 4. A capture date of 2023-02-29 is refused because that year has no such day, while 2024-02-29
  // is accepted in the canonical test.
  const Case cases[] = {
      {action::SetEdits{{0.5, 0, 0.6, 1}, 0}, "photo edits must name a non-empty crop inside the image and a quarter turn from 0 to 3"},
      {action::SetEdits{{0, 0, 1, 1}, 4}, "photo edits must name a non-empty crop inside the image and a quarter turn from 0 to 3"},
      {action::ImportPhoto{wrong_id}, "photo metadata must be canonical, portable, and bounded"},
      {action::ImportPhoto{too_big}, "photo metadata must be canonical, portable, and bounded"},
      {action::ImportPhoto{no_content}, "photo metadata must be canonical, portable, and bounded"},
      {action::RefreshImportedMetadata{A, "2024-02-30", std::nullopt}, "reindexed capture time is not valid EXIF or ISO metadata"},
      {action::RefreshImportedMetadata{A, std::nullopt, PhotoLocation{1, 2, {}, {"user", "shared"}}}, "reindexed metadata must be valid local EXIF metadata"},
      {action::RefreshImportedMetadata{"photos.photo:gone", std::nullopt, std::nullopt}, "that photograph is no longer in the library"},
      {action::SelectPhoto{" "}, "photograph resource id is invalid or too long"},
      {action::SelectPhoto{"photos.photo:gone"}, "that photograph is no longer in the library"},
      {action::RemovePhoto{"a\nb"}, "photograph resource id is invalid or too long"},
      {action::RemovePhoto{"photos.photo:gone"}, "that photograph is no longer in the library"},
      {action::SetFavorite{std::string(4097, 'x'), true}, "photograph resource id is invalid or too long"},
      {action::SetFavorite{"photos.photo:gone", true}, "that photograph is no longer in the library"},
      {action::SetFavorites{{}, true}, "favorite batch must contain unique, valid photograph ids"},
      {action::SetFavorites{many_ids(257), true}, "favorite batch must contain unique, valid photograph ids"},
      {action::SetFavorites{{A, A}, true}, "favorite batch must contain unique, valid photograph ids"},
      {action::SetFavorites{{A, "photos.photo:gone"}, true}, "a selected photograph is no longer in the library"},
      {action::SetMetadata{A, {}, {}, {}, "2024-02-30"}, "capture date/time must be a valid ISO 8601 value"},
      {action::SetMetadata{A, {}, {}, {}, "2023-02-29"}, "capture date/time must be a valid ISO 8601 value"},
      {action::SetMetadata{A, {}, {}, {}, "2024-05-06T07:08+02:00"}, "capture date/time must be a valid ISO 8601 value"},
      {action::SetMetadata{A, " ", {}, {}, {}}, "photo metadata must be short, non-empty labels without duplicates"},
      {action::SetMetadata{A, {}, {"x", "x"}, {}, {}}, "photo metadata must be short, non-empty labels without duplicates"},
      {action::SetMetadata{"photos.photo:gone", {}, {}, {}, {}}, "that photograph is no longer in the library"},
      {action::SetMetadataBatch{{}, {}, {}, {}, {}, {}}, "metadata batch must contain unique, valid photograph ids"},
      {action::SetMetadataBatch{{"photos.photo:gone"}, {}, {}, {}, {}, {}}, "a selected photograph is no longer in the library"},
      {action::SetMetadataBatch{{A}, {}, {}, {}, {ValueUpdate<std::string>::Set{"2024:05:06"}}, {}}, "capture date/time must be a valid canonical ISO 8601 value"},
      {action::SetMetadataBatch{{A, B}, {}, {LabelUpdate::Add{{"Ann", ""}}}, {}, {}, {}}, "batch metadata must be short, valid, and free of duplicate labels"},
      {action::SetMetadataBatch{{A}, {}, {}, {}, {}, {ValueUpdate<PhotoLocation>::Set{{91, 0, {}, {}}}}}, "batch metadata must be short, valid, and free of duplicate labels"},
      {action::SetPersonMembership{" ", {A}}, "person membership must name a short label and unique valid photograph ids"},
      {action::SetPersonMembership{"Cy", many_ids(257)}, "person membership must name a short label and unique valid photograph ids"},
      {action::SetPersonMembership{"Cy", {A, A}}, "person membership must name a short label and unique valid photograph ids"},
      {action::SetPersonMembership{"Cy", {"photos.photo:gone"}}, "a person membership photograph is no longer in the library"},
      {action::RenamePerson{"Ann", "An\x01na"}, "person labels must be short, non-empty, and free of control characters"},
      {action::RenamePerson{"Zed", "Zoe"}, "that person is no longer in the shared library"},
      {action::RemovePerson{std::string(129, 'p')}, "person label must be short, non-empty, and free of control characters"},
      {action::RemovePerson{"Zed"}, "that person is no longer in the shared library"},
      {action::SetImageAnalysis{A, ImageAnalysis{}}, "image analysis must be compact, explicitly shared, and carry safe provenance"},
      {action::SetImageAnalysis{"photos.photo:gone", std::nullopt}, "that photograph is no longer in the library"},
      {action::SetImageAnalysis{A, foreign}, "analysis provenance does not name this photograph's content"},
      {action::MergeImageAnalysis{A, user_made}, "image analysis must be compact, explicitly shared, and carry analyzer provenance"},
      {action::MergeImageAnalysis{"photos.photo:gone", vision_analysis("")}, "that photograph is no longer in the library"},
      {action::MergeImageAnalysis{A, foreign}, "analysis components do not name this photograph's content"},
      {action::SetPhotoLocation{A, {0, 181, {}, {}}}, "a shared location needs finite WGS-84 coordinates, an explicit shared scope, and safe provenance"},
      {action::SetPhotoLocation{"photos.photo:gone", {0, 0, {}, {}}}, "that photograph is no longer in the library"},
      {action::ClearPhotoLocation{""}, "photograph resource id is invalid or too long"},
      {action::ClearPhotoLocation{"photos.photo:gone"}, "that photograph is no longer in the library"},
      {action::ClearPhotoLocation{A}, "that photograph does not have a shared location"},
      {action::CreateAlbum{"photos.album:holiday trip", "Holiday"}, "an album needs an id and a name"},
      {action::CreateAlbum{"photos.album:x", " "}, "an album needs an id and a name"},
      {action::CreateAlbum{"photos.album:trip", "Again"}, "that album already exists"},
      {action::RenameAlbum{"photos.album:trip", ""}, "an album needs a name"},
      {action::RenameAlbum{"photos.album:gone", "Gone"}, "that album is no longer in the library"},
      {action::RemoveAlbum{"album:trip"}, "that album id is invalid"},
      {action::RemoveAlbum{"photos.album:gone"}, "that album is no longer in the library"},
      {action::SetAlbumMembership{"photos.album:trip", many_ids(4097)}, "album membership or stable id is invalid"},
      {action::SetAlbumMembership{"photos.album:trip", {A, A}}, "album membership contains an unknown or duplicate photograph"},
      {action::SetAlbumMembership{"photos.album:trip", {"photos.photo:gone"}}, "album membership contains an unknown or duplicate photograph"},
      {action::SetAlbumMembership{"photos.album:gone", {A}}, "that album is no longer in the library"},
      {action::SaveAlbum{"photos.album:x", "X", many_ids(4097), true}, "an album needs an id and a name"},
      {action::SaveAlbum{"photos.album:x", "X", {C, C}, true}, "album membership contains an unknown or duplicate photograph"},
      {action::SaveAlbum{"photos.album:trip", "X", {C}, true}, "that album already exists"},
      {action::SaveAlbum{"photos.album:gone", "X", {C}, false}, "that album is no longer in the library"},
  };
  // One fixture serves every case. This works only because each refusal is rolled back and leaves
  // the document as the next case expects it.
  Fixture f;
  // A photograph whose people list is full, for the limit refusals.
  ASSERT_EQ(refusal(f.apply(action::SetMetadata{C, {}, thirty_two, {}, {}})), "applied");
  // The snapshots are taken after the setup write, so the saved bytes and the heads match at the
  // end only if no refused case wrote anything.
  const auto before = f.doc.save();
  const auto heads = f.doc.heads();
  // Many cases share the same expected text, so debug_render names the failing action.
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(f.apply(c.action)), c.message) << debug_render(c.action);
  }
  // C already holds 32 people from the setup write, so adding Cy to it exceeds the per-photograph
  // limit. This refusal also runs before the final comparison, so it must write nothing either.
  EXPECT_EQ(refusal(f.apply(action::SetPersonMembership{"Cy", {C}})), "person membership would exceed this photograph's metadata limit");
  EXPECT_EQ(f.doc.heads(), heads);
  EXPECT_EQ(f.doc.save(), before);
}

// Marking A and B while B is already a favorite still applies. Unmarking only B leaves A marked,
// so a batch touches just the photographs it lists.
TEST(PhotosApplication, FavoritesSingleAndBatch) {
  Fixture f;
  ASSERT_EQ(refusal(f.apply(action::SetFavorite{B, true})), "applied");
  EXPECT_TRUE(f.get(B).favorite);
  ASSERT_EQ(refusal(f.apply(action::SetFavorites{{A, B}, true})), "applied");
  EXPECT_TRUE(f.get(A).favorite);
  ASSERT_EQ(refusal(f.apply(action::SetFavorites{{B}, false})), "applied");
  EXPECT_FALSE(f.get(B).favorite);
  EXPECT_TRUE(f.get(A).favorite);
}

// Uses a bare Document and its own transaction instead of the Fixture. Here 256 photographs are
// written directly with save_library, with well-formed ids from derived_photo_id. This shows that
// a batch of exactly 256 is accepted, while 257 ids are refused in the refusal table.
TEST(PhotosApplication, FavoriteBatchOf256ExistingPhotographs) {
  Document doc;
  PhotoLibrary library;
  std::vector<std::string> ids;
  for (int i = 0; i < 256; ++i) {
    LibraryPhoto p;
    p.image = {"/p/" + std::to_string(i), "n", 1, 1, std::nullopt};
    p.id = rules::derived_photo_id(p.image);
    ids.push_back(p.id);
    library.photos.push_back(p);
  }
  {
    auto tx = doc.transaction();
    save_library(doc, tx, library);
    tx.commit();
  }
  auto tx = doc.transaction();
  EXPECT_EQ(refusal(apply_action(action::SetFavorites{ids, true}, doc, tx)), "applied");
  tx.commit();
  for (const auto& p : load_library(doc).photos) EXPECT_TRUE(p.favorite);
}

// Each input is stored in one canonical ISO form. The EXIF colon form 2024:05:06 07:08:09 becomes
// 2024-05-06T07:08:09, a date-only leap day stays as given, and a +00:00 offset is written as Z.
TEST(PhotosApplication, MetadataCaptureTimesAreStoredCanonical) {
  struct Case {
    const char* input;
    const char* stored;
  };
  const Case cases[] = {
      {"2024:05:06 07:08:09", "2024-05-06T07:08:09"},
      {"2024-02-29", "2024-02-29"},
      {"2024-05-06T07:08:09+00:00", "2024-05-06T07:08:09Z"},
  };
  for (const auto& c : cases) {
    // A fresh fixture for each case keeps one case's write from showing in the next.
    Fixture f;
    ASSERT_EQ(refusal(f.apply(action::SetMetadata{A, "Trips", {"Ann"}, {"sea"}, c.input})), "applied") << c.input;
    const LibraryPhoto& p = f.get(A);
    EXPECT_EQ(p.captured_at, c.stored);
    EXPECT_EQ(p.folder, "Trips");
    EXPECT_EQ(p.tags, (std::vector<std::string>{"sea"}));
  }
}

TEST(PhotosApplication, MetadataBatchUpdates) {
  Fixture f;
  // Gives A a folder, people, two tags and a capture time, so the batch below has values to
  // replace, extend, shrink and clear.
  ASSERT_EQ(refusal(f.apply(action::SetMetadata{A, "Old", {"Ann"}, {"t1", "t2"}, "2020-01-01"})), "applied");
  // Traced on A: folder Old becomes New; Add {Cy, Ann} turns [Ann] into [Ann, Cy] with no second
  // Ann; Remove {t1} leaves [t2]; the capture time is cleared; and the location is set. On B,
  // people [Ann, Bo] become [Ann, Bo, Cy].
  action::SetMetadataBatch batch{{A, B},
                                 {ValueUpdate<std::string>::Set{"New"}},
                                 {LabelUpdate::Add{{"Cy", "Ann"}}},
                                 {LabelUpdate::Remove{{"t1"}}},
                                 {ValueUpdate<std::string>::Clear{}},
                                 {ValueUpdate<PhotoLocation>::Set{{1, 2, "Quay", {}}}}};
  ASSERT_EQ(refusal(f.apply(batch)), "applied");
  const LibraryPhoto a = f.get(A);
  EXPECT_EQ(a.folder, "New");
  EXPECT_EQ(a.people, (std::vector<std::string>{"Ann", "Cy"}));
  EXPECT_EQ(a.tags, (std::vector<std::string>{"t2"}));
  EXPECT_EQ(a.captured_at, std::nullopt);
  EXPECT_EQ(a.location->label, "Quay");
  EXPECT_EQ(f.get(B).people, (std::vector<std::string>{"Ann", "Bo", "Cy"}));
  EXPECT_EQ(f.get(C).folder, std::nullopt) << "unlisted photographs stay";

  // The default-constructed folder, capture and location updates keep their values, as folder New
  // shows. People Set replaces the whole list with [Zed], and tags Clear empties them.
  action::SetMetadataBatch keep{{A}, {}, {LabelUpdate::Set{{"Zed"}}}, {LabelUpdate::Clear{}}, {}, {}};
  ASSERT_EQ(refusal(f.apply(keep)), "applied");
  EXPECT_EQ(f.get(A).folder, "New");
  EXPECT_EQ(f.get(A).people, (std::vector<std::string>{"Zed"}));
  EXPECT_TRUE(f.get(A).tags.empty());
}

TEST(PhotosApplication, PeopleMembershipRenameAndRemoval) {
  Fixture f;
  // The label is trimmed to Bo and its membership becomes exactly {A, C}: A and C gain Bo, and B,
  // which is not listed, loses it.
  ASSERT_EQ(refusal(f.apply(action::SetPersonMembership{"  Bo ", {A, C}})), "applied");
  EXPECT_EQ(f.get(A).people, (std::vector<std::string>{"Ann", "Bo"}));
  EXPECT_EQ(f.get(B).people, (std::vector<std::string>{"Ann"}));
  EXPECT_EQ(f.get(C).people, (std::vector<std::string>{"Bo"}));
  // An empty membership removes the label from every photograph.
  ASSERT_EQ(refusal(f.apply(action::SetPersonMembership{"Bo", {}})), "applied");
  for (const std::string& id : {A, B, C}) {
    const std::vector<std::string> people = f.get(id).people;
    EXPECT_EQ(std::count(people.begin(), people.end(), "Bo"), 0) << id;
  }

  // B now holds both Ann and Anna, so the rename below has to merge the two labels rather than
  // duplicate Anna; the new name is also trimmed.
  ASSERT_EQ(refusal(f.apply(action::SetPersonMembership{"Anna", {B}})), "applied");
  ASSERT_EQ(refusal(f.apply(action::RenamePerson{"Ann", " Anna"})), "applied");
  EXPECT_EQ(f.get(A).people, (std::vector<std::string>{"Anna"}));
  EXPECT_EQ(f.get(B).people, (std::vector<std::string>{"Anna"})) << "a rename into an existing label merges";

  // Removing the person takes it off each photograph and also empties the person label index.
  ASSERT_EQ(refusal(f.apply(action::RemovePerson{"Anna"})), "applied");
  EXPECT_TRUE(f.get(A).people.empty());
  EXPECT_TRUE(f.get(B).people.empty());
  EXPECT_TRUE(load_label_index(f.doc, LabelKind::Person).empty());
}

TEST(PhotosApplication, ImportSelectAndRemoveMoveTheOpenImage) {
  Fixture f;
  LibraryPhoto d = photo('d');
  d.tags = {"new"};
  // Sets a non-default crop and turn first, so that the reset done by the import can be seen.
  ASSERT_EQ(refusal(f.apply(action::SetEdits{{0.1, 0.1, 0.5, 0.5}, 1})), "applied");
  // A new photograph is appended at the end of the list, becomes the open image, and its edits
  // start again from the default.
  ASSERT_EQ(refusal(f.apply(action::ImportPhoto{d})), "applied");
  EXPECT_EQ(f.library().photos.back(), d);
  EXPECT_EQ(load_open_image(f.doc), d.image);
  EXPECT_EQ(load_edits(f.doc), Edits{}) << "an opened image starts uncropped";

  // Importing an id already there leaves the stored photograph and opens it.
  LibraryPhoto again = photo('a');
  again.tags = {"ignored"};
  ASSERT_EQ(refusal(f.apply(action::ImportPhoto{again})), "applied");
  EXPECT_TRUE(f.get(A).tags.empty());
  EXPECT_EQ(load_open_image(f.doc), photo('a').image);

  ASSERT_EQ(refusal(f.apply(action::SelectPhoto{B})), "applied");
  EXPECT_EQ(load_open_image(f.doc), photo('b').image);
  // Removing A, which is not open, keeps b open and also takes A out of the Trip album, leaving
  // [B].
  ASSERT_EQ(refusal(f.apply(action::RemovePhoto{A})), "applied");
  EXPECT_EQ(load_open_image(f.doc), photo('b').image) << "removing another photograph leaves the editor alone";
  EXPECT_EQ(f.library().albums[0].photo_ids, (std::vector<std::string>{B}));
  // Removing the open photograph closes it and empties the album.
  ASSERT_EQ(refusal(f.apply(action::RemovePhoto{B})), "applied");
  EXPECT_EQ(load_open_image(f.doc), std::nullopt);
  EXPECT_TRUE(f.library().albums[0].photo_ids.empty());
}

TEST(PhotosApplication, RefreshImportedMetadataNeverOverridesPeople) {
  Fixture f;
  const PhotoLocation exif{10, 20, std::nullopt, {"exif", "shared"}};
  // The EXIF-form time is stored canonically, and the EXIF-sourced location is stored as given.
  ASSERT_EQ(refusal(f.apply(action::RefreshImportedMetadata{A, "2024:01:02 03:04:05", exif})), "applied");
  EXPECT_EQ(f.get(A).captured_at, "2024-01-02T03:04:05");
  EXPECT_EQ(f.get(A).location, exif);

  const PhotoLocation newer{11, 21, std::nullopt, {"exif", "shared"}};
  ASSERT_EQ(refusal(f.apply(action::RefreshImportedMetadata{A, "2025-01-01", newer})), "applied");
  EXPECT_EQ(f.get(A).captured_at, "2024-01-02T03:04:05") << "an existing capture time stays";
  EXPECT_EQ(f.get(A).location, newer) << "a location from the file is refreshed";

  // Unlike an EXIF-sourced one, a location the user set is not replaced by a later refresh from
  // the file.
  const PhotoLocation by_hand{1, 2, "Home", {"user", "shared"}};
  ASSERT_EQ(refusal(f.apply(action::SetPhotoLocation{A, by_hand})), "applied");
  ASSERT_EQ(refusal(f.apply(action::RefreshImportedMetadata{A, std::nullopt, exif})), "applied");
  EXPECT_EQ(f.get(A).location, by_hand);
  // Clearing succeeds here because A now has a location; the refusal table shows it is refused
  // when there is none.
  ASSERT_EQ(refusal(f.apply(action::ClearPhotoLocation{A})), "applied");
  EXPECT_EQ(f.get(A).location, std::nullopt);
}

TEST(PhotosApplication, AnalysesSetClearedAndMerged) {
  Fixture f;
  const ImageAnalysis seen = vision_analysis(hash('a'));
  // Storing the analysis adds one entry to the pet label index, which disappears again when the
  // analysis is cleared below.
  ASSERT_EQ(refusal(f.apply(action::SetImageAnalysis{A, seen})), "applied");
  EXPECT_EQ(f.get(A).analysis, seen);
  EXPECT_EQ(load_label_index(f.doc, LabelKind::Pet).size(), 1u);

  // An analysis that carries only recognised text. Its provenance names a's content (hash 'a')
  // with shared scope and serves as both the overall and the OCR provenance.
  ImageAnalysis text;
  text.ocr_text = "EXIT";
  text.provenance = {"local-ocr", "", "", "", "en", hash('a'), "shared"};
  text.ocr_provenance = text.provenance;
  // Merging adds the text while the description and vision provenance from the earlier Set
  // survive.
  ASSERT_EQ(refusal(f.apply(action::MergeImageAnalysis{A, text})), "applied");
  const ImageAnalysis merged = f.get(A).analysis.value_or(ImageAnalysis{});
  EXPECT_EQ(merged.ocr_text, "EXIT");
  EXPECT_EQ(merged.description, "a cat") << "the visual part is kept";
  EXPECT_EQ(merged.vision_provenance, seen.vision_provenance);

  // Setting nullopt removes the analysis outright, and the pet index entry goes with it.
  ASSERT_EQ(refusal(f.apply(action::SetImageAnalysis{A, std::nullopt})), "applied");
  EXPECT_EQ(f.get(A).analysis, std::nullopt);
  EXPECT_TRUE(load_label_index(f.doc, LabelKind::Pet).empty());
}

TEST(PhotosApplication, AlbumsCreatedRenamedFilledAndRemoved) {
  Fixture f;
  // The name is trimmed, and a new album starts with no photographs.
  ASSERT_EQ(refusal(f.apply(action::CreateAlbum{"photos.album:holiday", "  Holiday "})), "applied");
  EXPECT_EQ(f.library().albums.back(), (Album{"photos.album:holiday", "Holiday", {}}));
  // Membership keeps the order given, C before A, rather than library order.
  ASSERT_EQ(refusal(f.apply(action::SetAlbumMembership{"photos.album:holiday", {C, A}})), "applied");
  EXPECT_EQ(f.library().albums.back().photo_ids, (std::vector<std::string>{C, A}));
  ASSERT_EQ(refusal(f.apply(action::RenameAlbum{"photos.album:holiday", "Summer"})), "applied");
  EXPECT_EQ(f.library().albums.back().name, "Summer");
  // With its last flag false, SaveAlbum updates an existing album and replaces the name and
  // membership together. With true, below, it creates one. The refusal table shows each mode
  // refused in the other situation.
  ASSERT_EQ(refusal(f.apply(action::SaveAlbum{"photos.album:holiday", "Autumn", {B}, false})), "applied");
  EXPECT_EQ(f.library().albums.back(), (Album{"photos.album:holiday", "Autumn", {B}}));
  ASSERT_EQ(refusal(f.apply(action::SaveAlbum{"photos.album:new", "New", {A, B}, true})), "applied");
  EXPECT_EQ(f.library().albums.back(), (Album{"photos.album:new", "New", {A, B}}));
  ASSERT_EQ(refusal(f.apply(action::SetAlbumMembership{"photos.album:new", {}})), "applied");
  EXPECT_TRUE(f.library().albums.back().photo_ids.empty());
  // Removing Trip leaves the two newer albums and deletes none of its photographs.
  ASSERT_EQ(refusal(f.apply(action::RemoveAlbum{"photos.album:trip"})), "applied");
  EXPECT_EQ(f.library().albums.size(), 2u);
  EXPECT_EQ(f.library().photos.size(), 3u) << "an album's photographs stay";
}

TEST(PhotosApplication, SetEditsTouchesOnlyTheEdits) {
  Fixture f;
  const PhotoLibrary before = f.library();
  // SetEdits changes the stored edits, and the whole loaded library compares equal to the one
  // taken before.
  ASSERT_EQ(refusal(f.apply(action::SetEdits{{0.25, 0, 0.75, 1}, 3})), "applied");
  EXPECT_EQ(load_edits(f.doc), (Edits{{0.25, 0, 0.75, 1}, 3}));
  EXPECT_EQ(f.library(), before);
}

}  // namespace
}  // namespace photos
