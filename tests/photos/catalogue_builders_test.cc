// What each photos catalogue builder makes of the arguments a planner bound: document edits with
// the values they capture, the operations the application carries out, and the marks they carry.
#include <gtest/gtest.h>

#include "catalogue_support.h"
#include "photos/catalogue.h"

namespace photos {
namespace {

using namespace photos::testing;

// The photograph's library id is based on its path. While the open image has no content, its
// resource id uses the same path; with content it becomes photos.image: followed by the content,
// as in OpenPhotographOperations.
const std::string kPhoto = "photos.photo:path:Pictures/a.jpg";
const std::string kImage = "photos.image:Pictures/a.jpg";

// A single photograph with one person, Anna. Favorite and a map-sourced shared location are
// optional, so catalogues can be built with and without those states.
LibraryPhoto library_photo(bool favorite, bool located) {
  LibraryPhoto p;
  p.id = kPhoto;
  p.image = {"Pictures/a.jpg", "a.jpg", 400, 300, std::nullopt};
  p.favorite = favorite;
  p.people = {"Anna"};
  if (located) p.location = PhotoLocation{1.5, 2.5, "Quay", {"map", "shared"}};
  return p;
}

// Builds a catalogue from that one photograph, the Trip album holding it, and the same photograph
// open with the given edits and optional content. Local analysis is marked unavailable. Each call
// builds a fresh catalogue.
std::vector<Resource> catalogue_with(const Edits& edits, bool favorite = false, bool located = false,
                                     std::optional<std::string> content = std::nullopt) {
  CatalogueSource source;
  source.library.photos = {library_photo(favorite, located)};
  source.library.albums = {Album{"photos.album:trip", "Trip", {kPhoto}}};
  source.image = OpenImage{"Pictures/a.jpg", "a.jpg", 400, 300, std::move(content)};
  source.edits = edits;
  source.local_analysis = LocalAnalysisUnavailable{kLocalVisionUnavailableMessage};
  return catalogue_of(source);
}

// Built once on first use and shared by all tests as a const reference. It holds default edits, no
// favorite, no location and no content.
const std::vector<Resource>& plain() {
  static const auto resources = catalogue_with(Edits{});
  return resources;
}

// Shorthand for the expected SetEdits that built actions are compared against.
action::SetEdits set_edits(Rect01 crop, std::uint8_t quarters) { return action::SetEdits{crop, quarters}; }

// Fails fast if the built action is not SetEdits. The crop is compared within 1e-12 because
// composed crops come from floating-point arithmetic, while the turn must match exactly.
void expect_crop(const PhotosAction& built, const Rect01& crop, std::uint8_t quarters) {
  const auto* edits = std::get_if<action::SetEdits>(&built);
  ASSERT_NE(edits, nullptr) << debug_render(built);
  EXPECT_NEAR(edits->crop.x, crop.x, 1e-12);
  EXPECT_NEAR(edits->crop.y, crop.y, 1e-12);
  EXPECT_NEAR(edits->crop.w, crop.w, 1e-12);
  EXPECT_NEAR(edits->crop.h, crop.h, 1e-12);
  EXPECT_EQ(edits->rotate_quarters, quarters);
}

TEST(PhotosCatalogueBuildersTest, CropKeepsARegionOfWhatIsShown) {
  const Rect01 whole{0, 0, 1, 1};
  struct Case {
    const char* name;
    Edits current;
    const char* region;
    Rect01 crop;
  };
  // Regions are read in the coordinates shown, after the current crop and turns. Composing
  // 0.5,0.5,0.5,0.5 with the current crop {0.5, 0, 0.5, 0.5} gives x = 0.5 + 0.5 × 0.5 = 0.75, y =
  // 0 + 0.5 × 0.5 = 0.25 and w = h = 0.25. With two turns, 0,0,0.5,0.25 gives x = 1 − 0 − 0.5 =
  // 0.5 and y = 1 − 0 − 0.25 = 0.75. A malformed region leaves the current crop.
  const Case cases[] = {
      {"a region of the whole image", {whole, 0}, "0.25, 0.25, 0.5, 0.5", {0.25, 0.25, 0.5, 0.5}},
      {"composed with the current crop", {{0.5, 0, 0.5, 0.5}, 0}, "0.5,0.5,0.5,0.5", {0.75, 0.25, 0.25, 0.25}},
      {"one quarter turn undone", {whole, 1}, "0,0,0.5,0.25", {0, 0.5, 0.25, 0.5}},
      {"two quarter turns undone", {whole, 2}, "0,0,0.5,0.25", {0.5, 0.75, 0.5, 0.25}},
      {"x plus width over 1", {whole, 0}, "0.5,0.5,0.6,0.5", whole},
      {"three numbers", {whole, 0}, "0.1,0.1,0.5", whole},
      {"five numbers", {whole, 0}, "0.1,0.1,0.5,0.5,0.5", whole},
      {"a word among the numbers", {{0.1, 0.1, 0.5, 0.5}, 3}, "0.1,x,0.5,0.5", {0.1, 0.1, 0.5, 0.5}},
      {"an empty extent", {whole, 0}, "0.1,0.1,0,0.5", whole},
      {"a negative origin", {whole, 0}, "-0.1,0.1,0.5,0.5", whole},
      {"an empty text", {whole, 0}, "", whole},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto resources = catalogue_with(c.current);
    // The region's pattern is the planner's guide; the builder reads what it is given.
    const ActionSpec* crop = find_action(resources, kImage, "crop");
    ASSERT_NE(crop, nullptr);
    // Dropping the first parameter's schema lets binding accept texts its pattern would reject, so
    // what is tested is the builder's own parsing and fallback.
    auto schema_free = crop->parameters;
    schema_free[0].schema.reset();
    auto args = ActionArgs::bind_json(schema_free, Json{{"region", c.region}});
    ASSERT_TRUE(args) << args.error().display();
    // A crop never changes the turn, so the current one is expected in every case.
    expect_crop(built_edit(crop->build(*args)), c.crop, c.current.rotate_quarters);
  }
}

TEST(PhotosCatalogueBuildersTest, OpenPhotographEditsCaptureTheCurrentEdits) {
  // From three quarter turns, rotate-right wraps to 0 and rotate-left gives 2, and both keep the
  // current crop. Reset returns to the whole image with no turn.
  const Edits current{Rect01{0.1, 0.2, 0.5, 0.5}, 3};
  const auto resources = catalogue_with(current);
  EXPECT_EQ(built_edit(build(resources, kImage, "rotate-right")), PhotosAction(set_edits(current.crop, 0)));
  EXPECT_EQ(built_edit(build(resources, kImage, "rotate-left")), PhotosAction(set_edits(current.crop, 2)));
  EXPECT_EQ(built_edit(build(resources, kImage, "reset")), PhotosAction(set_edits(Rect01{0, 0, 1, 1}, 0)));

  // Nothing to reset with the whole image and a whole number of turns; one turn is something.
  EXPECT_EQ(find_action(catalogue_with(Edits{Rect01{0, 0, 1, 1}, 0}), kImage, "reset"), nullptr);
  EXPECT_NE(find_action(catalogue_with(Edits{Rect01{0, 0, 1, 1}, 1}), kImage, "reset"), nullptr);
}

TEST(PhotosCatalogueBuildersTest, OpenPhotographOperations) {
  // Content of 64 'a' characters gives the image a content-based resource id. The crop {0, 0, 0.5,
  // 1} and one turn are what the export must carry.
  const auto with_content = catalogue_with(Edits{Rect01{0, 0, 0.5, 1}, 1}, false, false, std::string(64, 'a'));
  const std::string content_id = "photos.image:" + std::string(64, 'a');
  // view and copy encode as bare strings. share-reference and export also name the resource, and
  // export adds the source content and the current edits.
  EXPECT_EQ(built_operation(build(with_content, content_id, "view")), R"("View")");
  EXPECT_EQ(built_operation(build(with_content, content_id, "copy")), R"("Copy")");
  EXPECT_EQ(built_operation(build(with_content, content_id, "share-reference")),
            R"({"ShareReference":{"resource_id":")" + content_id + R"("}})");
  EXPECT_EQ(built_operation(build(with_content, content_id, "export-edited-content")),
            R"({"ExportEditedContent":{"resource_id":")" + content_id + R"(","source_content":")" +
                std::string(64, 'a') + R"(","edits":{"crop":{"x":0.0,"y":0.0,"w":0.5,"h":1.0},"rotate_quarters":1}}})");
  // The export declares the kind of result it produces, which is checked as well.
  const ActionSpec* export_action = find_action(with_content, content_id, "export-edited-content");
  ASSERT_NE(export_action, nullptr);
  EXPECT_EQ(export_action->result_kind, "vesk.content");

  // Without content the photograph is known by its path and has nothing to render from.
  EXPECT_NE(find_resource(plain(), kImage), nullptr);
  EXPECT_EQ(find_action(plain(), kImage, "export-edited-content"), nullptr);
}

