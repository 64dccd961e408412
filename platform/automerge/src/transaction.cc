#include "automerge/transaction.h"

#include <algorithm>

#include "automerge/document.h"
#include "encoding.h"
#include "op_set.h"

namespace automerge {

using detail::Action;
using detail::Cursor;
using detail::Op;
using detail::OpId;
using detail::OpSet;

namespace {
// A value is refused when a document holding it could not be read back: a string that is not
// UTF-8, or a value of unknown type whose type code is not one the format leaves unknown.
vesk::Result<void> storable(const ScalarValue& value) {
  if (const auto* s = std::get_if<std::string>(&value); s && !detail::valid_utf8(*s)) return vesk::fail("the string value is not UTF-8");
  if (const auto* u = std::get_if<Unknown>(&value); u && (u->type_code < 10 || u->type_code > 15))
    return vesk::fail("a value of unknown type needs a type code from 10 to 15, not " + std::to_string(u->type_code));
  return {};
}
}  // namespace

// Local edits: each builds one operation with the next counter and applies it at once.
struct LocalEdit {
  OpSet& s;
  const detail::TransactionToken& token;
  std::uint32_t self;

  // The id of the next operation; none once the counters or the arena are used up.
  vesk::Result<OpId> next_id() const {
    if (s.max_op() >= detail::kMaxCounter) return vesk::fail("no operation counter is left after " + std::to_string(s.max_op()));
    VESK_TRY(s.room_for(1, 0));
    if (self >= detail::kMaxActors) return vesk::fail("the document names too many actors for another");
    return OpId{s.max_op() + 1, self};
  }

  vesk::Result<const detail::Object*> object(const ObjId& id) { return s.object(id); }

  std::vector<OpId> pred_of(const std::vector<std::uint32_t>& visible) {
    std::vector<OpId> out;
    for (auto i : visible) out.push_back(s.ops()[i].id());
    return out;
  }

  void apply(Op op, std::span<const OpId> preds = {}) { s.apply_local(token, std::move(op), preds); }
  detail::ValueTable& values() { return s.local_values(token); }

  // The element of a sequence at an index, for overwriting or deleting it.
  vesk::Result<Cursor> element_at(const detail::Object& o, std::size_t index) {
    if (index >= o.seq->width())
      return vesk::fail("index " + std::to_string(index) + " is out of bounds (length " + std::to_string(o.seq->width()) + ")");
    return o.seq->find_by_width(index);
  }

  // Where an insert at `index` goes: after the last visible element before it, moved past mark
  // boundaries so that text typed at an edge of a mark takes the mark exactly when it expands
  // that way.
  vesk::Result<Cursor> insert_ref(const detail::Object& o, std::size_t index, bool mind_marks) {
    auto& seq = *o.seq;
    if (index > seq.width())
      return vesk::fail("index " + std::to_string(index) + " is out of bounds (length " + std::to_string(seq.width()) + ")");
    Cursor ref;
    if (index > 0) ref = seq.find_by_width(index - 1);
    if (!mind_marks) return ref;
    Cursor c = ref;
    while (seq.next(c)) {
      const auto& e = seq.at(c);
      if (seq.width_of(e) > 0) break;
      const Op& op = s.ops()[e.insert_op];
      if (op.action != Action::mark) continue;
      bool begin = s.mark_name(op) != detail::kNoString;
      if ((begin && op.expand) || (!begin && !op.expand))
        ref = c;
      else
        break;
    }
    return ref;
  }

  vesk::Result<OpId> put(const ObjId& obj, const Prop& prop, Action action, ScalarValue value) {
    VESK_TRY(storable(value));
    const detail::Object* o = VESK_TRY(object(obj));
    Op op;
    op.set_id(VESK_TRY(next_id()));
    op.obj = o->make_op;
    op.action = action;
    op.set_value(values().store(value));
    std::vector<OpId> pred;
    if (auto* key = std::get_if<std::string>(&prop)) {
      if (o->seq) return vesk::fail(obj.to_string() + " is not a map");
      if (!detail::valid_utf8(*key)) return vesk::fail("key is not UTF-8");
      pred = pred_of(s.visible_ops(o->map.find(*key)));
      op.set_key(values().intern(*key));
    } else {
      if (!o->seq) return vesk::fail(obj.to_string() + " is not a list or text");
      Cursor c = VESK_TRY(element_at(*o, std::get<std::size_t>(prop)));
      const auto& e = o->seq->at(c);
      op.set_elem(e.insert_op);
      pred = pred_of(s.visible_ops(s.element_ops(*o, e)));
    }
    OpId id = op.id();
    apply(std::move(op), pred);
    return id;
  }

