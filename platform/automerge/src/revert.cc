// Reverting a set of recorded changes: the edits of an open transaction that take back what of
// their effects still shows (the rules are in automerge/revert.h).
//
// The work is done in four steps, none of which walks the whole history per operation reverted:
// the changes' operations are sorted into the keys and elements they touched; what each of those
// held before the changes is found by following predecessors back out of the set; the changes
// made since them (those the set does not reach) are read once, to learn which earlier values they
// overwrote too and which of the set's objects they wrote inside; and the edits are written.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "automerge/document.h"
#include "automerge/transaction.h"
#include "chunk.h"
#include "local_edit.h"
#include "op_set.h"

namespace automerge {
namespace detail {
namespace {

// The arena ranges of the changes being reverted, to tell their operations from everyone else's.
class ChangeSet {
 public:
  void add(std::uint32_t begin, std::uint32_t end) {
    if (begin < end) ranges_.emplace_back(begin, end);
  }
  void seal() { std::sort(ranges_.begin(), ranges_.end()); }
  bool holds(std::uint32_t idx) const {
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), idx,
                               [](std::uint32_t v, const std::pair<std::uint32_t, std::uint32_t>& r) { return v < r.first; });
    return it != ranges_.begin() && idx < std::prev(it)->second;
  }
  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges() const { return ranges_; }

 private:
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges_;
};

// A map key or a sequence element of one object, as one number: the object's make operation, and
// the key's interned string or the element's insert operation (both 28 bits).
using Slot = std::uint64_t;
constexpr Slot kOnKey = Slot{1} << 31;
Slot slot_of(std::uint32_t obj, bool on_key, std::uint32_t where) {
  return (Slot{obj} << 32) | (on_key ? kOnKey : 0) | where;
}
std::uint32_t slot_obj(Slot s) { return static_cast<std::uint32_t>(s >> 32); }
bool slot_on_key(Slot s) { return (s & kOnKey) != 0; }
std::uint32_t slot_where(Slot s) { return static_cast<std::uint32_t>(s & 0x0fffffff); }

// What the changes did to one key or element.
struct Touched {
  std::vector<std::uint32_t> ops;  // their operations on it other than its insert, arena order
  bool inserted = false;           // they inserted the element
  // Whose values the revert puts back: their visible operations (when one still shows), or their
  // deletions (when nothing shows); empty when someone else's value shows.
  std::vector<std::uint32_t> sources;
  bool sources_visible = false;
  bool shown = false;  // (when none of theirs shows) whether someone else's value does
  std::vector<std::uint32_t> before;  // the values the sources overwrote, from outside the set
  std::vector<std::uint32_t> beside;  // others' values showing beside theirs (or instead), which stay
};

// A run of characters of one text where a mark name of the reverted changes shows: it goes back
// to `source`'s value (another mark of that name), or to none.
struct MarkRun {
  std::uint32_t name = kNoString;
  std::uint32_t source = kNone;  // the begin operation of the mark showing before, kNone for none
  std::uint32_t theirs = kNone;  // the begin operation of theirs that shows (for its expand flags)
  std::uint32_t begin_after = kHead, last_char = kHead;
};

class Reverter {
 public:
  explicit Reverter(LocalEdit& edit)
      : s_(edit.s),
        edit_(edit),
        start_(static_cast<std::uint32_t>(edit.s.ops().size())),
        pending_(static_cast<std::uint32_t>(edit.s.ops().size() - edit.s.pending_ops(edit.token))) {}

  vesk::Result<void> select(std::span<const ChangeHash> changes);
  vesk::Result<RevertReport> run();

 private:
  const Op& op(std::uint32_t idx) const { return s_.ops()[idx]; }
  ObjId object_id(std::uint32_t make) const { return make == kRootObj ? ObjId::root() : s_.external(op(make).id()); }
  bool ours(std::uint32_t idx) const { return set_.holds(idx); }
  std::optional<std::uint32_t> find(OpId id) const { return s_.find_op(id); }
  // Whether the object made at `make` is one of the changes' that someone else wrote inside.
  bool kept(std::uint32_t make) const {
    auto it = made_.find(make);
    return it != made_.end() && it->second;
  }

