/*
 * Turns a PhotosOperation variant into tagged JSON and then into text. Each alternative's name
 * comes from a table indexed by the variant's position. operation_to_json pairs that name with the
 * fields the Fields visitor produces, writing a bare name string when there are none and a one-key
 * object otherwise. encode_operation_text dumps that JSON compactly and turns a serialisation
 * error into a failure result that names the operation.
 */
#include "photos/operation.h"

#include <array>

#include "photos/record_json.h"

namespace photos {
namespace {

using Json = vesk::json::Json;
namespace op = operation;

// Indexed by PhotosOperation::index(), so the entries must follow the variant's alternative order;
// the size comes from variant_size_v, so listing more names than alternatives fails to compile.
constexpr std::array<std::string_view, std::variant_size_v<PhotosOperation>> kNames = {
    "View",
    "ViewLibrary",
    "ViewTimeline",
    "ViewPeople",
    "ManagePeopleRecognition",
    "EnablePeopleRecognition",
    "AnalyzePeopleLibrary",
    "ViewLibraryAnalysis",
    "AnalyzeLibrary",
    "PauseLibraryAnalysis",
    "ResumeLibraryAnalysis",
    "RetryLibraryAnalysisFailures",
    "ViewFavorites",
    "ViewAlbums",
    "ViewPlaces",
    "ViewPlace",
    "ViewAlbum",
    "ViewFolder",
    "ViewPerson",
    "ViewTag",
    "ViewObject",
    "ViewPet",
    "Open",
    "ImportDirectory",
    "ImportCameraMedia",
    "ReindexDirectory",
    "Copy",
    "ShareReference",
    "ExportEditedContent",
    "Save",
    "AnalyzeText",
    "AnalyzeImage",
};

// An absent text becomes JSON null instead of a missing key, so the field is present either way.
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Writes the anchor externally tagged: a month becomes {"Month":{"month":...}}, and anything that
// is not a month is read as a day, {"Day":{"day":...}}.
Json anchor_json(const TimelineAnchor& anchor) {
  Json tagged = Json::object();
  if (const auto* month = std::get_if<TimelineMonth>(&anchor)) {
    tagged["Month"] = Json{{"month", month->month}};
  } else {
    tagged["Day"] = Json{{"day", std::get<TimelineDay>(anchor).day}};
  }
  return tagged;
}

// The fields of a variant, in declared order; nullopt for a variant that has none.
struct Fields {
  std::optional<Json> operator()(const op::ViewTimeline& v) const {
    // A missing anchor is written as "anchor": null, not left out.
    return Json{{"anchor", v.anchor ? anchor_json(*v.anchor) : Json(nullptr)}};
  }
  std::optional<Json> operator()(const op::ViewPlace& v) const { return Json{{"place_key", v.place_key}}; }
  std::optional<Json> operator()(const op::ViewAlbum& v) const { return Json{{"album_id", v.album_id}}; }
  std::optional<Json> operator()(const op::ViewFolder& v) const { return Json{{"folder", v.folder}}; }
  std::optional<Json> operator()(const op::ViewPerson& v) const { return Json{{"person", v.person}}; }
  std::optional<Json> operator()(const op::ViewTag& v) const { return Json{{"tag", v.tag}}; }
  std::optional<Json> operator()(const op::ViewObject& v) const { return Json{{"object", v.object}}; }
  std::optional<Json> operator()(const op::ViewPet& v) const { return Json{{"pet", v.pet}}; }
  std::optional<Json> operator()(const op::Open& v) const { return Json{{"path", optional_text(v.path)}}; }
  std::optional<Json> operator()(const op::ImportDirectory& v) const {
    Json fields = Json::object();
    fields["path"] = optional_text(v.path);
    fields["retain_exif_location"] = v.retain_exif_location;
    return fields;
  }
  std::optional<Json> operator()(const op::ImportCameraMedia& v) const {
    Json fields = Json::object();
    fields["media_id"] = v.media_id;
    fields["name"] = v.name;
    return fields;
  }
  std::optional<Json> operator()(const op::ReindexDirectory& v) const {
    Json fields = Json::object();
    fields["path"] = v.path;
    fields["retain_exif_location"] = v.retain_exif_location;
    return fields;
  }
  std::optional<Json> operator()(const op::ShareReference& v) const { return Json{{"resource_id", v.resource_id}}; }
  std::optional<Json> operator()(const op::ExportEditedContent& v) const {
    Json fields = Json::object();
    fields["resource_id"] = v.resource_id;
    fields["source_content"] = v.source_content;
    // Edits go through the record codec's to_json, so their layout follows the Edits field table.
    fields["edits"] = to_json(v.edits);
    return fields;
  }
  std::optional<Json> operator()(const op::Save& v) const { return Json{{"path", optional_text(v.path)}}; }
  std::optional<Json> operator()(const op::AnalyzeText& v) const {
    Json fields = Json::object();
    fields["resource_id"] = v.resource_id;
    fields["language"] = v.language;
    return fields;
  }
  std::optional<Json> operator()(const op::AnalyzeImage& v) const { return Json{{"resource_id", v.resource_id}}; }
  // Every remaining variant carries nothing but its name.
  template <typename Plain>
  std::optional<Json> operator()(const Plain&) const {
    // nullopt is the signal for operation_to_json to write the name alone, so an alternative that
    // has no overload above is written without any of its data.
    return std::nullopt;
  }
};

}  // namespace

// Looks up the name by the active alternative's index, e.g. an operation at index 22 yields
// "Open".
std::string_view operation_name(const PhotosOperation& operation) { return kNames[operation.index()]; }

Json operation_to_json(const PhotosOperation& operation) {
  const std::string name(operation_name(operation));
  auto fields = std::visit(Fields{}, operation);
  // A field-less alternative becomes a plain string, e.g. ViewLibrary is written as "ViewLibrary",
  // while ViewAlbum becomes {"ViewAlbum":{"album_id":...}}.
  if (!fields) return Json(name);
  Json tagged = Json::object();
  tagged[name] = std::move(*fields);
  return tagged;
}

vesk::Result<std::string> encode_operation_text(const PhotosOperation& operation) {
  try {
    // An indent of -1 gives compact single-line text, false keeps non-ASCII characters as UTF-8,
    // and the strict handler throws on invalid UTF-8, which the catch below turns into a failure.
    return operation_to_json(operation).dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception& error) {
    // The message names the operation, e.g. "write the Save operation as JSON: " followed by the
    // library's error text.
    return vesk::fail(std::string("write the ") + std::string(operation_name(operation)) +
                      " operation as JSON: " + error.what());
  }
}

}  // namespace photos
