/*
 * Applies one decoded PhotosAction to the library document inside a caller's transaction.
 * apply_action builds an Applier, which loads the library once, and std::visit sends the action to
 * the operator() for its variant. Each handler checks the action's values against the rules and
 * the loaded library, and returns a Refusal with a fixed message at the first failure. Otherwise
 * it changes its in-memory copy and writes the whole library back with save(). Some handlers also
 * write the open image and reset the edits. Free helpers at the top match person labels by trimmed
 * text, apply label and value updates, and merge analyses.
 */
#include "photos/application.h"

#include <algorithm>
#include <unordered_set>

#include "automerge/document.h"
#include "automerge/transaction.h"
#include "photos/library_document.h"
#include "photos/rules.h"
#include "photos/text_rules.h"
#include "photos/validators.h"
#include "vesk/white_space.h"

namespace photos {
namespace {

namespace msg {
// The refusal texts that come back to the caller; several are shared, for instance kPhotoGone by
// every single-photograph action whose id is well formed but no longer found.
constexpr const char* kInvalidPhotoId = "photograph resource id is invalid or too long";
constexpr const char* kPhotoGone = "that photograph is no longer in the library";
constexpr const char* kSelectedPhotoGone = "a selected photograph is no longer in the library";
constexpr const char* kImportInvalid = "photo metadata must be canonical, portable, and bounded";
constexpr const char* kImportNoEntry = "photo import did not produce a library entry";
constexpr const char* kRefreshCapture = "reindexed capture time is not valid EXIF or ISO metadata";
constexpr const char* kRefreshInvalid = "reindexed metadata must be valid local EXIF metadata";
constexpr const char* kFavoriteBatch = "favorite batch must contain unique, valid photograph ids";
constexpr const char* kCaptureInvalid = "capture date/time must be a valid ISO 8601 value";
constexpr const char* kCaptureNotCanonical = "capture date/time must be a valid canonical ISO 8601 value";
constexpr const char* kMetadataInvalid = "photo metadata must be short, non-empty labels without duplicates";
constexpr const char* kMetadataBatchIds = "metadata batch must contain unique, valid photograph ids";
constexpr const char* kMetadataBatchInvalid = "batch metadata must be short, valid, and free of duplicate labels";
constexpr const char* kMembershipInvalid = "person membership must name a short label and unique valid photograph ids";
constexpr const char* kMembershipPhotoGone = "a person membership photograph is no longer in the library";
constexpr const char* kMembershipLimit = "person membership would exceed this photograph's metadata limit";
constexpr const char* kPersonLabelsInvalid = "person labels must be short, non-empty, and free of control characters";
constexpr const char* kPersonLabelInvalid = "person label must be short, non-empty, and free of control characters";
constexpr const char* kPersonGone = "that person is no longer in the shared library";
constexpr const char* kRenameLimit = "renaming this person would exceed a photograph's metadata limit";
constexpr const char* kAnalysisInvalid =
    "image analysis must be compact, explicitly shared, and carry safe provenance";
constexpr const char* kAnalysisContent = "analysis provenance does not name this photograph's content";
constexpr const char* kMergeInvalid =
    "image analysis must be compact, explicitly shared, and carry analyzer provenance";
constexpr const char* kMergeContent = "analysis components do not name this photograph's content";
constexpr const char* kMergedInvalid = "merged image analysis is invalid or exceeds a shared-data bound";
constexpr const char* kLocationInvalid =
    "a shared location needs finite WGS-84 coordinates, an explicit shared scope, and safe provenance";
constexpr const char* kNoLocation = "that photograph does not have a shared location";
constexpr const char* kAlbumIdAndName = "an album needs an id and a name";
constexpr const char* kAlbumExists = "that album already exists";
constexpr const char* kAlbumName = "an album needs a name";
constexpr const char* kAlbumGone = "that album is no longer in the library";
constexpr const char* kAlbumIdInvalid = "that album id is invalid";
constexpr const char* kAlbumMembershipInvalid = "album membership or stable id is invalid";
constexpr const char* kAlbumMembershipUnknown = "album membership contains an unknown or duplicate photograph";
}  // namespace msg

// Person labels and album names are stored trimmed, so what the actions write matches what
// names_person compares.
std::string trimmed(std::string_view text) { return std::string(vesk::trim_white_space(text)); }

// An exact comparison; unlike names_person it does not trim either side.
bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Whether a stored person label names `person` (trimmed). Another writer may store a label with
// blanks around it; it is still the person the catalogue shows trimmed and actions name trimmed.
bool names_person(std::string_view label, std::string_view person) { return vesk::trim_white_space(label) == person; }

// True when any stored label trims to `person`, so " Ana " counts as "Ana"; `person` must already
// be trimmed, since only the stored side is trimmed.
bool has_person(const std::vector<std::string>& people, std::string_view person) {
  return std::any_of(people.begin(), people.end(), [&](const std::string& l) { return names_person(l, person); });
}

// Keeps the order of `into` and appends new labels in their given order; a label repeated in
// `labels` is added once, so [a, b] with [b, c, c] becomes [a, b, c].
void append_missing(std::vector<std::string>& into, const std::vector<std::string>& labels) {
  for (const auto& label : labels) {
    if (!contains(into, label)) into.push_back(label);
  }
}

// Whether every non-empty content a provenance names is the photograph's own content.
bool names_content(const std::optional<AnalysisProvenance>& provenance, const std::optional<std::string>& content) {
  // An absent provenance or one naming no content passes; a named content passes only when the
  // photograph has a content equal to it, so a photograph with no known content fails any
  // provenance that names one.
  return !provenance || provenance->content.empty() || (content && provenance->content == *content);
}

bool analysis_names_content(const ImageAnalysis& analysis, const std::optional<std::string>& content) {
  return names_content(analysis.provenance, content) && names_content(analysis.ocr_provenance, content) &&
         names_content(analysis.vision_provenance, content);
}

// An analysis carries its OCR part when it has text or an OCR provenance, even an empty one.
bool has_ocr_part(const ImageAnalysis& a) { return !a.ocr_text.empty() || a.ocr_provenance; }
// Likewise for the visual part: any description, object, pet or vision provenance counts.
bool has_vision_part(const ImageAnalysis& a) {
  return !a.description.empty() || !a.objects.empty() || !a.pets.empty() || a.vision_provenance;
}

// The incoming analyzer's parts over the current analysis: each part it carries replaces the
// current one, the others stay unless they describe other content (an older image's analysis).
ImageAnalysis merge_analysis(const std::optional<ImageAnalysis>& current, const ImageAnalysis& incoming,
                             const std::optional<std::string>& content) {
  // The top-level provenance always becomes the incoming one, whichever parts the incoming
  // analysis carries.
  ImageAnalysis merged = current.value_or(ImageAnalysis{});
  merged.provenance = incoming.provenance;
  // A part is also replaced when the stored one names other content, even if the incoming analysis
  // lacks that part. For example, stored OCR from content A on a photograph now showing B, merged
  // with a vision-only result, leaves empty OCR text and no OCR provenance.
  if (has_ocr_part(incoming) || !names_content(merged.ocr_provenance, content)) {
    merged.ocr_text = incoming.ocr_text;
    merged.ocr_provenance = incoming.ocr_provenance;
  }
  if (has_vision_part(incoming) || !names_content(merged.vision_provenance, content)) {
    merged.description = incoming.description;
    merged.objects = incoming.objects;
    merged.pets = incoming.pets;
    merged.vision_provenance = incoming.vision_provenance;
  }
  // An empty people list keeps the stored people, so an analyzer that found no one does not erase
  // them.
  if (!incoming.people.empty()) merged.people = incoming.people;
  return merged;
}

// Works on a copy of the labels. Add appends only labels not yet present; Remove drops exact
// matches only, so a stored " x" survives removing "x".
std::vector<std::string> apply_label_update(std::vector<std::string> labels, const LabelUpdate& update) {
  return std::visit(
      [&](const auto& change) -> std::vector<std::string> {
        using C = std::decay_t<decltype(change)>;
        if constexpr (std::is_same_v<C, LabelUpdate::Keep>) return labels;
        else if constexpr (std::is_same_v<C, LabelUpdate::Clear>) return {};
        else if constexpr (std::is_same_v<C, LabelUpdate::Set>) return change.labels;
        else if constexpr (std::is_same_v<C, LabelUpdate::Add>) {
          append_missing(labels, change.labels);
          return labels;
        } else {
          std::erase_if(labels, [&](const std::string& l) { return contains(change.labels, l); });
          return labels;
        }
      },
      update.change);
}

// Keep returns the value unchanged, Clear empties it, and Set replaces it whatever it was.
template <typename T>
std::optional<T> apply_value_update(std::optional<T> value, const ValueUpdate<T>& update) {
  using U = ValueUpdate<T>;
  if (std::holds_alternative<typename U::Clear>(update.change)) return std::nullopt;
  if (const auto* set = std::get_if<typename U::Set>(&update.change)) return set->value;
  return value;
}

// One action applied: the library is loaded once, every check reads it, and the writes happen
// only after the last check passed.
class Applier {
 public:
  // library_ is this applier's own loaded copy; nothing reaches the document until save() writes
  // all of it through tx_.
  Applier(automerge::Document& document, automerge::Transaction& tx)
      : document_(document), tx_(tx), library_(load_library(document)) {}

