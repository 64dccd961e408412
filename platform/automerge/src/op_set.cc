#include "op_set.h"

#include <algorithm>
#include <bit>
#include <map>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "encoding.h"

namespace automerge::detail {

OpSet::OpSet() {
  Object root;
  root.type = ObjType::map;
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
vesk::Result<void> OpSet::room_for(std::uint64_t ops, std::uint64_t actors) const {
  if (ops > kMaxOps - ops_.size())
    return vesk::fail("the document would hold more than " + std::to_string(kMaxOps) + " operations");
  if (actors > kMaxActors - values_.actor_count())
    return vesk::fail("the document would name more than " + std::to_string(kMaxActors) + " actors");
  return {};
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
  if (is_make(op.action)) return ObjectRef{make_type(op.action), external(op.id())};
  if (op.value().is<Counter>()) {
    auto it = increments_.find(op.id());
    std::int64_t added = it == increments_.end() ? 0 : it->second;
    return ScalarValue(Counter{static_cast<std::int64_t>(values_.number(op.value())) + added});
  }
  return values_.scalar(op.value());
}

ValueWithId OpSet::value_with_id(const Op& op) const {
  return ValueWithId{op_value(op), op.id().counter, values_.actor_at(op.id().actor)};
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
  const std::size_t at = insert_position(later, ops_[e.insert_op].id());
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
  if (op_visible(inserted) && (!winner || less(winner->id(), inserted.id()))) winner = &inserted;
  return winner;
}

std::uint32_t OpSet::element_width(const Object& o, const Element& e) const {
  const Op* winner = element_winner(o, e);
  if (!winner) return 0;
  if (o.type != ObjType::text) return 1;
  if (const std::string* s = values_.string_of(winner->value())) return static_cast<std::uint32_t>(count_code_points(*s));
  return 1;
}

void OpSet::refresh_width(Object& o, Cursor c) { o.seq->set_width(c, element_width(o, o.seq->at(c))); }

std::size_t OpSet::insert_position(std::span<const std::uint32_t> sorted, OpId id) const {
  // Ops mostly arrive in id order: try the end first.
  if (sorted.empty() || less(ops_[sorted.back()].id(), id)) return sorted.size();
  auto it = std::upper_bound(sorted.begin(), sorted.end(), id, [&](OpId x, std::uint32_t i) { return less(x, ops_[i].id()); });
  return static_cast<std::size_t>(it - sorted.begin());
}

void OpSet::link_pred(Op& target, const Op& op) {
  target.has_successor = true;
  if (op.action == Action::inc) {
    if (target.value().is<Counter>()) add_increment(target.id(), increment_of(op.value()));
  } else {
    target.overwritten = true;
  }
}

bool OpSet::link_pred_in(std::span<const std::uint32_t> sorted, OpId p, const Op& op) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), p, [&](std::uint32_t i, OpId x) { return less(ops_[i].id(), x); });
  if (it == sorted.end() || !(ops_[*it].id() == p)) return false;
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
    const OpId last = ops_.back().id();
    if (last.actor == id.actor && id.counter <= last.counter && last.counter - id.counter < ops_.size()) {
      const auto at = static_cast<std::uint32_t>(ops_.size() - 1 - (last.counter - id.counter));
      if (ops_[at].id() == id) return at;
    }
  }
  auto at = find_op(id);
  if (at && *at < ops_.size() && ops_[*at].id() == id) return at;
  return std::nullopt;
}

void OpSet::link_pred_elsewhere(OpId p, std::uint32_t idx) {
  // Only ops of changes recorded before the op's own are linked: while a change is applied its
  // own ops are not recorded yet, and rebuilding must link what applying it linked.
  auto target_change = change_of_op(p);
  if (!target_change || (p.actor == ops_[idx].id().actor && change_of_op(ops_[idx].id()) == target_change)) return;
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
  max_op_ = std::max(max_op_, op.id().counter);
  OpForm form = OpForm::document;
  Object& obj = *object(op.obj);
  if (!obj.seq) {
    MapKeys::Ops& key_ops = obj.map.entry(values_.str(op.key()));
    for (const OpId& p : preds(idx))
      if (!link_pred_in(obj.map.ops(key_ops), p, op)) {
        link_pred_elsewhere(p, idx);
        form = OpForm::change_only;
      }
    // The flag means nothing on a map key, but a document chunk's reader takes the op for an
    // element.
    if (op.insert) form = OpForm::change_only;
    if (op.action != Action::del) obj.map.insert(key_ops, insert_position(obj.map.ops(key_ops), op.id()), idx);
  } else {
    Sequence& seq = *obj.seq;
    if (op.insert) {
      Cursor c = element_at(seq, op.elem());
      Cursor n = c;
      // Later inserts after the same element come first: skip elements with greater ids.
      while (seq.next(n) && less(op.id(), element_id(seq.at(n)))) c = n;
      Element e;
      e.insert_op = idx;
      Cursor placed = seq.insert_after(c, std::move(e), ops_);
      if (op.action != Action::mark) refresh_width(obj, placed);
    } else {
      Cursor c = element_at(seq, op.elem());
      Element& e = seq.at(c);
      for (const OpId& p : preds(idx)) {
        if (Op& inserted = ops_[e.insert_op]; inserted.id() == p)
          link_pred(inserted, op);
        else if (!link_pred_in(seq.later_ops(e), p, op)) {
          link_pred_elsewhere(p, idx);
          form = OpForm::change_only;
        }
      }
      if (op.action != Action::del) seq.insert_later_op(e, insert_position(seq.later_ops(e), op.id()), idx);
      refresh_width(obj, c);
    }
  }
  if (is_make(op.action)) {
    Object created;
    created.type = make_type(op.action);
    created.table = op.action == Action::make_table;
    created.make_op = idx;
    if (created.type != ObjType::map) created.seq = std::make_unique<Sequence>();
    objects_.emplace(idx, std::move(created));
  }
  return form;
}

