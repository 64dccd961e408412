// The field tables of the library records, in the order their JSON text writes them.
#pragma once

#include <tuple>

#include "fields.h"
#include "photos/records.h"

namespace photos {

template <>
struct Record<OpenImage> {
  static constexpr const char* name = "OpenImage";
  static constexpr auto fields =
      std::make_tuple(required("path", &OpenImage::path), required("name", &OpenImage::name),
                      required("width", &OpenImage::width), required("height", &OpenImage::height),
                      defaulted("content", &OpenImage::content));
};

template <>
struct Record<Rect01> {
  static constexpr const char* name = "Rect01";
  static constexpr auto fields = std::make_tuple(required("x", &Rect01::x), required("y", &Rect01::y),
                                                 required("w", &Rect01::w), required("h", &Rect01::h));
};

template <>
struct Record<Edits> {
  static constexpr const char* name = "Edits";
  static constexpr auto fields =
      std::make_tuple(defaulted("crop", &Edits::crop), required("rotate_quarters", &Edits::rotate_quarters));
};

template <>
struct Record<LocationProvenance> {
  static constexpr const char* name = "LocationProvenance";
  static constexpr auto fields = std::make_tuple(defaulted("source", &LocationProvenance::source),
                                                 defaulted("scope", &LocationProvenance::scope));
};

template <>
struct Record<PhotoLocation> {
  static constexpr const char* name = "PhotoLocation";
  static constexpr auto fields =
      std::make_tuple(required("latitude", &PhotoLocation::latitude), required("longitude", &PhotoLocation::longitude),
                      defaulted("label", &PhotoLocation::label), defaulted("provenance", &PhotoLocation::provenance));
};

template <>
struct Record<AnalysisProvenance> {
  static constexpr const char* name = "AnalysisProvenance";
  static constexpr auto fields = std::make_tuple(
      defaulted("source", &AnalysisProvenance::source), defaulted("engine", &AnalysisProvenance::engine),
      defaulted("model_id", &AnalysisProvenance::model_id),
      defaulted("model_revision", &AnalysisProvenance::model_revision),
      defaulted("language", &AnalysisProvenance::language), defaulted("content", &AnalysisProvenance::content),
      defaulted("scope", &AnalysisProvenance::scope));
};

template <>
struct Record<ImageAnalysis> {
  static constexpr const char* name = "ImageAnalysis";
  static constexpr auto fields = std::make_tuple(
      defaulted("ocr_text", &ImageAnalysis::ocr_text), defaulted("description", &ImageAnalysis::description),
      defaulted("objects", &ImageAnalysis::objects), defaulted("pets", &ImageAnalysis::pets),
      defaulted("people", &ImageAnalysis::people), defaulted("provenance", &ImageAnalysis::provenance),
      omitted_when_absent("ocr_provenance", &ImageAnalysis::ocr_provenance),
      omitted_when_absent("vision_provenance", &ImageAnalysis::vision_provenance));
};

template <>
struct Record<OcrAnalysisComponent> {
  static constexpr const char* name = "OcrAnalysisComponent";
  static constexpr auto fields = std::make_tuple(required("text", &OcrAnalysisComponent::text),
                                                 required("provenance", &OcrAnalysisComponent::provenance));
};

template <>
struct Record<VisionAnalysisComponent> {
  static constexpr const char* name = "VisionAnalysisComponent";
  static constexpr auto fields = std::make_tuple(
      required("description", &VisionAnalysisComponent::description),
      required("objects", &VisionAnalysisComponent::objects), required("pets", &VisionAnalysisComponent::pets),
      required("provenance", &VisionAnalysisComponent::provenance));
};

template <>
struct Record<LibraryPhoto> {
  static constexpr const char* name = "LibraryPhoto";
  static constexpr auto fields = std::make_tuple(
      required("id", &LibraryPhoto::id), required("image", &LibraryPhoto::image),
      defaulted("favorite", &LibraryPhoto::favorite), defaulted("folder", &LibraryPhoto::folder),
      defaulted("people", &LibraryPhoto::people), defaulted("tags", &LibraryPhoto::tags),
      defaulted("captured_at", &LibraryPhoto::captured_at), defaulted("location", &LibraryPhoto::location),
      defaulted("analysis", &LibraryPhoto::analysis));
};

template <>
struct Record<Album> {
  static constexpr const char* name = "Album";
  static constexpr auto fields = std::make_tuple(required("id", &Album::id), required("name", &Album::name),
                                                 defaulted("photo_ids", &Album::photo_ids));
};

template <>
struct Record<PhotoLibrary> {
  static constexpr const char* name = "PhotoLibrary";
  static constexpr auto fields =
      std::make_tuple(defaulted("photos", &PhotoLibrary::photos), defaulted("albums", &PhotoLibrary::albums));
};

template <>
struct Record<MetadataIndexEntry> {
  static constexpr const char* name = "MetadataIndexEntry";
  static constexpr auto fields = std::make_tuple(required("label", &MetadataIndexEntry::label),
                                                 required("count", &MetadataIndexEntry::count));
};

}  // namespace photos
