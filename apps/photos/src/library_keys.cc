/*
 * Builds the string keys the photo library groups by: a place key from a location's coordinates,
 * rounded to ten-thousandths of a degree, plus its label, and a day key from the leading
 * YYYY-MM-DD of a capture time when it names a real calendar day.
 */
#include "photos/library_keys.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace photos {
namespace {

// The coordinate in ten-thousandths of a degree, as the place key writes it.
std::int32_t key_coordinate(double degrees) {
  // NaN has no integer value, so it keys as 0, the same as the equator or the prime meridian.
  if (std::isnan(degrees)) return 0;
  const double scaled = std::round(degrees * 10000.0);  // halves away from zero
  // Clamping before the cast keeps infinities and out-of-range degrees away from the int32
  // conversion, whose result would otherwise be undefined.
  if (scaled >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (scaled <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(scaled);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int two_digits(std::string_view text, std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Expects month in 1..12, which capture_day_key checks before calling; a century year not
  // divisible by 400 keeps February at 28 days.
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::string place_key(const PhotoLocation& location) {
  // Example: latitude 48.8566, longitude 2.3522 and no label give "488566:23522:"; an absent label
  // and an empty one give the same key.
  return std::to_string(key_coordinate(location.latitude)) + ":" + std::to_string(key_coordinate(location.longitude)) +
         ":" + location.label.value_or("");
}

std::string place_label(const PhotoLocation& location) { return location.label.value_or("Shared location"); }

std::optional<std::string> capture_day_key(std::string_view captured_at) {
  // The first ten characters must be ASCII for the pattern to hold, so bytes serve here.
  if (captured_at.size() < 10) return std::nullopt;
  const std::string_view day = captured_at.substr(0, 10);
  for (std::size_t i = 0; i < day.size(); ++i) {
    const bool dash_here = i == 4 || i == 7;
    if (dash_here ? day[i] != '-' : !is_digit(day[i])) return std::nullopt;
  }
  const int year = two_digits(day, 0) * 100 + two_digits(day, 2);
  const int month = two_digits(day, 5);
  const int date = two_digits(day, 8);
  if (month < 1 || month > 12 || date < 1 || date > days_in_month(year, month)) return std::nullopt;
  // Only the ten-character day is kept, so any time that follows it does not split one day into
  // several keys.
  return std::string(day);
}

}  // namespace photos
