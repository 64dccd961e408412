// The records the photo editor keeps in its shared library document.
//
// Each record has a JSON text form (photos/record_json.h). The defaults written here are the
// values a field takes when its JSON text leaves it out: a crop of the whole image, a person-made
// shared location, user-made shared analysis.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace photos {

// The image of one photograph.
struct OpenImage {
  std::string path;
  std::string name;  // the file name shown to people
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::string> content;  // the immutable image content it shows, when known
  bool operator==(const OpenImage&) const = default;
};

// A rectangle in image coordinates normalised to 0..1; the whole image is (0, 0, 1, 1).
struct Rect01 {
  double x = 0;
  double y = 0;
  double w = 1;
  double h = 1;
  bool operator==(const Rect01&) const = default;
};

// The crop and rotation of the open photograph.
struct Edits {
  Rect01 crop;
  std::uint8_t rotate_quarters = 0;  // clockwise quarter turns
  bool operator==(const Edits&) const = default;
};

struct LocationProvenance {
  std::string source = "user";  // "user", "map", "exif" or "device"
  std::string scope = "shared";
  bool operator==(const LocationProvenance&) const = default;
};

struct PhotoLocation {
  double latitude = 0;
  double longitude = 0;
  std::optional<std::string> label;  // the shared place name
  LocationProvenance provenance;
  bool operator==(const PhotoLocation&) const = default;
};

// Who or what made an analysis, and from which content.
struct AnalysisProvenance {
  std::string source = "user";
  std::string engine;
  std::string model_id;
  std::string model_revision;
  std::string language;
  std::string content;
  std::string scope = "shared";
  bool operator==(const AnalysisProvenance&) const = default;
};

struct ImageAnalysis {
  std::string ocr_text;
  std::string description;
  std::vector<std::string> objects;
  std::vector<std::string> pets;
  std::vector<std::string> people;
  AnalysisProvenance provenance;
  std::optional<AnalysisProvenance> ocr_provenance;     // left out of the JSON when absent
  std::optional<AnalysisProvenance> vision_provenance;  // left out of the JSON when absent
  bool operator==(const ImageAnalysis&) const = default;
};

// The recognised-text part of an analysis, stored on its own so that it merges on its own.
struct OcrAnalysisComponent {
  std::string text;
  AnalysisProvenance provenance;
  bool operator==(const OcrAnalysisComponent&) const = default;
};

// The visual part of an analysis.
struct VisionAnalysisComponent {
  std::string description;
  std::vector<std::string> objects;
  std::vector<std::string> pets;
  AnalysisProvenance provenance;
  bool operator==(const VisionAnalysisComponent&) const = default;
};

struct LibraryPhoto {
  std::string id;
  OpenImage image;
  bool favorite = false;
  std::optional<std::string> folder;
  std::vector<std::string> people;  // approved person labels
  std::vector<std::string> tags;
  std::optional<std::string> captured_at;  // a canonical capture date or time
  std::optional<PhotoLocation> location;
  std::optional<ImageAnalysis> analysis;
  bool operator==(const LibraryPhoto&) const = default;
};

struct Album {
  std::string id;
  std::string name;
  std::vector<std::string> photo_ids;  // in album order
  bool operator==(const Album&) const = default;
};

struct PhotoLibrary {
  std::vector<LibraryPhoto> photos;  // in library order
  std::vector<Album> albums;         // in album order
  bool operator==(const PhotoLibrary&) const = default;
};

// One entry of a label index: a label and how many photographs carry it.
struct MetadataIndexEntry {
  std::string label;
  std::uint64_t count = 0;
  bool operator==(const MetadataIndexEntry&) const = default;
};

// The two parts of an analysis that are stored beside it.
OcrAnalysisComponent ocr_component(const ImageAnalysis& analysis);
VisionAnalysisComponent vision_component(const ImageAnalysis& analysis);

}  // namespace photos
