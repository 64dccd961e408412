// The keys by which the catalogue groups photographs: places (equal rounded coordinates and equal
// label) and capture days and months.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "photos/records.h"

namespace photos {

// "{a}:{b}:{c}": latitude and longitude times 10000, rounded half away from zero and held in a
// signed 32-bit integer (not-a-number gives 0), and the location's label or nothing. Photographs
// whose keys are equal are at one place.
std::string place_key(const PhotoLocation& location);

// The location's label, or "Shared location" when it has none.
std::string place_label(const PhotoLocation& location);

// The capture day ("YYYY-MM-DD") of a capture text: its first ten characters when they are a
// real calendar date; nothing otherwise.
std::optional<std::string> capture_day_key(std::string_view captured_at);

// The month ("YYYY-MM") of a day key.
inline std::string month_key(std::string_view day_key) { return std::string(day_key.substr(0, 7)); }

}  // namespace photos
