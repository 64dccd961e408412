// The JSON form of photos actions and their decoder in an action registry.
#include <gtest/gtest.h>

#include "photos/action_json.h"
#include "photos/registration.h"

namespace photos {
namespace {

// The expected texts show the encoding: an object with a single key naming the variant, holding
// every field of that variant; an absent optional is written as null and an empty list as [], so
// neither is left out.
TEST(PhotosActionJson, EncodesExternallyTaggedWithEveryField) {
  EXPECT_EQ(encode_action_text(action::SetFavorite{"photos.photo:a", true}),
            R"({"SetFavorite":{"photo_id":"photos.photo:a","favorite":true}})");
  EXPECT_EQ(encode_action_text(action::SetMetadata{"p", std::nullopt, {"Ann"}, {}, std::nullopt}),
            R"({"SetMetadata":{"photo_id":"p","folder":null,"people":["Ann"],"tags":[],"captured_at":null}})");
  // Batch fields hold update variants, and the expected text below shows their three forms: a
  // default-constructed update encodes as the bare string "Keep", a payload-free one such as Clear
  // as its bare name, and one with a payload as an object keyed by its name.
  action::SetMetadataBatch batch{{"p"}, {}, {LabelUpdate::Add{{"x"}}}, {LabelUpdate::Clear{}},
                                 {ValueUpdate<std::string>::Set{"2024-01-01"}}, {}};
  EXPECT_EQ(encode_action_text(batch),
            R"({"SetMetadataBatch":{"photo_ids":["p"],"folder":"Keep","people":{"Add":["x"]},"tags":"Clear",)"
            R"("captured_at":{"Set":"2024-01-01"},"location":"Keep"}})");
  // encode_action wraps the same text in an envelope tagged "photos.action", the kind under which
  // the registration test at the end finds the decoder.
  const auto encoded = encode_action(action::RemoveAlbum{"photos.album:a"});
  ASSERT_TRUE(encoded.is_encoded());
  EXPECT_EQ(encoded.encoded_value().kind, "photos.action");
  EXPECT_EQ(encoded.encoded_value().json, R"({"RemoveAlbum":{"id":"photos.album:a"}})");
}

TEST(PhotosActionJson, EveryVariantRoundTrips) {
  LibraryPhoto photo;
  photo.id = "photos.photo:x";
  photo.image = {"/x", "x", 1, 1, std::nullopt};
  // One instance per variant, in any order, since the name check below looks each one up by its
  // own variant index.
  const PhotosAction actions[] = {
      action::SetEdits{{0.1, 0.2, 0.3, 0.4}, 1},
      action::ImportPhoto{photo},
      action::RefreshImportedMetadata{"p", "2024-01-01", PhotoLocation{1, 2, "x", {"exif", "shared"}}},
      action::SelectPhoto{"p"},
      action::RemovePhoto{"p"},
      action::SetFavorite{"p", true},
      action::SetFavorites{{"p", "q"}, false},
      action::SetMetadata{"p", "F", {"a"}, {"b"}, "2024-01-01"},
      action::SetMetadataBatch{{"p"}, {ValueUpdate<std::string>::Clear{}}, {LabelUpdate::Set{{"a"}}},
                               {LabelUpdate::Remove{{"b"}}}, {}, {ValueUpdate<PhotoLocation>::Set{{1, 2, {}, {}}}}},
      action::SetPersonMembership{"Ann", {"p"}},
      action::RenamePerson{"Ann", "Anna"},
      action::RemovePerson{"Ann"},
      action::SetImageAnalysis{"p", std::nullopt},
      action::MergeImageAnalysis{"p", ImageAnalysis{}},
      action::SetPhotoLocation{"p", {1, 2, {}, {}}},
      action::ClearPhotoLocation{"p"},
      action::CreateAlbum{"photos.album:a", "A"},
      action::RenameAlbum{"photos.album:a", "B"},
      action::RemoveAlbum{"photos.album:a"},
      action::SetAlbumMembership{"photos.album:a", {"p"}},
      action::SaveAlbum{"photos.album:a", "A", {"p"}, true},
  };
  // Compares counts only, so the list covers every variant only while each variant appears in it
  // exactly once.
  ASSERT_EQ(std::size(actions), variant_names().size());
  for (const auto& action : actions) {
    const std::string text = encode_action_text(action);
    // Decoding the encoded text must give back an equal action, and a failure reports both the
    // text and the decoder's full error chain.
    auto back = decode_action(text);
    ASSERT_TRUE(back) << text << ": " << back.error().display_chain();
    EXPECT_EQ(*back, action) << text;
    // The action's index in the variant selects its entry in variant_names, and that entry must be
    // the single top-level key action_to_json writes, so the name table has to follow the
    // variant's declaration order.
    EXPECT_EQ(variant_names()[action.index()] , action_to_json(action).begin().key());
  }
}

TEST(PhotosActionJson, DecodingRefusesMissingRequiredFieldsAndIgnoresUnknownOnes) {
  struct Case {
    const char* text;
    bool decodes;
  };
  // Unknown keys are ignored, and optional values such as SetMetadata's folder and captured_at may
  // be left out, but lists, plain values and non-optional structs may not. A value of the wrong
  // JSON type is refused, and so is a rotate_quarters of 300, although it is a number. Every batch
  // update field must be present. A payload-free update may be a bare string or an object holding
  // null, while a payload update written bare, an unknown update name, or an object with two
  // update keys is refused. The whole text must be one object with exactly one known variant key
  // and nothing after it.
  const Case cases[] = {
      {R"({"SetFavorite":{"photo_id":"p","favorite":true,"note":"extra"}})", true},
      {R"({"SetFavorite":{"photo_id":"p"}})", false},
      {R"({"SetFavorite":{"favorite":true}})", false},
      {R"({"SetFavorite":{"photo_id":"p","favorite":"yes"}})", false},
      {R"({"SelectPhoto":{"photo_id":"p"}})", true},
      {R"({"RefreshImportedMetadata":{"photo_id":"p"}})", true},
      {R"({"SetMetadata":{"photo_id":"p","people":[],"tags":[]}})", true},
      {R"({"SetMetadata":{"photo_id":"p","people":[]}})", false},
      {R"({"SetImageAnalysis":{"photo_id":"p"}})", true},
      {R"({"MergeImageAnalysis":{"photo_id":"p"}})", false},
      {R"({"SetEdits":{"crop":{"x":0,"y":0,"w":1,"h":1},"rotate_quarters":300}})", false},
      {R"({"SetEdits":{"crop":{"x":0,"y":0,"w":1},"rotate_quarters":1}})", false},
      {R"({"SaveAlbum":{"id":"a","name":"n","photo_ids":[]}})", false},
      {R"({"SetMetadataBatch":{"photo_ids":["p"],"folder":"Keep","people":"Keep","tags":"Keep","captured_at":"Keep","location":"Keep"}})", true},
      {R"({"SetMetadataBatch":{"photo_ids":["p"],"folder":"Keep","people":"Keep","tags":"Keep","captured_at":"Keep"}})", false},
      {R"({"SetMetadataBatch":{"photo_ids":["p"],"folder":"Set","people":"Keep","tags":"Keep","captured_at":"Keep","location":"Keep"}})", false},
      {R"({"SetMetadataBatch":{"photo_ids":["p"],"folder":{"Keep":null},"people":"Keep","tags":"Keep","captured_at":"Keep","location":"Keep"}})", true},
      {R"({"SetMetadataBatch":{"photo_ids":["p"],"folder":{"Keep":1},"people":"Keep","tags":"Keep","captured_at":"Keep","location":"Keep"}})", false},
      {R"({"SetMetadataBatch":{"photo_ids":["p"],"folder":"Keep","people":{"Add":"x"},"tags":"Keep","captured_at":"Keep","location":"Keep"}})", false},
      {R"({"SetMetadataBatch":{"photo_ids":["p"],"folder":"Keep","people":{"Toggle":["x"]},"tags":"Keep","captured_at":"Keep","location":"Keep"}})", false},
      {R"({"SetMetadataBatch":{"photo_ids":["p"],"folder":"Keep","people":{"Add":[],"Set":[]},"tags":"Keep","captured_at":"Keep","location":"Keep"}})", false},
      {R"({"Unknown":{}})", false},
      {R"({"SetFavorite":{"photo_id":"p","favorite":true},"RemovePhoto":{"photo_id":"p"}})", false},
      {R"({})", false},
      {R"("SelectPhoto")", false},
      {R"({"SelectPhoto":["p"]})", false},
      {R"({"SelectPhoto":{"photo_id":"p","photo_id":"q"}})", false},
      {R"({"SelectPhoto":{"photo_id":"p"}} trailing)", false},
      {"", false},
  };
  // Every case runs even after one fails, and a text that is wrongly refused prints the decoder's
  // error chain beside it.
  for (const auto& c : cases) {
    auto decoded = decode_action(c.text);
    EXPECT_EQ(decoded.has_value(), c.decodes) << c.text << (decoded ? "" : ": " + decoded.error().display_chain());
  }
  // The error names the missing field in backticks, so any change to the decoder's messages must
  // keep this wording.
  auto missing = decode_action(R"({"SetFavorite":{"photo_id":"p"}})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().display_chain().find("missing field `favorite`"), std::string::npos);
}

// The debug form is struct-like: the variant name, then braces holding name: value pairs. Strings
// are quoted, an absent optional prints as None, nested structs carry their type name, and whole
// floating-point numbers keep a decimal point, so 0 and 1 print as 0.0 and 1.0.
TEST(PhotosActionJson, DebugRendering) {
  EXPECT_EQ(debug_render(action::SetFavorite{"p", true}), R"(SetFavorite { photo_id: "p", favorite: true })");
  EXPECT_EQ(debug_render(action::SetImageAnalysis{"p", std::nullopt}), R"(SetImageAnalysis { photo_id: "p", analysis: None })");
  EXPECT_EQ(debug_render(action::SetEdits{{0, 0, 1, 0.5}, 1}),
            "SetEdits { crop: Rect01 { x: 0.0, y: 0.0, w: 1.0, h: 0.5 }, rotate_quarters: 1 }");
}

// registration() installs a decoder under the same kind that encode_action stamps; a decoded
// action renders the same debug text as a direct one and reports that it does not commit itself.
TEST(PhotosRegistration, RegistersTheDecoderForPhotosActions) {
  vesk_actions::ActionRegistry registry;
  registration().register_actions(registry);
  EXPECT_TRUE(registry.has_decoder("photos.action"));
  auto decoded = registry.decode("photos.action", R"({"RemovePerson":{"person":"Ann"}})");
  ASSERT_TRUE(decoded);
  EXPECT_EQ((*decoded)->debug(), R"(RemovePerson { person: "Ann" })");
  EXPECT_FALSE((*decoded)->commits_itself());
  // A registry refusal carries the kind whose decoder failed.
  auto refused = registry.decode("photos.action", R"({"RemovePerson":{}})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, "photos.action");
}

}  // namespace
}  // namespace photos
