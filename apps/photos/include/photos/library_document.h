// The photo library inside a shared Automerge document: its layout, reading it back so that
// every replica sees the same library after concurrent edits, and writing a changed library as
// the smallest difference.
//
// Root keys: `photos_library` (a map: one entry per photograph and field, label maps of booleans,
// tombstones, order lists, label indexes), `image` (the open photograph), `photos_edits` (its crop
// and rotation). Older documents keep the library as one JSON text under `library` and the edits
// under `edits`; they are read while nothing newer is there and migrated on the first write.
//
// Reading never changes the document and never fails: what does not decode is skipped. Writes go
// through the caller's transaction; committing is the caller's business. Each put or delete is
// attempted on its own, and a failed one does not stop the others.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "photos/records.h"

namespace automerge {
class Document;
class Transaction;
}  // namespace automerge

namespace photos {

// The kinds of label the library indexes, each with the prefix of its resource ids and the map
// of its index.
enum class LabelKind { Folder, Person, Tag, Object, Pet };
inline constexpr LabelKind kLabelKinds[] = {LabelKind::Folder, LabelKind::Person, LabelKind::Tag,
                                            LabelKind::Object, LabelKind::Pet};
std::string_view label_prefix(LabelKind kind);  // "photos.folder:", "photos.person:", ...
std::string_view index_key(LabelKind kind);     // "metadata_folders", "metadata_people", ...

// The kind's prefix followed by the blob store's content hash of the label's UTF-8 bytes.
std::string label_resource_id(std::string_view prefix, std::string_view label);

// Whether the document is a photo editor's: root `photos_edits` holds a map, or, failing that,
// root `edits` holds a plain value.
bool claims_document(const automerge::Document& document);

// The library every replica reads from this document: every library map (two replicas that
// created it at once leave two) folded entry by entry, then the legacy text. A sub-map a library
// map lacks reads as empty; an entry that does not read is skipped.
PhotoLibrary load_library(const automerge::Document& document);

// Writes `library` over what the document holds: migrates an older layout to the current one,
// then writes only the entries that differ (nothing at all for an unchanged library). A single
// library map is kept and completed; several are replaced by one holding what they held.
void save_library(automerge::Document& document, automerge::Transaction& transaction, const PhotoLibrary& library);

// The photograph open in the editor, if any.
std::optional<OpenImage> load_open_image(const automerge::Document& document);
void write_open_image(automerge::Transaction& transaction, const std::optional<OpenImage>& image);

// The open photograph's crop and rotation; the whole image and no rotation when none is stored.
Edits load_edits(const automerge::Document& document);
// Writes the crop and the rotation where they differ from what is stored.
void save_edits(automerge::Document& document, automerge::Transaction& transaction, const Edits& edits);

// One label index as stored: resource id and entry, in key order. Entries that do not decode
// are left out.
std::vector<std::pair<std::string, MetadataIndexEntry>> load_label_index(const automerge::Document& document,
                                                                         LabelKind kind);

}  // namespace photos
