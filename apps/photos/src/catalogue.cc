/*
 * Builds the catalogue's resources from an automerge document. catalogue loads the library, open
 * image, edits and local analysis availability; catalogue_of lists the open photograph first, only
 * when an image is open, and then always the library.
 */
#include "photos/catalogue.h"

#include "catalogue_sections.h"
#include "photos/library_document.h"

namespace photos {

std::vector<vesk_actions::Resource> catalogue(const automerge::Document& document) {
  return catalogue_of(
      CatalogueSource{load_library(document), load_open_image(document), load_edits(document), local_analysis_availability()});
}

std::vector<vesk_actions::Resource> catalogue_of(const CatalogueSource& source) {
  std::vector<vesk_actions::Resource> resources;
  if (source.image) resources.push_back(catalogue_sections::open_photograph(*source.image, source.edits));
  resources.push_back(catalogue_sections::library(source.library, source.local_analysis));
  return resources;
}

}  // namespace photos
