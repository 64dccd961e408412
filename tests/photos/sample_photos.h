// The photographs the photos action tests build their libraries from: each named by one letter, with
// a content hash of that letter, and the analysis a local vision model would store for one.
#pragma once

#include <string>

#include "photos/records.h"
#include "photos/rules.h"

namespace photos::testing {

inline std::string hash(char c) { return std::string(64, c); }

inline LibraryPhoto photo(char c) {
  LibraryPhoto p;
  p.image = {std::string("/p/") + c + ".jpg", std::string(1, c) + ".jpg", 40, 30, hash(c)};
  p.id = rules::derived_photo_id(p.image);
  return p;
}

inline const std::string A = photo('a').id;
inline const std::string B = photo('b').id;
inline const std::string C = photo('c').id;

// A shared analysis by a local vision model of the content `content` ("a cat", one pet).
inline ImageAnalysis vision_analysis(const std::string& content) {
  ImageAnalysis a;
  a.description = "a cat";
  a.pets = {"cat"};
  a.provenance = {"local-vision", "vesk-vision", "m", std::string(40, 'f'), "", content, "shared"};
  a.vision_provenance = a.provenance;
  return a;
}

}  // namespace photos::testing