  ApplyOutcome operator()(const action::SetEdits& a) {
    // rotate_quarters is unsigned, so the single upper bound keeps it within 0 to 3; edits live
    // outside the library and are written without touching it.
    if (!is_valid_rect(a.crop) || a.rotate_quarters >= 4) return Refusal{kInvalidEditsMessage};
    save_edits(document_, tx_, Edits{a.crop, a.rotate_quarters});
    return Applied{};
  }

  ApplyOutcome operator()(const action::ImportPhoto& a) {
    // A photograph whose id is already present keeps its stored entry; the import then only opens
    // that entry's image.
    if (!import_is_valid(a.photo)) return Refusal{msg::kImportInvalid};
    if (!find_photo(a.photo.id)) library_.photos.push_back(a.photo);
    const LibraryPhoto* stored = find_photo(a.photo.id);
    if (!stored) return Refusal{msg::kImportNoEntry};
    // The image is copied out of the vector before open_image, which may append to
    // library_.photos.
    const OpenImage image = stored->image;
    // The library is written before the image is opened; open_image then writes the open image and
    // the reset edits, and may save once more.
    save();
    open_image(image);
    return Applied{};
  }

  ApplyOutcome operator()(const action::RefreshImportedMetadata& a) {
    std::optional<std::string> captured_at;
    // The capture time is stored in canonical form; text that has none refuses the whole refresh.
    if (a.captured_at) {
      captured_at = rules::canonical_capture_time(*a.captured_at);
      if (!captured_at) return Refusal{msg::kRefreshCapture};
    }
    // A refreshed location must be valid and marked as read from the file ("exif").
    if (!rules::is_valid_photo_id(a.photo_id) ||
        (a.location && (!is_valid_location(*a.location) || a.location->provenance.source != "exif"))) {
      return Refusal{msg::kRefreshInvalid};
    }
    LibraryPhoto* photo = find_photo(a.photo_id);
    if (!photo) return Refusal{msg::kPhotoGone};
    // What the file says never overrides what people set.
    if (captured_at && !photo->captured_at) photo->captured_at = captured_at;
    // A location set by a person, a map or the device stays; only a missing one or an earlier EXIF
    // one is replaced.
    if (a.location && (!photo->location || photo->location->provenance.source == "exif")) photo->location = a.location;
    save();
    return Applied{};
  }

