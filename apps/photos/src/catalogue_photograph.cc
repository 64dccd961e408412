// The open photograph and the library's photographs with their shared analysis.
#include <cmath>
#include <cstdint>

#include "catalogue_builders.h"
#include "catalogue_parts.h"
#include "catalogue_sections.h"
#include "photos/library_keys.h"
#include "photos/operation_contract.h"
#include "photos/validators.h"

namespace photos::catalogue_sections {
namespace {

using namespace catalogue_parts;
using namespace catalogue_builders;
namespace op = operation;

// Four numbers between 0 and 1 separated by commas, spaces allowed around each.
constexpr const char* kRegionPattern =
    R"(^[[:space:]]*(0(\.[0-9]+)?|1(\.0+)?)[[:space:]]*,[[:space:]]*(0(\.[0-9]+)?|1(\.0+)?)[[:space:]]*,)"
    R"([[:space:]]*(0(\.[0-9]+)?|1(\.0+)?)[[:space:]]*,[[:space:]]*(0(\.[0-9]+)?|1(\.0+)?)[[:space:]]*$)";

// Shown as the argument prompt of both file actions; the path parameter is optional to match it.
constexpr const char* kPathPrompt = "path (omit to use the system file picker or suggested save path)";

// Rounds pixels times fraction to whole pixels and clamps the result from 1 to the uint32 maximum;
// the !(extent >= 1) form also turns NaN into 1. Example: 4000 pixels with fraction 0.25 give
// 1000, and 3 pixels with 0.1 give round(0.3) = 0, which is raised to 1.
std::uint32_t displayed_extent(std::uint32_t pixels, double fraction) {
  const double extent = std::round(static_cast<double>(pixels) * fraction);
  if (!(extent >= 1)) return 1;
  if (extent >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(extent);
}

// Example: 4000 and 3000 give "4000 x 3000 pixels".
std::string size_label(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// What the person sees of the open photograph: the crop, turned.
std::string displayed_size(const OpenImage& image, const Edits& edits) {
  // The crop passes through clamp_rect before its width and height fractions scale the image's
  // pixels.
  const Rect01 crop = clamp_rect(edits.crop);
  std::uint32_t width = displayed_extent(image.width, crop.w);
  std::uint32_t height = displayed_extent(image.height, crop.h);
  // An odd number of quarter turns puts the picture on its side, so the extents swap. Example: a
  // 4000 x 3000 image cropped to half width and half height is 2000 x 1500, and one quarter turn
  // makes it "1500 x 2000 pixels".
  if (edits.rotate_quarters % 2 == 1) std::swap(width, height);
  return size_label(width, height);
}

// The command is copied into the builder, which hands it with the bound arguments to
// file_operation; the spec also carries file_action_contract.
ActionSpec file_action(std::string id, std::string label, FileCommand command) {
  ActionSpec spec(std::move(id), std::move(label));
  spec.with_argument_prompt(kPathPrompt)
      .with_param(text_param("path", false, "Direct filesystem path"))
      .with_contract(file_action_contract())
      .with_builder([command](const ActionArgs& args) { return file_operation(command, args); });
  return spec;
}

// True for a full-image crop with a whole number of turns; open_photograph offers the reset action
// only when this is false.
bool is_untouched(const Edits& edits) { return is_full_image(edits.crop) && edits.rotate_quarters % 4 == 0; }

// Builds one line from the fields present, in a fixed order, joining list items with ", " and
// sections with " · ". Example: folder "Trips" and tags sea and sun give "Folder: Trips · Tags:
// sea, sun". A photograph with none of these gives an empty string, and photograph then adds no
// metadata child.
std::string metadata_summary(const LibraryPhoto& photo) {
  std::vector<std::string> parts;
  auto joined = [](const std::vector<std::string>& labels) {
    std::string text;
    for (const auto& label : labels) text += (text.empty() ? "" : ", ") + label;
    return text;
  };
  if (photo.folder) parts.push_back("Folder: " + *photo.folder);
  if (!photo.people.empty()) parts.push_back("People: " + joined(photo.people));
  if (!photo.tags.empty()) parts.push_back("Tags: " + joined(photo.tags));
  if (photo.captured_at) parts.push_back("Captured: " + *photo.captured_at);
  if (photo.location) parts.push_back("Place: " + place_label(*photo.location));
  // Only the description, objects and pets of the analysis are summarised here; the people listed
  // come from photo.people.
  if (photo.analysis) {
    if (!photo.analysis->description.empty()) parts.push_back("Description: " + photo.analysis->description);
    if (!photo.analysis->objects.empty()) parts.push_back("Objects: " + joined(photo.analysis->objects));
    if (!photo.analysis->pets.empty()) parts.push_back("Pets: " + joined(photo.analysis->pets));
  }
  std::string summary;
  for (const auto& part : parts) summary += (summary.empty() ? "" : " · ") + part;
  return summary;
}

Resource recognised_text(const std::string& analysis_id, const std::string& photo_id, const ImageAnalysis& analysis) {
  Resource ocr(analysis_id + "/ocr", "photos.analysis.ocr", "Recognized text");
  ocr.with_child(long_text(ocr.id + "/text", "photos.analysis.ocr.text", "Recognized text", analysis.ocr_text));
  // OCR-specific provenance wins. The general provenance is used only when there is recognised
  // text, and with neither no provenance child is added.
  const AnalysisProvenance* made_by = nullptr;
  if (analysis.ocr_provenance) {
    made_by = &*analysis.ocr_provenance;
  } else if (!analysis.ocr_text.empty()) {
    made_by = &analysis.provenance;
  }
  if (made_by) ocr.with_child(provenance(ocr.id, "OCR", *made_by));
  // The refresh reuses the recorded OCR language, falling back to "eng" when there is no
  // provenance or its language is empty.
  const std::string language = made_by && !made_by->language.empty() ? made_by->language : "eng";
  // Added through add_operation rather than add_analysis_job, so the OCR refresh is not marked
  // unavailable when the local model is.
  add_operation(ocr, "refresh", "Recognize text again locally", op::AnalyzeText{photo_id, language},
                "Replace only the shared OCR component after a bounded local recognition job");
  return ocr;
}

Resource visual_analysis(const std::string& analysis_id, const std::string& photo_id, const ImageAnalysis& analysis,
                         const LocalAnalysis& local_analysis) {
  Resource vision(analysis_id + "/vision", "photos.analysis.vision", "Visual analysis");
  vision.with_child(long_text(vision.id + "/description", "photos.analysis.description", "Description",
                              analysis.description));
  vision.with_child(label_list(vision.id + "/objects", "photos.analysis.objects", "object", analysis.objects));
  vision.with_child(label_list(vision.id + "/pets", "photos.analysis.pets", "pet", analysis.pets));
  vision.with_child(label_list(vision.id + "/people", "photos.analysis.people", "person", analysis.people));
  // Vision provenance wins. The general provenance stands in when there is a description, an
  // object or a pet label; people alone do not bring it in.
  const AnalysisProvenance* made_by = nullptr;
  if (analysis.vision_provenance) {
    made_by = &*analysis.vision_provenance;
  } else if (!analysis.description.empty() || !analysis.objects.empty() || !analysis.pets.empty()) {
    made_by = &analysis.provenance;
  }
  if (made_by) vision.with_child(provenance(vision.id, "Visual analysis", *made_by));
  // Goes through add_analysis_job, so when local analysis is unavailable the refresh stays listed
  // but is marked unavailable with its message.
  add_analysis_job(vision, "refresh", "Analyze image again locally", op::AnalyzeImage{photo_id},
                   "Replace only the shared description and recognized-object components after a signed local "
                   "analysis job",
                   local_analysis);
  return vision;
}

Resource shared_analysis(const std::string& photo_id, const ImageAnalysis& analysis,
                         const LocalAnalysis& local_analysis) {
  // Groups the OCR and vision subtrees under "{photo id}#analysis", and their ids are built from
  // that id.
  Resource resource(photo_id + "#analysis", "photos.analysis", "Shared image intelligence");
  resource.with_child(recognised_text(resource.id, photo_id, analysis));
  resource.with_child(visual_analysis(resource.id, photo_id, analysis, local_analysis));
  // Setting the analysis to nullopt removes both subtrees at once, so the action is marked
  // destructive.
  resource.with_action(fixed_edit("remove", "Remove all shared analysis", action::SetImageAnalysis{photo_id, std::nullopt})
                           .destructive()
                           .with_note("Remove recognized text, description, object and pet labels, and their "
                                      "provenance without changing the photograph"));
  return resource;
}

Resource shared_location(const std::string& photo_id, const PhotoLocation& location) {
  // The label shows the place and the source the location came from; view-place is keyed by
  // place_key rather than by the coordinate itself.
  Resource resource(photo_id + "#location", "photos.location",
                    place_label(location) + " · explicitly shared from " + location.provenance.source);
  add_operation(resource, "view-place", "View on map", op::ViewPlace{place_key(location)},
                "Open the local Places view without sending this coordinate anywhere");
  return resource;
}

void add_photograph_actions(Resource& resource, const LibraryPhoto& photo, const LocalAnalysis& local_analysis) {
  const std::string& id = photo.id;
  // Selecting a photograph is the one library action that is not published as a document edit.
  ActionSpec open("open", "Open photograph");
  // Built as a bare ActionSpec instead of with edit_action, so it is not marked as a document
  // edit, yet its builder still encodes SelectPhoto through encode_edit.
  open.with_builder([selected = action::SelectPhoto{id}](const ActionArgs&) { return encode_edit(selected); });
  resource.with_action(std::move(open));
  // The label and the flag follow the current state: a favorite photograph offers "Remove
  // favorite" and a SetFavorite with false.
  resource.with_action(fixed_edit("favorite", photo.favorite ? "Remove favorite" : "Favorite",
                                  action::SetFavorite{id, !photo.favorite}));
  add_operation(resource, "share-reference", "Share photograph reference", op::ShareReference{id},
                "Copy this library photograph's portable resource reference to the local clipboard");
  // The id is copied into the builder, and photo_metadata reads the four optional text parameters
  // when the action runs.
  resource.with_action(edit_action("set-metadata", "Set photo metadata",
                                   [id](const ActionArgs& args) { return photo_metadata(id, args); })
                           .with_argument_prompt("Folder, people, tags, and capture date")
                           .with_param(text_param("folder", false, "shared folder label"))
                           .with_param(text_param("people", false, "comma-separated people"))
                           .with_param(text_param("tags", false, "comma-separated tags"))
                           .with_param(text_param("captured_at", false, "capture date or time"))
                           .with_note("Replace this photograph's shared folder, people, tags, and capture date"));
  resource.with_action(
      edit_action("set-location", "Set shared location", [id](const ActionArgs& args) { return photo_location(id, args); })
          .with_argument_prompt("Explicit WGS-84 coordinates and optional place label")
          .with_param(number_param("latitude", true, "latitude from -90 to 90"))
          .with_param(number_param("longitude", true, "longitude from -180 to 180"))
          .with_param(text_param("label", false, "optional shared place label"))
          .with_param(text_param("source", false, "user, exif, or device; defaults to user"))
          .with_note("Explicitly share a compact location. Photos never uploads it for geocoding or map tiles."));
  // Clearing is offered only when a location is shared, just as remove-analysis below needs an
  // analysis.
  if (photo.location) {
    resource.with_action(fixed_edit("clear-location", "Remove shared location", action::ClearPhotoLocation{id})
                             .destructive()
                             .with_note("Remove the explicit shared location from this photograph; no files or "
                                        "pixels are changed"));
  }
  // Always offered with "eng" whatever the local analysis state, unlike analyze-image, which
  // add_analysis_job may mark unavailable.
  add_operation(resource, "recognize-text", "Recognize text locally", op::AnalyzeText{id, "eng"},
                "Run local OCR and explicitly share only bounded text and provenance");
  add_analysis_job(resource, "analyze-image", "Analyze image locally", op::AnalyzeImage{id},
                   "Use the signed local model to describe this image, extract generic labels and recognize text; "
                   "explicitly share only the bounded result",
                   local_analysis);
  if (photo.analysis) {
    resource.with_action(
        fixed_edit("remove-analysis", "Remove shared analysis", action::SetImageAnalysis{id, std::nullopt}).destructive());
  }
  resource.with_action(fixed_edit("remove", "Remove from library", action::RemovePhoto{id}).destructive());
}

}  // namespace

// The content value, when there is one, takes precedence over the path.
std::string open_photograph_id(const OpenImage& image) {
  return "photos.image:" + (image.content ? *image.content : image.path);
}

Resource open_photograph(const OpenImage& image, const Edits& edits) {
  Resource resource(open_photograph_id(image), "photos.image", image.name);
  add_operation(resource, "view", "View photograph", op::View{}, "Bring this photograph into view");
  // Turns are kept modulo 4: right adds 1, and left adds 3 instead of subtracting 1, so 0 turned
  // left becomes 3 without going below zero, while 3 turned right wraps to 0. Both actions keep
  // the current crop.
  resource.with_action(fixed_edit("rotate-right", "Rotate right",
                                  action::SetEdits{edits.crop, static_cast<std::uint8_t>((edits.rotate_quarters + 1) % 4)})
                           .with_note("Turn the photograph a quarter turn clockwise"));
  resource.with_action(fixed_edit("rotate-left", "Rotate left",
                                  action::SetEdits{edits.crop, static_cast<std::uint8_t>((edits.rotate_quarters + 3) % 4)})
                           .with_note("Turn the photograph a quarter turn anticlockwise"));
  vesk_actions::Json region_schema = vesk_actions::Json::object();
  region_schema["type"] = "string";
  region_schema["pattern"] = kRegionPattern;
  // The builder captures the edits as they stand when the catalogue is built, so the region is
  // read relative to that crop. The pattern schema limits region to four numbers from 0 to 1.
  resource.with_action(
      edit_action("crop", "Crop to a region",
                  [edits](const ActionArgs& args) { return crop_to_region(text_arg(args, "region"), edits); })
          .with_argument_prompt("0.25,0.25,0.5,0.5")
          .with_param(text_param("region", true, "normalized x,y,width,height values between 0 and 1")
                          .with_schema(std::move(region_schema)))
          .with_note("Keep a region of what is currently shown, in normalized coordinates"));
  resource.with_action(file_action("open", "Open another photograph", FileCommand::Open));
  add_operation(resource, "copy", "Copy photograph", op::Copy{});
  add_operation(resource, "share-reference", "Share photograph reference", op::ShareReference{resource.id});
  // Export needs content to render from. The spec is added only when it can be encoded, and it
  // declares that it returns "vesk.content".
  if (image.content) {
    if (auto spec = operation_spec("export-edited-content", "Produce edited image content",
                              op::ExportEditedContent{resource.id, *image.content, edits},
                              "Render this photograph's current crop and rotation into immutable PNG content")) {
      resource.with_action(std::move(spec->returns("vesk.content")));
    }
  }
  resource.with_action(file_action("save", "Save edited photograph", FileCommand::Save));
  if (!is_untouched(edits)) {
    // Reset restores the full-image rect with zero turns.
    resource.with_action(fixed_edit("reset", "Reset edits", action::SetEdits{Rect01{0, 0, 1, 1}, 0})
                             .with_note("Discard the crop and rotation, returning to the original"));
  }
  // The size child reports the size shown after crop and rotation, not the stored pixel size.
  resource.with_child(Resource(resource.id + "#size", "photos.size", displayed_size(image, edits)));
  return resource;
}

// A library photograph is keyed by its own id and shows its stored pixel size. Children come in
// this order: size, metadata if any, analysis, location, then the actions.
Resource photograph(const LibraryPhoto& photo, const LocalAnalysis& local_analysis) {
  Resource resource(photo.id, "photos.photo", photo.image.name);
  resource.with_child(Resource(photo.id + "#size", "photos.size", size_label(photo.image.width, photo.image.height)));
  if (std::string summary = metadata_summary(photo); !summary.empty()) {
    resource.with_child(Resource(photo.id + "#metadata", "photos.metadata", std::move(summary)));
  }
  if (photo.analysis) resource.with_child(shared_analysis(photo.id, *photo.analysis, local_analysis));
  if (photo.location) resource.with_child(shared_location(photo.id, *photo.location));
  add_photograph_actions(resource, photo, local_analysis);
  return resource;
}

}  // namespace photos::catalogue_sections
