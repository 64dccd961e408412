/*
 * Holds the validation rules for photo library values: photo and album ids, album names, metadata
 * labels and lists, capture times, and image analyses with their provenance. It also derives a
 * photo's id from an opened image. Most text checks refuse blank text, bound the length in Unicode
 * characters and refuse control characters through the text_rules helpers. canonical_capture_time
 * both checks and rewrites a timestamp. metadata_within_bounds uses it to accept only a capture
 * time that is already in canonical form.
 */
#include "photos/rules.h"

#include <unordered_set>

#include "photos/text_rules.h"
#include "photos/validators.h"
#include "vesk/characters.h"
#include "vesk/white_space.h"

namespace photos::rules {
namespace {

bool blank(std::string_view text) { return vesk::trim_white_space(text).empty(); }
std::size_t chars(std::string_view text) { return vesk::count_characters(text); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number written by the digits text[at, at + n), or none when one is not a digit.
std::optional<int> number_at(std::string_view text, std::size_t at, std::size_t n) {
  // The whole range must lie inside the text before any byte is read. For example,
  // number_at("2024-05-06", 5, 2) reads "05" and builds 0 and then 5.
  if (at + n > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool is_valid_date(std::string_view text) {
  // Only YYYY-MM-DD passes: exactly ten characters with hyphens at 4 and 7. number_at refuses any
  // sign or space among the digits.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  auto year = number_at(text, 0, 4);
  auto month = number_at(text, 5, 2);
  auto day = number_at(text, 8, 2);
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian leap rule: 2000 is leap (divisible by 400), 1900 is not (by 100 but not 400), 2024
  // is.
  const bool leap = (*year % 400 == 0) || (*year % 4 == 0 && *year % 100 != 0);
  // month was checked to be 1 to 12, so the table index is in range. February gets 29 only in a
  // leap year, so 2023-02-29 fails because 29 > 28.
  const int length = *month == 2 && leap ? 29 : kDays[*month - 1];
  return *day <= length;
}

bool is_valid_time_zone(std::string_view zone) {
  // Only reached with a six-character "+hh:mm" or "-hh:mm" that is_zone_suffix has already shaped.
  // This checks the ranges, hours to 23 and minutes to 59, so "+24:00" fails.
  auto hour = number_at(zone, 1, 2);
  auto minute = number_at(zone, 4, 2);
  return hour && minute && *hour <= 23 && *minute <= 59;
}

bool is_zone_suffix(std::string_view text) {
  // The size check keeps substr(size - 6) inside the text.
  if (text.size() <= 5) return false;
  std::string_view zone = text.substr(text.size() - 6);
  return (zone[0] == '+' || zone[0] == '-') && is_digit(zone[1]) && is_digit(zone[2]) && zone[3] == ':' &&
         is_digit(zone[4]) && is_digit(zone[5]);
}

bool valid_component_source(const std::optional<AnalysisProvenance>& provenance,
                            std::initializer_list<std::string_view> sources) {
  // A component without its own provenance is accepted. A present one must pass the general rules
  // and name one of the listed sources.
  if (!provenance) return true;
  if (!is_valid_provenance(*provenance)) return false;
  for (auto source : sources) {
    if (provenance->source == source) return true;
  }
  return false;
}

bool valid_analysis_labels(const std::vector<std::string>& labels) {
  // Each analysis label list has at most 64 distinct entries, each non-blank, at most 128
  // characters and free of control characters.
  if (labels.size() > 64 || !are_distinct(labels)) return false;
  for (const auto& label : labels) {
    if (blank(label) || chars(label) > 128 || has_control_character(label)) return false;
  }
  return true;
}

}  // namespace

bool is_valid_photo_id(std::string_view id) {
  return !blank(id) && chars(id) <= 4096 && !has_control_character(id);
}

bool is_valid_album_id(std::string_view id) {
  const std::string_view prefix = kAlbumIdPrefix;
  // The prefix must be followed by at least one more character, and the whole id is at most 160
  // bytes. Only ASCII passes the loop, so bytes and characters agree.
  if (id.size() > 160 || !id.starts_with(prefix) || id.size() == prefix.size()) return false;
  for (char c : id.substr(prefix.size())) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool is_valid_album_name(std::string_view name) {
  return !blank(name) && chars(name) <= 256 && !has_control_character(name);
}

bool is_valid_metadata_label(std::string_view label) { return !blank(label) && chars(label) <= 128; }

bool is_valid_label_list(const std::vector<std::string>& labels) {
  // Duplicates are found by exact comparison, so "Cat" and "cat" are both kept.
  if (labels.size() > kMaxLabels || !are_distinct(labels)) return false;
  for (const auto& label : labels) {
    if (!is_valid_metadata_label(label)) return false;
  }
  return true;
}

bool is_valid_person_label(std::string_view label) {
  // The length is taken after trimming, but control characters are searched in the untrimmed
  // label, so a trailing tab still refuses it.
  const std::string_view trimmed = vesk::trim_white_space(label);
  return !trimmed.empty() && chars(trimmed) <= 128 && !has_control_character(label);
}

bool are_distinct(const std::vector<std::string>& ids) {
  // The set holds views into the vector's strings, which outlive the loop. The first repeated
  // insert reports false, and an empty list counts as distinct.
  std::unordered_set<std::string_view> seen;
  for (const auto& id : ids) {
    if (!seen.insert(id).second) return false;
  }
  return true;
}

bool metadata_within_bounds(const std::optional<std::string>& folder, const std::vector<std::string>& people,
                            const std::vector<std::string>& tags, const std::optional<std::string>& captured_at) {
  if (folder && !is_valid_metadata_label(*folder)) return false;
  if (!is_valid_label_list(people) || !is_valid_label_list(tags)) return false;
  // The stored time must equal its own canonical form, so "2024:05:06 07:08:09" is refused here
  // although it canonicalizes.
  if (captured_at && canonical_capture_time(*captured_at) != captured_at) return false;
  return true;
}

std::optional<std::string> canonical_capture_time(std::string_view input) {
  // Refuses more than 128 bytes and any byte outside printable ASCII, so every later step works on
  // single-byte characters.
  if (input.size() > 128) return std::nullopt;
  for (char c : input) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || byte < 0x20 || byte == 0x7f) return std::nullopt;
  }
  std::string text(input);
  // EXIF writes "2024:05:06 07:08:09".
  if (text.size() > 7 && text[4] == ':' && text[7] == ':') text[4] = text[7] = '-';
  // After the EXIF rewrite, the space before the time becomes 'T', turning "2024:05:06 07:08:09"
  // into "2024-05-06T07:08:09".
  if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
  // A bare ten-character date is returned unchanged once it is a valid date.
  if (text.size() == 10) return is_valid_date(text) ? std::optional<std::string>(text) : std::nullopt;

  std::string zone;
  std::string_view rest = text;
  // A trailing "Z" or a "+hh:mm"/"-hh:mm" offset is split off and appended again at the end.
  if (rest.ends_with('Z')) {
    zone = "Z";
    rest.remove_suffix(1);
  } else if (is_zone_suffix(rest)) {
    zone = std::string(rest.substr(rest.size() - 6));
    rest.remove_suffix(6);
  }
  std::string_view fraction;
  bool has_fraction = false;
  // The fraction after the first '.' must be 1 to 9 digits. It is kept as written, so ".5" and
  // ".50" stay different.
  if (auto dot = rest.find('.'); dot != std::string_view::npos) {
    fraction = rest.substr(dot + 1);
    rest = rest.substr(0, dot);
    has_fraction = true;
    if (fraction.empty() || fraction.size() > 9) return std::nullopt;
    for (char c : fraction) {
      if (!is_digit(c)) return std::nullopt;
    }
  }
  // What remains must be a date and time with seconds (19 characters) or, only without a zone,
  // without seconds (16). "2024-05-06T07:08" passes but "2024-05-06T07:08Z" does not.
  if (rest.size() != 19 && !(rest.size() == 16 && zone.empty())) return std::nullopt;
  if (!is_valid_date(rest.substr(0, 10)) || rest[10] != 'T' || rest[13] != ':') return std::nullopt;
  auto hour = number_at(rest, 11, 2);
  auto minute = number_at(rest, 14, 2);
  if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
  if (rest.size() == 19) {
    auto second = number_at(rest, 17, 2);
    // The seconds go up to 59, so a leap second of 60 is refused.
    if (rest[16] != ':' || !second || *second > 59) return std::nullopt;
  }
  if (!zone.empty() && zone != "Z") {
    if (!is_valid_time_zone(zone)) return std::nullopt;
    // Both zero offsets become "Z", so "+00:00", "-00:00" and "Z" produce one canonical text.
    if (zone == "+00:00" || zone == "-00:00") zone = "Z";
  }
  std::string out(rest);
  if (has_fraction) out += "." + std::string(fraction);
  // For example, "2024-05-06 07:08:09.25+00:00" becomes "2024-05-06T07:08:09.25Z".
  return out + zone;
}

bool is_valid_provenance(const AnalysisProvenance& p) {
  // Only shared-scope provenance from one of four named sources is accepted.
  if (p.scope != "shared") return false;
  if (p.source != "local-ocr" && p.source != "local-vision" && p.source != "local-description" && p.source != "user") {
    return false;
  }
  if (chars(p.engine) > 128 || has_control_character(p.engine)) return false;
  if (chars(p.model_id) > 128 || has_control_character(p.model_id)) return false;
  const std::size_t revision = p.model_revision.size();
  // A model revision is optional, but when present it is 40 or 64 hex digits of either case.
  if (revision != 0 && !((revision == 40 || revision == 64) && is_hex(p.model_revision))) return false;
  // local-vision also needs a model id, a revision and the engine "vesk-vision".
  if (p.source == "local-vision" && (p.model_id.empty() || p.model_revision.empty() || p.engine != "vesk-vision")) {
    return false;
  }
  if (chars(p.language) > 16 || has_control_character(p.language)) return false;
  // Content is optional; when set it must be 64 lowercase hex digits.
  return p.content.empty() || is_content_hash(p.content);
}

bool is_valid_analysis(const ImageAnalysis& a) {
  // OCR text may hold tab, LF and CR but no other control character.
  if (chars(a.ocr_text) > 32768 || has_control_character_except_line_breaks(a.ocr_text)) return false;
  const bool found_nothing = a.ocr_text.empty() && a.description.empty() && a.objects.empty() && a.pets.empty() &&
                             a.people.empty() && !a.ocr_provenance;
  // An empty analysis is only kept as the explicit result of looking and finding nothing.
  if (found_nothing && !a.vision_provenance) return false;
  if (chars(a.description) > 1024 || has_control_character(a.description)) return false;
  if (!valid_analysis_labels(a.objects) || !valid_analysis_labels(a.pets) || !valid_analysis_labels(a.people)) {
    return false;
  }
  // The overall provenance is required. The OCR one may not claim "local-description", which the
  // vision one allows.
  if (!is_valid_provenance(a.provenance)) return false;
  if (!valid_component_source(a.ocr_provenance, {"local-ocr", "local-vision", "user"})) return false;
  return valid_component_source(a.vision_provenance, {"local-ocr", "local-vision", "local-description", "user"});
}

std::string derived_photo_id(const OpenImage& image) {
  // With a content hash, the same image opened from two paths gets one id. Without a hash, the id
  // embeds the path after "path:".
  if (image.content) return std::string(kPhotoIdPrefix) + *image.content;
  return std::string(kPhotoIdPrefix) + "path:" + image.path;
}

LibraryPhoto photo_for_image(const OpenImage& image) {
  LibraryPhoto photo;
  photo.id = derived_photo_id(image);
  // The photo copies the whole OpenImage; its other fields keep their defaults.
  photo.image = image;
  return photo;
}

}  // namespace photos::rules
