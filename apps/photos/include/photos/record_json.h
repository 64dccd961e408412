// The JSON text form of the library records.
//
// Fields are written in their declared order, every one of them, absent optional values as null,
// except the two optional provenances of an analysis, which are left out when absent. On reading,
// a record whose required field is missing or any field has the wrong type does not decode; a
// missing field that is not required takes its default; members the record does not know are
// ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "photos/records.h"
#include "vesk/error.h"
#include "vesk/json.h"

namespace photos {

using Json = vesk::json::Json;

Json to_json(const OpenImage& value);
Json to_json(const Rect01& value);
Json to_json(const Edits& value);
Json to_json(const LocationProvenance& value);
Json to_json(const PhotoLocation& value);
Json to_json(const AnalysisProvenance& value);
Json to_json(const ImageAnalysis& value);
Json to_json(const OcrAnalysisComponent& value);
Json to_json(const VisionAnalysisComponent& value);
Json to_json(const LibraryPhoto& value);
Json to_json(const Album& value);
Json to_json(const PhotoLibrary& value);
Json to_json(const MetadataIndexEntry& value);

vesk::Result<void> from_json(const Json& in, OpenImage& out);
vesk::Result<void> from_json(const Json& in, Rect01& out);
vesk::Result<void> from_json(const Json& in, Edits& out);
vesk::Result<void> from_json(const Json& in, LocationProvenance& out);
vesk::Result<void> from_json(const Json& in, PhotoLocation& out);
vesk::Result<void> from_json(const Json& in, AnalysisProvenance& out);
vesk::Result<void> from_json(const Json& in, ImageAnalysis& out);
vesk::Result<void> from_json(const Json& in, OcrAnalysisComponent& out);
vesk::Result<void> from_json(const Json& in, VisionAnalysisComponent& out);
vesk::Result<void> from_json(const Json& in, LibraryPhoto& out);
vesk::Result<void> from_json(const Json& in, Album& out);
vesk::Result<void> from_json(const Json& in, PhotoLibrary& out);
vesk::Result<void> from_json(const Json& in, MetadataIndexEntry& out);

// The compact JSON text of a record (what the document stores).
template <typename T>
std::string to_text(const T& value) {
  return to_json(value).dump();
}

// Reads the JSON text of a record; a text that is not JSON or does not decode is an error.
template <typename T>
vesk::Result<T> from_text(std::string_view text) {
  auto json = VESK_TRY(vesk::json::parse_strict(text));
  T value{};
  VESK_TRY(from_json(json, value));
  return value;
}

// Debug renderings in the form `Name { field: value, ... }`, for logs and refusals.
std::string debug(const OpenImage& value);
std::string debug(const Rect01& value);
std::string debug(const PhotoLocation& value);
std::string debug(const ImageAnalysis& value);
std::string debug(const LibraryPhoto& value);

}  // namespace photos
