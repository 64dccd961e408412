// PhotosOperation: the commands the photo editor application carries out itself (views, file and
// folder dialogs, the clipboard, rendering edited content, local model jobs). None of them changes
// the shared document; the agent publishes them and forwards them, and never performs them.
//
// JSON form, under the action kind "photos.operation": externally tagged. A variant without
// fields is the JSON string of its name ("View"); one with fields is an object with one member
// named after the variant holding its fields in declared order, absent optional texts as null
// ({"ViewTimeline":{"anchor":{"Month":{"month":"2024-05"}}}}).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "photos/records.h"
#include "vesk/error.h"
#include "vesk/json.h"

namespace photos {

inline constexpr const char* kOperationKind = "photos.operation";

// Where a timeline view opens: a capture month ("YYYY-MM") or a capture day ("YYYY-MM-DD").
struct TimelineMonth {
  std::string month;
  bool operator==(const TimelineMonth&) const = default;
};
struct TimelineDay {
  std::string day;
  bool operator==(const TimelineDay&) const = default;
};
using TimelineAnchor = std::variant<TimelineMonth, TimelineDay>;

namespace operation {

// The commands without fields share one shape; the tag tells them apart.
#define VESK_PHOTOS_PLAIN_OPERATION(Name) \
  struct Name {                           \
    bool operator==(const Name&) const = default; \
  };
VESK_PHOTOS_PLAIN_OPERATION(View)
VESK_PHOTOS_PLAIN_OPERATION(ViewLibrary)
VESK_PHOTOS_PLAIN_OPERATION(ViewPeople)
VESK_PHOTOS_PLAIN_OPERATION(ManagePeopleRecognition)
VESK_PHOTOS_PLAIN_OPERATION(EnablePeopleRecognition)
VESK_PHOTOS_PLAIN_OPERATION(AnalyzePeopleLibrary)
VESK_PHOTOS_PLAIN_OPERATION(ViewLibraryAnalysis)
VESK_PHOTOS_PLAIN_OPERATION(AnalyzeLibrary)
VESK_PHOTOS_PLAIN_OPERATION(PauseLibraryAnalysis)
VESK_PHOTOS_PLAIN_OPERATION(ResumeLibraryAnalysis)
VESK_PHOTOS_PLAIN_OPERATION(RetryLibraryAnalysisFailures)
VESK_PHOTOS_PLAIN_OPERATION(ViewFavorites)
VESK_PHOTOS_PLAIN_OPERATION(ViewAlbums)
VESK_PHOTOS_PLAIN_OPERATION(ViewPlaces)
VESK_PHOTOS_PLAIN_OPERATION(Copy)
#undef VESK_PHOTOS_PLAIN_OPERATION

struct ViewTimeline {
  std::optional<TimelineAnchor> anchor;
  bool operator==(const ViewTimeline&) const = default;
};
struct ViewPlace {
  std::string place_key;
  bool operator==(const ViewPlace&) const = default;
};
struct ViewAlbum {
  std::string album_id;
  bool operator==(const ViewAlbum&) const = default;
};
struct ViewFolder {
  std::string folder;
  bool operator==(const ViewFolder&) const = default;
};
struct ViewPerson {
  std::string person;
  bool operator==(const ViewPerson&) const = default;
};
struct ViewTag {
  std::string tag;
  bool operator==(const ViewTag&) const = default;
};
struct ViewObject {
  std::string object;
  bool operator==(const ViewObject&) const = default;
};
struct ViewPet {
  std::string pet;
  bool operator==(const ViewPet&) const = default;
};
struct Open {
  std::optional<std::string> path;  // absent: the application asks with its file picker
  bool operator==(const Open&) const = default;
};
struct ImportDirectory {
  std::optional<std::string> path;  // absent: the application asks with its folder picker
  bool retain_exif_location = true;
  bool operator==(const ImportDirectory&) const = default;
};
struct ImportCameraMedia {
  std::string media_id;
  std::string name;
  bool operator==(const ImportCameraMedia&) const = default;
};
struct ReindexDirectory {
  std::string path;
  bool retain_exif_location = true;
  bool operator==(const ReindexDirectory&) const = default;
};
struct ShareReference {
  std::string resource_id;
  bool operator==(const ShareReference&) const = default;
};
struct ExportEditedContent {
  std::string resource_id;
  std::string source_content;
  Edits edits;
  bool operator==(const ExportEditedContent&) const = default;
};
struct Save {
  std::optional<std::string> path;  // absent: the suggested save path, or the picker
  bool operator==(const Save&) const = default;
};
struct AnalyzeText {
  std::string resource_id;
  std::string language;
  bool operator==(const AnalyzeText&) const = default;
};
struct AnalyzeImage {
  std::string resource_id;
  bool operator==(const AnalyzeImage&) const = default;
};

}  // namespace operation

// The declaration order is the variant index order the photo editor knows them by.
using PhotosOperation =
    std::variant<operation::View, operation::ViewLibrary, operation::ViewTimeline, operation::ViewPeople,
                 operation::ManagePeopleRecognition, operation::EnablePeopleRecognition,
                 operation::AnalyzePeopleLibrary, operation::ViewLibraryAnalysis, operation::AnalyzeLibrary,
                 operation::PauseLibraryAnalysis, operation::ResumeLibraryAnalysis,
                 operation::RetryLibraryAnalysisFailures, operation::ViewFavorites, operation::ViewAlbums,
                 operation::ViewPlaces, operation::ViewPlace, operation::ViewAlbum, operation::ViewFolder,
                 operation::ViewPerson, operation::ViewTag, operation::ViewObject, operation::ViewPet,
                 operation::Open, operation::ImportDirectory, operation::ImportCameraMedia,
                 operation::ReindexDirectory, operation::Copy, operation::ShareReference,
                 operation::ExportEditedContent, operation::Save, operation::AnalyzeText, operation::AnalyzeImage>;

// The variant's name ("ViewTimeline").
std::string_view operation_name(const PhotosOperation& operation);

vesk::json::Json operation_to_json(const PhotosOperation& operation);

// Compact JSON text of the operation. A text field that is not valid UTF-8 cannot be written as
// JSON and is an error, so nothing garbled is ever published.
vesk::Result<std::string> encode_operation_text(const PhotosOperation& operation);

}  // namespace photos
