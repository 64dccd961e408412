// The steps of reading and writing the library that the read and write sides share.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "doc_access.h"
#include "photos/records.h"

namespace photos::layout {

// One `photos_library` map read on its own. A sub-map it lacks reads as empty, and where a
// sub-map key holds several concurrent maps, all of them are read. Albums keep their photograph
// ids as stored; the caller drops those of photographs missing from the library it assembles.
PhotoLibrary read_library_root(const doc::Document& document, const doc::ObjId& library);

// One photograph of the current layout, field by field; none when no image decodes.
std::optional<LibraryPhoto> read_photo_fields(const doc::Document& document, const doc::ObjId& library,
                                              const std::string& id);

// The album `id` of one `albums` map as stored (its photograph ids unfiltered); none when it has
// no map or no name.
std::optional<Album> read_album(const doc::Document& document, const doc::ObjId& albums, const std::string& id);

// Whether any of the tombstone maps `tombstones` marks `id`.
bool is_tombstoned(const doc::Document& document, const std::vector<doc::ObjId>& tombstones, const std::string& id);

// The recognised-text and visual parts of an analysis as stored beside it: none when there is no
// analysis or it has no such part (what reads back as a cleared part).
std::optional<OcrAnalysisComponent> stored_ocr_part(const std::optional<ImageAnalysis>& analysis);
std::optional<VisionAnalysisComponent> stored_vision_part(const std::optional<ImageAnalysis>& analysis);

}  // namespace photos::layout
