// The debug form of a floating-point number, as action and record renderings write it: the
// shortest text that reads back to the same value, a whole number keeping ".0" so that it still
// reads as a float, and NaN, inf and -inf by those names.
#pragma once

#include <charconv>
#include <cmath>
#include <string>

namespace vesk {

inline std::string debug_float(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  std::string text(buffer, end);
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

}  // namespace vesk
