#include "op_set.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <queue>
#include <stdexcept>
#include <utility>

#include "encoding.h"

namespace automerge::detail {

namespace {
constexpr OpId kRootId{0, 0};

ObjType make_type(Action a) {
  switch (a) {
    case Action::make_list:
      return ObjType::list;
    case Action::make_text:
      return ObjType::text;
    default:
      return ObjType::map;
  }
}

}  // namespace

OpSet::OpSet() {
  Object root;
  root.type = ObjType::map;
  root.id = kRootId;
  objects_.emplace(kRootObj, std::move(root));
}

std::optional<OpId> OpSet::internal(const ObjId& obj) const {
  if (obj.is_root()) return kRootId;
  auto a = values_.find_actor(obj.actor);
  if (!a) return std::nullopt;
  return OpId{obj.counter, *a};
}

ObjId OpSet::external(OpId id) const {
  if (id.counter == 0) return ObjId::root();
  return ObjId{id.counter, values_.actor_at(id.actor)};
}

std::uint32_t OpSet::add_preds(std::span<const OpId> ids) {
  if (ids.empty()) return kNoPreds;
  if (pred_pool_.size() + ids.size() + 1 >= kOnePred) throw std::length_error("predecessor pool");
  const auto at = static_cast<std::uint32_t>(pred_pool_.size());
  if (ids.size() == 1) {
    pred_pool_.push_back(ids.front());
    return at | kOnePred;
  }
  pred_pool_.push_back(OpId{ids.size(), 0});
  pred_pool_.insert(pred_pool_.end(), ids.begin(), ids.end());
  return at;
}

std::int64_t OpSet::increment_of(const OpValue& v) const {
  if (v.is<std::int64_t>() || v.is<Uint>() || v.is<Counter>()) return static_cast<std::int64_t>(values_.number(v));
  return 0;
}

Object* OpSet::object(std::uint32_t make_op) {
  auto it = objects_.find(make_op);
  return it == objects_.end() ? nullptr : &it->second;
}
const Object* OpSet::object(std::uint32_t make_op) const {
  auto it = objects_.find(make_op);
  return it == objects_.end() ? nullptr : &it->second;
}
vesk::Result<const Object*> OpSet::object(const ObjId& id) const {
  auto in = internal(id);
  const std::uint32_t at = in ? resolve(*in) : kUnresolved;
  const Object* o = at == kUnresolved ? nullptr : object(at);
  if (!o) return vesk::fail("no object " + id.to_string());
  return o;
}

bool OpSet::op_visible(const Op& op) const {
  return !op.overwritten && (op.action == Action::set || is_make(op.action));
}

Value OpSet::op_value(const Op& op) const {
  if (is_make(op.action)) return ObjectRef{make_type(op.action), external(op.id)};
  if (op.value.is<Counter>()) {
    auto it = increments_.find(op.id);
    std::int64_t added = it == increments_.end() ? 0 : it->second;
    return ScalarValue(Counter{static_cast<std::int64_t>(values_.number(op.value)) + added});
  }
  return values_.scalar(op.value);
}

ValueWithId OpSet::value_with_id(const Op& op) const {
  return ValueWithId{op_value(op), op.id.counter, values_.actor_at(op.id.actor)};
}

std::vector<std::uint32_t> OpSet::visible_ops(std::span<const std::uint32_t> candidates) const {
  std::vector<std::uint32_t> out;
  for (auto i : candidates)
    if (op_visible(ops_[i])) out.push_back(i);
  return out;
}

std::vector<std::uint32_t> OpSet::element_ops(const Object& o, const Element& e) const {
  // The later ops are kept in id order; the insert comes first unless a hostile change gave a
  // later op a smaller id.
  auto later = o.seq->later_ops(e);
  std::vector<std::uint32_t> all;
  all.reserve(later.size() + 1);
  const std::size_t at = insert_position(later, ops_[e.insert_op].id);
  all.insert(all.end(), later.begin(), later.begin() + static_cast<std::ptrdiff_t>(at));
  all.push_back(e.insert_op);
  all.insert(all.end(), later.begin() + static_cast<std::ptrdiff_t>(at), later.end());
  return all;
}

const Op* OpSet::element_winner(const Object& o, const Element& e) const {
  // Visible ops are found from the greatest id down: with many concurrent values the winner is
  // nearly always the last one.
  const Op* winner = nullptr;
  auto later = o.seq->later_ops(e);
  for (auto k = later.size(); k > 0; --k)
    if (op_visible(ops_[later[k - 1]])) {
      winner = &ops_[later[k - 1]];
      break;
    }
  const Op& inserted = ops_[e.insert_op];
  if (op_visible(inserted) && (!winner || less(winner->id, inserted.id))) winner = &inserted;
  return winner;
}

std::uint32_t OpSet::element_width(const Object& o, const Element& e) const {
  const Op* winner = element_winner(o, e);
  if (!winner) return 0;
  if (o.type != ObjType::text) return 1;
  if (const std::string* s = values_.string_of(winner->value)) return static_cast<std::uint32_t>(count_code_points(*s));
  return 1;
}

void OpSet::refresh_width(Object& o, Cursor c) { o.seq->set_width(c, element_width(o, o.seq->at(c))); }

std::size_t OpSet::insert_position(std::span<const std::uint32_t> sorted, OpId id) const {
  // Ops mostly arrive in id order: try the end first.
  if (sorted.empty() || less(ops_[sorted.back()].id, id)) return sorted.size();
  auto it = std::upper_bound(sorted.begin(), sorted.end(), id, [&](OpId x, std::uint32_t i) { return less(x, ops_[i].id); });
  return static_cast<std::size_t>(it - sorted.begin());
}

void OpSet::link_pred(Op& target, const Op& op) {
  target.has_successor = true;
  if (op.action == Action::inc) {
    if (target.value.is<Counter>()) add_increment(target.id, increment_of(op.value));
  } else {
    target.overwritten = true;
  }
}

bool OpSet::link_pred_in(std::span<const std::uint32_t> sorted, OpId p, const Op& op) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), p, [&](std::uint32_t i, OpId x) { return less(ops_[i].id, x); });
  if (it == sorted.end() || !(ops_[*it].id == p)) return false;
  link_pred(ops_[*it], op);
  return true;
}

