// The records' JSON text form and the validators of crops, edits and locations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "photos/record_json.h"
#include "photos/validators.h"

namespace photos {
namespace {

// The expected text fixes the member order and shows how absent values are written. Each absent
// optional (image content, folder, captured_at, location, analysis) is written as null. The empty
// people and tags lists stay [], and favorite defaults to false.
TEST(PhotosRecordJson, WritesEveryFieldInOrderWithNullForAbsentValues) {
  LibraryPhoto photo;
  photo.id = "photos.photo:abc";
  // The braces fill path, name, width, height and content in that order, matching the members of
  // the "image" object in the expected text.
  photo.image = {"/p/a.jpg", "a.jpg", 640, 480, std::nullopt};
  EXPECT_EQ(to_text(photo),
            R"({"id":"photos.photo:abc","image":{"path":"/p/a.jpg","name":"a.jpg","width":640,"height":480,)"
            R"("content":null},"favorite":false,"folder":null,"people":[],"tags":[],"captured_at":null,)"
            R"("location":null,"analysis":null})");
}

// Here ImageAnalysis treats absent values differently from LibraryPhoto. An absent
// vision_provenance or ocr_provenance is left out of the text entirely instead of being written as
// null. The plain provenance is always written, with its default source "user" and scope "shared".
TEST(PhotosRecordJson, AnalysisLeavesAbsentComponentProvenancesOut) {
  ImageAnalysis analysis;
  analysis.description = "a dog";
  EXPECT_EQ(to_text(analysis),
            R"({"ocr_text":"","description":"a dog","objects":[],"pets":[],"people":[],"provenance":)"
            R"({"source":"user","engine":"","model_id":"","model_revision":"","language":"","content":"",)"
            R"("scope":"shared"}})");
  // Giving the component a default-constructed provenance makes its key appear with the same
  // user/shared defaults. The other component, still absent, stays out of the text.
  analysis.vision_provenance = AnalysisProvenance{};
  EXPECT_NE(to_text(analysis).find(R"("vision_provenance":{"source":"user")"), std::string::npos);
  EXPECT_EQ(to_text(analysis).find("ocr_provenance"), std::string::npos);
}

// Every optional member is filled here, so the equality checks also cover the members the first
// test writes as null.
TEST(PhotosRecordJson, RoundTripsEveryRecord) {
  LibraryPhoto photo;
  photo.id = "photos.photo:x";
  photo.image = {"/p/x.png", "x.png", 1, 2, std::string(64, 'a')};
  photo.favorite = true;
  photo.folder = "Trips";
  photo.people = {"Ann"};
  photo.tags = {"sea", "sun"};
  photo.captured_at = "2024-05-06T07:08:09Z";
  photo.location = PhotoLocation{12.5, -3.25, "Harbour", {"map", "shared"}};
  ImageAnalysis analysis;
  analysis.ocr_text = "EXIT";
  analysis.objects = {"door"};
  analysis.ocr_provenance = AnalysisProvenance{"local-ocr", "e", "m", "", "en", "", "shared"};
  photo.analysis = analysis;
  auto back = from_text<LibraryPhoto>(to_text(photo));
  // display_chain prints the decoding error, so a failed round trip reports why instead of only
  // failing the assertion.
  ASSERT_TRUE(back) << back.error().display_chain();
  EXPECT_EQ(*back, photo);

  // The library holds the one photo and an album whose single member id refers to it. Both lists
  // have to survive the round trip.
  PhotoLibrary library{{photo}, {Album{"photos.album:a", "A", {photo.id}}}};
  auto library_back = from_text<PhotoLibrary>(to_text(library));
  ASSERT_TRUE(library_back);
  EXPECT_EQ(*library_back, library);

  // Rect01 takes x, y, w and h in 0..1 units, matching the member names read back from JSON below.
  // Here the crop starts at (0.25, 0.5) and is 0.5 wide and 0.25 high. A rotation of 3 is the
  // largest quarter turn is_valid_edits accepts.
  Edits edits{Rect01{0.25, 0.5, 0.5, 0.25}, 3};
  auto edits_back = from_text<Edits>(to_text(edits));
  ASSERT_TRUE(edits_back);
  EXPECT_EQ(*edits_back, edits);
}

// Reading: required fields, defaults for the others, unknown members ignored, wrong types refused.
TEST(PhotosRecordJson, ReadsMissingAndExtraFields) {
  // "decodes" states whether from_text should return a value; "what" names the case in the failure
  // message.
  struct Case {
    const char* what;
    const char* text;
    bool decodes;
  };
  // The cases expect width and height to be non-negative integers that fit in 32 bits, so -1, 2^32
  // and 1.5 are all refused. Content is the only member that may be left out. A repeated member is
  // refused rather than letting the last value win.
  const Case image_cases[] = {
      {"complete", R"({"path":"p","name":"n","width":1,"height":2,"content":"c"})", true},
      {"content left out", R"({"path":"p","name":"n","width":1,"height":2})", true},
      {"unknown member", R"({"path":"p","name":"n","width":1,"height":2,"extra":[1,2]})", true},
      {"no path", R"({"name":"n","width":1,"height":2})", false},
      {"no name", R"({"path":"p","width":1,"height":2})", false},
      {"no width", R"({"path":"p","name":"n","height":2})", false},
      {"no height", R"({"path":"p","name":"n","width":1})", false},
      {"negative width", R"({"path":"p","name":"n","width":-1,"height":2})", false},
      {"width past 32 bits", R"({"path":"p","name":"n","width":4294967296,"height":2})", false},
      {"width as float", R"({"path":"p","name":"n","width":1.5,"height":2})", false},
      {"path as number", R"({"path":1,"name":"n","width":1,"height":2})", false},
      {"not an object", R"(["p","n",1,2])", false},
      {"duplicate member", R"({"path":"p","path":"q","name":"n","width":1,"height":2})", false},
      {"not JSON", R"({"path":)", false},
  };
  for (const auto& c : image_cases) {
    EXPECT_EQ(from_text<OpenImage>(c.text).has_value(), c.decodes) << c.what;
  }

  // A missing crop defaults to the full image, {0, 0, 1, 1}, but rotate_quarters has no default.
  auto edits = from_text<Edits>(R"({"rotate_quarters":2})");
  ASSERT_TRUE(edits);
  EXPECT_EQ(edits->crop, (Rect01{0, 0, 1, 1}));
  EXPECT_FALSE(from_text<Edits>(R"({"crop":{"x":0,"y":0,"w":1,"h":1}})")) << "rotation is required";
  // Decoding only checks that the value fits in 8 bits, so 256 fails here while 4 would still
  // decode. The 0..3 limit is enforced by is_valid_edits.
  EXPECT_FALSE(from_text<Edits>(R"({"rotate_quarters":256})")) << "past 8 bits";

  // Only latitude and longitude are required. The label stays absent and the provenance takes the
  // user/shared default.
  auto location = from_text<PhotoLocation>(R"({"latitude":1,"longitude":2})");
  ASSERT_TRUE(location);
  EXPECT_EQ(location->provenance, (LocationProvenance{"user", "shared"}));
  EXPECT_EQ(location->label, std::nullopt);
  EXPECT_FALSE(from_text<PhotoLocation>(R"({"latitude":1})"));

  // Every AnalysisProvenance member has a default, so an empty object decodes.
  auto provenance = from_text<AnalysisProvenance>("{}");
  ASSERT_TRUE(provenance);
  EXPECT_EQ(provenance->source, "user");
  EXPECT_EQ(provenance->scope, "shared");

  auto analysis = from_text<ImageAnalysis>("{}");
  ASSERT_TRUE(analysis);
  EXPECT_EQ(*analysis, ImageAnalysis{});

  // Unlike ImageAnalysis, the component records require a provenance member.
  EXPECT_FALSE(from_text<OcrAnalysisComponent>(R"({"text":"x"})")) << "provenance required";
  EXPECT_FALSE(from_text<VisionAnalysisComponent>(R"({"description":"","objects":[],"provenance":{}})"));

  // favorite may be left out, but an explicit null counts as the wrong type and is refused.
  auto photo = from_text<LibraryPhoto>(R"({"id":"i","image":{"path":"p","name":"n","width":1,"height":1},"favorite":null})");
  EXPECT_FALSE(photo) << "a null favorite is not a boolean";
  // A photo without an id is refused even though its image is complete.
  EXPECT_FALSE(from_text<LibraryPhoto>(R"({"image":{"path":"p","name":"n","width":1,"height":1}})"));
  EXPECT_FALSE(from_text<Album>(R"({"id":"photos.album:a"})"));
  // An album needs a name, while photo_ids defaults to an empty list.
  auto album = from_text<Album>(R"({"id":"photos.album:a","name":"A"})");
  ASSERT_TRUE(album);
  EXPECT_TRUE(album->photo_ids.empty());
  // Both of a library's lists have defaults, so an empty object equals a default-constructed
  // library.
  auto library = from_text<PhotoLibrary>("{}");
  ASSERT_TRUE(library);
  EXPECT_EQ(*library, PhotoLibrary{});
  EXPECT_FALSE(from_text<MetadataIndexEntry>(R"({"label":"x"})"));
}

// The cases expect each coordinate to lie in [0, 1], width and height to be above zero, and x+w
// and y+h to be at most 1. {0.5, 0.5, 0.5, 0.5} reaches the edge exactly and passes. {0.5, 0, 0.6,
// 1} ends at 1.1 and fails. NaN and infinity are refused.
TEST(PhotosValidators, RectBoundaries) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Rect01 rect;
    bool valid;
  };
  const Case cases[] = {
      {{0, 0, 1, 1}, true},          {{0.5, 0.5, 0.5, 0.5}, true}, {{0.5, 0, 0.6, 1}, false},
      {{0, 0, 0, 1}, false},         {{0, 0, 1, 0}, false},        {{-0.1, 0, 0.5, 0.5}, false},
      {{0, -0.1, 0.5, 0.5}, false},  {{1, 0, 0.1, 1}, false},      {{0, 0, 1.000001, 1}, false},
      {{nan, 0, 1, 1}, false},       {{0, 0, inf, 1}, false},      {{0.25, 0.25, 0.75, 0.75}, true},
  };
  for (const auto& c : cases) {
    // debug(c.rect) prints the failing rectangle next to the mismatch.
    EXPECT_EQ(is_valid_rect(c.rect), c.valid) << debug(c.rect);
  }
}

