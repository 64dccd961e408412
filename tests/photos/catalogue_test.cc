// The photos catalogue of a small library as a whole (checked against a golden file of its tree
// and surveyed entries), read from a document without writing to it, with local image analysis
// switched by the provider configuration.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "automerge/document.h"
#include "automerge/transaction.h"
#include "catalogue_support.h"
#include "photos/catalogue.h"
#include "photos/library_document.h"

namespace photos {
namespace {

using namespace photos::testing;

// Builds a four-photograph library, an open image and crop edits into one automerge document, then
// checks the resource tree that catalogue() derives from that document. catalogue_json flattens
// the tree with outline() and appends the entries surveyed from it. The first test compares that
// text byte for byte with a golden file, and on a mismatch it writes what was built beside the
// working directory. Every test creates a ProvidersFile before calling catalogue, so the provider
// configuration points at a private temporary path, and whatever is written there decides whether
// the image-analysis actions carry an availability. kContent is the open image's content field and
// reappears in the expected id of the first resource.
constexpr const char* kContent = "4f9a0c1d2e3b4a5968778695a4b3c2d1e0f1a2b3c4d5e6f708192a3b4c5d6e7f";

// Only the id and the image are set; every other field keeps its default, so a photograph built
// here and left alone, like scan, is unlocated, undated and has no analysis.
LibraryPhoto photo(const std::string& name, std::uint32_t width, std::uint32_t height) {
  LibraryPhoto p;
  p.id = "photos.photo:path:Pictures/" + name;
  p.image = {"Pictures/" + name, name, width, height, std::nullopt};
  return p;
}

// Two albums, people, tags, two places (one shared by two photographs), a month with three days,
// a photograph with a shared analysis and one with nothing at all.
PhotoLibrary small_library() {
  LibraryPhoto beach = photo("beach.jpg", 4000, 3000);
  beach.favorite = true;
  beach.folder = "Trips";
  beach.people = {"Anna", "Bo"};
  beach.tags = {"sea", "sun"};
  beach.captured_at = "2024-03-02T10:00:00Z";
  // Beach and dunes differ only in the fifth decimal of latitude and share a longitude; market
  // lies in the southern hemisphere with a place name.
  beach.location = PhotoLocation{48.85661, 2.35222, std::nullopt, {"exif", "shared"}};
  ImageAnalysis analysis;
  analysis.ocr_text = "LIFEGUARD ON DUTY";
  analysis.description = "A sandy beach with an umbrella";
  analysis.objects = {"umbrella"};
  analysis.pets = {"dog"};
  analysis.people = {"Anna", "Bo"};
  analysis.provenance = AnalysisProvenance{"local-model", "vision-engine", "vision-7b", "3", "", "", "shared"};
  analysis.ocr_provenance = AnalysisProvenance{"local-ocr", "ocr-engine", "", "", "fra", "", "shared"};
  beach.analysis = analysis;

  LibraryPhoto dunes = photo("dunes.jpg", 3000, 2000);
  dunes.people = {"Anna"};
  dunes.tags = {"sea"};
  // The three capture times use different forms (UTC with a zone, a bare date, a local time
  // without a zone) on the 2nd, 5th and 9th of the same month.
  dunes.captured_at = "2024-03-05";
  dunes.location = PhotoLocation{48.85664, 2.35222, std::nullopt, {"user", "shared"}};

  LibraryPhoto market = photo("market.jpg", 1200, 800);
  market.folder = "Trips";
  market.tags = {"food"};
  market.captured_at = "2024-03-09T08:30:00";
  market.location = PhotoLocation{-33.86785, 151.20732, "Sydney", {"user", "shared"}};

  LibraryPhoto scan = photo("scan.png", 640, 480);

  return PhotoLibrary{{beach, dunes, market, scan},
                      {Album{"photos.album:holiday", "Holiday", {beach.id, dunes.id}},
                       Album{"photos.album:food", "Food", {market.id}}}};
}

// The path, name and size match the beach photograph; the fifth field carries kContent.
OpenImage open_image() { return OpenImage{"Pictures/beach.jpg", "beach.jpg", 4000, 3000, kContent}; }
// Applied to the beach image's 4000 x 3000, this crop and single quarter turn produce the 1500 x
// 2000 size that ReadsWhatTheDocumentHolds expects.
Edits cropped() { return Edits{Rect01{0.1, 0.2, 0.5, 0.5}, 1}; }

// The library, the open image and the edits go into one transaction with one commit; save_library
// and save_edits also take the document, which they read alongside the transaction.
automerge::Document library_document() {
  automerge::Document document;
  auto tx = document.transaction();
  save_library(document, tx, small_library());
  write_open_image(tx, open_image());
  save_edits(document, tx, cropped());
  tx.commit();
  return document;
}

// The tree without builders: every resource with its kind, label, action ids and children.
Json outline(const Resource& resource) {
  // Only action ids are kept, so availability and notes never reach the golden file, and the
  // actions and children keys are omitted when empty, which leaves leaves with id, kind and label
  // only.
  Json node = Json::object();
  node["id"] = resource.id;
  node["kind"] = resource.kind;
  node["label"] = resource.label;
  if (!resource.actions.empty()) {
    Json actions = Json::array();
    for (const auto& action : resource.actions) actions.push_back(action.id);
    node["actions"] = std::move(actions);
  }
  if (!resource.children.empty()) {
    Json children = Json::array();
    for (const auto& child : resource.children) children.push_back(outline(child));
    node["children"] = std::move(children);
  }
  return node;
}

std::string catalogue_json(const std::vector<Resource>& resources) {
  Json whole = Json::object();
  Json tree = Json::array();
  for (const auto& resource : resources) tree.push_back(outline(resource));
  whole["resources"] = std::move(tree);
  Json entries = Json::array();
  // The surveyed entries are serialised with the same library's to_json, so their form in the
  // golden file follows that function.
  for (const auto& surveyed : vesk_actions::door::survey(resources)) entries.push_back(vesk_actions::door::to_json(surveyed));
  whole["entries"] = std::move(entries);
  // The two-space indentation and the trailing newline must match the golden file exactly, because
  // the comparison is on raw text.
  return whole.dump(2) + "\n";
}

std::string read_file(const std::filesystem::path& path) {
  // Binary mode keeps line endings as stored. A missing file yields an empty string, so the test
  // reports a difference instead of throwing.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Points the provider configuration at a file of this test's own, removed afterwards.
class ProvidersFile {
 public:
  ProvidersFile() {
    // mkdtemp replaces the XXXXXX in the buffer in place, so pattern names the created directory
    // afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "photos-catalogue-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary directory";
    dir_ = pattern;
    // The providers.json file is not created here. Until write() is called, the variable names a
    // file that does not exist, which is the "no providers file" case.
    setenv("VESK_PROVIDERS_FILE", (dir_ / "providers.json").c_str(), 1);
  }
  ~ProvidersFile() {
    // The variable is unset and the directory is removed with its file, so the configuration does
    // not outlive the object.
    unsetenv("VESK_PROVIDERS_FILE");
    std::filesystem::remove_all(dir_);
  }
  // The temporary stream is flushed and closed at the end of the statement, before catalogue reads
  // the file.
  void write(const std::string& text) { std::ofstream(dir_ / "providers.json", std::ios::binary) << text; }

 private:
  std::filesystem::path dir_;
};

TEST(PhotosCatalogueTest, SmallLibraryMatchesTheGoldenTree) {
  const automerge::Document document = library_document();
  // The golden tree is therefore built with no provider configuration at all.
  ProvidersFile no_providers;
  const auto resources = catalogue(document);
  const std::string actual = catalogue_json(resources);
  const std::filesystem::path golden = std::filesystem::path(VESK_PHOTOS_GOLDEN_DIR) / "small_library_catalogue.json";
  const std::string expected = read_file(golden);
  if (actual != expected) {
    // The actual text goes to the working directory, not the golden directory, so a failing run
    // never alters the golden file.
    const auto written = std::filesystem::current_path() / "small_library_catalogue.actual.json";
    std::ofstream(written, std::ios::binary) << actual;
    ADD_FAILURE() << "the catalogue differs from " << golden << "; what was built is in " << written;
  }
}

TEST(PhotosCatalogueTest, BuildingTheCatalogueWritesNothing) {
  automerge::Document document = library_document();
  // Both the saved bytes and the heads are captured, so any committed change or any altered
  // content made by catalogue shows up in the comparisons below.
  const auto before = document.save();
  const auto heads = document.heads();
  ProvidersFile no_providers;
  const auto resources = catalogue(document);
  // Two resources: the open image and the library.
  EXPECT_EQ(resources.size(), 2u);
  EXPECT_EQ(document.heads(), heads);
  EXPECT_EQ(document.save(), before);
}

TEST(PhotosCatalogueTest, ReadsWhatTheDocumentHolds) {
  const automerge::Document document = library_document();
  ProvidersFile no_providers;
  const auto resources = catalogue(document);
  ASSERT_EQ(resources.size(), 2u);
  EXPECT_EQ(resources[0].id, std::string("photos.image:") + kContent);
  EXPECT_EQ(resources[0].label, "beach.jpg");
  // The crop keeps half of each side and the quarter turn swaps them.
  EXPECT_EQ(label_of(resources, std::string("photos.image:") + kContent + "#size"), "1500 x 2000 pixels");
  EXPECT_EQ(resources[1].id, "photos.library");
  // Beach, dunes, market and scan.
  EXPECT_EQ(label_of(resources, "photos.timeline#count"), "4 photographs");
  // Scan is the only photograph without a location.
  EXPECT_EQ(label_of(resources, "photos.places#count"), "3 located photographs");
  EXPECT_EQ(label_of(resources, "photos.albums#count"), "2 albums");
  // Anna and Bo are the only names in any photograph's people.
  EXPECT_EQ(label_of(resources, "photos.people#approved-count"), "2 approved people");
  // Only beach is a favourite; the label keeps the plural form even for one.
  EXPECT_EQ(label_of(resources, "photos.favorites#count"), "1 photographs");
}

TEST(PhotosCatalogueTest, AnEmptyDocumentHasTheLibraryWithZeroCounts) {
  // A default document holds no open image, so the library is the only top-level resource.
  const automerge::Document document;
  ProvidersFile no_providers;
  const auto resources = catalogue(document);
  ASSERT_EQ(resources.size(), 1u);
  const Resource& library = resources[0];
  EXPECT_EQ(library.id, "photos.library");
  std::vector<std::string> kinds;
  for (const auto& child : library.children) kinds.push_back(child.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"photos.library-analysis", "photos.favorites", "photos.albums",
                                             "photos.places", "photos.people", "photos.timeline"}));
  EXPECT_EQ(label_of(resources, "photos.albums#count"), "0 albums");
  EXPECT_EQ(label_of(resources, "photos.timeline#count"), "0 photographs");
  EXPECT_EQ(label_of(resources, "photos.places#count"), "0 located photographs");
  EXPECT_EQ(find_resource(resources, "photos.timeline")->children.size(), 1u);
}

// The photograph's analysis job and the analysis refresh follow the provider configuration.
TEST(PhotosCatalogueTest, LocalImageAnalysisFollowsTheProviderConfiguration) {
  const automerge::Document document = library_document();
  // This is the id photo() gives beach.jpg in the catalogue document.
  const std::string photo_id = "photos.photo:path:Pictures/beach.jpg";
  const std::string refresh_id = photo_id + "#analysis/vision";
  const std::string profile_head =
      R"({"active": "local", "profiles": [{"provider_id": "local", "dialect": "chat-completions", )"
      R"("base_url": "http://127.0.0.1:8080/v1", "selected_model": "m", "models": [)";
  struct Case {
    const char* name;
    std::optional<std::string> file;
    bool available;
  };
  // Only the last case, where the selected model "m" sets local_image_analysis, makes the actions
  // available. A missing file, an empty profile list and a model without the flag all give the
  // same unavailability.
  const Case cases[] = {
      {"no providers file", std::nullopt, false},
      {"no profile", R"({"profiles": []})", false},
      {"a profile whose model analyses no images", profile_head + R"({"id": "m"}]}]})", false},
      {"a profile with a local image-analysis model", profile_head + R"({"id": "m", "local_image_analysis": true}]}]})",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh ProvidersFile per iteration removes the previous case's file before the next case
    // writes its own.
    ProvidersFile providers;
    if (c.file) providers.write(*c.file);
    const auto resources = catalogue(document);
    for (const auto* action : {find_action(resources, photo_id, "analyze-image"), find_action(resources, refresh_id, "refresh")}) {
      ASSERT_NE(action, nullptr);
      if (c.available) {
        EXPECT_FALSE(action->availability.has_value());
        // The note is dereferenced in the available case too, so it must be present whether or not
        // the action is available.
        EXPECT_FALSE(action->note->starts_with("Unavailable")) << *action->note;
      } else {
        ASSERT_TRUE(action->availability.has_value());
        EXPECT_EQ(action->availability->code, "local_vision_unavailable");
        EXPECT_EQ(action->availability->message,
                  "No verified local image-analysis model is ready. Install and start one in Settings.");
        EXPECT_EQ(*action->note,
                  "Unavailable: No verified local image-analysis model is ready. Install and start one in Settings.");
      }
    }
    // Text recognition and the library's jobs are published either way, and available.
    const auto* recognise = find_action(resources, photo_id, "recognize-text");
    ASSERT_NE(recognise, nullptr);
    // Text recognition never carries an availability, whatever the configuration says.
    EXPECT_FALSE(recognise->availability.has_value());
  }
}

}  // namespace
}  // namespace photos