std::optional<std::uint32_t> OpSet::change_of_op(OpId id) const {
  // An author's changes hold increasing counters. Most lookups are for recent operations (the
  // element typed just before), so the search gallops back from the author's last change before
  // it bisects: a few probes rather than a bisection over every change of a long history.
  const auto mine = log_.of_actor(id.actor);
  auto start_of = [&](std::size_t k) { return start_op_of(log_[mine[k]]); };
  std::size_t hi = mine.size(), lo = 0;  // start_of(lo) <= id.counter < start_of(hi) (hi: none)
  for (std::size_t step = 1;; step *= 2) {
    if (hi == 0) return std::nullopt;
    const std::size_t probe = hi > step ? hi - step : 0;
    if (start_of(probe) <= id.counter) {
      lo = probe;
      break;
    }
    hi = probe;
  }
  auto it = std::upper_bound(mine.begin() + static_cast<std::ptrdiff_t>(lo) + 1, mine.begin() + static_cast<std::ptrdiff_t>(hi),
                             id.counter, [&](std::uint64_t counter, std::uint32_t c) { return counter < start_op_of(log_[c]); });
  const StoredChange& c = log_[*(it - 1)];
  if (id.counter - start_op_of(c) >= c.op_end - c.op_begin) return std::nullopt;
  return *(it - 1);
}

std::optional<std::uint32_t> OpSet::find_op(OpId id) const {
  auto c = change_of_op(id);
  if (!c) return std::nullopt;
  return log_[*c].op_begin + static_cast<std::uint32_t>(id.counter - start_op_of(log_[*c]));
}

