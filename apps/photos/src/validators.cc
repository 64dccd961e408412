/*
 * Checks photo edits and locations. Crop rectangles are given as fractions of the image, and there
 * are tests for a crop covering the whole image and a clamp into the unit square. Edits need a
 * valid crop and at most 3 quarter turns. A location needs finite coordinates in range, an
 * optional bounded label, one of four sources and shared scope.
 */
#include "photos/validators.h"

#include <algorithm>
#include <cmath>

#include "photos/text_rules.h"
#include "vesk/characters.h"
#include "vesk/white_space.h"

namespace photos {

bool is_valid_rect(const Rect01& r) {
  // NaN and infinities are refused first, since every comparison with NaN is false.
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.w) || !std::isfinite(r.h)) return false;
  // Width and height must be positive and the rectangle must end within 1, so x = 0.5 with w = 0.6
  // fails.
  return r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && r.x <= 1 && r.y <= 1 && r.x + r.w <= 1 && r.y + r.h <= 1;
}

bool is_full_image(const Rect01& r) {
  // The tolerance absorbs floating-point drift: x = 1e-7 still counts as zero.
  constexpr double kEpsilon = 1e-6;
  return std::abs(r.x) < kEpsilon && std::abs(r.y) < kEpsilon && std::abs(r.w - 1) < kEpsilon &&
         std::abs(r.h - 1) < kEpsilon;
}

Rect01 clamp_rect(const Rect01& r) {
  Rect01 out;
  out.x = std::min(1.0, std::max(0.0, r.x));
  out.y = std::min(1.0, std::max(0.0, r.y));
  // The width is cut to what fits after x: x = 0.8 with w = 0.5 gives w = 0.2, give or take
  // rounding.
  out.w = std::min(1.0 - out.x, std::max(0.0, r.w));
  out.h = std::min(1.0 - out.y, std::max(0.0, r.h));
  return out;
}

bool is_valid_edits(const Edits& edits) { return is_valid_rect(edits.crop) && edits.rotate_quarters <= 3; }

bool is_valid_location(const PhotoLocation& location) {
  const double lat = location.latitude;
  const double lon = location.longitude;
  if (!std::isfinite(lat) || !std::isfinite(lon)) return false;
  if (lat < -90 || lat > 90 || lon < -180 || lon > 180) return false;
  if (location.label) {
    const std::string& label = *location.label;
    if (vesk::trim_white_space(label).empty() || vesk::count_characters(label) > 256 ||
        has_control_character(label)) {
      return false;
    }
  }
  const std::string& source = location.provenance.source;
  if (source != "user" && source != "map" && source != "exif" && source != "device") return false;
  return location.provenance.scope == "shared";
}

}  // namespace photos
