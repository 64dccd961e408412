#include "photos/record_json.h"

#include "record_tables.h"
#include "vesk/debug_float.h"

namespace photos {

std::string type_error(const Json& value, std::string_view expected) {
  std::string what;
  switch (value.type()) {
    case Json::value_t::null: what = "null"; break;
    case Json::value_t::boolean: what = "boolean `" + value.dump() + "`"; break;
    case Json::value_t::number_unsigned:
    case Json::value_t::number_integer: what = "integer `" + value.dump() + "`"; break;
    case Json::value_t::number_float: what = "floating point `" + value.dump() + "`"; break;
    case Json::value_t::string: what = "string " + value.dump(); break;
    case Json::value_t::array: what = "sequence"; break;
    case Json::value_t::object: what = "map"; break;
    default: what = "value"; break;
  }
  return "invalid type: " + what + ", expected " + std::string(expected);
}

vesk::Result<void> json_read(const Json& in, std::string& out) {
  if (!in.is_string()) return vesk::fail(type_error(in, "a string"));
  out = in.get<std::string>();
  return {};
}

vesk::Result<void> json_read(const Json& in, bool& out) {
  if (!in.is_boolean()) return vesk::fail(type_error(in, "a boolean"));
  out = in.get<bool>();
  return {};
}

vesk::Result<void> json_read(const Json& in, double& out) {
  if (!in.is_number()) return vesk::fail(type_error(in, "f64"));
  out = in.get<double>();
  return {};
}

namespace {

template <typename U>
vesk::Result<void> read_unsigned(const Json& in, U& out, std::string_view name) {
  if (in.is_number_unsigned() && in.get<std::uint64_t>() <= std::numeric_limits<U>::max()) {
    out = static_cast<U>(in.get<std::uint64_t>());
    return {};
  }
  if (in.is_number_integer() || in.is_number_unsigned()) {
    return vesk::fail("invalid value: integer `" + in.dump() + "`, expected " + std::string(name));
  }
  return vesk::fail(type_error(in, name));
}

}  // namespace

vesk::Result<void> json_read(const Json& in, std::uint8_t& out) { return read_unsigned(in, out, "u8"); }
vesk::Result<void> json_read(const Json& in, std::uint32_t& out) { return read_unsigned(in, out, "u32"); }
vesk::Result<void> json_read(const Json& in, std::uint64_t& out) { return read_unsigned(in, out, "u64"); }

std::string json_debug(double v) { return vesk::debug_float(v); }

#define PHOTOS_RECORD_JSON(Type)                                                              \
  Json to_json(const Type& value) { return json_write(value); }                               \
  vesk::Result<void> from_json(const Json& in, Type& out) {                                   \
    Type value{};                                                                             \
    VESK_TRY(json_read(in, value));                                                           \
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

std::string debug(const OpenImage& value) { return json_debug(value); }
std::string debug(const Rect01& value) { return json_debug(value); }
std::string debug(const PhotoLocation& value) { return json_debug(value); }
std::string debug(const ImageAnalysis& value) { return json_debug(value); }
std::string debug(const LibraryPhoto& value) { return json_debug(value); }

OcrAnalysisComponent ocr_component(const ImageAnalysis& analysis) {
  return {analysis.ocr_text, analysis.ocr_provenance.value_or(analysis.provenance)};
}

VisionAnalysisComponent vision_component(const ImageAnalysis& analysis) {
  return {analysis.description, analysis.objects, analysis.pets,
          analysis.vision_provenance.value_or(analysis.provenance)};
}

}  // namespace photos
