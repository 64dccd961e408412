// The library resource: analysis jobs, favorites, albums, places, people, the timeline, the first
// photographs and the label groups.
#include <map>
#include <set>

#include "catalogue_builders.h"
#include "catalogue_parts.h"
#include "catalogue_sections.h"
#include "photos/catalogue.h"
#include "photos/library_document.h"
#include "photos/library_keys.h"
#include "photos/messages.h"
#include "photos/operation_contract.h"
#include "photos/validators.h"

namespace photos::catalogue_sections {
namespace {

using namespace catalogue_parts;
using namespace catalogue_builders;
namespace op = operation;

constexpr const char* kPathPrompt = "path (omit to use the system file picker or suggested save path)";
constexpr const char* kPhotoIdsDescription = "JSON array of stable photo ids";
// The two id descriptions differ in whether the array may be empty: this one goes with
// photo_ids_param calls whose last argument is 1, the other with calls passing 0.
constexpr const char* kBatchIdsDescription = "non-empty JSON array of stable photograph resource ids";

// Labels in byte order with the number of photographs carrying each.
using LabelCounts = std::map<std::string, std::uint64_t>;

// Depends on nothing in the library: every call yields the same five operations and no count
// child.
Resource analysis_jobs() {
  Resource resource("photos.library-analysis", "photos.library-analysis", "Photo analysis");
  add_operation(resource, "open", "Open photo analysis", op::ViewLibraryAnalysis{},
                "Review local model availability, library coverage, progress, and failures");
  add_operation(resource, "analyze-library", "Analyze unprocessed photographs", op::AnalyzeLibrary{},
                "Use the verified local model on locally available photographs and share only bounded searchable "
                "results");
  add_operation(resource, "pause", "Pause photo analysis", op::PauseLibraryAnalysis{},
                "Stop scheduling photographs after the current local item finishes");
  add_operation(resource, "resume", "Resume photo analysis", op::ResumeLibraryAnalysis{},
                "Continue the explicitly started queue on this device");
  add_operation(resource, "retry-failures", "Retry failed photographs", op::RetryLibraryAnalysisFailures{},
                "Retry only photographs listed in the bounded local failure report");
  return resource;
}

Resource favorites(const PhotoLibrary& library) {
  std::uint64_t count = 0;
  // Counts every favorite photograph, including those never listed as children because of an empty
  // id or the kShownPhotographs limit.
  for (const auto& photo : library.photos) count += photo.favorite ? 1 : 0;
  Resource resource("photos.favorites", "photos.favorites", "Favorites");
  resource.with_child(photographs_count_child(resource.id, count));
  add_operation(resource, "open", "View favorites", op::ViewFavorites{},
                "Show photographs marked as favorites in the shared library");
  return resource;
}

Resource album(const Album& value) {
  // A copy of the album id that the rename, membership and save builders below capture by value,
  // so each built action names this album without referring back to `value`.
  const std::string id = value.id;
  Resource resource(id, "photos.album", value.name);
  // The count is the length of the stored membership list, so a repeated id would be counted each
  // time it appears.
  resource.with_child(photographs_count_child(id, value.photo_ids.size()));
  add_operation(resource, "open", "Open album", op::ViewAlbum{id},
                "Show this album's photographs without changing membership");
  // Removal takes no arguments and is the only album action flagged destructive.
  resource.with_action(fixed_edit("remove", "Remove album", action::RemoveAlbum{id}).destructive());
  resource.with_action(edit_action("rename", "Rename album",
                                   [id](const ActionArgs& args) {
                                     return action::RenameAlbum{id, trimmed_text_arg(args, "name")};
                                   })
                           .with_argument_prompt("New album name")
                           .with_param(text_param("name", true, "new album name"))
                           .with_note("Change this album's visible name while keeping its stable id"));
  // This builder replaces membership only; the last argument to photo_ids_param is 0 here,
  // matching a description that allows an empty array.
  resource.with_action(
      edit_action("set-membership", "Set album membership",
                  [id](const ActionArgs& args) { return action::SetAlbumMembership{id, photo_ids_arg(args)}; })
          .with_argument_prompt("JSON array of photos.photo:… ids (an empty array clears the album)")
          .with_param(photo_ids_param(true, "JSON array of stable photo ids; an empty array clears the album", 0))
          .with_note("Replace this album's photograph membership atomically"));
  resource.with_action(edit_action("save", "Save album",
                                   [id](const ActionArgs& args) {
                                     // Builds the same SaveAlbum as create-album on the library,
                                     // but with this album's captured id and false as the last
                                     // field, where create-album takes the id from its arguments
                                     // and passes true.
                                     return action::SaveAlbum{id, trimmed_text_arg(args, "name"), photo_ids_arg(args),
                                                              false};
                                   })
                           .with_argument_prompt("Name and complete membership")
                           .with_param(text_param("name", true, "visible album name"))
                           .with_param(photo_ids_param(false, kPhotoIdsDescription, 0))
                           .with_note("Atomically rename this album and replace its membership"));
  return resource;
}

Resource albums(const PhotoLibrary& library) {
  const std::size_t n = library.albums.size();
  Resource resource("photos.albums", "photos.albums", "Albums");
  // The count covers every stored album, also those skipped or beyond kShownAlbums below; the noun
  // is singular only for exactly one, so 0 gives "0 albums".
  resource.with_child(count_child(resource.id, n == 1 ? "1 album" : std::to_string(n) + " albums"));
  add_operation(resource, "open", "View albums", op::ViewAlbums{},
                "Browse and manage the shared library's durable albums");
  std::size_t shown = 0;
  for (const auto& value : library.albums) {
    // The limit is tested before the empty-id skip, and shown counts only albums actually listed,
    // so skipped albums use up no slot.
    if (shown == kShownAlbums) break;
    // An album stored under an empty id has no resource: its operation ids would be those of any
    // other such resource ("#open"), and no action can name it.
    if (value.id.empty()) continue;
    resource.with_child(album(value));
    ++shown;
  }
  return resource;
}

Resource places(const PhotoLibrary& library) {
  struct Place {
    std::string label;  // of the first photograph met with the key
    std::uint64_t photographs = 0;
  };
  // Keyed by place_key, so photographs whose locations share a key fall into one place; the map
  // orders places by key bytes, which decides which ones are listed.
  std::map<std::string, Place> by_key;
  std::uint64_t located = 0;
  for (const auto& photo : library.photos) {
    // Missing or invalid locations are left out of both the located count and the places.
    if (!photo.location || !is_valid_location(*photo.location)) continue;
    ++located;
    auto [at, fresh] = by_key.try_emplace(place_key(*photo.location));
    // Only a newly inserted key sets the label, so a later photograph with the same key never
    // renames the place.
    if (fresh) at->second.label = place_label(*photo.location);
    ++at->second.photographs;
  }
  Resource resource("photos.places", "photos.places", "Places");
  resource.with_child(count_child(resource.id, std::to_string(located) + " located photographs"));
  add_operation(resource, "open", "View places", op::ViewPlaces{},
                "Browse explicitly shared photo locations on an offline-first map; Photos never uploads coordinates");
  std::size_t shown = 0;
  for (const auto& [key, place] : by_key) {
    // The post-increment test sees the count before this place, so exactly kShownPlaces places are
    // listed before the break when there are more.
    if (shown++ == kShownPlaces) break;
    // The key, not the label, forms the child id and the view operation, so two places whose
    // labels match stay distinct children.
    Resource child(label_resource_id("photos.place:", key), "photos.place", place.label);
    child.with_child(photographs_count_child(child.id, place.photographs));
    add_operation(child, "open", "View place", op::ViewPlace{key},
                  "Show this offline-capable place cluster; no location is sent to a map service");
    resource.with_child(std::move(child));
  }
  return resource;
}

// distinct_people comes from library as the number of distinct person labels across all
// photographs, and is shown under a fixed child id.
Resource people(std::size_t distinct_people) {
  Resource resource("photos.people", "photos.people", "People");
  resource.with_child(
      Resource("photos.people#approved-count", "photos.count", std::to_string(distinct_people) + " approved people"));
  add_operation(resource, "open", "Open People", op::ViewPeople{}, "Review local suggestions and browse approved people");
  add_operation(resource, "manage-recognition", "Manage local recognition model", op::ManagePeopleRecognition{},
                "Install or manage a signed local face-recognition model in Settings");
  add_operation(resource, "enable-local-recognition", "Enable private People recognition",
                op::EnablePeopleRecognition{},
                "Allow signed local face recognition on this device; it does not scan or share anything yet");
  add_operation(resource, "scan-local-library", "Scan local library for faces", op::AnalyzePeopleLibrary{},
                "Use the opt-in signed local face model on a bounded local batch; suggestions remain private until "
                "approved");
  resource.with_action(
      edit_action("set-person-membership", "Create or set person membership",
                  [](const ActionArgs& args) {
                    // Unlike the per-person action, the name comes from the arguments, so one
                    // action covers both a new person and an existing one.
                    return action::SetPersonMembership{trimmed_text_arg(args, "name"), photo_ids_arg(args)};
                  })
          .with_argument_prompt("An approved name and the complete JSON array of approved photos.photo:… ids")
          .with_param(text_param("name", true, "approved person label"))
          .with_param(photo_ids_param(true, kPhotoIdsDescription, 0))
          .with_note("Create a shared person or replace one person's complete approved membership"));
  return resource;
}

// The timeline's own label and its count, as the application words them.
std::string photographs_label(std::uint64_t n) {
  // The count followed by the application's message for photographs; for example 3 gives "3 " plus
  // that message.
  return std::to_string(n) + " " + catalogue_message("photos-photographs");
}

Resource timeline_period(std::string id, std::string kind, const std::string& key, std::uint64_t n,
                         TimelineAnchor anchor, std::string_view open_message, std::string_view note_message) {
  // Shared by month and day children: the key is both the title and the anchor's value, and the
  // open label and note are message ids resolved through catalogue_message.
  Resource resource(std::move(id), std::move(kind), key);
  resource.with_child(count_child(resource.id, photographs_label(n)));
  add_operation(resource, "open", catalogue_message(open_message), op::ViewTimeline{std::move(anchor)},
                catalogue_message(note_message));
  return resource;
}

Resource timeline(const PhotoLibrary& library) {
  std::map<std::string, std::uint64_t> months;
  std::map<std::string, std::uint64_t> days;
  // Months and days come from the same parsed capture day, so each dated photograph adds one to
  // its month and one to its day.
  for (const auto& photo : library.photos) {
    if (!photo.captured_at) continue;
    const auto day = capture_day_key(*photo.captured_at);
    // A capture time with no readable day is left out of the periods but still counted in the
    // total below.
    if (!day) continue;
    ++months[month_key(*day)];
    ++days[*day];
  }
  Resource resource("photos.timeline", "photos.timeline", catalogue_message("photos-timeline"));
  // The total counts every photograph, dated or not, so it can exceed the sum over the months.
  resource.with_child(count_child(resource.id, photographs_label(library.photos.size())));
  add_operation(resource, "open", catalogue_message("photos-open-timeline"), op::ViewTimeline{},
                catalogue_message("photos-timeline-description"));
  std::size_t shown = 0;
  // Periods are listed in key byte order: first up to kShownMonths months, then separately up to
  // kShownDays days.
  for (const auto& [month, n] : months) {
    if (shown++ == kShownMonths) break;
    resource.with_child(timeline_period("photos.timeline:month:" + month, "photos.timeline.month", month, n,
                                        TimelineMonth{month}, "photos-open-timeline-month",
                                        "photos-timeline-month-description"));
  }
  // Reset so the days get their own limit independent of the months.
  shown = 0;
  for (const auto& [day, n] : days) {
    if (shown++ == kShownDays) break;
    resource.with_child(timeline_period("photos.timeline:day:" + day, "photos.timeline.day", day, n, TimelineDay{day},
                                        "photos-open-timeline-day", "photos-timeline-day-description"));
  }
  return resource;
}

// A folder, tag, object or pet label: its count and its view.
struct GroupKind {
  // Which label map from count_labels the group reads and which view operation opens it.
  LabelKind kind;
  // The strings of kGroups are literals in a static array, so these pointers stay valid for every
  // call.
  const char* resource_kind;
  const char* open_label;
  const char* note;
};

PhotosOperation view_of(LabelKind kind, const std::string& label) {
  switch (kind) {
    case LabelKind::Folder: return op::ViewFolder{label};
    case LabelKind::Person: return op::ViewPerson{label};
    case LabelKind::Tag: return op::ViewTag{label};
    case LabelKind::Object: return op::ViewObject{label};
    case LabelKind::Pet: return op::ViewPet{label};
  }
  // Reached only for a value outside the five enumerators, which then gets a tag view.
  return op::ViewTag{label};
}

Resource label_group(const GroupKind& group, const std::string& label, std::uint64_t n) {
  // The label is both the resource's title and the value its view operation opens.
  Resource resource(label_resource_id(label_prefix(group.kind), label), group.resource_kind, label);
  resource.with_child(photographs_count_child(resource.id, n));
  add_operation(resource, "open", group.open_label, view_of(group.kind, label), std::string(group.note));
  return resource;
}

// Each distinct label of each kind with the photographs carrying it (a photograph counts once per
// label however often it lists it).
std::map<LabelKind, LabelCounts> count_labels(const PhotoLibrary& library) {
  std::map<LabelKind, LabelCounts> counts;
  auto add_each = [&counts](LabelKind kind, const std::vector<std::string>& labels) {
    // Duplicates within one photograph are collapsed first, so tags {"a", "a", "b"} add one to "a"
    // and one to "b".
    const std::set<std::string> distinct(labels.begin(), labels.end());
    for (const auto& label : distinct) ++counts[kind][label];
  };
  for (const auto& photo : library.photos) {
    // A photograph has at most one folder, so it adds one without deduplication.
    if (photo.folder) ++counts[LabelKind::Folder][*photo.folder];
    add_each(LabelKind::Person, photo.people);
    add_each(LabelKind::Tag, photo.tags);
    // Objects and pets are counted only for photographs that carry an analysis.
    if (photo.analysis) {
      add_each(LabelKind::Object, photo.analysis->objects);
      add_each(LabelKind::Pet, photo.analysis->pets);
    }
  }
  // A kind no photograph carries has no entry at all, which add_label_groups checks for.
  return counts;
}

void add_label_groups(Resource& library, const std::map<LabelKind, LabelCounts>& counts) {
  // The array's order fixes the children's order: folders, people, tags, objects, then pets, each
  // kind in label byte order.
  static constexpr GroupKind kGroups[] = {
      {LabelKind::Folder, "photos.folder", "Open folder", "Show photographs in this shared folder"},
      {LabelKind::Person, "photos.person", "View person", "Show photographs tagged with this person"},
      {LabelKind::Tag, "photos.tag", "View tag", "Show photographs carrying this shared tag"},
      {LabelKind::Object, "photos.object", "View object", "Show photographs with this explicitly shared object label"},
      {LabelKind::Pet, "photos.pet", "View pet", "Show photographs with this explicitly shared pet label"},
  };
  for (const auto& group : kGroups) {
    const auto found = counts.find(group.kind);
    if (found == counts.end()) continue;
    std::size_t shown = 0;
    for (const auto& [label, n] : found->second) {
      // The post-increment test lists at most kShownLabelsPerKind labels of each kind.
      if (shown++ == kShownLabelsPerKind) break;
      // Person labels are built by person instead, which adds membership, rename and remove
      // actions; their kGroups entry only supplies the kind to look up.
      library.with_child(group.kind == LabelKind::Person ? person(label, n) : label_group(group, label, n));
    }
  }
}

ActionSpec directory_action(std::string id, std::string label, DirectoryCommand command, bool path_required,
                            std::string path_description) {
  // Import and reindex share this spec; they differ only in whether the path is required, its
  // description and the command the builder captures.
  ActionSpec spec(std::move(id), std::move(label));
  spec.with_argument_prompt("A local folder and EXIF-location choice")
      .with_param(text_param("path", path_required, std::move(path_description)))
      .with_param(boolean_param("retain_exif_location", false, "retain GPS read from imported files; defaults to true"))
      .with_note("Recursively index a selected folder with bounded real-file reads; paths never enter collaboration "
                 "and EXIF GPS is never uploaded")
      .with_contract(directory_action_contract())
      .with_builder([command](const ActionArgs& args) { return directory_operation(command, args); });
  return spec;
}

ActionSpec metadata_batch_action() {
  // The same four modes are offered for both people and tags; label_update treats any other mode
  // text as set.
  const std::vector<std::string> modes = {"set", "add", "remove", "clear"};
  // Every apply flag is a required boolean while the values are optional, so leaving out a folder
  // or date with its flag true clears it, and leaving out a coordinate clears the location.
  return edit_action("set-metadata-batch", "Edit selected photo details",
                     [](const ActionArgs& args) { return metadata_batch(args); })
      .with_argument_prompt("Photograph ids and explicit metadata dimensions to replace")
      .with_param(photo_ids_param(true, kBatchIdsDescription, 1))
      .with_param(boolean_param("apply_folder", true, "replace folder values"))
      .with_param(text_param("folder", false, "new folder; omit to clear"))
      .with_param(boolean_param("apply_people", true, "apply people operation"))
      .with_param(text_param("people", false, "comma-separated people labels"))
      .with_param(text_param("people_mode", false, "set, add, remove, or clear").with_choices(modes))
      .with_param(boolean_param("apply_tags", true, "apply tag operation"))
      .with_param(text_param("tags", false, "comma-separated tag labels"))
      .with_param(text_param("tags_mode", false, "set, add, remove, or clear").with_choices(modes))
      .with_param(boolean_param("apply_captured_at", true, "replace capture date/time"))
      .with_param(text_param("captured_at", false, "new capture date/time; omit to clear"))
      .with_param(boolean_param("apply_location", true, "replace or clear shared location"))
      .with_param(number_param("latitude", false, "latitude from -90 to 90"))
      .with_param(number_param("longitude", false, "longitude from -180 to 180"))
      .with_param(text_param("place", false, "optional shared place label"))
      .with_note("Atomically change chosen metadata: labels can be set, added, removed, or cleared without replacing "
                 "unrelated values");
}

void add_library_actions(Resource& resource) {
  // The library's own actions are added in a fixed order: open, single-file import, folder import
  // and reindex, album creation, favorites and the batch editor.
  add_operation(resource, "open", "View photo library", op::ViewLibrary{}, "Browse and manage photographs in Photos");
  // Single-file import always builds an Open file operation; a blank path becomes no path, the
  // case kPathPrompt describes.
  ActionSpec import("import", "Import photograph");
  import.with_argument_prompt(kPathPrompt)
      .with_param(text_param("path", false, "Direct filesystem path"))
      .with_contract(file_action_contract())
      .with_builder([](const ActionArgs& args) { return file_operation(FileCommand::Open, args); });
  resource.with_action(std::move(import));
  resource.with_action(directory_action("import-directory", "Import photo folder", DirectoryCommand::Import, false,
                                        "authorised local folder path; omit to use the system folder picker"));
  resource.with_action(directory_action("reindex-directory", "Reindex photo folder", DirectoryCommand::Reindex, true,
                                        "explicit authorised local folder path"));
  resource.with_action(edit_action("create-album", "Create album",
                                   [](const ActionArgs& args) {
                                     // The album id comes from the arguments, trimmed like the
                                     // name, so the caller chooses it.
                                     return action::SaveAlbum{trimmed_text_arg(args, "id"),
                                                              trimmed_text_arg(args, "name"), photo_ids_arg(args),
                                                              true};
                                   })
                           .with_argument_prompt("Stable album id and visible name")
                           .with_param(text_param("id", true, "stable album id, for example photos.album:holiday"))
                           .with_param(text_param("name", true, "visible album name"))
                           .with_param(photo_ids_param(false, kPhotoIdsDescription, 0))
                           .with_note("Create an album and its initial photograph membership atomically"));
  resource.with_action(edit_action("set-favorites", "Set favorites",
                                   [](const ActionArgs& args) {
                                     // One favorite state is given for the whole list of
                                     // photographs.
                                     return action::SetFavorites{photo_ids_arg(args), boolean_arg(args, "favorite")};
                                   })
                           .with_argument_prompt("Photograph ids and desired favorite state")
                           .with_param(photo_ids_param(true, kBatchIdsDescription, 1))
                           .with_param(boolean_param("favorite", true, "whether to mark favorite"))
                           .with_note("Set the favorite marker for a bounded batch of selected photographs"));
  resource.with_action(metadata_batch_action());
}

}  // namespace

// Built for each listed person label by add_label_groups; the label is captured by value in the
// membership and rename builders and is both the id's suffix and the name those actions act on.
Resource person(const std::string& label, std::uint64_t photographs) {
  Resource resource(label_resource_id(label_prefix(LabelKind::Person), label), "photos.person", label);
  resource.with_child(photographs_count_child(resource.id, photographs));
  add_operation(resource, "open", "View person", op::ViewPerson{label}, "Show photographs tagged with this person");
  resource.with_action(
      edit_action("set-membership", "Set person membership",
                  [label](const ActionArgs& args) { return action::SetPersonMembership{label, photo_ids_arg(args)}; })
          .with_argument_prompt("JSON array of approved photos.photo:… ids (an empty array removes the label)")
          .with_param(
              photo_ids_param(true, "JSON array of stable photo ids; an empty array removes this person label", 0))
          .with_note("Replace this approved person's shared photograph membership atomically"));
  resource.with_action(
      edit_action("rename", "Rename or merge person",
                  [label](const ActionArgs& args) { return action::RenamePerson{label, trimmed_text_arg(args, "name")}; })
          .with_argument_prompt("New approved person label; an existing label merges shared memberships")
          .with_param(text_param("name", true, "new approved person label"))
          .with_note("Rename this approved person label, or merge it into an existing label"));
  resource.with_action(fixed_edit("remove-person", "Remove person label", action::RemovePerson{label})
                           .destructive()
                           .with_note("Remove this approved person label from every shared photograph"));
  return resource;
}

// Children come in a fixed order: analysis jobs, favorites, albums, places, people, timeline, up
// to kShownPhotographs photographs, then the label groups.
Resource library(const PhotoLibrary& value, const LocalAnalysis& local_analysis) {
  Resource resource("photos.library", "photos.library", "Photo library");
  add_library_actions(resource);
  // Labels are counted once and used twice: for the people count and for the label groups at the
  // end.
  const auto label_counts = count_labels(value);
  const auto people_found = label_counts.find(LabelKind::Person);
  resource.with_child(analysis_jobs());
  resource.with_child(favorites(value));
  resource.with_child(albums(value));
  resource.with_child(places(value));
  // With no person label on any photograph there is no Person entry, so the count is zero.
  resource.with_child(people(people_found == label_counts.end() ? 0 : people_found->second.size()));
  resource.with_child(timeline(value));
  std::size_t shown = 0;
  for (const auto& photo : value.photos) {
    // As with albums, the limit is tested before the empty-id skip, so skipped photographs use up
    // no slot.
    if (shown == kShownPhotographs) break;
    // Likewise a photograph stored under an empty id: it stays in the counts only.
    if (photo.id.empty()) continue;
    resource.with_child(photograph(photo, local_analysis));
    ++shown;
  }
  add_label_groups(resource, label_counts);
  return resource;
}

}  // namespace photos::catalogue_sections