std::optional<std::uint32_t> OpSet::locate(OpId id) const {
  // Operations not recorded yet sit at the arena's end, one author's consecutive counters; most
  // lookups while typing are for those.
  if (!ops_.empty()) {
    const OpId& last = ops_.back().id;
    if (last.actor == id.actor && id.counter <= last.counter && last.counter - id.counter < ops_.size()) {
      const auto at = static_cast<std::uint32_t>(ops_.size() - 1 - (last.counter - id.counter));
      if (ops_[at].id == id) return at;
    }
  }
  auto at = find_op(id);
  if (at && *at < ops_.size() && ops_[*at].id == id) return at;
  return std::nullopt;
}

void OpSet::link_pred_elsewhere(OpId p, std::uint32_t idx) {
  // Only ops of changes recorded before the op's own are linked: while a change is applied its
  // own ops are not recorded yet, and rebuilding must link what applying it linked.
  auto target_change = change_of_op(p);
  if (!target_change || (p.actor == ops_[idx].id.actor && change_of_op(ops_[idx].id) == target_change)) return;
  const std::uint32_t t = *find_op(p);
  if (t >= idx) return;
  Op& target = ops_[t];
  link_pred(target, ops_[idx]);
  Object* o = object(target.obj);
  if (o && o->seq && target.action != Action::mark) refresh_width(*o, element_at(*o->seq, target.insert ? t : target.elem()));
}

OpForm OpSet::apply_op(Op incoming) {
  ops_.push_back(std::move(incoming));
  return apply_arena_op(static_cast<std::uint32_t>(ops_.size() - 1));
}

OpForm OpSet::apply_arena_op(std::uint32_t idx) {
  const Op& op = ops_[idx];
  max_op_ = std::max(max_op_, op.id.counter);
  OpForm form = OpForm::document;
  Object& obj = *object(op.obj);
  if (!obj.seq) {
    MapKeys::Ops& key_ops = obj.map.entry(values_.str(op.key()));
    for (const OpId& p : preds(op))
      if (!link_pred_in(obj.map.ops(key_ops), p, op)) {
        link_pred_elsewhere(p, idx);
        form = OpForm::change_only;
      }
    // The flag means nothing on a map key, but a document chunk's reader takes the op for an
    // element.
    if (op.insert) form = OpForm::change_only;
    if (op.action != Action::del) obj.map.insert(key_ops, insert_position(obj.map.ops(key_ops), op.id), idx);
  } else {
    Sequence& seq = *obj.seq;
    if (op.insert) {
      Cursor c = element_at(seq, op.elem());
      Cursor n = c;
      // Later inserts after the same element come first: skip elements with greater ids.
      while (seq.next(n) && less(op.id, element_id(seq.at(n)))) c = n;
      Element e;
      e.insert_op = idx;
      Cursor placed = seq.insert_after(c, std::move(e), element_blocks_);
      if (op.action != Action::mark) refresh_width(obj, placed);
    } else {
      Cursor c = element_at(seq, op.elem());
      Element& e = seq.at(c);
      for (const OpId& p : preds(op)) {
        if (Op& inserted = ops_[e.insert_op]; inserted.id == p)
          link_pred(inserted, op);
        else if (!link_pred_in(seq.later_ops(e), p, op)) {
          link_pred_elsewhere(p, idx);
          form = OpForm::change_only;
        }
      }
      if (op.action != Action::del) seq.insert_later_op(e, insert_position(seq.later_ops(e), op.id), idx);
      refresh_width(obj, c);
    }
  }
  if (is_make(op.action)) {
    Object created;
    created.type = make_type(op.action);
    created.table = op.action == Action::make_table;
    created.id = op.id;
    created.make_op = idx;
    if (created.type != ObjType::map) created.seq = std::make_unique<Sequence>();
    objects_.emplace(idx, std::move(created));
  }
  return form;
}

