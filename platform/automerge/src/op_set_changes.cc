// Changes from elsewhere: validating a change's operations before any is applied, applying
// decoded changes and the held-back queue, merging another op set's recorded changes, and undoing
// a batch that fails.
#include "op_set.h"

#include <algorithm>
#include <queue>
#include <utility>

#include "encoding.h"

namespace automerge::detail {

vesk::Result<void> OpSet::validate(std::uint32_t begin) const {
  std::unordered_map<std::uint32_t, ObjType> created;
  std::unordered_map<std::uint32_t, std::uint32_t> inserted;  // element -> its object
  for (std::uint32_t at = begin; at < ops_.size(); ++at) {
    const Op& op = ops_[at];
    const OpId id = op.id();
    const std::uint32_t obj = op.obj;
    std::optional<ObjType> type;
    bool is_seq = false;
    if (const Object* o = object(obj)) {
      type = o->type;
      is_seq = o->seq != nullptr;
    } else if (auto it = created.find(obj); it != created.end()) {
      type = it->second;
      is_seq = *type != ObjType::map;
    } else {
      return vesk::fail("operation " + std::to_string(id.counter) + " targets an unknown object");
    }
    if (!is_seq) {
      if (op.key() == kNoString) return vesk::fail("map operation without a string key");
      if (op.action == Action::mark) return vesk::fail("mark on a map");
    } else {
      if (op.key() != kNoString) return vesk::fail("sequence operation with a string key");
      const std::uint32_t elem = op.elem();
      if (elem == kHead) {
        if (!op.insert) return vesk::fail("operation on the head of a sequence");
      } else {
        bool known = element_placed(obj, elem);
        if (!known) {
          auto it = inserted.find(elem);
          known = it != inserted.end() && it->second == obj;
        }
        if (!known) return vesk::fail("operation " + std::to_string(id.counter) + " refers to an unknown element");
      }
      if (op.insert && (op.action == Action::del || op.action == Action::inc))
        return vesk::fail("insert with a delete or increment action");
      if (op.action == Action::mark && !op.insert) return vesk::fail("mark operation that is not an insert");
      if (op.insert) inserted.emplace(at, obj);
    }
    if (is_make(op.action)) created.emplace(at, make_type(op.action));
  }
  return {};
}

vesk::Result<void> OpSet::check_succession(const ChangeHash& hash, std::uint32_t author, std::uint64_t seq,
                                           std::uint64_t start_op) const {
  const auto& previous = log_.of_actor(author);
  if (seq != previous.size() + 1)
    return vesk::fail("change " + hash.hex() + " has sequence number " + std::to_string(seq) + " but " +
                      std::to_string(previous.size() + 1) + " was expected");
  if (!previous.empty()) {
    const StoredChange& last = log_[previous.back()];
    std::uint64_t last_max = start_op_of(last) + (last.op_end - last.op_begin);
    if (start_op < last_max) return vesk::fail("change " + hash.hex() + " reuses operation counters");
  }
  return {};
}

vesk::Result<OpForm> OpSet::apply_staged(const ChangeHash& hash, std::uint32_t begin, std::size_t pool_begin) {
  if (auto valid = validate(begin); !valid) {
    // Nothing refers to operations not applied yet: dropping them undoes the staging.
    ops_.resize(begin);
    pred_index_.truncate(begin);
    pred_pool_.resize(pool_begin);
    return vesk::fail(std::move(valid).error().context("change " + hash.hex()));
  }
  OpForm form = OpForm::document;
  for (auto i = begin; i < ops_.size(); ++i)
    if (apply_arena_op(i) == OpForm::change_only) form = OpForm::change_only;
  return form;
}

void OpSet::note_unproven(const ChangeHash& hash, std::uint32_t author, std::uint32_t actor,
                          std::vector<NamedActor>& unproven) const {
  if (actor != author && log_.of_actor(actor).empty()) unproven.push_back({hash, actor});
}

vesk::Result<std::size_t> OpSet::apply_change(const ChangeData& change, Bytes raw, std::vector<NamedActor>& unproven,
                                              ChangeReencoder& reencoder) {
  const Change& meta = change.meta;
  if (log_.has(meta.hash)) return std::size_t{0};
  VESK_TRY(room_for(change.ops.size(), change.actors.size()));
  std::vector<std::uint32_t> actor_map;
  for (const auto& a : change.actors) actor_map.push_back(values_.actor_index(a));
  std::uint32_t author = actor_map[0];
  VESK_TRY(check_succession(meta.hash, author, meta.seq, meta.start_op));

  StoredChange rec = head_of(meta.hash, author);
  std::vector<ChangeHash> deps = meta.deps;
  std::sort(deps.begin(), deps.end());
  ChangeExtras x{meta.start_op, meta.message, meta.extra_bytes, {}, meta.time, meta.seq};
  const std::size_t pool_begin = pred_pool_.size();
  auto map_id = [&](RowId r) { return r.counter == 0 ? kRootId : OpId{r.counter, actor_map[r.actor]}; };
  std::vector<OpId> pred;
  OpId last_obj = kRootId;
  std::uint32_t last_obj_at = kRootObj;
  for (std::size_t i = 0; i < change.ops.size(); ++i) {
    const OpRow& row = change.ops[i];
    Op op;
    op.set_id({meta.start_op + i, author});
    // Objects and elements are named by arena index; one the arena does not hold (yet) is left
    // for validation to refuse.
    if (const OpId obj = map_id(row.obj); !(obj == last_obj)) {
      last_obj = obj;
      last_obj_at = resolve(obj);
    }
    op.obj = last_obj_at;
    if (row.key_is_string)
      op.set_key(values_.intern(row.key));
    else
      op.set_elem(resolve(map_id(row.elem)));
    op.action = row.action;
    op.insert = row.insert;
    op.expand = row.expand;
    op.set_value(values_.store(row.value));
    if (row.mark_name) op.set_value(values_.store_mark(values_.intern(*row.mark_name), op.value()));
    pred.clear();
    for (auto p : row.pred) pred.push_back(map_id(p));
    std::sort(pred.begin(), pred.end(), [&](OpId a, OpId b) { return less(a, b); });
    set_preds(static_cast<std::uint32_t>(ops_.size()), pred);
    ops_.push_back(std::move(op));
  }
  const OpForm form = VESK_TRY(apply_staged(meta.hash, rec.op_begin, pool_begin));
  for (auto a : actor_map) note_unproven(meta.hash, author, a, unproven);
  rec.op_end = static_cast<std::uint32_t>(ops_.size());
  // Only a chunk that cannot be encoded again from the operations, or rebuilt from a document
  // chunk, is kept.
  bool keep = change.form == ChunkForm::own || form == OpForm::change_only;
  if (!keep && change.form == ChunkForm::unchecked) keep = !reencoder.encodes_to(*this, rec, deps, x, chunk_contents(raw));
  if (keep) x.raw = std::move(raw);
  record_change(rec, deps, std::move(x));
  return change.ops.size();
}

std::uint32_t OpSet::translate_actor(Translation& t, std::uint32_t actor) {
  auto& mine = t.actors[actor];
  if (mine == kNone) mine = values_.actor_index(t.from.values_.actor_at(actor));
  return mine;
}

std::uint32_t OpSet::translate_string(Translation& t, std::uint32_t s) {
  if (s == kNoString) return kNoString;
  auto& mine = t.strings[s];
  if (mine == kNoString) mine = values_.intern(t.from.values_.str(s));
  return mine;
}

std::uint32_t OpSet::translate_ref(Translation& t, std::uint32_t ref) {
  // The root, the head and an unresolved name stay what they are.
  if (ref >= t.from.ops_.size()) return ref;
  return resolve(translate_id(t, t.from.ops_[ref].id()));
}

Op OpSet::translate_op(Translation& t, std::uint32_t from_idx, std::vector<OpId>& scratch) {
  const Op& from = t.from.ops_[from_idx];
  Op op;
  op.set_id(translate_id(t, from.id()));
  if (from.obj != t.last_from) {
    t.last_from = from.obj;
    t.last_mine = translate_ref(t, from.obj);
  }
  op.obj = t.last_mine;
  if (from.on_key)
    op.set_key(translate_string(t, from.key()));
  else
    op.set_elem(translate_ref(t, from.elem()));
  op.action = from.action;
  op.insert = from.insert;
  op.expand = from.expand;
  const OpValue value = t.from.values_.mark_value(from.value());
  op.set_value(values_.copy_from(t.from.values_, value, value.is<std::string>() ? translate_string(t, value.payload()) : kNoString));
  if (from.value().is_mark()) op.set_value(values_.store_mark(translate_string(t, t.from.mark_name(from)), op.value()));
  // Predecessors are kept in id order, which depends on the actors' ranks here.
  scratch.clear();
  for (OpId p : t.from.preds(from_idx)) scratch.push_back(translate_id(t, p));
  std::sort(scratch.begin(), scratch.end(), [&](OpId a, OpId b) { return less(a, b); });
  set_preds(static_cast<std::uint32_t>(ops_.size()), scratch);
  return op;
}

vesk::Result<std::size_t> OpSet::merge_change(Translation& t, const StoredChange& c, std::vector<NamedActor>& unproven) {
  const OpSet& from = t.from;
  const std::uint32_t author = translate_actor(t, c.actor);
  const std::uint64_t start_op = from.start_op_of(c);
  const std::uint64_t seq = from.log_.seq_of(c);
  VESK_TRY(check_succession(c.hash, author, seq, start_op));
  VESK_TRY(room_for(c.op_end - c.op_begin, 0));

  StoredChange rec = head_of(c.hash, author);
  const std::vector<ChangeHash> deps = from.log_.dep_hashes(c);
  const ChangeExtras* kept = from.log_.extras_of(c);
  ChangeExtras x{start_op, kept ? kept->message : std::nullopt, kept ? kept->extra : Bytes{}, {}, from.log_.time_of(c), seq};
  const std::size_t pool_begin = pred_pool_.size();
  std::vector<OpId> scratch;
  for (auto i = c.op_begin; i < c.op_end; ++i) ops_.push_back(translate_op(t, i, scratch));
  // Objects and elements found here belong to changes recorded here (or to this one); only
  // predecessors can name an actor that has made none.
  for (auto i = rec.op_begin; i < ops_.size(); ++i)
    for (OpId p : preds(i)) note_unproven(c.hash, author, p.actor, unproven);
  const OpForm form = VESK_TRY(apply_staged(c.hash, rec.op_begin, pool_begin));
  rec.op_end = static_cast<std::uint32_t>(ops_.size());
  if (kept && !kept->raw.empty()) {
    x.raw = kept->raw;
  } else if (form == OpForm::change_only) {
    // Written into a document chunk here it would be lost or changed: kept as its chunk.
    Bytes scratch_bytes;
    x.raw = change_chunk(from, c, scratch_bytes);
  }
  record_change(rec, deps, std::move(x));
  return c.op_end - c.op_begin;
}

vesk::Result<std::size_t> OpSet::merge(const OpSet& other, HeldBack held_back, const std::vector<bool>* only) {
  // Actors are translated as they are met: room for all of the other's is asked up front.
  VESK_TRY(room_for(0, other.values_.actor_count()));
  return as_one_batch([&](std::size_t held) -> vesk::Result<std::size_t> {
    Translation t{other, std::vector<std::uint32_t>(other.values_.actor_count(), kNone),
                  std::vector<std::uint32_t>(other.values_.string_count(), kNoString)};
    std::vector<NamedActor> unproven;
    std::vector<ChangeData> waiting;
    std::size_t applied = 0;
    // The other's changes come in an order where deps come first, so each one's deps are
    // recorded here by its turn, unless one of them had to wait.
    for (std::size_t i = 0; i < other.log_.size(); ++i) {
      const StoredChange& c = other.log_[i];
      if ((only && !(*only)[i]) || log_.has(c.hash)) continue;
      const auto deps = other.log_.deps_of(c);
      if (std::all_of(deps.begin(), deps.end(), [&](std::uint32_t d) { return log_.has(other.log_[d].hash); }))
        applied += VESK_TRY(merge_change(t, c, unproven));
      else
        waiting.push_back(decoded_change(other, c));
    }
    if (held_back == HeldBack::carry) waiting.insert(waiting.end(), other.log_.held().begin(), other.log_.held().end());
    applied += VESK_TRY(apply_batch(std::move(waiting), held, std::move(unproven)));
    return applied;
  });
}

StoredChange OpSet::head_of(const ChangeHash& hash, std::uint32_t author) const {
  StoredChange c;
  c.hash = hash;
  c.actor = author;
  c.op_begin = c.op_end = static_cast<std::uint32_t>(ops_.size());
  return c;
}

template <typename Work>
vesk::Result<std::size_t> OpSet::as_one_batch(Work&& work) {
  const BatchStart start = batch_start();
  try {
    auto r = work(start.log.held);
    if (!r) roll_back(start);
    return r;
  } catch (...) {
    // An allocation failed half way; the caller turns it into an error, and the op set goes back
    // as it was all the same.
    roll_back(start);
    throw;
  }
}

vesk::Result<std::size_t> OpSet::apply_changes(std::vector<ChangeData> incoming) {
  return as_one_batch([&](std::size_t held) { return apply_batch(std::move(incoming), held, {}); });
}

vesk::Result<std::size_t> OpSet::apply_batch(std::vector<ChangeData> incoming, std::size_t held,
                                             std::vector<NamedActor> unproven) {
  auto& queue = log_.held();
  queue.reserve(queue.size() + incoming.size());
  for (auto& c : incoming) queue.push_back(std::move(c));

  // Each waiting change counts its deps not yet held and is listed under each of them; applying a
  // change wakes the changes listed under its hash. Changes are applied in the order of passes
  // over the queue (a change woken by an earlier one in the queue goes in the same pass, one
  // woken by a later one in the next), without making the passes.
  const std::size_t n = queue.size();
  std::vector<std::uint8_t> done(n, 0);
  std::vector<std::uint32_t> missing(n, 0);
  std::unordered_map<ChangeHash, std::vector<std::uint32_t>> waiting_on;
  using Turn = std::pair<std::size_t, std::uint32_t>;  // pass, queue position
  std::priority_queue<Turn, std::vector<Turn>, std::greater<>> ready;
  for (std::uint32_t i = 0; i < n; ++i) {
    const Change& meta = queue[i].meta;
    if (log_.has(meta.hash)) {
      done[i] = 1;
      continue;
    }
    for (const auto& d : meta.deps)
      if (!log_.has(d)) {
        ++missing[i];
        waiting_on[d].push_back(i);
      }
    if (missing[i] == 0) ready.emplace(0, i);
  }

  std::size_t applied = 0;
  ChangeReencoder reencoder;
  while (!ready.empty()) {
    auto [pass, i] = ready.top();
    ready.pop();
    ChangeData& c = queue[i];
    done[i] = 1;
    if (log_.has(c.meta.hash)) continue;  // the batch held it twice
    // A held-back change keeps its chunk until the batch has gone through: a failure puts it
    // back in the queue as it was.
    Bytes raw;
    if (i < held)
      raw = c.meta.bytes;
    else
      raw = std::move(c.meta.bytes);
    applied += VESK_TRY(apply_change(c, std::move(raw), unproven, reencoder));
    if (waiting_on.empty()) continue;
    auto woken = waiting_on.find(c.meta.hash);
    if (woken == waiting_on.end()) continue;
    for (auto j : woken->second)
      if (--missing[j] == 0) ready.emplace(j > i ? pass : pass + 1, j);
    waiting_on.erase(woken);
  }
  // A change may name any actor the document knows, as long as it made a change here by the end
  // of the batch; one that never did cannot be placed among the actors of a save.
  for (const auto& [change, actor] : unproven)
    if (log_.of_actor(actor).empty())
      return vesk::fail("change " + change.hex() + " names actor " + values_.actor_at(actor).hex() + ", which has made no change here");

  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (!done[i]) {
      if (kept != i) queue[kept] = std::move(queue[i]);
      ++kept;
    }
  queue.resize(kept);
  return applied;
}

OpSet::BatchStart OpSet::batch_start() const {
  BatchStart b;
  b.log = log_.size_now();
  b.ops = ops_.size();
  b.pred_pool = pred_pool_.size();
  b.values = values_.size();
  b.max_op = max_op_;
  return b;
}

void OpSet::roll_back(const BatchStart& start) {
  log_.truncate(start.log);
  // The objects, successor lists and counters are built again from the operations kept.
  if (ops_.size() > start.ops) rebuild(start.ops);
  if (pred_pool_.size() > start.pred_pool) pred_pool_.resize(start.pred_pool);
  max_op_ = start.max_op;
  values_.truncate(start.values);
}

}  // namespace automerge::detail
