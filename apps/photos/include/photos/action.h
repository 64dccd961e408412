// PhotosAction: every change the photo editor makes to its shared document, as a value.
//
// Twenty-one variants; their declaration order fixes the variant names accepted on decoding.
// Actions carry what was asked for, unchecked: every rule is applied when the action is applied
// (photos/application.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "photos/records.h"

namespace photos {

// A change to one optional value of several photographs.
template <typename T>
struct ValueUpdate {
  // Keep leaves each photograph's value as it is, Clear removes it, and Set gives every listed
  // photograph the same value.
  struct Keep {
    bool operator==(const Keep&) const = default;
  };
  struct Clear {
    bool operator==(const Clear&) const = default;
  };
  struct Set {
    T value;
    bool operator==(const Set&) const = default;
  };
  // A default-constructed variant holds its first alternative, so a fresh update is Keep.
  std::variant<Keep, Clear, Set> change;
  // The defaulted equality compares the alternative held first, so Set{"a"} differs from Clear,
  // and two Sets compare by their values.
  bool operator==(const ValueUpdate&) const = default;
};

// A change to a list of labels of several photographs.
struct LabelUpdate {
  struct Keep {
    bool operator==(const Keep&) const = default;
  };
  struct Clear {
    bool operator==(const Clear&) const = default;
  };
  struct Set {
    std::vector<std::string> labels;
    bool operator==(const Set&) const = default;
  };
  // Add and Remove change only the given labels and leave the others, while Set replaces the whole
  // list. A fresh update is Keep, as with ValueUpdate.
  struct Add {
    std::vector<std::string> labels;
    bool operator==(const Add&) const = default;
  };
  struct Remove {
    std::vector<std::string> labels;
    bool operator==(const Remove&) const = default;
  };
  std::variant<Keep, Clear, Set, Add, Remove> change;
  bool operator==(const LabelUpdate&) const = default;
};

namespace action {

struct SetEdits {
  Rect01 crop;
  // Carried as asked; because actions are unchecked, any 8-bit count may arrive here, and rules
  // are applied only when the action is applied.
  std::uint8_t rotate_quarters = 0;
  bool operator==(const SetEdits&) const = default;
};
struct ImportPhoto {
  LibraryPhoto photo;
  bool operator==(const ImportPhoto&) const = default;
};
// Each optional field that is absent decodes as nothing; whether that keeps or clears the stored
// value is settled when the action is applied.
struct RefreshImportedMetadata {
  std::string photo_id;
  std::optional<std::string> captured_at;
  std::optional<PhotoLocation> location;
  bool operator==(const RefreshImportedMetadata&) const = default;
};
struct SelectPhoto {
  std::string photo_id;
  bool operator==(const SelectPhoto&) const = default;
};
struct RemovePhoto {
  std::string photo_id;
  bool operator==(const RemovePhoto&) const = default;
};
struct SetFavorite {
  std::string photo_id;
  bool favorite = false;
  bool operator==(const SetFavorite&) const = default;
};
// One favorite flag is shared by every listed photograph, unlike SetFavorite, which names a single
// one.
struct SetFavorites {
  std::vector<std::string> photo_ids;
  bool favorite = false;
  bool operator==(const SetFavorites&) const = default;
};
// Unlike the batch form, people and tags are plain lists here, so an empty list cannot be told
// apart from a list that was never given.
struct SetMetadata {
  std::string photo_id;
  std::optional<std::string> folder;
  std::vector<std::string> people;
  std::vector<std::string> tags;
  std::optional<std::string> captured_at;
  bool operator==(const SetMetadata&) const = default;
};
// Each field carries its own update, so one batch can, for example, clear folders while adding a
// tag; a default-constructed batch keeps everything.
struct SetMetadataBatch {
  std::vector<std::string> photo_ids;
  ValueUpdate<std::string> folder;
  LabelUpdate people;
  LabelUpdate tags;
  ValueUpdate<std::string> captured_at;
  ValueUpdate<PhotoLocation> location;
  bool operator==(const SetMetadataBatch&) const = default;
};
// One person and a list of photographs.
struct SetPersonMembership {
  std::string person;
  std::vector<std::string> photo_ids;
  bool operator==(const SetPersonMembership&) const = default;
};
struct RenamePerson {
  std::string from;
  std::string to;
  bool operator==(const RenamePerson&) const = default;
};
struct RemovePerson {
  std::string person;
  bool operator==(const RemovePerson&) const = default;
};
struct SetImageAnalysis {
  std::string photo_id;
  std::optional<ImageAnalysis> analysis;  // absent: the photograph's analysis is removed
  bool operator==(const SetImageAnalysis&) const = default;
};
struct MergeImageAnalysis {
  std::string photo_id;
  ImageAnalysis analysis;
  bool operator==(const MergeImageAnalysis&) const = default;
};
struct SetPhotoLocation {
  std::string photo_id;
  PhotoLocation location;
  bool operator==(const SetPhotoLocation&) const = default;
};
struct ClearPhotoLocation {
  std::string photo_id;
  bool operator==(const ClearPhotoLocation&) const = default;
};
struct CreateAlbum {
  std::string id;
  std::string name;
  bool operator==(const CreateAlbum&) const = default;
};
struct RenameAlbum {
  std::string id;
  std::string name;
  bool operator==(const RenameAlbum&) const = default;
};
struct RemoveAlbum {
  std::string id;
  bool operator==(const RemoveAlbum&) const = default;
};
struct SetAlbumMembership {
  std::string album_id;
  std::vector<std::string> photo_ids;
  bool operator==(const SetAlbumMembership&) const = default;
};
struct SaveAlbum {
  std::string id;
  std::string name;
  std::vector<std::string> photo_ids;
  // Defaults to false, which is also what a decoded action reads when the member is missing.
  bool create = false;
  bool operator==(const SaveAlbum&) const = default;
};

}  // namespace action

using PhotosAction =
    std::variant<action::SetEdits, action::ImportPhoto, action::RefreshImportedMetadata, action::SelectPhoto,
                 action::RemovePhoto, action::SetFavorite, action::SetFavorites, action::SetMetadata,
                 action::SetMetadataBatch, action::SetPersonMembership, action::RenamePerson, action::RemovePerson,
                 action::SetImageAnalysis, action::MergeImageAnalysis, action::SetPhotoLocation,
                 action::ClearPhotoLocation, action::CreateAlbum, action::RenameAlbum, action::RemoveAlbum,
                 action::SetAlbumMembership, action::SaveAlbum>;

}  // namespace photos
