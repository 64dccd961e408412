/*
 * Turns action arguments into photos edits and encoded dialog operations. A crop region is parsed,
 * un-rotated and composed with the current crop, and batch metadata is decided dimension by
 * dimension from apply flags. The file and directory builders normalise their path, and
 * encode_dialog is the one place a serialization failure becomes an invalid-arguments result.
 */
#include "catalogue_builders.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "catalogue_parts.h"
#include "photos/operation_contract.h"
#include "photos/validators.h"
#include "vesk/white_space.h"

namespace photos::catalogue_builders {
namespace {

using namespace catalogue_parts;

// Accepts only when from_chars consumes the whole text and the value is finite, so "0.5x", "" and
// "inf" give nothing; trimming is left to the caller.
std::optional<double> read_decimal(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The region as the person sees it, turned back to the photograph's own orientation: each
// clockwise quarter turn shown is undone by one anticlockwise turn of the rectangle.
Rect01 undo_rotation(Rect01 region, std::uint8_t quarter_turns) {
  for (int turn = 0; turn < quarter_turns % 4; ++turn) {
    // One anticlockwise quarter turn of the unit square swaps width and height and measures y from
    // the old right edge: {0, 0, 0.5, 0.25} becomes {0, 0.5, 0.25, 0.5}.
    region = Rect01{region.y, 1 - region.x - region.w, region.h, region.w};
  }
  return region;
}

// A false apply keeps the stored value even when one is given; a true apply with no value clears
// it.
ValueUpdate<std::string> value_update(bool apply, std::optional<std::string> value) {
  if (!apply) return {ValueUpdate<std::string>::Keep{}};
  if (!value) return {ValueUpdate<std::string>::Clear{}};
  return {ValueUpdate<std::string>::Set{std::move(*value)}};
}

// The mode is compared exactly: anything but "clear", "add" and "remove" sets.
LabelUpdate label_update(const vesk_actions::ActionArgs& args, std::string_view apply_name,
                         std::string_view mode_name, std::string_view labels_name) {
  if (!boolean_arg(args, apply_name)) return {LabelUpdate::Keep{}};
  const std::string mode = text_arg(args, mode_name).value_or("set");
  if (mode == "clear") return {LabelUpdate::Clear{}};
  auto labels = labels_arg(args, labels_name);
  if (mode == "add") return {LabelUpdate::Add{std::move(labels)}};
  if (mode == "remove") return {LabelUpdate::Remove{std::move(labels)}};
  // Set with no labels becomes Clear, whereas add and remove pass their list through as read.
  if (labels.empty()) return {LabelUpdate::Clear{}};
  return {LabelUpdate::Set{std::move(labels)}};
}

ValueUpdate<PhotoLocation> location_update(const vesk_actions::ActionArgs& args) {
  if (!boolean_arg(args, "apply_location")) return {ValueUpdate<PhotoLocation>::Keep{}};
  const auto latitude = args.number("latitude");
  const auto longitude = args.number("longitude");
  // A location is set only with both coordinates; missing either clears it even if a place is
  // given. Ranges are not checked here.
  if (!latitude || !longitude) return {ValueUpdate<PhotoLocation>::Clear{}};
  PhotoLocation location;
  location.latitude = *latitude;
  location.longitude = *longitude;
  location.label = optional_text_arg(args, "place");
  location.provenance = LocationProvenance{"user", "shared"};
  return {ValueUpdate<PhotoLocation>::Set{std::move(location)}};
}

vesk_actions::EncodedAction encode_dialog(const PhotosOperation& operation, std::string_view what) {
  auto encoded = encode_operation(operation);
  if (!encoded) {
    return vesk_actions::EncodedAction::invalid_arguments("photos " + std::string(what) +
                                                          " operation could not be serialized: " +
                                                          encoded.error().display_chain());
  }
  return vesk_actions::resource::enforce_operation_type(std::move(*encoded), kOperationKind);
}

}  // namespace

// Splits on commas and reads each trimmed piece: " 0.1, 0.2,0.5 , 0.5" gives {0.1, 0.2, 0.5, 0.5},
// accepted since 0.1 + 0.5 and 0.2 + 0.5 stay within 1.
std::optional<Rect01> read_region(std::string_view text) {
  std::vector<double> numbers;
  while (true) {
    const std::size_t comma = text.find(',');
    auto number = read_decimal(vesk::trim_white_space(text.substr(0, comma)));
    // An empty piece, as in "0,,1,1" or after a trailing comma, fails here.
    if (!number) return std::nullopt;
    numbers.push_back(*number);
    if (comma == std::string_view::npos) break;
    if (numbers.size() == 4) return std::nullopt;  // a fifth piece follows
    text.remove_prefix(comma + 1);
  }
  if (numbers.size() != 4) return std::nullopt;
  const Rect01 region{numbers[0], numbers[1], numbers[2], numbers[3]};
  // Zero width or height is refused, while an edge may lie exactly on 1: {0.5, 0, 0.5, 1} passes.
  if (region.x < 0 || region.y < 0 || region.w <= 0 || region.h <= 0) return std::nullopt;
  if (region.x + region.w > 1 || region.y + region.h > 1) return std::nullopt;
  return region;
}

// No text or unreadable text returns the current crop and rotation, so applying the result changes
// nothing.
action::SetEdits crop_to_region(const std::optional<std::string>& region_text, const Edits& current) {
  const auto region = region_text ? read_region(*region_text) : std::nullopt;
  if (!region) return action::SetEdits{current.crop, current.rotate_quarters};
  const Rect01 own = clamp_rect(undo_rotation(clamp_rect(*region), current.rotate_quarters));
  const Rect01& c = current.crop;
  // The region is relative to the current crop, so it is scaled by the crop's size and offset by
  // its origin: crop {0.2, 0.2, 0.5, 0.5} with region {0.5, 0, 0.5, 1} gives {0.45, 0.2, 0.25,
  // 0.5}.
  const Rect01 composed = clamp_rect(Rect01{c.x + c.w * own.x, c.y + c.h * own.y, c.w * own.w, c.h * own.h});
  return action::SetEdits{composed, current.rotate_quarters};
}

action::SetMetadataBatch metadata_batch(const vesk_actions::ActionArgs& args) {
  action::SetMetadataBatch batch;
  batch.photo_ids = photo_ids_arg(args);
  batch.folder = value_update(boolean_arg(args, "apply_folder"), optional_text_arg(args, "folder"));
  batch.people = label_update(args, "apply_people", "people_mode", "people");
  batch.tags = label_update(args, "apply_tags", "tags_mode", "tags");
  batch.captured_at = value_update(boolean_arg(args, "apply_captured_at"), optional_text_arg(args, "captured_at"));
  batch.location = location_update(args);
  return batch;
}

action::SetMetadata photo_metadata(const std::string& photo_id, const vesk_actions::ActionArgs& args) {
  return action::SetMetadata{photo_id, optional_text_arg(args, "folder"), labels_arg(args, "people"),
                             labels_arg(args, "tags"), optional_text_arg(args, "captured_at")};
}

// Unlike location_update, missing coordinates never turn into a clear here, and the provenance
// source defaults to "user" instead of being fixed.
action::SetPhotoLocation photo_location(const std::string& photo_id, const vesk_actions::ActionArgs& args) {
  PhotoLocation location;
  location.latitude = number_arg(args, "latitude");
  location.longitude = number_arg(args, "longitude");
  location.label = optional_text_arg(args, "label");
  location.provenance = LocationProvenance{optional_text_arg(args, "source").value_or("user"), "shared"};
  return action::SetPhotoLocation{photo_id, std::move(location)};
}

vesk_actions::EncodedAction file_operation(FileCommand command, const vesk_actions::ActionArgs& args) {
  std::optional<std::string> path = text_arg(args, "path");
  // A path of only white space counts as no path.
  if (path && vesk::trim_white_space(*path).empty()) path.reset();
  if (command == FileCommand::Open) return encode_dialog(operation::Open{std::move(path)}, "file");
  return encode_dialog(operation::Save{std::move(path)}, "file");
}

vesk_actions::EncodedAction directory_operation(DirectoryCommand command, const vesk_actions::ActionArgs& args) {
  std::string path = trimmed_text_arg(args, "path");
  const bool retain = boolean_arg(args, "retain_exif_location", true);
  if (command == DirectoryCommand::Reindex) {
    // Reindex keeps the trimmed path even when it is empty; only import turns an empty path into
    // no chosen folder.
    return encode_dialog(operation::ReindexDirectory{std::move(path), retain}, "directory");
  }
  std::optional<std::string> chosen;
  if (!path.empty()) chosen = std::move(path);
  return encode_dialog(operation::ImportDirectory{std::move(chosen), retain}, "directory");
}

}  // namespace photos::catalogue_builders