bool OpSet::bulk_load(const std::vector<std::uint32_t>& doc_order) {
  for (auto i : doc_order) {
    const Op& op = ops_[i];
    if (!is_make(op.action)) continue;
    Object created;
    created.type = make_type(op.action);
    created.table = op.action == Action::make_table;
    created.make_op = i;
    if (created.type != ObjType::map) created.seq = std::make_unique<Sequence>();
    if (!objects_.emplace(i, std::move(created)).second) return false;
  }
  {
    // Sequences and maps sized once: each object's ops are one run of the document order, a
    // map's keys in order, each key's ops together.
    std::size_t run_begin = 0, inserts = 0, keys = 0;
    for (std::size_t k = 0; k <= doc_order.size(); ++k) {
      if (k == doc_order.size() || !(ops_[doc_order[k]].obj == ops_[doc_order[run_begin]].obj)) {
        if (k > run_begin) {
          if (Object* o = object(ops_[doc_order[run_begin]].obj); o && o->seq)
            o->seq->reserve(inserts);
          else if (o)
            o->map.reserve(keys);
        }
        run_begin = k;
        inserts = keys = 0;
      }
      if (k == doc_order.size()) break;
      const Op& op = ops_[doc_order[k]];
      inserts += op.insert;
      keys += op.on_key && (k == run_begin || ops_[doc_order[k - 1]].where != op.where);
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
      if (!so_far.empty() && !less(ops_[so_far.back()].id(), op.id())) return false;
      obj->map.insert(*key_ops, so_far.size(), i);
    } else {
      if (op.key() != kNoString || op.action == Action::del) return false;
      if (op.insert) {
        // No element is placed twice: the document order names each operation once, and the
        // decoder refused a document that gives two operations one id.
        Element e;
        e.insert_op = i;
        obj->seq->bulk_append(std::move(e), ops_);
      } else {
        Element* last = obj->seq->last();
        if (!last || last->insert_op != op.elem()) return false;
        if (auto later = obj->seq->later_ops(*last); !later.empty() && !less(ops_[later.back()].id(), op.id())) return false;
        obj->seq->add_later_op(*last, i);
      }
    }
  }
  for (auto& [id, o] : objects_) {
    if (!o.seq) continue;
    o.seq->finish_bulk([&](const Element& e) { return ops_[e.insert_op].action == Action::mark ? 0u : element_width(o, e); });
  }
  for (const auto& op : ops_) max_op_ = std::max(max_op_, op.id().counter);
  return true;
}

void OpSet::rebuild(std::size_t keep_ops) {
  std::vector<Op> old = std::move(ops_);
  old.resize(keep_ops);
  // The pool keeps what the operations kept point to (a loaded document's lists are not in arena
  // order, so the end is searched for). Their places in the arena stay as they are.
  pred_index_.truncate(keep_ops);
  std::size_t pool_end = 0;
  for (std::uint32_t i = 0; i < keep_ops; ++i)
    if (auto p = preds(i); !p.empty()) pool_end = std::max<std::size_t>(pool_end, p.data() + p.size() - pred_pool_.data());
  pred_pool_.resize(pool_end);
  ops_.clear();
  ops_.reserve(keep_ops);
  objects_.clear();
  increments_.clear();
  Object root;
  objects_.emplace(kRootObj, std::move(root));
  max_op_ = 0;
  for (auto& op : old) {
    op.overwritten = false;
    op.has_successor = false;
    op.block = kUnplaced;
    apply_op(std::move(op));
  }
}

std::string OpSet::text(const Object& o) const {
  std::string out;
  out.reserve(o.seq->width());  // a byte a code point: exact for ASCII, growing only past it
  o.seq->for_each([&](const Element& e) {
    if (o.seq->width_of(e) == 0) return;
    const Op* winner = element_winner(o, e);
    if (const std::string* s = values_.string_of(winner->value()))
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
        active.push_back({op.id(), name, values_.scalar(op.value())});
      } else {
        OpId begin{op.id().counter - 1, op.id().actor};
        std::erase_if(active, [&](const Active& a) { return a.id == begin; });
      }
      return;
    }
    const std::uint32_t width = o.seq->width_of(e);
    if (width == 0) return;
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
    pos += width;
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