  ApplyOutcome operator()(const action::SelectPhoto& a) {
    // Selecting opens the stored image on its whole frame, discarding any crop or rotation in
    // progress.
    if (!rules::is_valid_photo_id(a.photo_id)) return Refusal{msg::kInvalidPhotoId};
    const LibraryPhoto* photo = find_photo(a.photo_id);
    if (!photo) return Refusal{msg::kPhotoGone};
    open_image(photo->image);
    return Applied{};
  }

  ApplyOutcome operator()(const action::RemovePhoto& a) {
    if (!rules::is_valid_photo_id(a.photo_id)) return Refusal{msg::kInvalidPhotoId};
    const LibraryPhoto* removed = find_photo(a.photo_id);
    if (!removed) return Refusal{msg::kPhotoGone};
    const OpenImage removed_image = removed->image;
    // The photograph leaves the library and every album that listed it.
    std::erase_if(library_.photos, [&](const LibraryPhoto& p) { return p.id == a.photo_id; });
    for (auto& album : library_.albums) std::erase(album.photo_ids, a.photo_id);
    save();
    // The open image is the removed photograph's when its id derives from it, or, for an id a peer
    // chose, when it is that photograph's image.
    auto open = load_open_image(document_);
    // Closing clears the open image and resets the edits.
    if (open && (rules::derived_photo_id(*open) == a.photo_id || *open == removed_image)) close_image();
    return Applied{};
  }

