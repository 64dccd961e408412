// The photos catalogue: the resources and actions the photo editor publishes for one document.
//
// The open photograph comes first when there is one; then the library, holding its analysis jobs,
// favorites, albums, places, people, the timeline by month and day, the photographs themselves and
// one group per folder, person, tag, object and pet label. Edits of the library encode a
// PhotosAction under "photos.action"; views, dialogs, the clipboard and local model jobs encode a
// PhotosOperation under "photos.operation" for the application to carry out.
//
// The tree is bounded whatever the library holds (48 photographs, 24 albums, places, months and
// labels of each kind, 48 days, long texts shown as 12 parts); the counts it states cover the
// whole library. Building it only reads the document.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "automerge/document.h"
#include "photos/local_analysis.h"
#include "photos/records.h"
#include "vesk_actions/resource.h"

namespace photos {

inline constexpr std::size_t kShownPhotographs = 48;
inline constexpr std::size_t kShownAlbums = 24;
inline constexpr std::size_t kShownPlaces = 24;
inline constexpr std::size_t kShownMonths = 24;
inline constexpr std::size_t kShownDays = 48;
inline constexpr std::size_t kShownLabelsPerKind = 24;

// What the catalogue is built from.
struct CatalogueSource {
  PhotoLibrary library;
  std::optional<OpenImage> image;
  Edits edits;
  LocalAnalysis local_analysis;
};

// The catalogue of a document: its library, open photograph and edits, with the availability of
// local image analysis asked of the provider configuration now.
std::vector<vesk_actions::Resource> catalogue(const automerge::Document& document);

std::vector<vesk_actions::Resource> catalogue_of(const CatalogueSource& source);

}  // namespace photos