vesk::Result<void> OpSet::validate(std::uint32_t begin) const {
  std::unordered_map<std::uint32_t, ObjType> created;
  std::unordered_map<std::uint32_t, std::uint32_t> inserted;  // element -> its object
  for (std::uint32_t at = begin; at < ops_.size(); ++at) {
    const Op& op = ops_[at];
    const OpId id = op.id;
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
    if (element_blocks_.size() > begin) element_blocks_.resize(begin);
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

vesk::Result<std::size_t> OpSet::apply_change(const ChangeData& change, Bytes raw, std::vector<NamedActor>& unproven) {
  const Change& meta = change.meta;
  if (log_.has(meta.hash)) return std::size_t{0};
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
    op.id = {meta.start_op + i, author};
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
    op.value = values_.store(row.value);
    if (row.mark_name) op.value = values_.store_mark(values_.intern(*row.mark_name), op.value);
    pred.clear();
    for (auto p : row.pred) pred.push_back(map_id(p));
    std::sort(pred.begin(), pred.end(), [&](OpId a, OpId b) { return less(a, b); });
    op.pred = add_preds(pred);
    ops_.push_back(std::move(op));
  }
  const OpForm form = VESK_TRY(apply_staged(meta.hash, rec.op_begin, pool_begin));
  for (auto a : actor_map) note_unproven(meta.hash, author, a, unproven);
  rec.op_end = static_cast<std::uint32_t>(ops_.size());
  // Only a chunk that cannot be encoded again from the operations, or rebuilt from a document
  // chunk, is kept.
  bool keep = change.form == ChunkForm::own || form == OpForm::change_only;
  if (!keep && change.form == ChunkForm::unchecked) {
    ChangeHash again;
    (void)encode_change_chunk(*this, rec, deps, x, again);
    keep = !(again == meta.hash);
  }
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
  return resolve(translate_id(t, t.from.ops_[ref].id));
}

Op OpSet::translate_op(Translation& t, const Op& from, std::vector<OpId>& scratch) {
  Op op;
  op.id = translate_id(t, from.id);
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
  const OpValue value = t.from.values_.mark_value(from.value);
  op.value = values_.copy_from(t.from.values_, value, value.is<std::string>() ? translate_string(t, value.payload()) : kNoString);
  if (from.value.is_mark()) op.value = values_.store_mark(translate_string(t, t.from.mark_name(from)), op.value);
  // Predecessors are kept in id order, which depends on the actors' ranks here.
  scratch.clear();
  for (OpId p : t.from.preds(from)) scratch.push_back(translate_id(t, p));
  std::sort(scratch.begin(), scratch.end(), [&](OpId a, OpId b) { return less(a, b); });
  op.pred = add_preds(scratch);
  return op;
}

vesk::Result<std::size_t> OpSet::merge_change(Translation& t, const StoredChange& c, std::vector<NamedActor>& unproven) {
  const OpSet& from = t.from;
  const std::uint32_t author = translate_actor(t, c.actor);
  const std::uint64_t start_op = from.start_op_of(c);
  const std::uint64_t seq = from.log_.seq_of(c);
  VESK_TRY(check_succession(c.hash, author, seq, start_op));

  StoredChange rec = head_of(c.hash, author);
  const std::vector<ChangeHash> deps = from.log_.dep_hashes(c);
  const ChangeExtras* kept = from.log_.extras_of(c);
  ChangeExtras x{start_op, kept ? kept->message : std::nullopt, kept ? kept->extra : Bytes{}, {}, from.log_.time_of(c), seq};
  const std::size_t pool_begin = pred_pool_.size();
  std::vector<OpId> scratch;
  for (auto i = c.op_begin; i < c.op_end; ++i) ops_.push_back(translate_op(t, from.ops_[i], scratch));
  // Objects and elements found here belong to changes recorded here (or to this one); only
  // predecessors can name an actor that has made none.
  for (auto i = rec.op_begin; i < ops_.size(); ++i)
    for (OpId p : preds(ops_[i])) note_unproven(c.hash, author, p.actor, unproven);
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

TransactionToken::~TransactionToken() {
  // Given up without a commit or a rollback: the edits are taken back.
  if (owner_) owner_->rollback(TransactionToken(std::move(*this)));
}

std::optional<TransactionToken> OpSet::open_transaction() {
  if (open_tx_) return std::nullopt;
  open_tx_ = OpenTransaction{ops_.size(), max_op_ + 1};
  return TransactionToken(*this);
}

void OpSet::apply_local(const TransactionToken& token, Op op, std::span<const OpId> preds) {
  if (token.owner_ != this) return;
  op.pred = add_preds(preds);
  apply_op(std::move(op));
}

std::size_t OpSet::pending_ops(const TransactionToken& token) const {
  if (token.owner_ != this || !open_tx_) return 0;
  return ops_.size() - open_tx_->op_begin;
}

std::optional<ChangeHash> OpSet::commit(TransactionToken token, std::optional<std::string> message, std::int64_t time) {
  if (std::exchange(token.owner_, nullptr) != this || !open_tx_) return std::nullopt;
  const OpenTransaction tx = *open_tx_;
  close_transaction();
  if (ops_.size() == tx.op_begin) return std::nullopt;
  const std::uint32_t author = values_.actor_index(local_actor_);
  StoredChange rec = head_of({}, author);
  rec.op_begin = static_cast<std::uint32_t>(tx.op_begin);
  const std::vector<ChangeHash> deps(log_.heads().begin(), log_.heads().end());
  ChangeExtras x{tx.start_op, std::move(message), {}, {}, time, log_.of_actor(author).size() + 1};
  encode_change_chunk(*this, rec, deps, x, rec.hash);  // only the hash: the chunk can be made again when asked for
  record_change(rec, deps, std::move(x));
  return rec.hash;
}

void OpSet::rollback(TransactionToken token) {
  if (std::exchange(token.owner_, nullptr) != this || !open_tx_) return;
  const OpenTransaction tx = *open_tx_;
  close_transaction();
  if (ops_.size() != tx.op_begin) rebuild(tx.op_begin);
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
    applied += VESK_TRY(apply_change(c, std::move(raw), unproven));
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

bool OpSet::bulk_load(const std::vector<std::uint32_t>& doc_order) {
  for (auto i : doc_order) {
    const Op& op = ops_[i];
    if (!is_make(op.action)) continue;
    Object created;
    created.type = make_type(op.action);
    created.table = op.action == Action::make_table;
    created.id = op.id;
    created.make_op = i;
    if (created.type != ObjType::map) created.seq = std::make_unique<Sequence>();
    if (!objects_.emplace(i, std::move(created)).second) return false;
  }
  element_blocks_.assign(ops_.size(), kUnplaced);
  {
    // Sequences sized once: each object's ops are one run of the document order.
    std::size_t run_begin = 0, inserts = 0;
    for (std::size_t k = 0; k <= doc_order.size(); ++k) {
      if (k == doc_order.size() || !(ops_[doc_order[k]].obj == ops_[doc_order[run_begin]].obj)) {
        if (k > run_begin)
          if (Object* o = object(ops_[doc_order[run_begin]].obj); o && o->seq) o->seq->reserve(inserts);
        run_begin = k;
        inserts = 0;
      }
      if (k < doc_order.size() && ops_[doc_order[k]].insert) ++inserts;
    }
  }
  Object* obj = nullptr;
  MapKeys::Ops* key_ops = nullptr;
  std::uint32_t key = kNoString;
  for (auto i : doc_order) {
    const Op& op = ops_[i];
    if (!obj || obj->make_op != op.obj) {
      obj = object(op.obj);
      if (!obj) return false;
      key_ops = nullptr;
    }
    if (!obj->seq) {
      if (op.key() == kNoString || op.insert || op.action == Action::del) return false;
      if (!key_ops || key != op.key()) {
        key = op.key();
        key_ops = &obj->map.entry(values_.str(op.key()));
      }
      // Each key's operations come in id order, each key once.
      const auto so_far = obj->map.ops(*key_ops);
      if (!so_far.empty() && !less(ops_[so_far.back()].id, op.id)) return false;
      obj->map.insert(*key_ops, so_far.size(), i);
    } else {
      if (op.key() != kNoString || op.action == Action::del) return false;
      if (op.insert) {
        // No element is placed twice: the document order names each operation once, and the
        // decoder refused a document that gives two operations one id.
        Element e;
        e.insert_op = i;
        obj->seq->bulk_append(std::move(e), element_blocks_);
      } else {
        Element* last = obj->seq->last();
        if (!last || last->insert_op != op.elem()) return false;
        if (auto later = obj->seq->later_ops(*last); !later.empty() && !less(ops_[later.back()].id, op.id)) return false;
        obj->seq->add_later_op(*last, i);
      }
    }
  }
  for (auto& [id, o] : objects_) {
    if (!o.seq) continue;
    o.seq->finish_bulk([&](const Element& e) { return ops_[e.insert_op].action == Action::mark ? 0u : element_width(o, e); });
  }
  for (const auto& op : ops_) max_op_ = std::max(max_op_, op.id.counter);
  return true;
}

void OpSet::rebuild(std::size_t keep_ops) {
  std::vector<Op> old = std::move(ops_);
  old.resize(keep_ops);
  // The pool keeps what the operations kept point to (a loaded document's lists are not in arena
  // order, so the end is searched for).
  std::size_t pool_end = 0;
  for (const Op& op : old)
    if (auto p = preds(op); !p.empty()) pool_end = std::max<std::size_t>(pool_end, p.data() + p.size() - pred_pool_.data());
  pred_pool_.resize(pool_end);
  ops_.clear();
  ops_.reserve(keep_ops);
  element_blocks_.clear();
  objects_.clear();
  increments_.clear();
  Object root;
  root.id = kRootId;
  objects_.emplace(kRootObj, std::move(root));
  max_op_ = 0;
  for (auto& op : old) {
    op.overwritten = false;
    op.has_successor = false;
    apply_op(std::move(op));
  }
}

std::string OpSet::text(const Object& o) const {
  std::string out;
  o.seq->for_each([&](const Element& e) {
    if (e.width == 0) return;
    const Op* winner = element_winner(o, e);
    if (const std::string* s = values_.string_of(winner->value))
      out += *s;
    else
      out += "\xef\xbf\xbc";  // U+FFFC stands for an embedded object
  });
  return out;
}

std::vector<Mark> OpSet::marks(const Object& o) const {
  struct Active {
    OpId id;
    std::uint32_t name;
    ScalarValue value;
  };
  std::vector<Active> active;
  std::map<std::string, std::pair<ScalarValue, std::size_t>> open;  // name -> value, start
  std::vector<Mark> out;
  std::uint64_t pos = 0;
  auto close = [&](const std::string& name, std::uint64_t end) {
    auto it = open.find(name);
    if (it == open.end()) return;
    if (end > it->second.second && !std::holds_alternative<Null>(it->second.first))
      out.push_back(Mark{name, it->second.first, it->second.second, end});
    open.erase(it);
  };
  o.seq->for_each([&](const Element& e) {
    const Op& op = ops_[e.insert_op];
    if (op.action == Action::mark) {
      if (const std::uint32_t name = mark_name(op); name != kNoString) {
        active.push_back({op.id, name, values_.scalar(op.value)});
      } else {
        OpId begin{op.id.counter - 1, op.id.actor};
        std::erase_if(active, [&](const Active& a) { return a.id == begin; });
      }
      return;
    }
    if (e.width == 0) return;
    // The winner for each name among the active marks: the greatest op id.
    std::map<std::string, const Active*> winners;
    for (const auto& a : active) {
      auto& w = winners[values_.str(a.name)];
      if (!w || less(w->id, a.id)) w = &a;
    }
    for (auto it = open.begin(); it != open.end();) {
      auto w = winners.find(it->first);
      if (w == winners.end() || !(w->second->value == it->second.first)) {
        auto name = (it++)->first;
        close(name, pos);
      } else {
        ++it;
      }
    }
    for (auto& [name, a] : winners)
      if (!open.count(name)) open.emplace(name, std::make_pair(a->value, pos));
    pos += e.width;
  });
  while (!open.empty()) close(open.begin()->first, pos);
  // By name (UTF-8 bytes), then position, as the reference reports them: spans of one name never
  // overlap, so this is a total order.
  std::sort(out.begin(), out.end(), [](const Mark& a, const Mark& b) {
    return a.name != b.name ? a.name < b.name : a.start < b.start;
  });
  return out;
}

}  // namespace automerge::detail