TEST(PhotosCatalogueBuildersTest, FileAndDirectoryDialogs) {
  struct Case {
    const char* name;
    const char* resource;
    const char* action;
    Json arguments;
    const char* json;
  };
  const std::string image = kImage;
  // Open keeps a non-blank path exactly as given, spaces included, and turns a missing or blank
  // one into null. import-directory trims its path and retains EXIF locations unless told not to.
  // A blank reindex path becomes an empty string, not null.
  const Case cases[] = {
      {"open without a path", kImage.c_str(), "open", Json::object(), R"({"Open":{"path":null}})"},
      {"open with a blank path", kImage.c_str(), "open", Json{{"path", " \t "}}, R"({"Open":{"path":null}})"},
      {"open keeps the path as given", kImage.c_str(), "open", Json{{"path", " b.png "}}, R"({"Open":{"path":" b.png "}})"},
      {"save", kImage.c_str(), "save", Json{{"path", "out.png"}}, R"({"Save":{"path":"out.png"}})"},
      {"import a photograph", "photos.library", "import", Json{{"path", "c.png"}}, R"({"Open":{"path":"c.png"}})"},
      {"import a folder through the picker", "photos.library", "import-directory", Json::object(),
       R"({"ImportDirectory":{"path":null,"retain_exif_location":true}})"},
      {"import a folder without its locations", "photos.library", "import-directory",
       Json{{"path", " Pictures "}, {"retain_exif_location", false}},
       R"({"ImportDirectory":{"path":"Pictures","retain_exif_location":false}})"},
      {"reindex a blank folder", "photos.library", "reindex-directory", Json{{"path", "  "}},
       R"({"ReindexDirectory":{"path":"","retain_exif_location":true}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds against the shared plain catalogue and compares the operation's JSON text
    // exactly.
    EXPECT_EQ(built_operation(build(plain(), c.resource, c.action, c.arguments)), c.json);
  }
  // Reindexing requires its path and lists bounded-index as its last contract facet.
  const ActionSpec* reindex = find_action(plain(), "photos.library", "reindex-directory");
  ASSERT_NE(reindex, nullptr);
  EXPECT_EQ(reindex->contract.facets.back(), "bounded-index");
  EXPECT_TRUE(reindex->parameters[0].required);
}

TEST(PhotosCatalogueBuildersTest, LibraryEdits) {
  // create-album trims the id and name and builds SaveAlbum with the create flag set.
  // set-favorites passes its ids and flag through unchanged.
  EXPECT_EQ(built_edit(build(plain(), "photos.library", "create-album",
                             Json{{"id", " photos.album:new "}, {"name", " New "}, {"photo_ids", Json::array({kPhoto})}})),
            PhotosAction(action::SaveAlbum{"photos.album:new", "New", {kPhoto}, true}));
  EXPECT_EQ(built_edit(build(plain(), "photos.library", "set-favorites",
                             Json{{"photo_ids", Json::array({kPhoto})}, {"favorite", true}})),
            PhotosAction(action::SetFavorites{{kPhoto}, true}));
  // A batch needs at least one photograph.
  EXPECT_TRUE(build(plain(), "photos.library", "set-favorites", Json{{"photo_ids", Json::array()}, {"favorite", true}})
                  .is_failure());
}

// Starts from one photograph with every apply_ flag false, then overwrites or adds the case's
// keys. Each case therefore switches on only the dimensions it tests.
Json batch(Json extra) {
  Json arguments{{"photo_ids", Json::array({kPhoto})}, {"apply_folder", false}, {"apply_people", false},
                 {"apply_tags", false},   {"apply_captured_at", false},          {"apply_location", false}};
  for (auto& [key, value] : extra.items()) arguments[key] = value;
  return arguments;
}

TEST(PhotosCatalogueBuildersTest, MetadataBatchReadsEachDimension) {
  using Labels = LabelUpdate;
  using Text = ValueUpdate<std::string>;
  using Place = ValueUpdate<PhotoLocation>;
  const PhotoLocation quay{1.5, 2.5, "Quay", {"user", "shared"}};
  const PhotoLocation unnamed{1.5, 2.5, std::nullopt, {"user", "shared"}};
  struct Case {
    const char* name;
    Json extra;
    Text folder;
    Labels people;
    Labels tags;
    Text captured_at;
    Place location;
  };
  // A dimension whose apply_ flag is false is kept; one applied with a blank or missing value is
  // cleared. Labels are split on commas and trimmed, with empty entries dropped, so "Ann, Bo"
  // gives [Ann, Bo] and "sea," gives [sea]. Without a mode, labels are set, and a set with none
  // clears. A location needs both coordinates and gets user/shared provenance and a trimmed place
  // label.
  const Case cases[] = {
      {"nothing applied keeps everything", Json::object(), {Text::Keep{}}, {Labels::Keep{}}, {Labels::Keep{}},
       {Text::Keep{}}, {Place::Keep{}}},
      {"applied values set", Json{{"apply_folder", true}, {"folder", " Trips "}, {"apply_captured_at", true},
                                  {"captured_at", "2024-05-06"}},
       {Text::Set{"Trips"}}, {Labels::Keep{}}, {Labels::Keep{}}, {Text::Set{"2024-05-06"}}, {Place::Keep{}}},
      {"applied without a value clears", Json{{"apply_folder", true}, {"folder", "  "}, {"apply_captured_at", true}},
       {Text::Clear{}}, {Labels::Keep{}}, {Labels::Keep{}}, {Text::Clear{}}, {Place::Keep{}}},
      {"modes", Json{{"apply_people", true}, {"people_mode", "add"}, {"people", "Ann, Bo"}, {"apply_tags", true},
                     {"tags_mode", "remove"}, {"tags", "sea,"}},
       {Text::Keep{}}, {Labels::Add{{"Ann", "Bo"}}}, {Labels::Remove{{"sea"}}}, {Text::Keep{}}, {Place::Keep{}}},
      {"clear ignores the labels", Json{{"apply_people", true}, {"people_mode", "clear"}, {"people", "Ann"}},
       {Text::Keep{}}, {Labels::Clear{}}, {Labels::Keep{}}, {Text::Keep{}}, {Place::Keep{}}},
      {"set without labels clears", Json{{"apply_tags", true}, {"tags", " , "}}, {Text::Keep{}}, {Labels::Keep{}},
       {Labels::Clear{}}, {Text::Keep{}}, {Place::Keep{}}},
      {"location with both coordinates", Json{{"apply_location", true}, {"latitude", 1.5}, {"longitude", 2.5},
                                              {"place", " Quay "}},
       {Text::Keep{}}, {Labels::Keep{}}, {Labels::Keep{}}, {Text::Keep{}}, {Place::Set{quay}}},
      {"location without a place label", Json{{"apply_location", true}, {"latitude", 1.5}, {"longitude", 2.5}},
       {Text::Keep{}}, {Labels::Keep{}}, {Labels::Keep{}}, {Text::Keep{}}, {Place::Set{unnamed}}},
      {"location missing a coordinate clears", Json{{"apply_location", true}, {"latitude", 1.5}}, {Text::Keep{}},
       {Labels::Keep{}}, {Labels::Keep{}}, {Text::Keep{}}, {Place::Clear{}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PhotosAction expected =
        action::SetMetadataBatch{{kPhoto}, c.folder, c.people, c.tags, c.captured_at, c.location};
    EXPECT_EQ(built_edit(build(plain(), "photos.library", "set-metadata-batch", batch(c.extra))), expected);
  }
}

TEST(PhotosCatalogueBuildersTest, MetadataBatchModesAreComparedExactly) {
  // The choices are the planner's guide; a mode outside them still builds, as a set.
  const ActionSpec* spec = find_action(plain(), "photos.library", "set-metadata-batch");
  ASSERT_NE(spec, nullptr);
  // Clearing every parameter's choices lets the miscased mode Add bind. The builder matches modes
  // exactly, so it falls back to setting [Ann].
  auto free_params = spec->parameters;
  for (auto& param : free_params) param.choices.clear();
  auto args = ActionArgs::bind_json(free_params, batch(Json{{"apply_people", true}, {"people_mode", "Add"}, {"people", "Ann"}}));
  ASSERT_TRUE(args) << args.error().display();
  const auto built = built_edit(spec->build(*args));
  const auto* edit = std::get_if<action::SetMetadataBatch>(&built);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->people, LabelUpdate{LabelUpdate::Set{{"Ann"}}});
}

TEST(PhotosCatalogueBuildersTest, PhotographEdits) {
  // open on a photograph builds SelectPhoto. favorite builds the opposite of the current state,
  // and its label follows that state.
  EXPECT_EQ(built_edit(build(plain(), kPhoto, "open")), PhotosAction(action::SelectPhoto{kPhoto}));
  EXPECT_EQ(built_edit(build(plain(), kPhoto, "favorite")), PhotosAction(action::SetFavorite{kPhoto, true}));
  const auto favorite = catalogue_with(Edits{}, true);
  EXPECT_EQ(built_edit(build(favorite, kPhoto, "favorite")), PhotosAction(action::SetFavorite{kPhoto, false}));
  EXPECT_EQ(find_action(favorite, kPhoto, "favorite")->label, "Remove favorite");
  EXPECT_EQ(find_action(plain(), kPhoto, "favorite")->label, "Favorite");

  // A blank folder becomes nullopt, empty comma entries are dropped, the capture text is trimmed,
  // and absent tags give an empty list.
  EXPECT_EQ(built_edit(build(plain(), kPhoto, "set-metadata",
                             Json{{"folder", "  "}, {"people", "Ann, , Bo ,"}, {"captured_at", " 2024-05-06 "}})),
            PhotosAction(action::SetMetadata{kPhoto, std::nullopt, {"Ann", "Bo"}, {}, "2024-05-06"}));

  // The source text is trimmed to exif, and the scope comes out shared.
  EXPECT_EQ(built_edit(build(plain(), kPhoto, "set-location",
                             Json{{"latitude", 1.5}, {"longitude", 2.5}, {"label", "Quay"}, {"source", " exif "}})),
            PhotosAction(action::SetPhotoLocation{kPhoto, PhotoLocation{1.5, 2.5, "Quay", {"exif", "shared"}}}));

  // Binding insists on both coordinates; should one be missing anyway, it stays not-a-number,
  // which JSON writes as null, and the edit is refused when it is decoded to be applied.
  const ActionSpec* locate = find_action(plain(), kPhoto, "set-location");
  ASSERT_NE(locate, nullptr);
  // Every parameter is made optional so that latitude alone binds, which the required coordinates
  // would otherwise prevent.
  auto optional_params = locate->parameters;
  for (auto& param : optional_params) param.required = false;
  auto args = ActionArgs::bind_json(optional_params, Json{{"latitude", 1.5}});
  ASSERT_TRUE(args);
  const auto built = locate->build(*args);
  ASSERT_TRUE(built.is_encoded()) << built.debug();
  EXPECT_EQ(built.encoded_value().json,
            R"({"SetPhotoLocation":{"photo_id":")" + kPhoto +
                R"(","location":{"latitude":1.5,"longitude":null,"label":null,"provenance":{"source":"user","scope":"shared"}}}})");
  EXPECT_FALSE(decode_action(built.encoded_value().json));

  EXPECT_EQ(built_edit(build(plain(), kPhoto, "remove")), PhotosAction(action::RemovePhoto{kPhoto}));
  // clear-location is offered only when the photograph has a location.
  EXPECT_EQ(find_action(plain(), kPhoto, "clear-location"), nullptr);
  const auto located_catalogue = catalogue_with(Edits{}, false, true);
  EXPECT_EQ(built_edit(build(located_catalogue, kPhoto, "clear-location")), PhotosAction(action::ClearPhotoLocation{kPhoto}));
  // The place key is built from the coordinates and the label: 1.5 and 2.5 appear as 15000 and
  // 25000, followed by Quay.
  EXPECT_EQ(built_operation(build(located_catalogue, kPhoto + "#location", "view-place")),
            R"({"ViewPlace":{"place_key":"15000:25000:Quay"}})");
  // Text recognition is an operation, not a document edit, and it asks for language eng.
  EXPECT_EQ(built_operation(build(plain(), kPhoto, "recognize-text")),
            R"({"AnalyzeText":{"resource_id":")" + kPhoto + R"(","language":"eng"}})");
}

