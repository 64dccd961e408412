// The library records' codec: each record's field table, in the order its JSON text writes them,
// with the typed decoder's wording for values of the wrong type.
#pragma once

#include "photos/records.h"
#include "vesk_actions/json_fields.h"

namespace photos {

namespace json_fields = vesk_actions::json_fields;
using Json = vesk::json::Json;

// Inherits from json_fields::Values the Of tag and the record, required, defaulted and
// omitted_when_absent builders used below; each table is chosen by overloading on Of<T>.
struct RecordCodec : json_fields::Values {
  // Path, name, width and height are marked required; content alone is defaulted.
  static constexpr auto table(Of<OpenImage>) {
    return record("OpenImage",
                  required("path", &OpenImage::path), required("name", &OpenImage::name),
                  required("width", &OpenImage::width), required("height", &OpenImage::height),
                  defaulted("content", &OpenImage::content));
  }

  // All four coordinates are required, with keys x, y, w and h.
  static constexpr auto table(Of<Rect01>) {
    return record("Rect01",
                  required("x", &Rect01::x), required("y", &Rect01::y), required("w", &Rect01::w),
                  required("h", &Rect01::h));
  }

  static constexpr auto table(Of<Edits>) {
    // crop is defaulted while rotate_quarters is required, so the rotation is the one key an Edits
    // object must name.
    return record("Edits", defaulted("crop", &Edits::crop), required("rotate_quarters", &Edits::rotate_quarters));
  }

  static constexpr auto table(Of<LocationProvenance>) {
    // Both provenance fields are defaulted.
    return record("LocationProvenance",
                  defaulted("source", &LocationProvenance::source),
                  defaulted("scope", &LocationProvenance::scope));
  }

  static constexpr auto table(Of<PhotoLocation>) {
    // Latitude and longitude are required; the label and provenance are defaulted.
    return record("PhotoLocation",
                  required("latitude", &PhotoLocation::latitude),
                  required("longitude", &PhotoLocation::longitude), defaulted("label", &PhotoLocation::label),
                  defaulted("provenance", &PhotoLocation::provenance));
  }

  static constexpr auto table(Of<AnalysisProvenance>) {
    // All seven provenance fields are defaulted, so an empty object is enough to describe an
    // AnalysisProvenance.
    return record("AnalysisProvenance",
                  defaulted("source", &AnalysisProvenance::source),
                  defaulted("engine", &AnalysisProvenance::engine),
                  defaulted("model_id", &AnalysisProvenance::model_id),
                  defaulted("model_revision", &AnalysisProvenance::model_revision),
                  defaulted("language", &AnalysisProvenance::language),
                  defaulted("content", &AnalysisProvenance::content),
                  defaulted("scope", &AnalysisProvenance::scope));
  }

  static constexpr auto table(Of<ImageAnalysis>) {
    // ocr_provenance and vision_provenance are the only fields marked omitted_when_absent; when
    // they are empty, ocr_component and vision_component fall back to provenance.
    return record("ImageAnalysis",
                  defaulted("ocr_text", &ImageAnalysis::ocr_text),
                  defaulted("description", &ImageAnalysis::description),
                  defaulted("objects", &ImageAnalysis::objects), defaulted("pets", &ImageAnalysis::pets),
                  defaulted("people", &ImageAnalysis::people),
                  defaulted("provenance", &ImageAnalysis::provenance),
                  omitted_when_absent("ocr_provenance", &ImageAnalysis::ocr_provenance),
                  omitted_when_absent("vision_provenance", &ImageAnalysis::vision_provenance));
  }

  static constexpr auto table(Of<OcrAnalysisComponent>) {
    // Every field is required here, unlike the matching ImageAnalysis fields, which are defaulted;
    // ocr_component always fills both fields.
    return record("OcrAnalysisComponent",
                  required("text", &OcrAnalysisComponent::text),
                  required("provenance", &OcrAnalysisComponent::provenance));
  }

  static constexpr auto table(Of<VisionAnalysisComponent>) {
    // All four fields are required; vision_component fills each of them from an ImageAnalysis.
    return record("VisionAnalysisComponent",
                  required("description", &VisionAnalysisComponent::description),
                  required("objects", &VisionAnalysisComponent::objects),
                  required("pets", &VisionAnalysisComponent::pets),
                  required("provenance", &VisionAnalysisComponent::provenance));
  }

  static constexpr auto table(Of<LibraryPhoto>) {
    // Only id and image are required; the favourite flag, folder, people, tags, capture time,
    // location and analysis are defaulted.
    return record("LibraryPhoto",
                  required("id", &LibraryPhoto::id), required("image", &LibraryPhoto::image),
                  defaulted("favorite", &LibraryPhoto::favorite), defaulted("folder", &LibraryPhoto::folder),
                  defaulted("people", &LibraryPhoto::people), defaulted("tags", &LibraryPhoto::tags),
                  defaulted("captured_at", &LibraryPhoto::captured_at),
                  defaulted("location", &LibraryPhoto::location), defaulted("analysis", &LibraryPhoto::analysis));
  }

  static constexpr auto table(Of<Album>) {
    // An album must name its id and name; photo_ids is defaulted.
    return record("Album",
                  required("id", &Album::id), required("name", &Album::name),
                  defaulted("photo_ids", &Album::photo_ids));
  }

  static constexpr auto table(Of<PhotoLibrary>) {
    // Both lists are defaulted, so no key of a PhotoLibrary is required.
    return record("PhotoLibrary",
                  defaulted("photos", &PhotoLibrary::photos), defaulted("albums", &PhotoLibrary::albums));
  }

  static constexpr auto table(Of<MetadataIndexEntry>) {
    // Both label and count are required.
    return record("MetadataIndexEntry",
                  required("label", &MetadataIndexEntry::label), required("count", &MetadataIndexEntry::count));
  }
};

}  // namespace photos
