// Transaction: a group of local edits that becomes one change when committed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "automerge/mark.h"
#include "automerge/revert.h"
#include "automerge/types.h"
#include "automerge/value.h"
#include "vesk/error.h"

namespace automerge {

class Document;

namespace detail {
class OpSet;

// The right to edit an op set locally. The op set hands out at most one at a time and takes it
// back when its edits are committed or rolled back; while it is out, changes from elsewhere are
// refused. Dropped with edits neither committed nor rolled back, it rolls them back.
class TransactionToken {
 public:
  TransactionToken(TransactionToken&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
  TransactionToken& operator=(TransactionToken&&) = delete;
  TransactionToken(const TransactionToken&) = delete;
  TransactionToken& operator=(const TransactionToken&) = delete;
  ~TransactionToken();

 private:
  friend class OpSet;
  explicit TransactionToken(OpSet& owner) : owner_(&owner) {}
  OpSet* owner_;
};
}  // namespace detail

// Edits apply to the document at once (reads through the document see them); `commit` seals them
// into a change, `rollback` takes them back. A transaction with no edits commits nothing. Only one
// transaction is open on a document at a time: one begun while another is open is not open, and
// its edits fail. Destroying an open transaction commits it.
// Indexes and lengths in lists count elements; in text objects they count Unicode code points.
class Transaction {
 public:
  explicit Transaction(Document& doc);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction(Transaction&& other) noexcept;
  ~Transaction();

  // Map keys and list indexes. `put` on a list index overwrites the element there.
  vesk::Result<void> put(const ObjId& obj, const Prop& prop, ScalarValue value);
  vesk::Result<ObjId> put_object(const ObjId& obj, const Prop& prop, ObjType type);
  vesk::Result<void> insert(const ObjId& list, std::size_t index, ScalarValue value);
  vesk::Result<ObjId> insert_object(const ObjId& list, std::size_t index, ObjType type);
  vesk::Result<void> del(const ObjId& obj, const Prop& prop);
  vesk::Result<void> increment(const ObjId& obj, const Prop& prop, std::int64_t by);

  // Deletes `deleted` code points at `pos` of a text object and inserts `text` there.
  vesk::Result<void> splice_text(const ObjId& text, std::size_t pos, std::size_t deleted, std::string_view text_to_insert);
  // Deletes `deleted` elements at `pos` of a list and inserts `values` there.
  vesk::Result<void> splice(const ObjId& list, std::size_t pos, std::size_t deleted, const std::vector<ScalarValue>& values);

  // Sets the mark `name` to `value` over [start, end) of a text; `unmark` removes it there.
  vesk::Result<void> mark(const ObjId& text, std::size_t start, std::size_t end, std::string_view name,
                          ScalarValue value, Expand expand);
  vesk::Result<void> unmark(const ObjId& text, std::size_t start, std::size_t end, std::string_view name,
                            Expand expand);

  // Reverses the effects of the recorded changes `changes` that are still visible, as edits of
  // this transaction (by its actor, the document's when it was opened); see revert.h for the
  // rules. Refused, with nothing written, when the set is empty or names a change the document
  // does not hold or holds back until its dependencies arrive; an error half way takes back what
  // the revert wrote and leaves the transaction's earlier edits. The cost is that of the changes'
  // operations, of the changes made since them, and of one walk of each text whose marks they set.
  vesk::Result<RevertReport> revert(std::span<const ChangeHash> changes);

  // Number of operations so far.
  std::size_t pending_ops() const;

  // Seals the edits into a change. Returns its hash, or nothing when there were no edits.
  // `time` is milliseconds since the epoch (0 when not given).
  std::optional<ChangeHash> commit(std::optional<std::string> message = std::nullopt,
                                   std::optional<std::int64_t> time = std::nullopt);
  // Takes every edit of this transaction back.
  void rollback();

 private:
  Document* doc_;
  std::optional<detail::TransactionToken> token_;  // empty once finished
};

}  // namespace automerge