  vesk::Result<OpId> insert(const ObjId& obj, std::size_t index, Action action, ScalarValue value) {
    VESK_TRY(storable(value));
    const detail::Object* o = VESK_TRY(object(obj));
    if (!o->seq) return vesk::fail(obj.to_string() + " is not a list or text");
    Cursor ref = VESK_TRY(insert_ref(*o, index, o->type == ObjType::text));
    Op op;
    op.set_id(VESK_TRY(next_id()));
    op.obj = o->make_op;
    op.insert = true;
    op.set_elem(ref.is_head() ? detail::kHead : o->seq->at(ref).insert_op);
    op.action = action;
    op.set_value(values().store(value));
    OpId id = op.id();
    apply(std::move(op));
    return id;
  }

  vesk::Result<void> del(const ObjId& obj, const Prop& prop) {
    const detail::Object* o = VESK_TRY(object(obj));
    Op op;
    op.set_id(VESK_TRY(next_id()));
    op.obj = o->make_op;
    op.action = Action::del;
    std::vector<OpId> pred;
    if (auto* key = std::get_if<std::string>(&prop)) {
      if (o->seq) return vesk::fail(obj.to_string() + " is not a map");
      pred = pred_of(s.visible_ops(o->map.find(*key)));
      if (pred.empty()) return {};
      op.set_key(values().intern(*key));
    } else {
      if (!o->seq) return vesk::fail(obj.to_string() + " is not a list or text");
      Cursor c = VESK_TRY(element_at(*o, std::get<std::size_t>(prop)));
      const auto& e = o->seq->at(c);
      op.set_elem(e.insert_op);
      pred = pred_of(s.visible_ops(s.element_ops(*o, e)));
    }
    apply(std::move(op), pred);
    return {};
  }
};

Transaction::Transaction(Document& doc) : doc_(&doc), token_(doc.ops_->open_transaction()) {}

Transaction::Transaction(Transaction&& other) noexcept : doc_(other.doc_), token_(std::move(other.token_)) {
  other.token_.reset();
}

Transaction::~Transaction() {
  if (token_) commit();
}

#define VESK_TX_STATE()                                                                                          \
  if (!token_) return vesk::fail("the transaction is not open: it has finished, or began while another was open"); \
  OpSet& s = *doc_->ops_;                                                                                        \
  LocalEdit e{s, *token_, s.local_values(*token_).actor_index(s.local_actor())}

vesk::Result<void> Transaction::put(const ObjId& obj, const Prop& prop, ScalarValue value) {
  VESK_TX_STATE();
  VESK_TRY_CONTEXT(e.put(obj, prop, Action::set, std::move(value)), "put");
  return {};
}

static Action make_action(ObjType t) {
  switch (t) {
    case ObjType::list:
      return Action::make_list;
    case ObjType::text:
      return Action::make_text;
    default:
      return Action::make_map;
  }
}

vesk::Result<ObjId> Transaction::put_object(const ObjId& obj, const Prop& prop, ObjType type) {
  VESK_TX_STATE();
  OpId id = VESK_TRY_CONTEXT(e.put(obj, prop, make_action(type), Null{}), "put object");
  return s.external(id);
}

vesk::Result<void> Transaction::insert(const ObjId& list, std::size_t index, ScalarValue value) {
  VESK_TX_STATE();
  VESK_TRY_CONTEXT(e.insert(list, index, Action::set, std::move(value)), "insert");
  return {};
}

vesk::Result<ObjId> Transaction::insert_object(const ObjId& list, std::size_t index, ObjType type) {
  VESK_TX_STATE();
  OpId id = VESK_TRY_CONTEXT(e.insert(list, index, make_action(type), Null{}), "insert object");
  return s.external(id);
}

vesk::Result<void> Transaction::del(const ObjId& obj, const Prop& prop) {
  VESK_TX_STATE();
  VESK_TRY_CONTEXT(e.del(obj, prop), "delete");
  return {};
}

vesk::Result<void> Transaction::increment(const ObjId& obj, const Prop& prop, std::int64_t by) {
  VESK_TX_STATE();
  const detail::Object* o = VESK_TRY_CONTEXT(e.object(obj), "increment");
  std::vector<std::uint32_t> visible;
  Op op;
  if (auto* key = std::get_if<std::string>(&prop)) {
    if (o->seq) return vesk::fail("increment: " + obj.to_string() + " is not a map");
    visible = s.visible_ops(o->map.find(*key));
    op.set_key(e.values().intern(*key));
  } else {
    if (!o->seq) return vesk::fail("increment: " + obj.to_string() + " is not a list");
    Cursor c = VESK_TRY_CONTEXT(e.element_at(*o, std::get<std::size_t>(prop)), "increment");
    const auto& el = o->seq->at(c);
    op.set_elem(el.insert_op);
    visible = s.visible_ops(s.element_ops(*o, el));
  }
  if (visible.empty() || !s.ops()[visible.back()].value().is<Counter>())
    return vesk::fail("increment: the value there is not a counter");
  op.set_id(VESK_TRY(e.next_id()));
  op.obj = o->make_op;
  op.action = Action::inc;
  op.set_value(e.values().store(ScalarValue(by)));
  const OpId counter_id = s.ops()[visible.back()].id();
  e.apply(std::move(op), {&counter_id, 1});
  return {};
}

vesk::Result<void> Transaction::splice_text(const ObjId& text, std::size_t pos, std::size_t deleted, std::string_view text_to_insert) {
  VESK_TX_STATE();
  const detail::Object* o = VESK_TRY_CONTEXT(e.object(text), "splice text");
  if (o->type != ObjType::text) return vesk::fail("splice text: " + text.to_string() + " is not a text object");
  if (!detail::valid_utf8(text_to_insert)) return vesk::fail("splice text: the inserted text is not UTF-8");
  auto& seq = *o->seq;
  if (pos > seq.width() || deleted > seq.width() - pos)
    return vesk::fail("splice text: range " + std::to_string(pos) + "+" + std::to_string(deleted) + " is out of bounds (length " +
                      std::to_string(seq.width()) + ")");
  for (std::size_t i = 0; i < deleted; ++i) VESK_TRY_CONTEXT(e.del(text, pos), "splice text");
  if (text_to_insert.empty()) return {};
  Cursor at = VESK_TRY_CONTEXT(e.insert_ref(*o, pos, true), "splice text");
  std::uint32_t after = at.is_head() ? detail::kHead : seq.at(at).insert_op;
  std::size_t i = 0;
  while (i < text_to_insert.size()) {
    std::size_t j = i + 1;
    while (j < text_to_insert.size() && (static_cast<unsigned char>(text_to_insert[j]) & 0xc0) == 0x80) ++j;
    Op op;
    op.set_id(VESK_TRY(e.next_id()));
    op.obj = o->make_op;
    op.insert = true;
    op.set_elem(after);
    op.action = Action::set;
    op.set_value(e.values().store_string(text_to_insert.substr(i, j - i)));
    after = static_cast<std::uint32_t>(s.ops().size());  // where this one goes in the arena
    e.apply(std::move(op));
    i = j;
  }
  return {};
}

vesk::Result<void> Transaction::splice(const ObjId& list, std::size_t pos, std::size_t deleted, const std::vector<ScalarValue>& values) {
  VESK_TX_STATE();
  for (std::size_t i = 0; i < deleted; ++i) VESK_TRY_CONTEXT(e.del(list, pos), "splice");
  for (std::size_t i = 0; i < values.size(); ++i)
    VESK_TRY_CONTEXT(e.insert(list, pos + i, Action::set, values[i]), "splice");
  return {};
}

vesk::Result<void> Transaction::mark(const ObjId& text, std::size_t start, std::size_t end, std::string_view name,
                                     ScalarValue value, Expand expand) {
  VESK_TX_STATE();
  const detail::Object* o = VESK_TRY_CONTEXT(e.object(text), "mark");
  if (o->type != ObjType::text) return vesk::fail("mark: " + text.to_string() + " is not a text object");
  if (start > end || end > o->seq->width())
    return vesk::fail("mark: range " + std::to_string(start) + ".." + std::to_string(end) + " is out of bounds");
  if (name.empty() || !detail::valid_utf8(name)) return vesk::fail("mark: the name must be non-empty UTF-8");
  VESK_TRY_CONTEXT(storable(value), "mark");
  auto begin_ref = e.insert_ref(*o, start, false);
  auto end_ref = e.insert_ref(*o, end, false);
  auto at_of = [&](Cursor c) { return c.is_head() ? detail::kHead : o->seq->at(c).insert_op; };
  const std::uint32_t begin_after = at_of(*begin_ref), end_after = at_of(*end_ref);
  Op begin;
  begin.set_id(VESK_TRY(e.next_id()));
  begin.obj = o->make_op;
  begin.insert = true;
  begin.set_elem(begin_after);
  begin.action = Action::mark;
  begin.expand = expand == Expand::before || expand == Expand::both;
  begin.set_value(e.values().store(value));
  begin.set_value(e.values().store_mark(e.values().intern(name), begin.value()));
  e.apply(std::move(begin));
  Op finish;
  finish.set_id(VESK_TRY(e.next_id()));
  finish.obj = o->make_op;
  finish.insert = true;
  finish.set_elem(end_after);
  finish.action = Action::mark;
  finish.expand = expand == Expand::after || expand == Expand::both;
  e.apply(std::move(finish));
  return {};
}

vesk::Result<void> Transaction::unmark(const ObjId& text, std::size_t start, std::size_t end, std::string_view name, Expand expand) {
  return mark(text, start, end, name, Null{}, expand);
}

std::size_t Transaction::pending_ops() const { return token_ ? doc_->ops_->pending_ops(*token_) : 0; }

std::optional<ChangeHash> Transaction::commit(std::optional<std::string> message, std::optional<std::int64_t> time) {
  if (!token_) return std::nullopt;
  detail::TransactionToken token = std::move(*token_);
  token_.reset();
  if (message && message->empty()) message.reset();
  return doc_->ops_->commit(std::move(token), std::move(message), time.value_or(0));
}

void Transaction::rollback() {
  if (!token_) return;
  detail::TransactionToken token = std::move(*token_);
  token_.reset();
  doc_->ops_->rollback(std::move(token));
}

}  // namespace automerge
