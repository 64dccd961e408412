// OpSet: the core of a document: the operation arena and the objects built from it, with the
// value table and the change log beside them. Changes from elsewhere, merges and local edits (under
// the one transaction token) go in through it; Document and Transaction are thin layers over it.
// Its code is split by concern: objects and applying an operation (op_set.cc), changes from
// elsewhere and merges (op_set_changes.cc), local edits (op_set_transactions.cc).
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "automerge/change.h"
#include "automerge/transaction.h"
#include "automerge/mark.h"
#include "automerge/types.h"
#include "automerge/value.h"
#include "change_codec.h"
#include "change_log.h"
#include "chunk.h"
#include "map_keys.h"
#include "op_row.h"
#include "pred_index.h"
#include "sequence.h"
#include "value_table.h"

namespace automerge::detail {

constexpr std::uint32_t kNoPreds = PredIndex::kNone;
// Marks a pool reference that names a list of one predecessor, stored without its length entry
// (most operations that have predecessors have one: a deletion, an overwrite).
constexpr std::uint32_t kOnePred = 0x80000000;
// The type of object a make operation makes.
inline ObjType make_type(Action a) {
  switch (a) {
    case Action::make_list:
      return ObjType::list;
    case Action::make_text:
      return ObjType::text;
    default:
      return ObjType::map;
  }
}

// Its id is its make operation's (OpSet::object_id): a document holds an object per paragraph and
// more, so it is not kept twice.
struct Object {
  ObjType type = ObjType::map;
  bool table = false;
  std::uint32_t make_op = kRootObj;  // the arena index of the operation that made it
  MapKeys map;
  std::unique_ptr<Sequence> seq;
};

// Whether a document chunk can hold an applied operation as it is. One that cannot (a predecessor
// outside its key or element, or not there at all; an insert flag on a map key) is lost or changed
// by a document chunk, so its change is kept and saved as its own chunk.
enum class OpForm : std::uint8_t { document, change_only };

class OpSet {
 public:
  OpSet();

  // ---- actors, strings and values ----
  const ValueTable& values() const { return values_; }
  bool less(OpId a, OpId b) const {
    return a.counter != b.counter ? a.counter < b.counter : values_.actor_less(a.actor, b.actor);
  }
  // The actor local edits are made as.
  const ActorId& local_actor() const { return local_actor_; }
  void set_local_actor(ActorId actor) { local_actor_ = std::move(actor); }

  // ---- ids ----
  std::optional<OpId> internal(const ObjId& obj) const;
  ObjId external(OpId id) const;
  // The ids of an operation's object and element (counter 0 for the root and the head).
  OpId obj_id(const Op& op) const { return op.obj >= ops_.size() ? OpId{} : ops_[op.obj].id(); }
  OpId elem_id(const Op& op) const { return op.elem() >= ops_.size() ? OpId{} : ops_[op.elem()].id(); }
  OpId object_id(const Object& o) const { return o.make_op == kRootObj ? kRootId : ops_[o.make_op].id(); }

  // ---- operations ----
  // Every operation, committed or not, in the order applied.
  std::span<const Op> ops() const { return ops_; }
  // The greatest counter of any operation.
  std::uint64_t max_op() const { return max_op_; }
  // Whether `ops` more operations and `actors` more actors fit in what an operation can name
  // (kMaxOps, kMaxActors); asked before anything is added.
  vesk::Result<void> room_for(std::uint64_t ops, std::uint64_t actors) const;
  // The predecessors of the operation at arena index `idx`, in id order.
  std::span<const OpId> preds(std::uint32_t idx) const { return pred_list(pred_index_.at(idx)); }
  // Calls `f(idx, preds)` for each operation that has predecessors, in arena order: a walk of
  // those alone (most operations have none).
  template <typename F>
  void for_each_preds(F&& f) const {
    pred_index_.for_each([&](std::size_t idx, std::uint32_t ref) { f(static_cast<std::uint32_t>(idx), pred_list(ref)); });
  }
  // What an increment operation adds (its integer value).
  std::int64_t increment_of(const OpValue& v) const;
  // The name of the mark an operation starts (kNoString for any other operation).
  std::uint32_t mark_name(const Op& op) const { return values_.mark_name(op.value()); }

