// Photo-editor operations: the JSON text each variant travels as, the facets and contract each
// carries, and what happens to one that cannot be written.
#include <gtest/gtest.h>

#include "photos/operation.h"
#include "photos/operation_contract.h"

namespace photos {
namespace {

namespace op = operation;
using vesk_actions::contract::Execution;
using vesk_actions::contract::Permission;
using vesk_actions::contract::ResultKind;
using vesk_actions::contract::Risk;

// One row of the variant table: an operation value, the exact JSON text encode_operation_text must
// give for it, and the facets, in order, that its contract carries.
struct Case {
  PhotosOperation operation;
  const char* json;
  std::vector<std::string> facets;
};

// Facet lists shared by groups of variants; each is compared as a whole vector, so order matters
// as well as membership.
const std::vector<std::string> kPresentation = {"device-local", "presentation"};
const std::vector<std::string> kShareAnalysis = {"device-local", "privacy-sensitive", "local-analysis",
                                                 "explicit-share"};
// kFiles is also what file_action_contract() must return, and directory_action_contract() appends
// "bounded-index" to it.
const std::vector<std::string> kFiles = {"device-local", "filesystem", "portal", "sensitive-path"};
const std::vector<std::string> kClipboard = {"device-local", "clipboard"};

// Every variant in declaration order, so the index of each row is the variant's index.
std::vector<Case> every_variant() {
  // Encoded in the ExportEditedContent row as crop x 0.25, y 0.0, w 0.5, h 1.0 with
  // rotate_quarters 1; whole numbers keep a .0 in the text.
  Edits edits{Rect01{0.25, 0, 0.5, 1}, 1};
  // A variant with no fields encodes as its bare quoted name, and one with fields as an object
  // keyed by its name; a default-constructed optional field, such as ViewTimeline's anchor or
  // Open's path, is written as null, not left out.
  return {
      {op::View{}, R"("View")", kPresentation},
      {op::ViewLibrary{}, R"("ViewLibrary")", kPresentation},
      {op::ViewTimeline{}, R"({"ViewTimeline":{"anchor":null}})", kPresentation},
      {op::ViewPeople{}, R"("ViewPeople")", kPresentation},
      {op::ManagePeopleRecognition{}, R"("ManagePeopleRecognition")",
       {"device-local", "privacy-sensitive", "signed-model", "settings-route"}},
      {op::EnablePeopleRecognition{}, R"("EnablePeopleRecognition")",
       {"device-local", "privacy-sensitive", "explicit-consent"}},
      {op::AnalyzePeopleLibrary{}, R"("AnalyzePeopleLibrary")",
       {"device-local", "privacy-sensitive", "local-analysis", "biometric", "explicit-consent", "not-shared"}},
      {op::ViewLibraryAnalysis{}, R"("ViewLibraryAnalysis")", {"device-local", "presentation", "local-analysis"}},
      {op::AnalyzeLibrary{}, R"("AnalyzeLibrary")", kShareAnalysis},
      {op::PauseLibraryAnalysis{}, R"("PauseLibraryAnalysis")", {"device-local", "local-analysis", "job-control"}},
      {op::ResumeLibraryAnalysis{}, R"("ResumeLibraryAnalysis")", kShareAnalysis},
      {op::RetryLibraryAnalysisFailures{}, R"("RetryLibraryAnalysisFailures")", kShareAnalysis},
      {op::ViewFavorites{}, R"("ViewFavorites")", kPresentation},
      {op::ViewAlbums{}, R"("ViewAlbums")", kPresentation},
      {op::ViewPlaces{}, R"("ViewPlaces")", kPresentation},
      {op::ViewPlace{"488566:23522:"}, R"({"ViewPlace":{"place_key":"488566:23522:"}})", kPresentation},
      {op::ViewAlbum{"photos.album:trip"}, R"({"ViewAlbum":{"album_id":"photos.album:trip"}})", kPresentation},
      {op::ViewFolder{"Trips"}, R"({"ViewFolder":{"folder":"Trips"}})", kPresentation},
      {op::ViewPerson{"Ann"}, R"({"ViewPerson":{"person":"Ann"}})", kPresentation},
      {op::ViewTag{"sea \"blue\""}, R"({"ViewTag":{"tag":"sea \"blue\""}})", kPresentation},
      {op::ViewObject{"door"}, R"({"ViewObject":{"object":"door"}})", kPresentation},
      {op::ViewPet{"cat"}, R"({"ViewPet":{"pet":"cat"}})", kPresentation},
      {op::Open{}, R"({"Open":{"path":null}})", kFiles},
      {op::ImportDirectory{"Pictures/2024", false}, R"({"ImportDirectory":{"path":"Pictures/2024","retain_exif_location":false}})",
       kFiles},
      {op::ImportCameraMedia{"m1", "IMG_1.jpg"}, R"({"ImportCameraMedia":{"media_id":"m1","name":"IMG_1.jpg"}})", kFiles},
      {op::ReindexDirectory{"", true}, R"({"ReindexDirectory":{"path":"","retain_exif_location":true}})", kFiles},
      {op::Copy{}, R"("Copy")", kClipboard},
      {op::ShareReference{"photos.photo:a"}, R"({"ShareReference":{"resource_id":"photos.photo:a"}})", kClipboard},
      {op::ExportEditedContent{"photos.image:c1", "c1", edits},
       R"({"ExportEditedContent":{"resource_id":"photos.image:c1","source_content":"c1","edits":{"crop":{"x":0.25,"y":0.0,"w":0.5,"h":1.0},"rotate_quarters":1}}})",
       kFiles},
      {op::Save{"exports/out.png"}, R"({"Save":{"path":"exports/out.png"}})", kFiles},
      {op::AnalyzeText{"photos.photo:a", "eng"}, R"({"AnalyzeText":{"resource_id":"photos.photo:a","language":"eng"}})",
       kShareAnalysis},
      {op::AnalyzeImage{"photos.photo:a"}, R"({"AnalyzeImage":{"resource_id":"photos.photo:a"}})", kShareAnalysis},
  };
}