  ApplyOutcome operator()(const action::SetFavorite& a) {
    if (!rules::is_valid_photo_id(a.photo_id)) return Refusal{msg::kInvalidPhotoId};
    LibraryPhoto* photo = find_photo(a.photo_id);
    if (!photo) return Refusal{msg::kPhotoGone};
    photo->favorite = a.favorite;
    save();
    return Applied{};
  }

  ApplyOutcome operator()(const action::SetFavorites& a) {
    // A favourites batch needs one to kMaxBatchIds distinct, valid ids, and every one must still
    // exist; otherwise no photograph changes.
    if (!valid_batch(a.photo_ids, rules::kMaxBatchIds)) return Refusal{msg::kFavoriteBatch};
    if (!all_known(a.photo_ids)) return Refusal{msg::kSelectedPhotoGone};
    // all_known has just checked each id, so find_photo cannot return null here.
    for (const auto& id : a.photo_ids) find_photo(id)->favorite = a.favorite;
    save();
    return Applied{};
  }

  ApplyOutcome operator()(const action::SetMetadata& a) {
    std::optional<std::string> captured_at;
    // Unlike the batch form, a single edit canonicalises the given time before storing it.
    if (a.captured_at) {
      captured_at = rules::canonical_capture_time(*a.captured_at);
      if (!captured_at) return Refusal{msg::kCaptureInvalid};
    }
    if (!rules::is_valid_photo_id(a.photo_id) ||
        !rules::metadata_within_bounds(a.folder, a.people, a.tags, captured_at)) {
      return Refusal{msg::kMetadataInvalid};
    }
    LibraryPhoto* photo = find_photo(a.photo_id);
    if (!photo) return Refusal{msg::kPhotoGone};
    // All four fields are replaced; an absent folder or capture time clears the stored one.
    photo->folder = a.folder;
    photo->people = a.people;
    photo->tags = a.tags;
    photo->captured_at = captured_at;
    save();
    return Applied{};
  }

  ApplyOutcome operator()(const action::SetMetadataBatch& a) {
    if (!valid_batch(a.photo_ids, rules::kMaxBatchIds)) return Refusal{msg::kMetadataBatchIds};
    if (!all_known(a.photo_ids)) return Refusal{msg::kSelectedPhotoGone};
    using Capture = ValueUpdate<std::string>;
    // A batch's capture time must already be canonical, since the check compares the text with its
    // canonical form and does not rewrite it.
    if (const auto* set = std::get_if<Capture::Set>(&a.captured_at.change)) {
      if (rules::canonical_capture_time(set->value) != set->value) return Refusal{msg::kCaptureNotCanonical};
    }
    // Each photograph's result is built on a copy and checked first; one out-of-bounds result
    // refuses the batch before any photograph changes.
    std::vector<LibraryPhoto> updated;
    for (const auto& id : a.photo_ids) {
      LibraryPhoto photo = *find_photo(id);
      photo.folder = apply_value_update(photo.folder, a.folder);
      photo.people = apply_label_update(photo.people, a.people);
      photo.tags = apply_label_update(photo.tags, a.tags);
      photo.captured_at = apply_value_update(photo.captured_at, a.captured_at);
      photo.location = apply_value_update(photo.location, a.location);
      if (!rules::metadata_within_bounds(photo.folder, photo.people, photo.tags, photo.captured_at) ||
          (photo.location && !is_valid_location(*photo.location))) {
        return Refusal{msg::kMetadataBatchInvalid};
      }
      updated.push_back(std::move(photo));
    }
    // The checked copies are written back by id only after every photograph passed.
    for (auto& photo : updated) *find_photo(photo.id) = std::move(photo);
    save();
    return Applied{};
  }

  ApplyOutcome operator()(const action::SetPersonMembership& a) {
    // valid_ids, not valid_batch: an empty list is allowed and takes the person off every
    // photograph.
    if (!rules::is_valid_person_label(a.person) || !valid_ids(a.photo_ids, rules::kMaxBatchIds)) {
      return Refusal{msg::kMembershipInvalid};
    }
    if (!all_known(a.photo_ids)) return Refusal{msg::kMembershipPhotoGone};
    const std::string person = trimmed(a.person);
    for (const auto& id : a.photo_ids) {
      const LibraryPhoto& photo = *find_photo(id);
      // Only photographs that gain the label can exceed kMaxLabels, so those already naming the
      // person are not counted.
      if (!has_person(photo.people, person) && photo.people.size() + 1 > rules::kMaxLabels) {
        return Refusal{msg::kMembershipLimit};
      }
    }
    // The list is the full membership: unlisted photographs lose every label naming the person,
    // and listed ones gain the trimmed label unless a stored form already names it.
    for (auto& photo : library_.photos) {
      if (!contains(a.photo_ids, photo.id)) {
        std::erase_if(photo.people, [&](const std::string& l) { return names_person(l, person); });
      } else if (!has_person(photo.people, person)) {
        photo.people.push_back(person);
      }
    }
    save();
    return Applied{};
  }