  // ---- objects and reads ----
  // The object made by the operation at arena index `make_op` (kRootObj: the root).
  const Object* object(std::uint32_t make_op) const;
  vesk::Result<const Object*> object(const ObjId& id) const;
  bool op_visible(const Op& op) const;
  Value op_value(const Op& op) const;
  ValueWithId value_with_id(const Op& op) const;
  // Visible ops of a map key / element, ordered by id.
  std::vector<std::uint32_t> visible_ops(std::span<const std::uint32_t> ops) const;
  // Every op of an element (its insert and the ops that set it later), ordered by id.
  std::vector<std::uint32_t> element_ops(const Object& o, const Element& e) const;
  // The visible op of an element with the greatest id, null when none is visible.
  const Op* element_winner(const Object& o, const Element& e) const;
  std::uint32_t element_width(const Object& o, const Element& e) const;
  // An element's id: its insert operation's.
  OpId element_id(const Element& e) const { return ops_[e.insert_op].id(); }
  std::vector<Mark> marks(const Object& o) const;
  std::string text(const Object& o) const;
  template <typename F>
  void for_each_object(F&& f) const {
    for (const auto& [id, o] : objects_) f(o);
  }

  // ---- changes from elsewhere ----
  // An actor a change's actor table names that has made no change here yet, noted while a batch
  // is applied: by the batch's end it must have (its change may come later in the batch).
  struct NamedActor {
    ChangeHash change;
    std::uint32_t actor = 0;
  };
  // Applies what can be applied of `changes` and of the held-back queue, keeping the rest in the
  // queue. All or nothing: when one change fails, the op set is put back as it was before the
  // call (history, heads, objects, queue, tables) and the error returned.
  vesk::Result<std::size_t> apply_changes(std::vector<ChangeData> changes);
  // Whether a merge takes the other op set's held-back changes too.
  enum class HeldBack : std::uint8_t { carry, leave };
  // Takes the recorded changes of `other` that this op set lacks (those `only` marks, when
  // given), operations and all, translated into this op set's actors and strings: nothing is
  // decoded or encoded again and each keeps its recorded hash (and its received chunk, where
  // `other` kept one). A change whose deps are missing here is held back. All or nothing, like
  // apply_changes. Returns the number of operations applied.
  vesk::Result<std::size_t> merge(const OpSet& other, HeldBack held_back, const std::vector<bool>* only = nullptr);

  // ---- local edits ----
  // The right to make local edits, when no transaction is open; none while one is.
  std::optional<TransactionToken> open_transaction();
  bool transaction_open() const { return open_tx_.has_value(); }
  // The value table, for interning what a local edit holds.
  ValueTable& local_values(const TransactionToken&) { return values_; }
  // Adds a local edit with predecessors `preds` (in id order) and applies it. Must be valid.
  void apply_local(const TransactionToken& token, Op op, std::span<const OpId> preds);
  // Local edits made since the token was handed out.
  std::size_t pending_ops(const TransactionToken& token) const;
  // Records the edits made under the token as one change of the local actor, and closes the
  // transaction; nothing is recorded when there were none.
  std::optional<ChangeHash> commit(TransactionToken token, std::optional<std::string> message, std::int64_t time);
  // Takes back the edits made under the token, and closes the transaction.
  void rollback(TransactionToken token);
  // Takes back the edits made under the token after the first `keep` operations of the arena,
  // leaving the transaction open with those before (a revert that failed half way).
  void rollback_to(const TransactionToken& token, std::size_t keep);

  // ---- history ----
  const ChangeLog& log() const { return log_; }
  // Notes that save_incremental has handed out every change recorded so far.
  void mark_saved() { log_.mark_saved(); }

  // The recorded change holding the operation `id`, and the operation's arena index.
  std::optional<std::uint32_t> change_of_op(OpId id) const;
  std::optional<std::uint32_t> find_op(OpId id) const;
  std::uint64_t start_op_of(const StoredChange& c) const {
    return c.op_end > c.op_begin ? ops_[c.op_begin].id().counter : log_.extras_of(c)->start_op;
  }

 private:
  // A document chunk's decoder fills a fresh op set's arena, predecessor pool, counters and log
  // wholesale, and its loader then builds the objects with bulk_load.
  friend vesk::Result<void> decode_document(OpSet& doc, const RawChunk& chunk, std::vector<std::uint32_t>& doc_order,
                                            DecodeBudget& budget);
  friend vesk::Result<void> load_document_chunk(OpSet& doc, const RawChunk& chunk, DecodeBudget& budget);
  friend class TransactionToken;