TEST(PhotosCatalogueBuildersTest, AlbumAndPersonEdits) {
  const std::string album = "photos.album:trip";
  // Album names are trimmed, and an empty membership list still builds. save without photo_ids
  // builds an update (create flag false) with no photographs.
  EXPECT_EQ(built_edit(build(plain(), album, "rename", Json{{"name", " Trip 2 "}})),
            PhotosAction(action::RenameAlbum{album, "Trip 2"}));
  EXPECT_EQ(built_edit(build(plain(), album, "set-membership", Json{{"photo_ids", Json::array()}})),
            PhotosAction(action::SetAlbumMembership{album, {}}));
  EXPECT_EQ(built_edit(build(plain(), album, "save", Json{{"name", "Trip"}})),
            PhotosAction(action::SaveAlbum{album, "Trip", {}, false}));
  EXPECT_EQ(built_edit(build(plain(), album, "remove")), PhotosAction(action::RemoveAlbum{album}));
  EXPECT_EQ(built_operation(build(plain(), album, "open")), R"({"ViewAlbum":{"album_id":"photos.album:trip"}})");

  const Resource* library = find_resource(plain(), "photos.library");
  ASSERT_NE(library, nullptr);
  // Person resources are found as children of the library with kind photos.person. The single id
  // is taken from the catalogue rather than written out, and its actions name the person by label,
  // Anna.
  const auto persons = child_ids(*library, "photos.person");
  ASSERT_EQ(persons.size(), 1u);
  const std::string& anna = persons[0];
  EXPECT_EQ(built_edit(build(plain(), anna, "rename", Json{{"name", " Anne "}})),
            PhotosAction(action::RenamePerson{"Anna", "Anne"}));
  EXPECT_EQ(built_edit(build(plain(), anna, "set-membership", Json{{"photo_ids", Json::array({kPhoto})}})),
            PhotosAction(action::SetPersonMembership{"Anna", {kPhoto}}));
  EXPECT_EQ(built_edit(build(plain(), anna, "remove-person")), PhotosAction(action::RemovePerson{"Anna"}));
  EXPECT_EQ(built_operation(build(plain(), anna, "open")), R"({"ViewPerson":{"person":"Anna"}})");
  // The people collection can give a new label, trimmed from " Cy ", its membership.
  EXPECT_EQ(built_edit(build(plain(), "photos.people", "set-person-membership",
                             Json{{"name", " Cy "}, {"photo_ids", Json::array({kPhoto})}})),
            PhotosAction(action::SetPersonMembership{"Cy", {kPhoto}}));
}