  // Whether the operation at `idx` was written after the changes (not merely beside them).
  bool written_since(std::uint32_t idx) const {
    if (idx >= pending_) return true;
    auto c = s_.change_of_op(op(idx).id());
    return c && since_[*c];
  }

  void sort_operations();
  void find_before(Touched& t, Slot slot);
  void read_later_changes();
  void settle_kept(RevertReport& report);

  vesk::Result<void> revert_slot(Slot slot, Touched& t);
  // An element of theirs to insert again, with the values it comes back with (in id order).
  using Restore = std::pair<std::uint32_t, std::vector<std::uint32_t>>;
  vesk::Result<void> restore_elements(std::uint32_t obj, std::vector<Restore>& items);
  vesk::Result<void> revert_increments();
  vesk::Result<void> revert_marks(std::uint32_t obj, const std::vector<std::uint32_t>& names);

  // Writes an operation of the transaction; returns its arena index.
  vesk::Result<std::uint32_t> write(Op o, std::span<const OpId> preds = {});
  // Gives `o` the value of the operation at `src` (its counter's current total for a counter),
  // writes it and, when `src` made an object, fills the new object with a copy of its contents.
  vesk::Result<std::uint32_t> write_value(Op o, std::uint32_t src, std::span<const OpId> preds = {});
  vesk::Result<void> keep_winner(const Op& o, const Touched& t, std::span<const std::uint32_t> back);
  vesk::Result<void> copy_contents(std::uint32_t from, std::uint32_t to);
  std::vector<OpId> ids_of(std::span<const std::uint32_t> idxs) const;
  void note(std::uint32_t obj, RevertKind kind);