  // Builds the objects of an op set holding only its arena and changes straight from the arena:
  // `doc_order` lists arena indexes in the order a document chunk stores them (objects by id; map
  // keys sorted, each key's ops by id; sequence elements in order, each followed by the ops that
  // set it). Returns false when that order does not hold, leaving the arena and the changes as
  // they were and objects to discard.
  bool bulk_load(const std::vector<std::uint32_t>& doc_order);

  Object* object(std::uint32_t make_op);
  // The list a pool reference names.
  std::span<const OpId> pred_list(std::uint32_t ref) const {
    if (ref == kNoPreds) return {};
    if (ref & kOnePred) return std::span<const OpId>(pred_pool_).subspan(ref & ~kOnePred, 1);
    return std::span<const OpId>(pred_pool_).subspan(ref + 1, pred_pool_[ref].counter);
  }
  // Adds a list to the pool (none when empty) and returns its pool reference.
  std::uint32_t add_preds(std::span<const OpId> ids);
  // Gives the operation that goes (or went) into the arena at `idx`, past every operation given
  // predecessors so far, the list `ids`.
  void set_preds(std::uint32_t idx, std::span<const OpId> ids) {
    if (const std::uint32_t ref = add_preds(ids); ref != kNoPreds) pred_index_.append(idx, ref);
  }
  // Counters: the sum of the increments applied to the counter set by `id`.
  void add_increment(OpId id, std::int64_t by) { increments_[id] += by; }
  // Checks that the operations of a change, in the arena from `begin` on but not applied yet, can
  // be applied without failing halfway.
  vesk::Result<void> validate(std::uint32_t begin) const;
  // The arena index of the operation `id` named by an operation being staged, kUnresolved when
  // there is none (validation refuses it).
  std::uint32_t resolve(OpId id) const {
    if (id.counter == 0) return kRootObj;
    return locate(id).value_or(kUnresolved);
  }
  // Adds the op to the arena and applies it. Must be valid.
  OpForm apply_op(Op op);
  // Applies a decoded change whose deps are all present; `raw` is its chunk as received (in its
  // uncompressed form), `reencoder` tells whether its operations encode back to it. On an error
  // nothing is applied, though the change's actors may have been added to the table.
  vesk::Result<std::size_t> apply_change(const ChangeData& change, Bytes raw, std::vector<NamedActor>& unproven,
                                         ChangeReencoder& reencoder);
  // Rebuilds the objects from the first `keep_ops` operations (dropping the others).
  void rebuild(std::size_t keep_ops);
  // Records a change whose deps (sorted) are all recorded and whose hash is new.
  void record_change(const StoredChange& c, std::span<const ChangeHash> deps, ChangeExtras x) {
    log_.record(c, deps, std::move(x));
  }
  // The head of a change about to be recorded, its operations to begin at the arena's end.
  StoredChange head_of(const ChangeHash& hash, std::uint32_t author) const;
  // Closes the open transaction (the token given back).
  void close_transaction() { open_tx_.reset(); }

  // Sizes of everything a batch of changes can grow, taken before the batch.
  struct BatchStart {
    ChangeLog::Size log;
    std::size_t ops = 0, pred_pool = 0;
    ValueTable::Size values;
    std::uint64_t max_op = 0;
  };
  BatchStart batch_start() const;
  // Runs `work` (given the number of queue entries held before it) as one batch: when it fails,
  // or an allocation fails, the op set is put back as it was.
  template <typename Work>
  vesk::Result<std::size_t> as_one_batch(Work&& work);
  // The work of apply_changes, leaving the undoing to it: `held` queue entries were there before.
  // Actors named by changes applied earlier in the batch and not proven yet come in `unproven`.
  vesk::Result<std::size_t> apply_batch(std::vector<ChangeData> incoming, std::size_t held, std::vector<NamedActor> unproven);
  void roll_back(const BatchStart& start);