TEST(PhotosOperationTest, EveryVariantHasItsJsonTextAndFacets) {
  const auto cases = every_variant();
  // The row count is checked against the variant's alternative count first, so a variant added
  // without a row fails here before the loop runs.
  ASSERT_EQ(cases.size(), std::variant_size_v<PhotosOperation>);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(operation_name(c.operation));
    // Row i must hold alternative i, so a row out of place fails even when its JSON and facets
    // match.
    EXPECT_EQ(c.operation.index(), i) << "the table follows declaration order";
    auto text = encode_operation_text(c.operation);
    // On failure the error's chain of causes is printed, and the assertion stops this row before
    // *text is read.
    ASSERT_TRUE(text) << text.error().display_chain();
    EXPECT_EQ(*text, c.json);
    EXPECT_EQ(operation_facets(c.operation), c.facets);
    // Facets are taken both from operation_facets and from the full contract, and both must equal
    // the row's list.
    EXPECT_EQ(operation_contract(c.operation).facets, c.facets);
  }
}

// An anchor is an object keyed by its kind, Month or Day, wrapping its one field; an absent import
// path encodes as null while the flag is still written.
TEST(PhotosOperationTest, TimelineAnchorsAreTaggedByTheirKind) {
  EXPECT_EQ(*encode_operation_text(op::ViewTimeline{TimelineMonth{"2024-05"}}),
            R"({"ViewTimeline":{"anchor":{"Month":{"month":"2024-05"}}}})");
  EXPECT_EQ(*encode_operation_text(op::ViewTimeline{TimelineDay{"2024-05-06"}}),
            R"({"ViewTimeline":{"anchor":{"Day":{"day":"2024-05-06"}}}})");
  EXPECT_EQ(*encode_operation_text(op::ImportDirectory{std::nullopt, true}),
            R"({"ImportDirectory":{"path":null,"retain_exif_location":true}})");
}

TEST(PhotosOperationTest, GroupsSetTheirContractsConsistentlyWithTheirFacets) {
  const auto view = operation_contract(op::ViewAlbum{"photos.album:a"});
  EXPECT_EQ(view.permission, Permission::Read);
  EXPECT_EQ(view.risk, Risk::None);
  // A view is read-only, carries no risk and can be reversed.
  EXPECT_TRUE(view.reversible);
  EXPECT_EQ(operation_contract(op::ViewLibraryAnalysis{}).permission, Permission::Read);

  // These three run as background jobs: risk Sensitive, Execution::background(true) and a job
  // result kind.
  for (const PhotosOperation& job : {PhotosOperation{op::AnalyzeImage{"x"}}, PhotosOperation{op::AnalyzePeopleLibrary{}},
                                    PhotosOperation{op::RetryLibraryAnalysisFailures{}}}) {
    SCOPED_TRACE(operation_name(job));
    const auto contract = operation_contract(job);
    EXPECT_EQ(contract.risk, Risk::Sensitive);
    EXPECT_EQ(contract.execution, Execution::background(true));
    EXPECT_EQ(contract.result, ResultKind::job());
  }

  // Everything else keeps the platform's defaults apart from its facets.
  for (const PhotosOperation& other : {PhotosOperation{op::Copy{}}, PhotosOperation{op::PauseLibraryAnalysis{}},
                                      PhotosOperation{op::Save{}}, PhotosOperation{op::EnablePeopleRecognition{}}}) {
    SCOPED_TRACE(operation_name(other));
    auto contract = operation_contract(other);
    // The facets are cleared before comparing with a default Contract, which shows that facets are
    // the only field these operations set.
    contract.facets.clear();
    EXPECT_EQ(contract, vesk_actions::Contract{});
  }

  EXPECT_EQ(file_action_contract().facets, kFiles);
  auto directory = kFiles;
  directory.push_back("bounded-index");
  // The directory contract has the file contract's facets with "bounded-index" added at the end.
  EXPECT_EQ(directory_action_contract().facets, directory);
}

TEST(PhotosOperationTest, AnOperationThatCannotBeWrittenIsNotPublished) {
  // The string ends in a UTF-8 lead byte with no continuation byte, so it cannot be encoded as
  // JSON text.
  const PhotosOperation broken = op::ViewTag{"caf\xC3"};  // a character cut short
  auto text = encode_operation_text(broken);
  ASSERT_FALSE(text);
  // The error message names the variant, so a failure can be traced back to the operation.
  EXPECT_NE(text.error().message().find("ViewTag"), std::string::npos) << text.error().message();
  // When encoding fails, operation_action returns no action at all rather than one carrying broken
  // JSON.
  EXPECT_FALSE(operation_action("open", "View tag", broken).has_value());

  // The same variant with a complete character encodes, and the action is published.
  auto published = operation_action("open", "View tag", op::ViewTag{"café"});
  ASSERT_TRUE(published.has_value());
  // Building with empty arguments gives an encoded value of kind "photos.operation" whose json is
  // exactly the operation's text.
  const auto built = published->build(vesk_actions::ActionArgs{});
  ASSERT_TRUE(built.is_encoded());
  EXPECT_EQ(built.encoded_value().kind, "photos.operation");
  EXPECT_EQ(built.encoded_value().json, R"({"ViewTag":{"tag":"café"}})");
  // The published action's contract keeps the operation's facets.
  EXPECT_EQ(published->contract.facets, kPresentation);
}

}  // namespace
}  // namespace photos