// is_full_image allows a small error. Edges 5e-7 away from 0 or 1 still count as the full image,
// while 2e-6 or a height of 0.99 do not.
TEST(PhotosValidators, FullImageAndClamping) {
  EXPECT_TRUE(is_full_image({0, 0, 1, 1}));
  EXPECT_TRUE(is_full_image({5e-7, -5e-7, 1 + 5e-7, 1}));
  EXPECT_FALSE(is_full_image({2e-6, 0, 1, 1}));
  EXPECT_FALSE(is_full_image({0, 0, 1, 0.99}));

  // Each edge is clamped into [0, 1], then the size is limited to what is left. Here x -0.5
  // becomes 0 and y 2 becomes 1, so the height is cut to 1-1 = 0 while the width 0.4 still fits.
  // The clamped result can therefore fail is_valid_rect.
  EXPECT_EQ(clamp_rect({-0.5, 2, 0.4, 0.4}), (Rect01{0, 1, 0.4, 0}));
  // Tracing this case: x 0.5 leaves 0.5 of room, so a width of 0.75 is cut to 0.5. The negative
  // height -1 is raised to 0.
  EXPECT_EQ(clamp_rect({0.5, 0.25, 0.75, -1}), (Rect01{0.5, 0.25, 0.5, 0}));
  EXPECT_EQ(clamp_rect({0.1, 0.2, 0.3, 0.4}), (Rect01{0.1, 0.2, 0.3, 0.4}));
}

