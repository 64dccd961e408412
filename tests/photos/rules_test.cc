// The value rules of photos actions: ids, names, labels, capture times and analyses.
#include <gtest/gtest.h>

#include "photos/rules.h"

namespace photos::rules {
namespace {

// The cases expect a date, optionally followed by a time with or without seconds. The date may use
// '-' or ':', and date and time may be joined by a space or 'T'; both are rewritten with dashes
// and 'T'. An offset is allowed only after seconds. Both +00:00 and -00:00 become Z. A fraction
// may have 1 to 9 digits. Leap days follow the century rule. Non-ASCII digits and trailing
// whitespace are refused.
TEST(PhotosRules, CanonicalCaptureTime) {
  struct Case {
    const char* input;
    std::optional<std::string> canonical;
  };
  // Each pair gives the input and its canonical form, or nullopt when it is refused. For example,
  // "07:08:09+00:00" is stored as "07:08:09Z", while "+02:00" is kept as written.
  const Case cases[] = {
      {"2024-05-06", "2024-05-06"},
      {"2024:05:06 07:08:09", "2024-05-06T07:08:09"},
      {"2024:05:06", "2024-05-06"},
      {"2024-05-06 07:08:09", "2024-05-06T07:08:09"},
      {"2024-05-06T07:08", "2024-05-06T07:08"},
      {"2024-05-06T07:08:09Z", "2024-05-06T07:08:09Z"},
      {"2024-05-06T07:08:09+00:00", "2024-05-06T07:08:09Z"},
      {"2024-05-06T07:08:09-00:00", "2024-05-06T07:08:09Z"},
      {"2024-05-06T07:08:09+02:00", "2024-05-06T07:08:09+02:00"},
      {"2024-05-06T07:08:09.123456789-23:59", "2024-05-06T07:08:09.123456789-23:59"},
      {"2024-05-06T07:08:09.5Z", "2024-05-06T07:08:09.5Z"},
      {"2024-02-29", "2024-02-29"},
      {"2000-02-29", "2000-02-29"},
      {"2023-02-29", std::nullopt},
      {"1900-02-29", std::nullopt},
      {"2024-02-30", std::nullopt},
      {"2024-04-31", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"2024-00-10", std::nullopt},
      {"2024-05-00", std::nullopt},
      {"2024-05-06T07:08+02:00", std::nullopt},
      {"2024-05-06T07:08Z", std::nullopt},
      {"2024-05-06T24:00:00", std::nullopt},
      {"2024-05-06T23:60:00", std::nullopt},
      {"2024-05-06T23:59:60", std::nullopt},
      {"2024-05-06T07:08:09+24:00", std::nullopt},
      {"2024-05-06T07:08:09+02:60", std::nullopt},
      {"2024-05-06T07:08:09.", std::nullopt},
      {"2024-05-06T07:08:09.1234567890", std::nullopt},
      {"2024-05-06T07:08:09.12a", std::nullopt},
      {"2024-05-06X07:08:09", std::nullopt},
      {"2024-05-06T07-08-09", std::nullopt},
      {"24-05-06", std::nullopt},
      {"", std::nullopt},
      {"2024-05-06\t", std::nullopt},
      {"２０２４-05-06", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(canonical_capture_time(c.input), c.canonical) << c.input;
  }
  EXPECT_EQ(canonical_capture_time(std::string(129, '1')), std::nullopt);
}

// A photo id may be up to 4096 bytes and must not be blank or contain control characters.
TEST(PhotosRules, IdsAndNames) {
  EXPECT_TRUE(is_valid_photo_id("photos.photo:abc"));
  EXPECT_TRUE(is_valid_photo_id(std::string(4096, 'x')));
  EXPECT_FALSE(is_valid_photo_id(std::string(4097, 'x')));
  EXPECT_FALSE(is_valid_photo_id("  "));
  EXPECT_FALSE(is_valid_photo_id("a\x01"));

  // An album id is "photos.album:" followed by at least one ASCII letter, digit, '-', '_' or '.'.
  // The 13-character prefix plus 147 characters makes 160 in all, the longest accepted. 148
  // characters after the prefix are refused.
  EXPECT_TRUE(is_valid_album_id("photos.album:holiday"));
  EXPECT_TRUE(is_valid_album_id("photos.album:A-b_c.9"));
  EXPECT_FALSE(is_valid_album_id("photos.album:holiday trip"));
  EXPECT_FALSE(is_valid_album_id("photos.album:"));
  EXPECT_FALSE(is_valid_album_id("album:holiday"));
  EXPECT_FALSE(is_valid_album_id("photos.album:été"));
  EXPECT_TRUE(is_valid_album_id("photos.album:" + std::string(147, 'a')));
  EXPECT_FALSE(is_valid_album_id("photos.album:" + std::string(148, 'a')));

  // Album names may be up to 256 characters. A name made only of whitespace, including the
  // ideographic space U+3000, is refused, and so is one containing DEL.
  EXPECT_TRUE(is_valid_album_name(std::string(256, 'n')));
  EXPECT_FALSE(is_valid_album_name(std::string(257, 'n')));
  EXPECT_FALSE(is_valid_album_name(" \u3000 "));
  EXPECT_FALSE(is_valid_album_name("a\x7f"));
}

// Metadata labels may be up to 128 characters and must not be blank.
TEST(PhotosRules, Labels) {
  EXPECT_TRUE(is_valid_metadata_label(std::string(128, 'l')));
  EXPECT_FALSE(is_valid_metadata_label(std::string(129, 'l')));
  EXPECT_FALSE(is_valid_metadata_label(" "));

  std::vector<std::string> labels;
  for (int i = 0; i < 32; ++i) labels.push_back("l" + std::to_string(i));
  // A label list may hold up to 32 entries. Each entry must be non-empty and unique.
  EXPECT_TRUE(is_valid_label_list(labels));
  labels.push_back("l32");
  EXPECT_FALSE(is_valid_label_list(labels));
  EXPECT_FALSE(is_valid_label_list({"a", "a"}));
  EXPECT_FALSE(is_valid_label_list({"a", ""}));

  // Person labels are measured after trimming, so 128 characters with surrounding spaces still
  // pass. C1 controls are refused, and so is a label made only of an em space.
  EXPECT_TRUE(is_valid_person_label("  " + std::string(128, 'p') + "  ")) << "the trimmed length counts";
  EXPECT_FALSE(is_valid_person_label(std::string(129, 'p')));
  EXPECT_FALSE(is_valid_person_label("Ann\u0080"));
  EXPECT_FALSE(is_valid_person_label("\u2003"));

  // The arguments are folder, people, tags and capture time. The capture time must already be in
  // canonical form (':' separators fail), and a blank folder is refused.
  EXPECT_TRUE(metadata_within_bounds("Trips", {"Ann"}, {"sea"}, "2024-05-06"));
  EXPECT_FALSE(metadata_within_bounds("Trips", {"Ann"}, {"sea"}, "2024:05:06")) << "must already be canonical";
  EXPECT_FALSE(metadata_within_bounds(" ", {}, {}, std::nullopt));
}

// Builds a local-vision provenance that passes the rules: an engine, a model id, a 40-digit hex
// revision, a language and the shared scope. An optional content hash can be supplied.
AnalysisProvenance vision(std::string content = "") {
  return {"local-vision", "vesk-vision", "model", std::string(40, 'a'), "en", std::move(content), "shared"};
}

// The cases expect these rules. The default provenance is valid. A local-vision source needs its
// specific engine, a model id and a hex revision. 40 and 64 digits pass but 41 does not, and
// capital hex digits are accepted. Scope must be shared, language at most 16 characters and engine
// at most 128. Content is either empty or 64 lowercase hex digits.
TEST(PhotosRules, AnalysisProvenance) {
  struct Case {
    const char* what;
    AnalysisProvenance provenance;
    bool valid;
  };
  // Copies the valid vision() baseline and applies one change, so each failing case breaks exactly
  // one rule.
  auto with = [](auto change) {
    AnalysisProvenance p = vision();
    change(p);
    return p;
  };
  // The "engine of 129" case also switches the source to user, so the engine rule for local-vision
  // cannot be what refuses it; only the length can.
  const Case cases[] = {
      {"default", AnalysisProvenance{}, true},
      {"vision with model", vision(), true},
      {"64-digit revision", with([](auto& p) { p.model_revision = std::string(64, 'F'); }), true},
      {"41-digit revision", with([](auto& p) { p.model_revision = std::string(41, 'a'); }), false},
      {"revision not hex", with([](auto& p) { p.model_revision = std::string(40, 'g'); }), false},
      {"vision without model", with([](auto& p) { p.model_id.clear(); }), false},
      {"vision without revision", with([](auto& p) { p.model_revision.clear(); }), false},
      {"vision by another engine", with([](auto& p) { p.engine = "other"; }), false},
      {"private", with([](auto& p) { p.scope = "private"; }), false},
      {"unknown source", with([](auto& p) { p.source = "cloud"; }), false},
      {"language of 17", with([](auto& p) { p.language = std::string(17, 'e'); }), false},
      {"engine of 129", with([](auto& p) { p.source = "user"; p.engine = std::string(129, 'e'); }), false},
      {"content hash", with([](auto& p) { p.content = std::string(64, 'a'); }), true},
      {"content in capitals", with([](auto& p) { p.content = std::string(64, 'A'); }), false},
      {"content too short", with([](auto& p) { p.content = std::string(63, 'a'); }), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_provenance(c.provenance), c.valid) << c.what;
}

// An analysis that records nothing at all is refused. Adding a vision_provenance turns the empty
// result into an explicit "nothing seen".
TEST(PhotosRules, AnalysisValidity) {
  ImageAnalysis empty;
  EXPECT_FALSE(is_valid_analysis(empty)) << "nothing found needs an explicit visual result";
  empty.vision_provenance = vision();
  EXPECT_TRUE(is_valid_analysis(empty));

  // Recognised text may contain line feeds, tabs and carriage returns, but no other control
  // characters such as BEL. It may be up to 32768 characters long.
  ImageAnalysis text;
  text.ocr_text = "line one\nline two\tcol\r";
  EXPECT_TRUE(is_valid_analysis(text));
  text.ocr_text = "bell\a";
  EXPECT_FALSE(is_valid_analysis(text));
  text.ocr_text = std::string(32768, 't');
  EXPECT_TRUE(is_valid_analysis(text));
  text.ocr_text += "t";
  EXPECT_FALSE(is_valid_analysis(text));

  // A description may be up to 1024 characters and, unlike recognised text, may not contain a line
  // break.
  ImageAnalysis described;
  described.description = std::string(1024, 'd');
  EXPECT_TRUE(is_valid_analysis(described));
  described.description += "d";
  EXPECT_FALSE(is_valid_analysis(described));
  described.description = "a\nb";
  EXPECT_FALSE(is_valid_analysis(described));

  // Objects are limited to 64 unique entries. A pet label longer than 128 characters makes the
  // whole analysis invalid.
  ImageAnalysis labelled;
  for (int i = 0; i < 64; ++i) labelled.objects.push_back("o" + std::to_string(i));
  EXPECT_TRUE(is_valid_analysis(labelled));
  labelled.objects.push_back("o64");
  EXPECT_FALSE(is_valid_analysis(labelled));
  labelled.objects = {"cat", "cat"};
  EXPECT_FALSE(is_valid_analysis(labelled));
  labelled.objects = {"cat"};
  labelled.pets = {std::string(129, 'p')};
  EXPECT_FALSE(is_valid_analysis(labelled));

  // Each component provenance has to match its content. The OCR one must come from local-ocr. The
  // vision one may come from local-description.
  ImageAnalysis sourced;
  sourced.ocr_text = "x";
  sourced.ocr_provenance = AnalysisProvenance{"local-description", "", "", "", "", "", "shared"};
  EXPECT_FALSE(is_valid_analysis(sourced)) << "recognised text is not described";
  sourced.ocr_provenance->source = "local-ocr";
  EXPECT_TRUE(is_valid_analysis(sourced));
  sourced.vision_provenance = AnalysisProvenance{"local-description", "", "", "", "", "", "shared"};
  EXPECT_TRUE(is_valid_analysis(sourced));
}

// Without content the id is "photos.photo:path:" followed by the path. With content it is
// "photos.photo:" followed by the content itself. photo_for_image uses that id, copies the image,
// and leaves favorite false and analysis empty.
TEST(PhotosRules, DerivedPhotoIds) {
  OpenImage image{"/p/a.jpg", "a.jpg", 1, 1, std::nullopt};
  EXPECT_EQ(derived_photo_id(image), "photos.photo:path:/p/a.jpg");
  image.content = std::string(64, 'b');
  EXPECT_EQ(derived_photo_id(image), "photos.photo:" + std::string(64, 'b'));
  const LibraryPhoto photo = photo_for_image(image);
  EXPECT_EQ(photo.id, derived_photo_id(image));
  EXPECT_EQ(photo.image, image);
  EXPECT_FALSE(photo.favorite);
  EXPECT_FALSE(photo.analysis);
}

}  // namespace
}  // namespace photos::rules
