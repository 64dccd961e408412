// The photos row of the agent's adapter table: it publishes the photos catalogue of the document
// it claims, offers no content to open another application onto, and what it publishes can be
// invoked through the door against that document.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "adapters/app_adapter.h"
#include "automerge/transaction.h"
#include "photos/library_document.h"
#include "vesk_actions/door.h"

namespace photos {
namespace {

using vesk_actions::Json;

const std::string kBeach = "photos.photo:path:Pictures/beach.jpg";

automerge::Document photos_document() {
  LibraryPhoto beach;
  beach.id = kBeach;
  beach.image = {"Pictures/beach.jpg", "beach.jpg", 40, 30, std::nullopt};
  automerge::Document document;
  auto tx = document.transaction();
  save_library(document, tx, PhotoLibrary{{beach}, {}});
  save_edits(document, tx, Edits{});
  tx.commit();
  return document;
}

class PhotosAdapterRowTest : public ::testing::Test {
 protected:
  // No provider configuration: the catalogue must not depend on the person running the tests.
  void SetUp() override { setenv("VESK_PROVIDERS_FILE", "providers-file-that-is-not-there.json", 1); }
  void TearDown() override { unsetenv("VESK_PROVIDERS_FILE"); }
};

TEST_F(PhotosAdapterRowTest, ClaimsThePhotosDocumentAndPublishesItsCatalogue) {
  const automerge::Document document = photos_document();
  const auto* adapter = vesk_agent::adapters::claim(document);
  ASSERT_NE(adapter, nullptr);
  EXPECT_EQ(adapter->short_name, "photos");
  const auto resources = adapter->catalogue({}, document);
  ASSERT_EQ(resources.size(), 1u);
  EXPECT_EQ(resources[0].id, "photos.library");
  EXPECT_EQ(adapter->content({}, document), std::nullopt);
}

TEST_F(PhotosAdapterRowTest, APublishedEditIsAppliedThroughTheDoor) {
  automerge::Document document = photos_document();
  const auto* adapter = vesk_agent::adapters::adapter_for_package("so.vesk.photos");
  ASSERT_NE(adapter, nullptr);
  const auto registry = vesk_agent::adapters::action_registry(*adapter, {}, document);
  const std::string actor = "Claude#photos";
  const std::vector<std::uint8_t> actor_bytes(actor.begin(), actor.end());

  auto favorite = vesk_actions::door::invoke_json(registry, document, kBeach, "favorite", Json::object(), actor_bytes,
                                                  std::nullopt);
  ASSERT_TRUE(favorite) << favorite.error().display();
  EXPECT_TRUE(favorite->change_hash_hex.has_value());
  ASSERT_EQ(load_library(document).photos.size(), 1u);
  EXPECT_TRUE(load_library(document).photos[0].favorite);

  // An application operation is the photo editor's to carry out, never applied here.
  const auto heads = document.heads();
  auto view = vesk_actions::door::invoke_json(registry, document, "photos.library", "open", Json::object(), actor_bytes,
                                              std::nullopt);
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error().kind(), vesk_actions::door::DoorError::Kind::NotApplicable);
  EXPECT_EQ(document.heads(), heads);

  // So is analysis without a local model: refused as unavailable, the document untouched.
  auto analyse = vesk_actions::door::invoke_json(registry, document, kBeach, "analyze-image", Json::object(),
                                                 actor_bytes, std::nullopt);
  ASSERT_FALSE(analyse);
  EXPECT_EQ(analyse.error().kind(), vesk_actions::door::DoorError::Kind::Unavailable);
  EXPECT_EQ(analyse.error().code(), "local_vision_unavailable");
  EXPECT_EQ(document.heads(), heads);
}

}  // namespace
}  // namespace photos
