// The invariants of valid crops, edits and locations, checked before anything is written.
#pragma once

#include "photos/records.h"

namespace photos {

inline constexpr const char* kInvalidEditsMessage =
    "photo edits must name a non-empty crop inside the image and a quarter turn from 0 to 3";

// Finite, non-empty and inside the image.
bool is_valid_rect(const Rect01& rect);
// Within a millionth of (0, 0, 1, 1).
bool is_full_image(const Rect01& rect);
// The rectangle moved and cut to lie inside the image (possibly empty).
Rect01 clamp_rect(const Rect01& rect);
// A valid crop and 0 to 3 quarter turns.
bool is_valid_edits(const Edits& edits);
// Finite WGS-84 coordinates, a short printable label when there is one, a known source, shared.
bool is_valid_location(const PhotoLocation& location);

}  // namespace photos