// Document edits are marked as such, except selecting a photograph; destructive ones say so.
TEST(PhotosCatalogueBuildersTest, MarksOfTheActions) {
  // One turn makes reset available and the location makes clear-location available, so the survey
  // covers those actions too.
  const auto resources = catalogue_with(Edits{Rect01{0, 0, 1, 1}, 1}, false, true);
  // Only parameterless actions are built; the others get a failure placeholder, which is not
  // encoded and is skipped. For each built action, changes_document must equal being a
  // photos.action edit, except opening a photograph: that is an edit but is not marked as changing
  // the document.
  for (const auto& surveyed : vesk_actions::door::survey(resources)) {
    SCOPED_TRACE(surveyed.resource_id + "#" + surveyed.action_id);
    const ActionSpec* spec = find_action(resources, surveyed.resource_id, surveyed.action_id);
    ASSERT_NE(spec, nullptr);
    // Empty arguments bound for each surveyed action; only parameterless builders use them.
    auto args = ActionArgs::bind_json({}, Json::object());
    const auto built = spec->parameters.empty() ? spec->build(*args) : EncodedAction::failure("", "");
    if (built.is_encoded()) {
      const bool is_edit = built.encoded_value().kind == "photos.action";
      const bool selects = surveyed.resource_id == kPhoto && surveyed.action_id == "open";
      EXPECT_EQ(surveyed.changes_document, is_edit && !selects);
    }
  }
  // Removing a photograph, clearing its location and removing an album must be marked destructive;
  // setting a favorite must not.
  const std::pair<std::string, std::string> destructive[] = {
      {kPhoto, "remove"}, {kPhoto, "clear-location"}, {"photos.album:trip", "remove"}};
  for (const auto& [resource, action] : destructive) {
    const ActionSpec* spec = find_action(resources, resource, action);
    ASSERT_NE(spec, nullptr) << resource << "#" << action;
    EXPECT_TRUE(spec->is_destructive) << resource << "#" << action;
  }
  EXPECT_FALSE(find_action(resources, kPhoto, "favorite")->is_destructive);
}

}  // namespace
}  // namespace photos