  ApplyOutcome operator()(const action::RenamePerson& a) {
    if (!rules::is_valid_person_label(a.from) || !rules::is_valid_person_label(a.to)) {
      return Refusal{msg::kPersonLabelsInvalid};
    }
    const std::string from = trimmed(a.from);
    const std::string to = trimmed(a.to);
    // A rename is refused when no photograph names `from`.
    if (!anyone_has(from)) return Refusal{msg::kPersonGone};
    std::vector<std::pair<LibraryPhoto*, std::vector<std::string>>> renamed;
    for (auto& photo : library_.photos) {
      if (!has_person(photo.people, from)) continue;
      // Every label naming `from` becomes one `to`, where the first of them stood, unless another
      // label already names `to` (a rename into an existing person merges the two).
      bool placed = std::any_of(photo.people.begin(), photo.people.end(), [&](const std::string& l) {
        return !names_person(l, from) && names_person(l, to);
      });
      std::vector<std::string> people;
      for (const auto& label : photo.people) {
        if (!names_person(label, from)) {
          people.push_back(label);
        } else if (!placed) {
          people.push_back(to);
          placed = true;
        }
      }
      // With people " Ana", "Bo", "Ana", renaming Ana to Cy gives Cy, Bo; renaming Ana to Bo gives
      // Bo alone. A photograph over kMaxLabels refuses the whole rename, because results are only
      // collected in this loop.
      if (people.size() > rules::kMaxLabels) return Refusal{msg::kRenameLimit};
      renamed.emplace_back(&photo, std::move(people));
    }
    // The pointers into library_.photos stay valid because nothing was added or removed since they
    // were taken.
    for (auto& [photo, people] : renamed) photo->people = std::move(people);
    save();
    return Applied{};
  }

  ApplyOutcome operator()(const action::RemovePerson& a) {
    if (!rules::is_valid_person_label(a.person)) return Refusal{msg::kPersonLabelInvalid};
    const std::string person = trimmed(a.person);
    if (!anyone_has(person)) return Refusal{msg::kPersonGone};
    for (auto& photo : library_.photos) {
      // Every label whose trimmed form names the person goes, on every photograph.
      std::erase_if(photo.people, [&](const std::string& l) { return names_person(l, person); });
    }
    save();
    return Applied{};
  }

  ApplyOutcome operator()(const action::SetImageAnalysis& a) {
    // An action with no analysis passes the checks and clears the stored one.
    if (!rules::is_valid_photo_id(a.photo_id) || (a.analysis && !rules::is_valid_analysis(*a.analysis))) {
      return Refusal{msg::kAnalysisInvalid};
    }
    LibraryPhoto* photo = find_photo(a.photo_id);
    if (!photo) return Refusal{msg::kPhotoGone};
    // Each provenance that names a content must name this photograph's content.
    if (a.analysis && !analysis_names_content(*a.analysis, photo->image.content)) {
      return Refusal{msg::kAnalysisContent};
    }
    photo->analysis = a.analysis;
    save();
    return Applied{};
  }

  ApplyOutcome operator()(const action::MergeImageAnalysis& a) {
    const std::string& source = a.analysis.provenance.source;
    // Only the three local analyzer sources may merge; any other source must replace the analysis
    // through SetImageAnalysis.
    const bool analyzer = source == "local-ocr" || source == "local-vision" || source == "local-description";
    if (!rules::is_valid_photo_id(a.photo_id) || !rules::is_valid_analysis(a.analysis) || !analyzer) {
      return Refusal{msg::kMergeInvalid};
    }
    LibraryPhoto* photo = find_photo(a.photo_id);
    if (!photo) return Refusal{msg::kPhotoGone};
    if (!analysis_names_content(a.analysis, photo->image.content)) return Refusal{msg::kMergeContent};
    ImageAnalysis merged = merge_analysis(photo->analysis, a.analysis, photo->image.content);
    // The result is checked again, because kept parts and new parts together may exceed a bound
    // that each part alone met.
    if (!rules::is_valid_analysis(merged) || !analysis_names_content(merged, photo->image.content)) {
      return Refusal{msg::kMergedInvalid};
    }
    photo->analysis = std::move(merged);
    save();
    return Applied{};
  }

