// The JSON form of PhotosAction, as it travels under the action kind "photos.action":
// externally tagged ({"SetFavorite":{"photo_id":"…","favorite":true}}), every field written in
// declared order; on reading, a missing required field or a wrong type is refused, a missing
// optional field is absent (false, empty), and members the variant does not know are ignored.
// ValueUpdate is "Keep", "Clear" or {"Set": value}; LabelUpdate also {"Add": [...]} and
// {"Remove": [...]}.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "photos/action.h"
#include "vesk/error.h"
#include "vesk/json.h"
#include "vesk_actions/encoded_action.h"

namespace photos {

inline constexpr const char* kActionKind = "photos.action";

// Parses one JSON text as an action.
vesk::Result<PhotosAction> decode_action(std::string_view text);
// The same, from a value already parsed.
vesk::Result<PhotosAction> action_from_json(const vesk::json::Json& value);

vesk::json::Json action_to_json(const PhotosAction& action);
// Compact JSON text of the action.
std::string encode_action_text(const PhotosAction& action);
// The action under its kind, as the action library carries it.
vesk_actions::EncodedAction encode_action(const PhotosAction& action);

// `SetFavorite { photo_id: "…", favorite: true }`.
std::string debug_render(const PhotosAction& action);

// The variant names in declaration order.
const std::vector<std::string>& variant_names();

}  // namespace photos
