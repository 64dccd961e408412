/*
 * Gives each library record type JSON reading and writing, plus debug text for some of them, all
 * driven by the field tables in RecordCodec. It also splits an image analysis into its OCR and
 * vision components.
 */
#include "photos/record_json.h"

#include "record_tables.h"

namespace photos {

// from_json decodes into a fresh value-initialised object and assigns it to out only when the read
// succeeds, so a failed read leaves out as it was.
#define PHOTOS_RECORD_JSON(Type)                                                              \
  Json to_json(const Type& value) { return json_fields::write<RecordCodec>(value); }         \
  vesk::Result<void> from_json(const Json& in, Type& out) {                                   \
    Type value{};                                                                             \
    VESK_TRY(json_fields::read<RecordCodec>(in, value));                                      \
    out = std::move(value);                                                                   \
    return {};                                                                                \
  }

PHOTOS_RECORD_JSON(OpenImage)
PHOTOS_RECORD_JSON(Rect01)
PHOTOS_RECORD_JSON(Edits)
PHOTOS_RECORD_JSON(LocationProvenance)
PHOTOS_RECORD_JSON(PhotoLocation)
PHOTOS_RECORD_JSON(AnalysisProvenance)
PHOTOS_RECORD_JSON(ImageAnalysis)
PHOTOS_RECORD_JSON(OcrAnalysisComponent)
PHOTOS_RECORD_JSON(VisionAnalysisComponent)
PHOTOS_RECORD_JSON(LibraryPhoto)
PHOTOS_RECORD_JSON(Album)
PHOTOS_RECORD_JSON(PhotoLibrary)
PHOTOS_RECORD_JSON(MetadataIndexEntry)

#undef PHOTOS_RECORD_JSON

std::string debug(const OpenImage& value) { return json_fields::debug<RecordCodec>(value); }
std::string debug(const Rect01& value) { return json_fields::debug<RecordCodec>(value); }
std::string debug(const PhotoLocation& value) { return json_fields::debug<RecordCodec>(value); }
std::string debug(const ImageAnalysis& value) { return json_fields::debug<RecordCodec>(value); }
std::string debug(const LibraryPhoto& value) { return json_fields::debug<RecordCodec>(value); }

OcrAnalysisComponent ocr_component(const ImageAnalysis& analysis) {
  // OCR text without its own provenance inherits the analysis-wide provenance.
  return {analysis.ocr_text, analysis.ocr_provenance.value_or(analysis.provenance)};
}

VisionAnalysisComponent vision_component(const ImageAnalysis& analysis) {
  // Objects and pets travel with the description under the vision provenance, which likewise falls
  // back to the analysis-wide one.
  return {analysis.description, analysis.objects, analysis.pets,
          analysis.vision_provenance.value_or(analysis.provenance)};
}

}  // namespace photos