  ApplyOutcome operator()(const action::SetPhotoLocation& a) {
    // The location replaces any stored one, whatever its source.
    if (!rules::is_valid_photo_id(a.photo_id) || !is_valid_location(a.location)) return Refusal{msg::kLocationInvalid};
    LibraryPhoto* photo = find_photo(a.photo_id);
    if (!photo) return Refusal{msg::kPhotoGone};
    photo->location = a.location;
    save();
    return Applied{};
  }

  ApplyOutcome operator()(const action::ClearPhotoLocation& a) {
    if (!rules::is_valid_photo_id(a.photo_id)) return Refusal{msg::kInvalidPhotoId};
    LibraryPhoto* photo = find_photo(a.photo_id);
    if (!photo) return Refusal{msg::kPhotoGone};
    // Clearing a location that is not there is refused, not ignored.
    if (!photo->location) return Refusal{msg::kNoLocation};
    photo->location.reset();
    save();
    return Applied{};
  }

  ApplyOutcome operator()(const action::CreateAlbum& a) {
    if (!rules::is_valid_album_id(a.id) || !rules::is_valid_album_name(a.name)) return Refusal{msg::kAlbumIdAndName};
    if (find_album(a.id)) return Refusal{msg::kAlbumExists};
    // A new album starts empty and keeps its trimmed name.
    library_.albums.push_back(Album{a.id, trimmed(a.name), {}});
    save();
    return Applied{};
  }

  ApplyOutcome operator()(const action::RenameAlbum& a) {
    if (!rules::is_valid_album_id(a.id) || !rules::is_valid_album_name(a.name)) return Refusal{msg::kAlbumName};
    Album* album = find_album(a.id);
    if (!album) return Refusal{msg::kAlbumGone};
    album->name = trimmed(a.name);
    save();
    return Applied{};
  }

  ApplyOutcome operator()(const action::RemoveAlbum& a) {
    if (!rules::is_valid_album_id(a.id)) return Refusal{msg::kAlbumIdInvalid};
    if (!find_album(a.id)) return Refusal{msg::kAlbumGone};
    // Only the album goes; its photographs stay in the library.
    std::erase_if(library_.albums, [&](const Album& album) { return album.id == a.id; });
    save();
    return Applied{};
  }

  ApplyOutcome operator()(const action::SetAlbumMembership& a) {
    // The album id is validated, then the list is capped at kMaxAlbumIds; an empty list empties
    // the album.
    if (!rules::is_valid_album_id(a.album_id) || a.photo_ids.size() > rules::kMaxAlbumIds) {
      return Refusal{msg::kAlbumMembershipInvalid};
    }
    // The photograph ids are not checked against the id rule here; each must be a distinct id
    // already in the library, and the list's order becomes the album order.
    if (!all_known(a.photo_ids) || !rules::are_distinct(a.photo_ids)) return Refusal{msg::kAlbumMembershipUnknown};
    Album* album = find_album(a.album_id);
    if (!album) return Refusal{msg::kAlbumGone};
    album->photo_ids = a.photo_ids;
    save();
    return Applied{};
  }

  // Validates the id, name and list the same way for both modes before the create flag is
  // consulted.
  ApplyOutcome operator()(const action::SaveAlbum& a) {
    if (!rules::is_valid_album_id(a.id) || !rules::is_valid_album_name(a.name) ||
        a.photo_ids.size() > rules::kMaxAlbumIds) {
      return Refusal{msg::kAlbumIdAndName};
    }
    if (!all_known(a.photo_ids) || !rules::are_distinct(a.photo_ids)) return Refusal{msg::kAlbumMembershipUnknown};
    Album* album = find_album(a.id);
    // create refuses an id already in use, and an update refuses a missing album, so neither mode
    // ever does the other's work.
    if (a.create && album) return Refusal{msg::kAlbumExists};
    if (!a.create && !album) return Refusal{msg::kAlbumGone};
    if (a.create) {
      library_.albums.push_back(Album{a.id, trimmed(a.name), a.photo_ids});
    } else {
      album->name = trimmed(a.name);
      album->photo_ids = a.photo_ids;
    }
    save();
    return Applied{};
  }

