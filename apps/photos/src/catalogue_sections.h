// The sections of the photos catalogue, each built from what it shows.
#pragma once

#include <string>

#include "photos/local_analysis.h"
#include "photos/records.h"
#include "vesk_actions/resource.h"

namespace photos::catalogue_sections {

// "photos.image:" and the image's content, or its path when it has no content.
std::string open_photograph_id(const OpenImage& image);

vesk_actions::Resource open_photograph(const OpenImage& image, const Edits& edits);

// One library photograph (its path and content never enter the catalogue).
vesk_actions::Resource photograph(const LibraryPhoto& photo, const LocalAnalysis& local_analysis);

// A person label: its count and the actions on its membership.
vesk_actions::Resource person(const std::string& label, std::uint64_t photographs);

vesk_actions::Resource library(const PhotoLibrary& library, const LocalAnalysis& local_analysis);

}  // namespace photos::catalogue_sections
