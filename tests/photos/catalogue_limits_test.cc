// The bounds of the photos catalogue and the texts it states: caps on every kind of child with
// counts that still cover the whole library, place and capture-day keys, long texts cut into
// parts, label lists, provenance and displayed sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <limits>

#include "catalogue_support.h"
#include "photos/catalogue.h"
#include "photos/library_document.h"
#include "photos/library_keys.h"

namespace photos {
namespace {

using namespace photos::testing;

const LocalAnalysis kUnavailable = LocalAnalysisUnavailable{kLocalVisionUnavailableMessage};

// Builds a distinct photograph for each index, named from 1000 + i: 0 gives
// "photos.photo:path:p1000.jpg". For i below 9000 every name has the same length, so names compare
// in the same order as i. The 10 x 10 image is what the size summary near the end reports.
LibraryPhoto numbered_photo(std::size_t i) {
  LibraryPhoto p;
  const std::string name = "p" + std::to_string(1000 + i) + ".jpg";
  p.id = "photos.photo:path:" + name;
  p.image = {name, name, 10, 10, std::nullopt};
  return p;
}

// Catalogues a library with no open image, no edits and local vision reported unavailable through
// kUnavailable.
std::vector<Resource> catalogue_of_library(PhotoLibrary library) {
  return catalogue_of(CatalogueSource{std::move(library), std::nullopt, Edits{}, kUnavailable});
}

// Relies on the catalogue putting the library resource last in the returned vector.
const Resource& library_of(const std::vector<Resource>& resources) { return resources.back(); }

// Pads only values below 10: 7 gives "07", 12 gives "12". Values of 100 or more stay three digits
// wide.
std::string two_digits(std::size_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Each case adds more items than one parent shows. It checks that the parent lists only the cap,
// while the count label, when the case names one, still states every item.
TEST(PhotosCatalogueLimitsTest, EveryKindOfChildIsCappedWhileCountsCoverTheLibrary) {
  struct Case {
    const char* name;
    std::size_t items;
    std::function<void(PhotoLibrary&, std::size_t)> add;  // adds item i
    const char* parent;
    const char* kind;
    std::size_t shown;
    const char* count_id;
    std::string count_label;
  };
  const Case cases[] = {
      {"photographs", 50, [](PhotoLibrary& l, std::size_t i) { l.photos.push_back(numbered_photo(i)); },
       "photos.library", "photos.photo", 48, "photos.timeline#count", "50 photographs"},
      {"albums", 30,
       [](PhotoLibrary& l, std::size_t i) { l.albums.push_back(Album{"photos.album:a" + std::to_string(i), "A", {}}); },
       "photos.albums", "photos.album", 24, "photos.albums#count", "30 albums"},
      {"places", 30,
       [](PhotoLibrary& l, std::size_t i) {
         auto p = numbered_photo(i);
         // Latitude i and longitude 0 give each photograph its own place key. All 30 latitudes lie
         // inside the valid range.
         p.location = PhotoLocation{static_cast<double>(i), 0, std::nullopt, {}};
         l.photos.push_back(p);
       },
       "photos.places", "photos.place", 24, "photos.places#count", "30 located photographs"},
      {"months", 30,
       [](PhotoLibrary& l, std::size_t i) {
         auto p = numbered_photo(i);
         // Year 2000 + i / 12 and month i % 12 + 1: i = 13 gives "2001-02-01", so the 30
         // photographs fall in 30 distinct months.
         p.captured_at = std::to_string(2000 + i / 12) + "-" + two_digits(i % 12 + 1) + "-01";
         l.photos.push_back(p);
       },
       "photos.timeline", "photos.timeline.month", 24, "photos.timeline#count", "30 photographs"},
      {"days", 60,
       [](PhotoLibrary& l, std::size_t i) {
         auto p = numbered_photo(i);
         // Month i / 28 + 1 and day i % 28 + 1: i = 59 gives "2024-03-04". Keeping days at 28 or
         // below makes all 60 dates valid and distinct.
         p.captured_at = "2024-" + two_digits(i / 28 + 1) + "-" + two_digits(i % 28 + 1) + "T12:00:00Z";
         l.photos.push_back(p);
       },
       "photos.timeline", "photos.timeline.day", 48, "photos.timeline#count", "60 photographs"},
      {"folders", 30,
       [](PhotoLibrary& l, std::size_t i) {
         auto p = numbered_photo(i);
         // Folders f00 to f29 have no count resource, so the case leaves count_id empty and only
         // the cap is checked.
         p.folder = "f" + two_digits(i);
         l.photos.push_back(p);
       },
       "photos.library", "photos.folder", 24, "", ""},
      {"people", 30,
       [](PhotoLibrary& l, std::size_t i) {
         auto p = numbered_photo(i);
         p.people = {"person " + two_digits(i)};
         l.photos.push_back(p);
       },
       "photos.library", "photos.person", 24, "photos.people#approved-count", "30 approved people"},
      {"objects", 30,
       [](PhotoLibrary& l, std::size_t i) {
         auto p = numbered_photo(i);
         // The analysis must exist before its object list is set through the optional.
         p.analysis = ImageAnalysis{};
         p.analysis->objects = {"o" + two_digits(i)};
         l.photos.push_back(p);
       },
       "photos.library", "photos.object", 24, "", ""},
      {"pets", 30,
       [](PhotoLibrary& l, std::size_t i) {
         auto p = numbered_photo(i);
         p.analysis = ImageAnalysis{};
         p.analysis->pets = {"pet" + two_digits(i)};
         l.photos.push_back(p);
       },
       "photos.library", "photos.pet", 24, "", ""},
  };
  for (const auto& c : cases) {
    // Puts the case name in every failure reported inside the loop.
    SCOPED_TRACE(c.name);
    PhotoLibrary library;
    for (std::size_t i = 0; i < c.items; ++i) c.add(library, i);
    const auto resources = catalogue_of_library(library);
    const Resource* parent = find_resource(resources, c.parent);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(child_ids(*parent, c.kind).size(), c.shown);
    // An empty count_id skips the label check for cases that publish no count.
    if (*c.count_id) {
      EXPECT_EQ(label_of(resources, c.count_id), c.count_label);
    }
  }
}

TEST(PhotosCatalogueLimitsTest, TheFirstPhotographsInLibraryOrderAreShown) {
  PhotoLibrary library;
  // Photographs are pushed from 49 down to 0. Showing the first 48 in library order gives 49 first
  // and 2 last, not the lowest ids.
  for (std::size_t i = 50; i-- > 0;) library.photos.push_back(numbered_photo(i));
  const auto ids = child_ids(library_of(catalogue_of_library(library)), "photos.photo");
  ASSERT_EQ(ids.size(), 48u);
  EXPECT_EQ(ids.front(), numbered_photo(49).id);
  EXPECT_EQ(ids.back(), numbered_photo(2).id);
}

// Photographs and albums a peer stored under an empty id: no resource, so no operation id of
// theirs can meet another's, while the counts still include them.
TEST(PhotosCatalogueLimitsTest, EmptyIdsPublishNoResourceAndOperationIdsStayDistinct) {
  PhotoLibrary library;
  LibraryPhoto blank = numbered_photo(1);
  // The blank photograph and the blank album must still be counted below, though neither gets a
  // resource.
  blank.id = "";
  library.photos = {blank, numbered_photo(2)};
  library.albums = {Album{"", "Blank", {}}, Album{"photos.album:a", "A", {}}};
  const auto resources = catalogue_of_library(library);
  const Resource& lib = library_of(resources);
  EXPECT_EQ(child_ids(lib, "photos.photo"), (std::vector<std::string>{numbered_photo(2).id}));
  const Resource* albums = find_resource(resources, "photos.albums");
  ASSERT_NE(albums, nullptr);
  EXPECT_EQ(child_ids(*albums, "photos.album"), (std::vector<std::string>{"photos.album:a"}));
  // Both totals are 2, so the entries with empty ids still count.
  EXPECT_EQ(label_of(resources, "photos.albums#count"), "2 albums");
  EXPECT_EQ(label_of(resources, "photos.timeline#count"), "2 photographs");

  std::set<std::string> operation_ids;
  // Every resource id joined with each of its action ids must be new across the whole tree. A
  // failed insert names the duplicate.
  std::function<void(const Resource&)> walk = [&](const Resource& r) {
    for (const auto& action : r.actions) {
      EXPECT_TRUE(operation_ids.insert(r.id + "#" + action.id).second) << r.id << "#" << action.id;
    }
    for (const auto& child : r.children) walk(child);
  };
  for (const auto& r : resources) walk(r);
}

TEST(PhotosCatalogueLimitsTest, LabelGroupsAreTheFirstInByteOrder) {
  PhotoLibrary library;
  auto photo = numbered_photo(0);
  // Adds "tag a" to "tag x", 24 labels. With "Zebra" and "apple" there are 26, two more than are
  // shown.
  for (char c = 'a'; c < 'a' + 24; ++c) photo.tags.push_back(std::string("tag ") + c);
  photo.tags.push_back("Zebra");
  photo.tags.push_back("apple");
  library.photos = {photo, numbered_photo(1)};
  // The second photograph shares "Zebra", so its group counts 2 photographs.
  library.photos[1].tags = {"Zebra"};
  const auto resources = catalogue_of_library(library);
  std::vector<std::string> labels;
  for (const auto& child : library_of(resources).children) {
    if (child.kind == "photos.tag") labels.push_back(child.label);
  }
  ASSERT_EQ(labels.size(), 24u);
  // In byte order 'Z' (0x5A) comes before 'a' (0x61), and "apple" before "tag ...". The 24 shown
  // are therefore "Zebra", "apple" and "tag a" to "tag v", and labels[23] is the 22nd tag, "tag
  // v".
  EXPECT_EQ(labels[0], "Zebra");
  EXPECT_EQ(labels[1], "apple");
  EXPECT_EQ(labels[23], "tag v");
  const std::string zebra = label_resource_id("photos.tag:", "Zebra");
  EXPECT_EQ(label_of(resources, zebra + "#count"), "2 photographs");
  // The open action carries the tag text itself, not the resource id.
  EXPECT_EQ(built_operation(build(resources, zebra, "open")), R"({"ViewTag":{"tag":"Zebra"}})");
}

TEST(PhotosCatalogueLimitsTest, PlacesGroupEqualKeysAndKeepTheFirstLabel) {
  PhotoLibrary library;
  auto a = numbered_photo(0);
  a.location = PhotoLocation{48.85661, 2.35222, std::nullopt, {}};
  auto b = numbered_photo(1);
  // This latitude differs from a's only in the fifth decimal. Both give the key 488566, so the two
  // photographs form one place group.
  b.location = PhotoLocation{48.85664, 2.35222, std::nullopt, {}};
  auto outside = numbered_photo(2);
  // Latitude 95 gets no place and is left out of the located count, which stays at 2.
  outside.location = PhotoLocation{95, 0, std::nullopt, {}};  // not a valid location
  library.photos = {a, b, outside};
  const auto resources = catalogue_of_library(library);
  const std::string place = label_resource_id("photos.place:", "488566:23522:");
  // Neither photograph names its location, so the group label falls back to "Shared location".
  EXPECT_EQ(label_of(resources, place), "Shared location");
  EXPECT_EQ(label_of(resources, place + "#count"), "2 photographs");
  EXPECT_EQ(label_of(resources, "photos.places#count"), "2 located photographs");
  EXPECT_EQ(child_ids(*find_resource(resources, "photos.places"), "photos.place").size(), 1u);
  EXPECT_EQ(built_operation(build(resources, place, "open")), R"({"ViewPlace":{"place_key":"488566:23522:"}})");
}

TEST(PhotosCatalogueLimitsTest, PlaceKeys) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    PhotoLocation location;
    const char* key;
  };
  // The expected keys show each coordinate times 10000, rounded half away from zero. The Sydney
  // latitude -338678.5 becomes -338679, and 0.00005 becomes 1.
  const Case cases[] = {
      {{48.85661, 2.35222, std::nullopt, {}}, "488566:23522:"},
      {{48.85664, 2.35222, std::nullopt, {}}, "488566:23522:"},
      {{-33.86785, 151.20732, "Sydney", {}}, "-338679:1512073:Sydney"},
      {{0.00005, -0.00005, "", {}}, "1:-1:"},
      {{nan, 1e12, std::nullopt, {}}, "0:2147483647:"},
      {{-1e12, 0, "a:b", {}}, "-2147483648:0:a:b"},
  };
  for (const auto& c : cases) EXPECT_EQ(place_key(c.location), c.key);
  // With no name the label is "Shared location". A name, even at 0, 0, becomes the label.
  EXPECT_EQ(place_label(PhotoLocation{}), "Shared location");
  EXPECT_EQ(place_label(PhotoLocation{0, 0, "Quay", {}}), "Quay");
}

TEST(PhotosCatalogueLimitsTest, CaptureDayKeys) {
  struct Case {
    const char* captured_at;
    std::optional<std::string> day;
  };
  // A day is taken from a leading YYYY-MM-DD that is a real calendar date, and any trailing text
  // is ignored. 2024 and 2000 have a 29 February, 2023 and 1900 do not. Month 13, day 0, a
  // one-digit month, slashes, a missing day, an empty string and full-width digits all give no
  // day.
  const Case cases[] = {
      {"2024-05-06T07:08:09Z", "2024-05-06"}, {"2024-05-06", "2024-05-06"},  {"2024-02-29", "2024-02-29"},
      {"2000-02-29 noon", "2000-02-29"},       {"2023-02-29", std::nullopt}, {"1900-02-29", std::nullopt},
      {"2024-04-31", std::nullopt},           {"2024-13-01", std::nullopt}, {"2024-00-10", std::nullopt},
      {"2024-05-00", std::nullopt},           {"2024-5-06", std::nullopt},  {"2024/05/06", std::nullopt},
      {"2024-05", std::nullopt},              {"", std::nullopt},           {"２０２４-05-06", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(capture_day_key(c.captured_at), c.day) << c.captured_at;

  PhotoLibrary library;
  auto may = numbered_photo(0);
  may.captured_at = "2024-05-06T07:08:09Z";
  auto never = numbered_photo(1);
  // An impossible date gives the photograph no month or day, so the timeline shows one month.
  never.captured_at = "2023-02-29";
  library.photos = {may, never};
  const auto resources = catalogue_of_library(library);
  EXPECT_EQ(label_of(resources, "photos.timeline:month:2024-05#count"), "1 photographs");
  EXPECT_EQ(label_of(resources, "photos.timeline:day:2024-05-06#count"), "1 photographs");
  EXPECT_EQ(child_ids(*find_resource(resources, "photos.timeline"), "photos.timeline.month").size(), 1u);
  // The day resource opens the timeline anchored on that day.
  EXPECT_EQ(built_operation(build(resources, "photos.timeline:day:2024-05-06", "open")),
            R"({"ViewTimeline":{"anchor":{"Day":{"day":"2024-05-06"}}}})");
  EXPECT_EQ(find_action(resources, "photos.timeline:month:2024-05", "open")->label, "Open month in timeline");
}

// The analysis of the one photograph of a library.
std::vector<Resource> analysed(const ImageAnalysis& analysis) {
  // Builds a one-photograph library whose only photograph carries the given analysis.
  PhotoLibrary library;
  library.photos = {numbered_photo(0)};
  library.photos[0].analysis = analysis;
  return catalogue_of_library(library);
}

// Id of the analysis resource of numbered_photo(0), under which the OCR and vision subtrees sit.
const std::string kAnalysis = numbered_photo(0).id + "#analysis";

TEST(PhotosCatalogueLimitsTest, LongTextsAreCutIntoBoundedParts) {
  struct Case {
    const char* name;
    std::string text;
    std::string label;
    std::vector<std::size_t> shown_part_bytes;
  };
  // Parts hold at most 480 bytes. The label counts characters and all parts: 1000 ASCII characters
  // make 480 + 480 + 40. Empty text has no parts.
  const Case cases[] = {
      {"1000 ASCII characters", std::string(1000, 'a'), "Recognized text · 1000 characters · 3 parts", {480, 480, 40}},
      {"empty", "", "Recognized text · 0 characters · 0 parts", {}},
      {"one character", "a", "Recognized text · 1 character · 1 part", {1}},
      // 161 three-byte characters: a part holds 160 of them (480 bytes), the next the last one.
      {"characters never split",
       [] {
         std::string euros;
         // Each euro sign takes three bytes, so 160 fill 480 bytes and the 161st starts a second
         // part.
         for (int i = 0; i < 161; ++i) euros += "\u20ac";
         return euros;
       }(),
       "Recognized text · 161 characters · 2 parts", {480, 3}},
      {"13 parts show 12", std::string(13 * 480, 'b'), "Recognized text · 6240 characters · 13 parts",
       std::vector<std::size_t>(12, 480)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageAnalysis analysis;
    analysis.ocr_text = c.text;
    const auto resources = analysed(analysis);
    const Resource* text = find_resource(resources, kAnalysis + "/ocr/text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->label, c.label);
    EXPECT_EQ(text->kind, "photos.analysis.ocr.text");
    std::vector<std::size_t> bytes;
    for (std::size_t i = 0; i < text->children.size(); ++i) {
      // Part ids are the text id followed by "/" and the part index from 0.
      EXPECT_EQ(text->children[i].id, text->id + "/" + std::to_string(i));
      EXPECT_EQ(text->children[i].kind, "photos.analysis.ocr.text.part");
      // Label size is in bytes, which is what the part bounds measure.
      bytes.push_back(text->children[i].label.size());
    }
    EXPECT_EQ(bytes, c.shown_part_bytes);
  }
}

TEST(PhotosCatalogueLimitsTest, LabelListsAndProvenance) {
  ImageAnalysis analysis;
  analysis.objects = {"door"};
  analysis.people = {"Ann", "Bo"};
  // 500 characters make a 480-byte part and a 20-byte part, as the engine label's "2 parts"
  // states.
  analysis.provenance.engine = std::string(500, 'e');
  // The OCR text is empty here, so this language gives no OCR provenance, and the refresh below
  // asks for "eng".
  analysis.provenance.language = "deu";
  const auto resources = analysed(analysis);
  const std::string vision = kAnalysis + "/vision";
  EXPECT_EQ(label_of(resources, vision + "/objects"), "1 object");
  EXPECT_EQ(label_of(resources, vision + "/objects/0"), "door");
  EXPECT_EQ(label_of(resources, vision + "/pets"), "0 pets");
  // Counts use their own plural forms: "1 object", "0 pets", "2 persons".
  EXPECT_EQ(label_of(resources, vision + "/people"), "2 persons");
  EXPECT_EQ(label_of(resources, vision + "/people/1"), "Bo");
  // Objects name who made them; recognised text is empty and has no provenance of its own.
  EXPECT_EQ(label_of(resources, vision + "/provenance"), "Visual analysis provenance");
  EXPECT_EQ(label_of(resources, vision + "/provenance/source"), "source: user");
  EXPECT_EQ(label_of(resources, vision + "/provenance/model"), "Model: Not recorded");
  EXPECT_EQ(label_of(resources, vision + "/provenance/revision"), "Model revision: Not recorded");
  // The long engine name is reported as a cut text, not printed in full.
  EXPECT_EQ(label_of(resources, vision + "/provenance/engine"), "engine · 500 characters · 2 parts");
  EXPECT_EQ(find_resource(resources, kAnalysis + "/ocr/provenance"), nullptr);
  // Without a provenance of its own, recognition runs again in the default language.
  EXPECT_EQ(built_operation(build(resources, kAnalysis + "/ocr", "refresh")),
            R"({"AnalyzeText":{"resource_id":")" + numbered_photo(0).id + R"(","language":"eng"}})");

  ImageAnalysis recognised;
  recognised.ocr_text = "EXIT";
  // With recognised text the provenance language appears under ocr and is reused by refresh.
  recognised.provenance.language = "fra";
  const auto with_text = analysed(recognised);
  EXPECT_EQ(label_of(with_text, kAnalysis + "/ocr/provenance/language"), "language: fra");
  // This analysis has no objects, pets or people, and no vision provenance resource is published.
  EXPECT_EQ(find_resource(with_text, kAnalysis + "/vision/provenance"), nullptr);
  EXPECT_EQ(built_operation(build(with_text, kAnalysis + "/ocr", "refresh")),
            R"({"AnalyzeText":{"resource_id":")" + numbered_photo(0).id + R"(","language":"fra"}})");
}

TEST(PhotosCatalogueLimitsTest, DisplayedSizeOfTheOpenPhotograph) {
  struct Case {
    Edits edits;
    const char* label;
  };
  // The open image is 1000 x 501. Halving gives 500 x 250.5, shown as 251. Rotation 3 swaps the
  // sides, rotation 2 keeps them. The smallest crop still shows 1 x 1.
  const Case cases[] = {
      {{{0, 0, 1, 1}, 0}, "1000 x 501 pixels"},
      {{{0, 0, 0.5, 0.5}, 0}, "500 x 251 pixels"},  // 250.5 rounds away from zero
      {{{0, 0, 0.5, 0.5}, 3}, "251 x 500 pixels"},
      {{{0.5, 0.5, 1, 1}, 2}, "500 x 251 pixels"},  // the crop is held inside the image
      {{{0, 0, 0.0001, 0.0001}, 0}, "1 x 1 pixels"},
  };
  for (const auto& c : cases) {
    const auto resources = catalogue_of(
        CatalogueSource{PhotoLibrary{}, OpenImage{"a.jpg", "a.jpg", 1000, 501, std::nullopt}, c.edits, kUnavailable});
    EXPECT_EQ(label_of(resources, "photos.image:a.jpg#size"), c.label);
  }
}

TEST(PhotosCatalogueLimitsTest, AnOperationThatCannotBeWrittenIsLeftOutAlone) {
  PhotoLibrary library;
  auto photo = numbered_photo(0);
  // "caf\xC3" ends in a lone UTF-8 lead byte. It keeps its resource but loses its actions, while
  // "fine" keeps its open action.
  photo.tags = {"caf\xC3", "fine"};
  library.photos = {photo};
  const auto resources = catalogue_of_library(library);
  const Resource* broken = find_resource(resources, label_resource_id("photos.tag:", "caf\xC3"));
  ASSERT_NE(broken, nullptr);
  EXPECT_TRUE(broken->actions.empty());
  EXPECT_NE(find_action(resources, label_resource_id("photos.tag:", "fine"), "open"), nullptr);
}

TEST(PhotosCatalogueLimitsTest, MetadataSummaryOfAPhotograph) {
  PhotoLibrary library;
  auto photo = numbered_photo(0);
  photo.folder = "Trips";
  photo.people = {"Ann", "Bo"};
  photo.captured_at = "2024-05-06";
  // Two sources in the location produce the "explicitly shared from device" wording checked below.
  photo.location = PhotoLocation{1, 2, std::nullopt, {"device", "shared"}};
  photo.analysis = ImageAnalysis{};
  photo.analysis->pets = {"cat", "dog"};
  library.photos = {photo, numbered_photo(1)};
  const auto resources = catalogue_of_library(library);
  // Only the fields a photograph has are joined with " · ". The second photograph has none, so it
  // gets no metadata resource at all.
  EXPECT_EQ(label_of(resources, photo.id + "#metadata"),
            "Folder: Trips · People: Ann, Bo · Captured: 2024-05-06 · Place: Shared location · Pets: cat, dog");
  EXPECT_EQ(label_of(resources, photo.id + "#location"), "Shared location · explicitly shared from device");
  EXPECT_EQ(label_of(resources, photo.id + "#size"), "10 x 10 pixels");
  EXPECT_EQ(find_resource(resources, numbered_photo(1).id + "#metadata"), nullptr);
}

}  // namespace
}  // namespace photos
