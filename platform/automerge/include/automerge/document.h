// Document: an Automerge document, its history and its state.
//
// The state is a tree of maps, lists and text objects under a root map. Every edit is an operation
// of a change; changes name the heads they were made on (their deps) and are identified by the
// SHA-256 of their encoded chunk. Documents exchange changes (or whole saves) and converge to the
// same state whatever the order the changes arrive in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "automerge/change.h"
#include "automerge/mark.h"
#include "automerge/transaction.h"
#include "automerge/types.h"
#include "automerge/value.h"
#include "vesk/error.h"

namespace automerge {

namespace detail {
class OpSet;
}

class Document {
 public:
  // An empty document with a random actor id.
  Document();
  explicit Document(ActorId actor);
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // ---- storage ----
  // Reads any concatenation of chunks: a saved document and/or change chunks, compressed or not.
  // What the load may spend is bounded by `limits` (see LoadLimits in change.h; the defaults
  // without it): past them it is refused with an error naming the limit, before allocating.
  // A change the reference would refuse is refused, with an error naming it; a valid change
  // written in a form of its own is kept as it came (see save).
  static vesk::Result<Document> load(std::span<const std::uint8_t> bytes);
  static vesk::Result<Document> load(std::span<const std::uint8_t> bytes, const LoadLimits& limits);
  // The whole document as one document chunk; or, when it holds a change that a document chunk
  // cannot reproduce (kept as it came), as every change's chunk in the order applied, so that what
  // is saved always loads again. Leaves the save baseline where it is: a whole save handed to one
  // participant says nothing about what the others have been sent.
  std::vector<std::uint8_t> save() const;
  // The changes since the save baseline, as change chunks; moves the baseline past them.
  std::vector<std::uint8_t> save_incremental();
  // Moves the save baseline to the current state without encoding anything: what is held now
  // counts as sent (a loaded or merged state that every peer already has).
  void move_save_baseline();
  // The changes not reachable from `heads`, as change chunks.
  std::vector<std::uint8_t> save_after(std::span<const ChangeHash> heads) const;
  // Applies the chunks in `bytes`; returns the number of operations applied. Changes whose deps
  // are missing wait until the deps arrive. All or nothing: when a change is refused, the document
  // (history, state, held-back changes) is left as it was before the call and the error returned.
  // `limits` bound the decoding as for load.
  vesk::Result<std::size_t> load_incremental(std::span<const std::uint8_t> bytes);
  vesk::Result<std::size_t> load_incremental(std::span<const std::uint8_t> bytes, const LoadLimits& limits);

  // ---- history ----
  // All or nothing, as load_incremental; so is merge.
  vesk::Result<void> apply_changes(std::span<const Change> changes);
  // Applies every change of `other` this document lacks.
  vesk::Result<void> merge(const Document& other);
  // A copy with a new random actor (or the given one).
  Document fork(std::optional<ActorId> actor = std::nullopt) const;
  // A copy holding only the history up to `heads`.
  vesk::Result<Document> fork_at(std::span<const ChangeHash> heads, std::optional<ActorId> actor = std::nullopt) const;

  std::vector<ChangeHash> heads() const;  // sorted
  // Hashes that the held-back changes and `heads` name but that this document does not hold.
  std::vector<ChangeHash> get_missing_deps(std::span<const ChangeHash> heads = {}) const;
  // The changes not reachable from `have_deps` (every change for an empty span), causal order.
  std::vector<Change> get_changes(std::span<const ChangeHash> have_deps = {}) const;
  // Every change's hash, author, seq, time and message, in the order of get_changes(), with no
  // chunk encoded: reading who wrote what costs no copy of the document.
  std::vector<ChangeInfo> change_infos() const;
  std::optional<Change> get_change_by_hash(const ChangeHash& hash) const;
  // Whether the change `hash` is applied here (held-back changes are not).
  bool has_change(const ChangeHash& hash) const;
  // Changes are numbered in the order this document recorded them (applied, merged or committed
  // here); change_count() is the next number.
  std::size_t change_count() const;
  std::size_t op_count() const;
  // The objects that the operations of the changes numbered `first_change` and later act on, each
  // once, in the order first met. It lets a reader that has seen the document up to a change
  // count look again at only what changed since (a keystroke touches one text object).
  std::vector<ObjId> objects_changed_since(std::size_t first_change) const;
  // Actors appearing in the history, sorted by their bytes.
  std::vector<ActorId> actors() const;

  const ActorId& actor() const;
  void set_actor(ActorId actor);

  // ---- edits ----
  Transaction transaction();

  // ---- reads ----
  // The winning value at `prop`, nothing when absent.
  vesk::Result<std::optional<Value>> get(const ObjId& obj, const Prop& prop) const;
  // Every concurrent value at `prop` (conflicts), ordered by op id, the winner last.
  vesk::Result<std::vector<ValueWithId>> get_all(const ObjId& obj, const Prop& prop) const;
  vesk::Result<std::vector<std::string>> keys(const ObjId& map) const;  // sorted
  // Entries of a map, elements of a list, code points of a text.
  vesk::Result<std::size_t> length(const ObjId& obj) const;
  vesk::Result<std::vector<Value>> list_values(const ObjId& list) const;
  // The elements of a list handed to `visit` one at a time, in order, with their index, for a
  // reader of a long list that would not hold all of them at once. The first error `visit`
  // returns ends the walk and is returned.
  vesk::Result<void> for_each_list_value(const ObjId& list,
                                         const std::function<vesk::Result<void>(std::size_t index, Value&& value)>& visit) const;
  vesk::Result<std::string> text(const ObjId& text) const;
  vesk::Result<ObjType> object_type(const ObjId& obj) const;
  // The spans of a text's marks, by name (compared as UTF-8 bytes) and then by position: the order
  // the reference lists them in. Adjacent or overlapping spans of one name and value are one span.
  vesk::Result<std::vector<Mark>> marks(const ObjId& text) const;
  // The object at a path of keys and indexes from the root.
  vesk::Result<ObjId> object_at(std::span<const Prop> path) const;

 private:
  friend class Transaction;
  std::unique_ptr<detail::OpSet> ops_;
};

}  // namespace automerge
