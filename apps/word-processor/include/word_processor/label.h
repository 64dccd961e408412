// Labels built from document text: what a catalogue shows for a comment, a heading or a search hit.
//
// Document text can be long and full of line breaks and tabs, while a label is read as one short
// line. The summary collapses every run of white space into one space, drops it at both ends, and
// keeps at most 48 characters (a longer text keeps its first 45 characters and ends with "…").
// Characters are Unicode code points.
#pragma once

#include <string>
#include <string_view>

namespace word_processor {

inline constexpr std::size_t kLabelMaxChars = 48;
inline constexpr std::size_t kLabelKeptChars = 45;

// The one-line summary of `text`, or `fallback` when the text holds nothing but white space.
std::string label_summary(std::string_view text, std::string_view fallback);

}  // namespace word_processor
