// The steps of reading and writing the library that the read and write sides share.
#pragma once

#include <optional>
#include <string>

#include "doc_access.h"
#include "photos/records.h"

namespace photos::layout {

// One `photos_library` map read on its own; none when it lacks its `photos` or `albums` map.
std::optional<PhotoLibrary> read_library_root(const doc::Document& document, const doc::ObjId& library);

// One photograph of the current layout, field by field; none when no image decodes.
std::optional<LibraryPhoto> read_photo_fields(const doc::Document& document, const doc::ObjId& library,
                                              const std::string& id);

// Whether the tombstone map `tombstones` (if any) marks `id`.
bool is_tombstoned(const doc::Document& document, const std::optional<doc::ObjId>& tombstones, const std::string& id);

// The recognised-text and visual parts of an analysis as stored beside it: none when there is no
// analysis or it has no such part (what reads back as a cleared part).
std::optional<OcrAnalysisComponent> stored_ocr_part(const std::optional<ImageAnalysis>& analysis);
std::optional<VisionAnalysisComponent> stored_vision_part(const std::optional<ImageAnalysis>& analysis);

}  // namespace photos::layout