 private:
  // A linear search returning the first match; the pointer stays valid only until library_.photos
  // gains or loses an element.
  LibraryPhoto* find_photo(const std::string& id) {
    auto it = std::find_if(library_.photos.begin(), library_.photos.end(), [&](const auto& p) { return p.id == id; });
    return it == library_.photos.end() ? nullptr : &*it;
  }

  Album* find_album(const std::string& id) {
    auto it = std::find_if(library_.albums.begin(), library_.albums.end(), [&](const auto& a) { return a.id == id; });
    return it == library_.albums.end() ? nullptr : &*it;
  }

  // An empty list is all known.
  bool all_known(const std::vector<std::string>& ids) {
    return std::all_of(ids.begin(), ids.end(), [&](const std::string& id) { return find_photo(id) != nullptr; });
  }

  bool anyone_has(const std::string& person) const {
    return std::any_of(library_.photos.begin(), library_.photos.end(),
                       [&](const LibraryPhoto& p) { return has_person(p.people, person); });
  }

  // At most `limit` valid, distinct photograph ids.
  static bool valid_ids(const std::vector<std::string>& ids, std::size_t limit) {
    if (ids.size() > limit || !rules::are_distinct(ids)) return false;
    return std::all_of(ids.begin(), ids.end(), [](const std::string& id) { return rules::is_valid_photo_id(id); });
  }
  // The same, with at least one id.
  static bool valid_batch(const std::vector<std::string>& ids, std::size_t limit) {
    return !ids.empty() && valid_ids(ids, limit);
  }

  static bool import_is_valid(const LibraryPhoto& photo) {
    const OpenImage& image = photo.image;
    // The id must be the one derived from the image, so an import cannot choose its own id.
    if (photo.id != rules::derived_photo_id(image) || !rules::is_valid_photo_id(photo.id)) return false;
    // The displayed file name is held to the album-name rule.
    if (!rules::is_valid_album_name(image.name)) return false;
    // A path obeys the photograph id rule: not blank, at most 4096 characters, no control characters.
    if (!rules::is_valid_photo_id(image.path)) return false;
    if (image.width == 0 || image.height == 0) return false;
    // The product is taken in 64 bits so two large 32-bit sides cannot wrap; 8192 by 4096 is
    // exactly the limit.
    if (std::uint64_t{image.width} * image.height > rules::kMaxImagePixels) return false;
    // The content reference must be present and be 64 lowercase hex digits.
    if (!image.content || !is_content_hash(*image.content)) return false;
    if (!rules::metadata_within_bounds(photo.folder, photo.people, photo.tags, photo.captured_at)) return false;
    if (photo.analysis && !rules::is_valid_analysis(*photo.analysis)) return false;
    return !photo.location || is_valid_location(*photo.location);
  }

  // Writes the whole in-memory library, not only the records that changed.
  void save() { save_library(document_, tx_, library_); }

  // The editor opens an image on its whole frame; an image the library lacks joins it. A
  // photograph a peer stored under an id of its own choosing holds the image already.
  void open_image(const OpenImage& image) {
    write_open_image(tx_, image);
    // Opening an image always resets the edits to the whole frame with no rotation.
    save_edits(document_, tx_, Edits{});
    // Held means some photograph's image equals this one in every field, path, name, size and
    // content.
    const bool held = std::any_of(library_.photos.begin(), library_.photos.end(),
                                  [&](const LibraryPhoto& p) { return p.image == image; });
    if (!held && !find_photo(rules::derived_photo_id(image))) {
      library_.photos.push_back(rules::photo_for_image(image));
      save();
    }
  }

  void close_image() {
    // Writes that no image is open and resets the edits, as opening does.
    write_open_image(tx_, std::nullopt);
    save_edits(document_, tx_, Edits{});
  }

  automerge::Document& document_;
  automerge::Transaction& tx_;
  PhotoLibrary library_;
};

}  // namespace

// A fresh Applier for each call, so each action reads the library as the document holds it at that
// moment.
ApplyOutcome apply_action(const PhotosAction& action, automerge::Document& document,
                          automerge::Transaction& transaction) {
  Applier applier(document, transaction);
  return std::visit(applier, action);
}

}  // namespace photos
