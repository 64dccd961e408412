// The rules a photos action's values must satisfy before anything is written: ids, names,
// labels, capture times and image analyses. Character counts are Unicode code points; trimming
// removes Unicode white space; control characters are U+0000-U+001F and U+007F-U+009F.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "photos/records.h"

namespace photos::rules {

inline constexpr std::size_t kMaxLabels = 32;
inline constexpr std::size_t kMaxBatchIds = 256;
inline constexpr std::size_t kMaxAlbumIds = 4096;
inline constexpr std::uint64_t kMaxImagePixels = 33'554'432;
inline constexpr const char* kPhotoIdPrefix = "photos.photo:";
inline constexpr const char* kAlbumIdPrefix = "photos.album:";

bool is_valid_photo_id(std::string_view id);
bool is_valid_album_id(std::string_view id);
bool is_valid_album_name(std::string_view name);
bool is_valid_metadata_label(std::string_view label);
bool is_valid_label_list(const std::vector<std::string>& labels);
bool is_valid_person_label(std::string_view label);
bool are_distinct(const std::vector<std::string>& ids);
// Folder, people, tags and capture time of a photograph within bounds (the capture time, when
// there is one, already canonical).
bool metadata_within_bounds(const std::optional<std::string>& folder, const std::vector<std::string>& people,
                            const std::vector<std::string>& tags, const std::optional<std::string>& captured_at);

// The canonical form of a capture date or time (ISO 8601, EXIF separators accepted), or none
// when the text is not one.
std::optional<std::string> canonical_capture_time(std::string_view text);

bool is_valid_provenance(const AnalysisProvenance& provenance);
bool is_valid_analysis(const ImageAnalysis& analysis);

// "photos.photo:" and the image's content reference, or "photos.photo:path:" and its path.
std::string derived_photo_id(const OpenImage& image);
// The library photograph made for an image: derived id, not a favorite, nothing else.
LibraryPhoto photo_for_image(const OpenImage& image);

}  // namespace photos::rules