// A valid edit needs a crop that passes is_valid_rect and a rotation from 0 to 3 quarter turns.
TEST(PhotosValidators, EditsNeedAValidCropAndAQuarterTurnUpToThree) {
  EXPECT_TRUE(is_valid_edits({{0, 0, 1, 1}, 0}));
  EXPECT_TRUE(is_valid_edits({{0, 0, 1, 1}, 3}));
  EXPECT_FALSE(is_valid_edits({{0, 0, 1, 1}, 4}));
  EXPECT_FALSE(is_valid_edits({{0.5, 0, 0.6, 1}, 0}));
}

// The cases expect latitude within ±90 and longitude within ±180, with the ends included and NaN
// or infinity refused. A label may have up to 256 characters counted as code points, so 256
// two-byte "é" pass. A label that is blank, whitespace-only (a no-break space counts as
// whitespace) or holds a line feed or C1 control is refused. Sources user, map, exif and device
// are accepted; the only accepted scope is shared.
TEST(PhotosValidators, LocationBoundaries) {
  struct Case {
    const char* what;
    PhotoLocation location;
    bool valid;
  };
  // Each helper changes one part of a location and leaves the rest at defaults that pass, so each
  // case tests a single rule.
  const auto at = [](double lat, double lon) { return PhotoLocation{lat, lon, std::nullopt, {}}; };
  const auto labelled = [](std::string label) { return PhotoLocation{0, 0, std::move(label), {}}; };
  const auto from = [](std::string source, std::string scope) {
    return PhotoLocation{0, 0, std::nullopt, {std::move(source), std::move(scope)}};
  };
  const Case cases[] = {
      {"poles and date line", at(90, -180), true},
      {"other corner", at(-90, 180), true},
      {"latitude past the pole", at(90.0001, 0), false},
      {"longitude past the line", at(0, -180.0001), false},
      {"not a number", at(std::nan(""), 0), false},
      {"infinite", at(0, std::numeric_limits<double>::infinity()), false},
      {"label of 256 characters", labelled(std::string(256, 'a')), true},
      {"label of 257 characters", labelled(std::string(257, 'a')), false},
      {"label of 256 two-byte characters", labelled([] { std::string s; for (int i = 0; i < 256; ++i) s += "é"; return s; }()), true},
      {"blank label", labelled(" \t "), false},
      {"label with a no-break space only", labelled("\u00a0"), false},
      {"label with a line feed", labelled("a\nb"), false},
      {"label with a C1 control", labelled("a\u0085b"), false},
      {"map source", from("map", "shared"), true},
      {"exif source", from("exif", "shared"), true},
      {"device source", from("device", "shared"), true},
      {"unknown source", from("gps", "shared"), false},
      {"private scope", from("user", "private"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_location(c.location), c.valid) << c.what;
  }
}

}  // namespace
}  // namespace photos