  OpSet& s_;
  LocalEdit& edit_;
  const std::uint32_t start_;    // where the revert's own operations begin in the arena
  const std::uint32_t pending_;  // where the transaction's edits begin
  std::vector<std::uint32_t> changes_;  // log positions
  std::vector<bool> since_;             // by log position: the changes made after one of them
  ChangeSet set_;
  std::vector<Slot> order_;
  std::unordered_map<Slot, Touched> touched_;
  std::unordered_map<std::uint32_t, bool> made_;  // their make operations: whether someone wrote inside
  std::vector<std::uint32_t> increments_;
  std::unordered_map<OpId, std::int64_t, OpIdHash> their_increments_;  // by counter: what they added
  std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> marked_;  // text, mark names
  std::unordered_map<std::uint32_t, std::size_t> marked_index_;
  std::unordered_set<OpId, OpIdHash> before_;           // every value found overwritten by them
  std::unordered_set<OpId, OpIdHash> overwritten_since_;  // of those, the ones others overwrote too
  // Elements of theirs to insert again, by object.
  std::vector<std::pair<std::uint32_t, std::vector<Restore>>> restores_;
  std::unordered_map<std::uint32_t, std::size_t> restore_index_;
  RevertReport report_;
  std::unordered_map<std::uint64_t, std::size_t> noted_;
};

vesk::Result<void> Reverter::select(std::span<const ChangeHash> changes) {
  if (changes.empty()) return vesk::fail("no changes were given to revert");
  const ChangeLog& log = s_.log();
  for (const ChangeHash& h : changes) {
    if (auto at = log.index_of(h)) {
      changes_.push_back(*at);
      continue;
    }
    for (const auto& held : log.held())
      if (held.meta.hash == h)
        return vesk::fail("change " + h.hex() + " is held back until the changes it depends on arrive");
    return vesk::fail("the document does not hold change " + h.hex());
  }
  std::sort(changes_.begin(), changes_.end());
  changes_.erase(std::unique(changes_.begin(), changes_.end()), changes_.end());
  for (auto c : changes_) set_.add(log[c].op_begin, log[c].op_end);
  set_.seal();
  // The log holds every change after its deps: one pass finds those that descend from the set.
  std::vector<bool> in_set(log.size(), false);
  for (auto c : changes_) in_set[c] = true;
  since_.assign(log.size(), false);
  for (std::size_t c = changes_.front() + 1; c < log.size(); ++c)
    for (auto d : log.deps_of(log[c]))
      if (in_set[d] || since_[d]) {
        since_[c] = !in_set[c];
        break;
      }
  return {};
}

void Reverter::sort_operations() {
  // Their objects first: an operation inside one of them is decided with the object, whatever
  // order the arena holds the changes in.
  for (const auto& [begin, end] : set_.ranges())
    for (std::uint32_t i = begin; i < end; ++i)
      if (is_make(op(i).action)) made_.emplace(i, false);
  for (const auto& [begin, end] : set_.ranges())
    for (std::uint32_t i = begin; i < end; ++i) {
      const Op& o = op(i);
      if (made_.contains(o.obj)) continue;
      if (o.action == Action::inc) {
        increments_.push_back(i);
        if (const auto p = s_.preds(i); !p.empty()) their_increments_[p.front()] += s_.increment_of(o.value());
        continue;
      }
      if (o.action == Action::mark) {
        const std::uint32_t name = s_.mark_name(o);
        if (name == kNoString) continue;  // a mark's end goes with its begin
        auto [at, fresh] = marked_index_.try_emplace(o.obj, marked_.size());
        if (fresh) marked_.emplace_back(o.obj, std::vector<std::uint32_t>{});
        auto& names = marked_[at->second].second;  // a text's names in play are few
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        continue;
      }
      const Slot slot = o.insert ? slot_of(o.obj, false, i) : slot_of(o.obj, o.on_key, o.where);
      auto [it, fresh] = touched_.try_emplace(slot);
      if (fresh) order_.push_back(slot);
      if (o.insert)
        it->second.inserted = true;
      else
        it->second.ops.push_back(i);
    }
}

void Reverter::find_before(Touched& t, Slot slot) {
  if (t.inserted) return;  // the element goes: nothing of it comes back
  const Object* obj = std::as_const(s_).object(slot_obj(slot));
  if (!obj) return;
  std::vector<std::uint32_t> current;
  if (slot_on_key(slot)) {
    if (obj->seq) return;
    current = s_.visible_ops(obj->map.find(s_.values().str(slot_where(slot))));
  } else {
    if (!obj->seq || slot_where(slot) >= s_.ops().size() || !op(slot_where(slot)).insert) return;
    current = s_.visible_ops(s_.element_ops(*obj, obj->seq->at(obj->seq->find(slot_where(slot), s_.ops()))));
  }
  for (auto i : current) (ours(i) ? t.sources : t.beside).push_back(i);
  t.sources_visible = !t.sources.empty();
  if (!t.sources_visible) {
    // A value set since stays. One written beside their deletion (concurrently) does not hold it
    // back: what they deleted comes back beside it.
    t.shown = !current.empty();
    for (auto i : current)
      if (written_since(i)) return;
    for (auto i : t.ops)
      if (op(i).action == Action::del) t.sources.push_back(i);
  }
  // Back through their own operations to the values from outside the set they replaced.
  std::vector<std::uint32_t> stack = t.sources;
  std::unordered_set<std::uint32_t> seen(stack.begin(), stack.end());
  while (!stack.empty()) {
    const std::uint32_t i = stack.back();
    stack.pop_back();
    for (const OpId& p : s_.preds(i)) {
      auto at = find(p);
      if (!at || !seen.insert(*at).second) continue;
      if (!ours(*at)) {
        t.before.push_back(*at);
        before_.insert(p);
      } else if (!op(*at).insert) {
        stack.push_back(*at);
      }
    }
  }
  std::sort(t.before.begin(), t.before.end(), [&](std::uint32_t a, std::uint32_t b) { return s_.less(op(a).id(), op(b).id()); });
}

void Reverter::read_later_changes() {
  if (made_.empty() && before_.empty()) return;
  auto visit = [&](std::uint32_t i) {
    const Op& o = op(i);
    if (auto it = made_.find(o.obj); it != made_.end()) it->second = true;
    if (before_.empty() || o.action == Action::inc) return;
    for (const OpId& p : s_.preds(i))
      if (before_.contains(p)) overwritten_since_.insert(p);
  };
  // Only changes the set does not reach can have written after it.
  std::vector<ChangeHash> hashes;
  for (auto c : changes_) hashes.push_back(s_.log()[c].hash);
  const std::vector<bool> reached = s_.log().ancestors(hashes);
  for (std::size_t c = 0; c < s_.log().size(); ++c) {
    if (reached[c]) continue;
    for (std::uint32_t i = s_.log()[c].op_begin; i < s_.log()[c].op_end; ++i) visit(i);
  }
  // The transaction's own edits so far are later too.
  for (std::uint32_t i = static_cast<std::uint32_t>(s_.ops().size() - s_.pending_ops(edit_.token)); i < start_; ++i) visit(i);
}

void Reverter::settle_kept(RevertReport& report) {
  // An object of theirs that holds one someone wrote inside is kept too, up to the outermost.
  std::vector<std::uint32_t> written;
  for (const auto& [make, inside] : made_)
    if (inside) written.push_back(make);
  for (auto make : written)
    for (std::uint32_t up = op(make).obj;;) {
      auto it = made_.find(up);
      if (it == made_.end() || it->second) break;
      it->second = true;
      up = op(up).obj;
    }
  std::vector<std::uint32_t> all;
  for (const auto& [make, inside] : made_)
    if (inside) all.push_back(make);
  std::sort(all.begin(), all.end());
  for (auto make : all) report.kept.push_back(KeptObject{object_id(make), make_type(op(make).action), object_id(op(make).obj)});
}

std::vector<OpId> Reverter::ids_of(std::span<const std::uint32_t> idxs) const {
  std::vector<OpId> out;
  for (auto i : idxs) out.push_back(op(i).id());
  std::sort(out.begin(), out.end(), [&](OpId a, OpId b) { return s_.less(a, b); });
  return out;
}

void Reverter::note(std::uint32_t obj, RevertKind kind) {
  const std::uint64_t key = (std::uint64_t{obj} << 3) | static_cast<std::uint64_t>(kind);
  auto [it, fresh] = noted_.try_emplace(key, report_.reverted.size());
  if (fresh) report_.reverted.push_back(RevertedEdit{object_id(obj), kind, 0});
  ++report_.reverted[it->second].count;
}

vesk::Result<std::uint32_t> Reverter::write(Op o, std::span<const OpId> preds) {
  o.set_id(VESK_TRY(edit_.next_id()));
  const auto idx = static_cast<std::uint32_t>(s_.ops().size());
  edit_.apply(std::move(o), preds);
  return idx;
}

vesk::Result<std::uint32_t> Reverter::write_value(Op o, std::uint32_t src, std::span<const OpId> preds) {
  const Op& from = op(src);
  if (is_make(from.action)) {
    o.action = from.action;
    const std::uint32_t made = VESK_TRY(write(std::move(o), preds));
    VESK_TRY(copy_contents(src, made));
    return made;
  }
  o.action = Action::set;
  if (from.value().is<Counter>()) {
    // The counter as it stands, without what they added to it.
    std::int64_t total = std::get<Counter>(std::get<ScalarValue>(s_.op_value(from))).value;
    if (auto it = their_increments_.find(from.id()); it != their_increments_.end()) total -= it->second;
    o.set_value(edit_.values().store(ScalarValue(Counter{total})));
  } else {
    o.set_value(from.value());  // the same value table: what it names is there already
  }
  return write(std::move(o), preds);
}

vesk::Result<void> Reverter::copy_contents(std::uint32_t from, std::uint32_t to) {
  // Objects nest as deep as a document likes: the copies to fill wait in a list, not on the stack.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pending{{from, to}};
  // Writes `o` with the value of `src`; an object made is filled later.
  auto copy_value = [&](Op o, std::uint32_t src) -> vesk::Result<std::uint32_t> {
    if (!is_make(op(src).action)) return write_value(std::move(o), src);
    o.action = op(src).action;
    const std::uint32_t made = VESK_TRY(write(std::move(o)));
    pending.emplace_back(src, made);
    return made;
  };
  while (!pending.empty()) {
    const auto [src_make, dst_make] = pending.back();
    pending.pop_back();
    const Object* src = std::as_const(s_).object(src_make);
    if (!src) continue;
    // Every value that shows, concurrent ones too, in id order: the winner is written last and
    // wins again.
    if (!src->seq) {
      std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> entries;  // key, values
      src->map.for_each([&](const std::string& key, std::span<const std::uint32_t> ops) {
        auto visible = s_.visible_ops(ops);
        if (!visible.empty()) entries.emplace_back(edit_.values().intern(key), std::move(visible));
      });
      for (const auto& [key, values] : entries)
        for (auto v : values) {
          Op o;
          o.obj = dst_make;
          o.set_key(key);
          VESK_TRY(copy_value(std::move(o), v));
        }
      continue;
    }
    // The elements that show, and the marks of others (theirs are what is being taken back) with
    // the number of elements that show before each of their edges.
    std::vector<std::vector<std::uint32_t>> elements;
    std::vector<std::uint32_t> mark_begins;
    std::unordered_map<OpId, std::size_t, OpIdHash> mark_edges;
    src->seq->for_each([&](const Element& e) {
      const Op& o = op(e.insert_op);
      if (o.action == Action::mark) {
        if (ours(e.insert_op)) return;
        mark_edges.emplace(o.id(), elements.size());
        if (s_.mark_name(o) != kNoString) mark_begins.push_back(e.insert_op);
      } else if (src->seq->width_of(e) > 0) {
        elements.push_back(s_.visible_ops(s_.element_ops(*src, e)));
      }
    });
    std::vector<std::uint32_t> copied;  // the new element of each
    std::uint32_t after = kHead;
    for (const auto& values : elements) {
      Op o;
      o.obj = dst_make;
      o.insert = true;
      o.set_elem(after);
      after = VESK_TRY(copy_value(std::move(o), values.front()));
      copied.push_back(after);
      for (std::size_t k = 1; k < values.size(); ++k) {
        Op also;
        also.obj = dst_make;
        also.set_elem(after);
        VESK_TRY(copy_value(std::move(also), values[k]));
      }
    }
    // Each mark again, its edges after the same elements, its value and expand behaviour as they
    // were (an edge before every element that shows goes at the start).
    // Written in the order of their ids, so that where marks of one name overlap the same one
    // shows; a mark over no element that shows is left out.
    std::sort(mark_begins.begin(), mark_begins.end(), [&](std::uint32_t a, std::uint32_t b) { return s_.less(op(a).id(), op(b).id()); });
    auto edge_after = [&](std::size_t shown_before) { return shown_before == 0 ? kHead : copied[shown_before - 1]; };
    for (auto b : mark_begins) {
      const OpId end_id{op(b).id().counter + 1, op(b).id().actor};
      auto end_at = mark_edges.find(end_id);
      auto end_op = find(end_id);
      if (end_at == mark_edges.end() || !end_op || end_at->second <= mark_edges.at(op(b).id())) continue;
      Op begin;
      begin.obj = dst_make;
      begin.insert = true;
      begin.set_elem(edge_after(mark_edges.at(op(b).id())));
      begin.action = Action::mark;
      begin.expand = op(b).expand;
      begin.set_value(op(b).value());  // the same value table: its name and value are there
      VESK_TRY(write(std::move(begin)));
      Op end;
      end.obj = dst_make;
      end.insert = true;
      end.set_elem(edge_after(end_at->second));
      end.action = Action::mark;
      end.expand = op(*end_op).expand;
      VESK_TRY(write(std::move(end)));
    }
  }
  return {};
}

// Values that come back are written anew, so they would now win over a value beside them that won
// before (the newest id wins). When one of the values beside won over what comes back, it is
// written again after them, with the same value, so that it still shows and the conflict reads as
// it did. An object or a counter beside is left as it is: a copy of an object would hide later
// writing inside it, and a counter written again would drop increments made beside it.
vesk::Result<void> Reverter::keep_winner(const Op& o, const Touched& t, std::span<const std::uint32_t> back) {
  if (t.beside.empty() || back.empty()) return {};
  auto newer = [&](std::uint32_t a, std::uint32_t b) { return s_.less(op(b).id(), op(a).id()) ? a : b; };
  std::uint32_t winner = back.front();
  for (auto b : back) winner = newer(winner, b);
  std::optional<std::uint32_t> beside_winner;
  for (auto i : t.beside) beside_winner = beside_winner ? newer(*beside_winner, i) : i;
  const Op& shown = op(*beside_winner);
  if (newer(winner, *beside_winner) != *beside_winner || is_make(shown.action) || shown.value().is<Counter>()) return {};
  const OpId again[] = {shown.id()};
  VESK_TRY(write_value(o, *beside_winner, again));
  return {};
}

vesk::Result<void> Reverter::revert_slot(Slot slot, Touched& t) {
  const std::uint32_t obj_make = slot_obj(slot);
  const Object* obj = std::as_const(s_).object(obj_make);
  if (!obj) return {};
  Op o;
  o.obj = obj_make;
  if (slot_on_key(slot))
    o.set_key(slot_where(slot));
  else
    o.set_elem(slot_where(slot));

  if (t.inserted) {
    const std::uint32_t elem = slot_where(slot);
    if (!obj->seq || (is_make(op(elem).action) && kept(elem))) return {};
    const Element& e = obj->seq->at(obj->seq->find(elem, s_.ops()));
    const auto visible = s_.visible_ops(s_.element_ops(*obj, e));
    if (visible.empty()) return {};
    const bool object_goes = is_make(op(elem).action) && s_.op_visible(op(elem));
    o.action = Action::del;
    VESK_TRY(write(std::move(o), ids_of(visible)));
    note(obj_make, RevertKind::element_removed);
    if (object_goes) note(elem, RevertKind::object_removed);
    return {};
  }
  if (t.sources.empty()) return {};
  for (auto i : t.sources)
    if (t.sources_visible && is_make(op(i).action) && kept(i)) return {};
  std::vector<std::uint32_t> back;
  for (auto b : t.before)
    if (!overwritten_since_.contains(op(b).id())) back.push_back(b);

  if (t.sources_visible) {
    const std::vector<OpId> preds = ids_of(t.sources);
    if (back.empty()) {
      o.action = Action::del;
      VESK_TRY(write(std::move(o), preds));
      note(obj_make, slot_on_key(slot) ? RevertKind::key_removed : RevertKind::element_removed);
    } else {
      // Several values come back as the conflict they were, the winner written last.
      for (auto b : back) VESK_TRY(write_value(o, b, preds));
      VESK_TRY(keep_winner(o, t, back));
      note(obj_make, RevertKind::value_restored);
    }
    for (auto i : t.sources)
      if (is_make(op(i).action)) note(i, RevertKind::object_removed);
    return {};
  }
  if (back.empty()) return {};
  if (slot_on_key(slot) || t.shown) {
    for (auto b : back) VESK_TRY(write_value(o, b));
    VESK_TRY(keep_winner(o, t, back));
    note(obj_make, RevertKind::value_restored);
    return {};
  }
  auto [at, fresh] = restore_index_.try_emplace(obj_make, restores_.size());
  if (fresh) restores_.emplace_back(obj_make, std::vector<Restore>{});
  restores_[at->second].second.emplace_back(slot_where(slot), std::move(back));
  return {};
}

// The element before `c` in the sequence; false at the start.
bool step_back(const Sequence& seq, Cursor& c) {
  if (c.slot > 0) {
    --c.slot;
    return true;
  }
  for (std::uint32_t b = c.block->index; b > 0; --b) {
    Block* prev = seq.blocks()[b - 1].get();
    if (!prev->elems.empty()) {
      c = Cursor{prev, static_cast<std::uint32_t>(prev->elems.size() - 1)};
      return true;
    }
  }
  return false;
}

vesk::Result<void> Reverter::restore_elements(std::uint32_t obj_make, std::vector<Restore>& items) {
  const Object* obj = std::as_const(s_).object(obj_make);
  if (!obj || !obj->seq) return {};
  const Sequence& seq = *obj->seq;
  // In document order, so that each comes back after the one before it.
  auto place = [&](std::uint32_t elem) {
    const Cursor c = seq.find(elem, s_.ops());
    return std::pair{c.block->index, c.slot};
  };
  std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, std::size_t>> order;
  for (std::size_t k = 0; k < items.size(); ++k) order.emplace_back(place(items[k].first), k);
  std::sort(order.begin(), order.end());
  std::unordered_map<std::uint32_t, std::uint32_t> again;  // element -> its new element
  for (const auto& [where, k] : order) {
    const auto& [elem, values] = items[k];
    // The nearest element before it still present: one that shows, the new copy of one of theirs
    // brought back before it, or the edge of someone else's mark (so that it lands inside the same
    // marks as before). The elements the revert has just deleted no longer show.
    std::uint32_t anchor = kHead;
    Cursor c = seq.find(elem, s_.ops());
    while (step_back(seq, c)) {
      const Element& e = c.block->elems[c.slot];
      if (auto it = again.find(e.insert_op); it != again.end()) {
        anchor = it->second;
        break;
      }
      if (e.insert_op >= start_) continue;
      const Op& prev = op(e.insert_op);
      if (prev.action == Action::mark ? !ours(e.insert_op) : seq.width_of(e) > 0) {
        anchor = e.insert_op;
        break;
      }
    }
    Op o;
    o.obj = obj_make;
    o.insert = true;
    o.set_elem(anchor);
    const std::uint32_t placed = VESK_TRY(write_value(std::move(o), values.front()));
    again.emplace(elem, placed);
    // Concurrent values it held come back as concurrent values of the new element.
    for (std::size_t v = 1; v < values.size(); ++v) {
      Op also;
      also.obj = obj_make;
      also.set_elem(placed);
      VESK_TRY(write_value(std::move(also), values[v]));
    }
    note(obj_make, RevertKind::element_restored);
  }
  return {};
}

vesk::Result<void> Reverter::revert_increments() {
  for (auto i : increments_) {
    const Op inc = op(i);  // a copy: writing moves the arena
    const auto preds = s_.preds(i);
    if (preds.empty()) continue;
    const OpId counter = preds.front();
    auto target = find(counter);
    // A counter they set themselves goes back whole with its key or element.
    if (!target || ours(*target) || !s_.op_visible(op(*target))) continue;
    Op o;
    o.obj = inc.obj;
    o.on_key = inc.on_key;
    o.where = inc.where;
    o.action = Action::inc;
    o.set_value(edit_.values().store(ScalarValue(-s_.increment_of(inc.value()))));
    VESK_TRY(write(std::move(o), {&counter, 1}));
    note(inc.obj, RevertKind::counter_restored);
  }
  return {};
}

vesk::Result<void> Reverter::revert_marks(std::uint32_t obj_make, const std::vector<std::uint32_t>& names) {
  const Object* obj = std::as_const(s_).object(obj_make);
  if (!obj || !obj->seq) return {};
  // One walk over the text, the marks of the names in play followed as the reader sees them: at
  // each character, the mark of the greatest id shows. Where one of theirs shows, the character
  // goes back to the greatest of the others (or none). The runs are written after the walk.
  struct Active {
    OpId id;
    std::uint32_t begin;
    std::uint32_t name;
  };
  std::vector<Active> active;
  std::vector<MarkRun> open(names.size()), runs;
  std::vector<bool> is_open(names.size(), false);
  std::uint32_t prev = kHead;
  obj->seq->for_each([&](const Element& e) {
    const std::uint32_t i = e.insert_op;
    const Op& o = op(i);
    if (o.action == Action::mark) {
      if (const std::uint32_t name = s_.mark_name(o); name != kNoString) {
        if (std::find(names.begin(), names.end(), name) != names.end()) active.push_back({o.id(), i, name});
      } else {
        const OpId begin{o.id().counter - 1, o.id().actor};
        std::erase_if(active, [&](const Active& a) { return a.id == begin; });
      }
      prev = i;
      return;
    }
    if (obj->seq->width_of(e) == 0) {
      prev = i;
      return;
    }
    for (std::size_t n = 0; n < names.size(); ++n) {
      const Active* shows = nullptr;
      const Active* other = nullptr;
      for (const auto& a : active) {
        if (a.name != names[n]) continue;
        if (!shows || s_.less(shows->id, a.id)) shows = &a;
        if (!ours(a.begin) && (!other || s_.less(other->id, a.id))) other = &a;
      }
      const bool revert_here = shows && ours(shows->begin);
      const std::uint32_t source = revert_here && other ? other->begin : kNone;
      const std::uint32_t theirs = revert_here ? shows->begin : kNone;
      const bool same = is_open[n] && revert_here && open[n].source == source && (source != kNone || open[n].theirs == theirs);
      if (is_open[n] && !same) {
        runs.push_back(open[n]);
        is_open[n] = false;
      }
      if (revert_here && !is_open[n]) {
        open[n] = MarkRun{names[n], source, theirs, prev, i};
        is_open[n] = true;
      }
      if (is_open[n]) open[n].last_char = i;
    }
    prev = i;
  });
  for (std::size_t n = 0; n < names.size(); ++n)
    if (is_open[n]) runs.push_back(open[n]);

  for (const MarkRun& r : runs) {
    // The run takes the expand flags of the mark it brings back, or of theirs it takes away.
    const Op& like = op(r.source != kNone ? r.source : r.theirs);
    const auto end_of_like = find(OpId{like.id().counter + 1, like.id().actor});
    Op begin;
    begin.obj = obj_make;
    begin.insert = true;
    begin.set_elem(r.begin_after);
    begin.action = Action::mark;
    begin.expand = like.expand;
    const OpValue value = r.source != kNone ? s_.values().mark_value(op(r.source).value()) : OpValue{};
    begin.set_value(edit_.values().store_mark(r.name, value));
    VESK_TRY(write(std::move(begin)));
    Op end;
    end.obj = obj_make;
    end.insert = true;
    end.set_elem(r.last_char);
    end.action = Action::mark;
    end.expand = end_of_like && op(*end_of_like).action == Action::mark && op(*end_of_like).expand;
    VESK_TRY(write(std::move(end)));
    note(obj_make, RevertKind::mark_restored);
  }
  return {};
}

vesk::Result<RevertReport> Reverter::run() {
  sort_operations();
  for (auto slot : order_) find_before(touched_[slot], slot);
  read_later_changes();
  settle_kept(report_);
  // Values and deletions first: they move nothing, and what they delete no longer counts as
  // present when the elements of theirs come back.
  for (auto slot : order_) VESK_TRY(revert_slot(slot, touched_[slot]));
  for (auto& [obj, items] : restores_) VESK_TRY(restore_elements(obj, items));
  VESK_TRY(revert_increments());
  for (const auto& [obj, names] : marked_) VESK_TRY(revert_marks(obj, names));
  return std::move(report_);
}

}  // namespace
}  // namespace detail

vesk::Result<RevertReport> Transaction::revert(std::span<const ChangeHash> changes) {
  if (!token_) return vesk::fail("revert: the transaction is not open: it has finished, or began while another was open");
  detail::OpSet& s = *doc_->ops_;
  detail::LocalEdit edit{s, *token_, s.local_values(*token_).actor_index(s.local_actor())};
  const std::size_t start = s.ops().size();
  auto out = detail::guard_allocation("revert", [&]() -> vesk::Result<RevertReport> {
    detail::Reverter reverter(edit);
    VESK_TRY(reverter.select(changes));
    return reverter.run();
  });
  if (!out) {
    s.rollback_to(*token_, start);
    return vesk::fail(out.error().context("revert"));
  }
  return out;
}

}  // namespace automerge