  // Indexes of another op set's actors and strings in this one, filled as they are met.
  struct Translation {
    const OpSet& from;
    std::vector<std::uint32_t> actors, strings;
    // The last object translated: most operations in a row share theirs.
    std::uint32_t last_from = kRootObj, last_mine = kRootObj;
  };
  std::uint32_t translate_actor(Translation& t, std::uint32_t actor);
  std::uint32_t translate_string(Translation& t, std::uint32_t s);
  OpId translate_id(Translation& t, OpId id) { return id.counter == 0 ? id : OpId{id.counter, translate_actor(t, id.actor)}; }
  // The operation at `from_idx` of `t.from` as it goes into the arena here next (its
  // predecessors are noted at that place).
  Op translate_op(Translation& t, std::uint32_t from_idx, std::vector<OpId>& scratch);
  // An arena index of `t.from` named by one of its operations, as an arena index here.
  std::uint32_t translate_ref(Translation& t, std::uint32_t ref);
  // Applies the recorded change `c` of `t.from`, whose deps are all recorded here.
  vesk::Result<std::size_t> merge_change(Translation& t, const StoredChange& c, std::vector<NamedActor>& unproven);
  // Refuses a change whose seq number or first counter does not follow its author's last change.
  vesk::Result<void> check_succession(const ChangeHash& hash, std::uint32_t author, std::uint64_t seq, std::uint64_t start_op) const;
  // Validates the change's operations at arena indexes [begin, end), not applied yet, and applies
  // them, noting whether the change must keep its chunk; on an error they are dropped again.
  vesk::Result<OpForm> apply_staged(const ChangeHash& hash, std::uint32_t begin, std::size_t pool_begin);
  // Notes the actors a change's operations name that have made no change here yet.
  void note_unproven(const ChangeHash& hash, std::uint32_t author, std::uint32_t actor, std::vector<NamedActor>& unproven) const;

  // Links `op` as successor of its predecessor `p` when `p` is among `sorted` (arena indexes
  // ordered by id); false when it is not there.
  bool link_pred_in(std::span<const std::uint32_t> sorted, OpId p, const Op& op);
  // Links the op at arena index `idx` as successor of `p`, an op on another key or element: the
  // op overwrites it there. Not when `p` is not an earlier change's (it may be the op's own).
  void link_pred_elsewhere(OpId p, std::uint32_t idx);
  void link_pred(Op& target, const Op& op);
  // Applies the op at arena index `idx`, the first not applied yet (those after it are the rest
  // of its change, staged).
  OpForm apply_arena_op(std::uint32_t idx);
  void refresh_width(Object& o, Cursor c);
  // The arena index of the operation `id`: of a recorded change, or among the operations at the
  // arena's end that are not recorded yet (the change being applied, the open transaction's).
  std::optional<std::uint32_t> locate(OpId id) const;
  // The element `elem` (an arena index, kHead for the head) of `seq`; it must be placed.
  Cursor element_at(const Sequence& seq, std::uint32_t elem) const {
    return elem == kHead ? Cursor{} : seq.find(elem, ops_);
  }
  // Whether the insert operation at arena index `elem` placed an element in object `obj`.
  bool element_placed(std::uint32_t obj, std::uint32_t elem) const {
    return elem < ops_.size() && ops_[elem].block != kUnplaced && ops_[elem].insert && ops_[elem].obj == obj;
  }
  // Where an op with id `id` goes in `sorted` (arena indexes ordered by id).
  std::size_t insert_position(std::span<const std::uint32_t> sorted, OpId id) const;

  ValueTable values_;
  ActorId local_actor_;
  std::vector<Op> ops_;  // the arena
  std::uint64_t max_op_ = 0;
  // Where the open transaction's edits begin in the arena, and its first counter.
  struct OpenTransaction {
    std::size_t op_begin = 0;
    std::uint64_t start_op = 0;
  };
  std::optional<OpenTransaction> open_tx_;
  std::unordered_map<OpId, std::int64_t, OpIdHash> increments_;
  std::unordered_map<std::uint32_t, Object> objects_;  // by the arena index of their make operation
  ChangeLog log_;
  // Every operation's predecessors, one list after another, each behind an entry whose counter is
  // its length, but for a list of one (see kOnePred). Lists are only appended; dropping operations
  // drops the lists at the end.
  std::vector<OpId> pred_pool_;
  PredIndex pred_index_;  // which operations have a list in the pool, and where
};

}  // namespace automerge::detail
