// The builders of the photos catalogue that make something of their arguments beyond copying
// them: crop regions, batch metadata, a photograph's metadata and location, and the file and
// directory dialogs. None refuses bad arguments except the two dialog builders, which report an
// operation they cannot write; the edit built is checked when it is applied.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "photos/action.h"
#include "photos/operation.h"
#include "vesk_actions/encoded_action.h"
#include "vesk_actions/params.h"

namespace photos::catalogue_builders {

// "x,y,width,height", four numbers inside the unit square with a non-empty extent; nothing when
// the text is not one.
std::optional<Rect01> read_region(std::string_view text);

// The edits that keep `region` of what is shown now (the display rotation undone, composed with
// the current crop); the current edits unchanged when the region does not read.
action::SetEdits crop_to_region(const std::optional<std::string>& region, const Edits& current);

action::SetMetadataBatch metadata_batch(const vesk_actions::ActionArgs& args);
action::SetMetadata photo_metadata(const std::string& photo_id, const vesk_actions::ActionArgs& args);
action::SetPhotoLocation photo_location(const std::string& photo_id, const vesk_actions::ActionArgs& args);

// Which command a file dialog action builds.
enum class FileCommand { Open, Save };
enum class DirectoryCommand { Import, Reindex };

vesk_actions::EncodedAction file_operation(FileCommand command, const vesk_actions::ActionArgs& args);
vesk_actions::EncodedAction directory_operation(DirectoryCommand command, const vesk_actions::ActionArgs& args);

}  // namespace photos::catalogue_builders
