/*
 * Implements a document's public editing calls by turning each into operations through a LocalEdit
 * bound to the op set and this transaction's token. The token comes from open_transaction when the
 * Transaction is built; commit and rollback hand it back and empty it, after which every editing
 * call fails at the open check. Most calls delegate to LocalEdit, while increment, splice_text and
 * mark build their operations here, taking each id from next_id and passing the op to apply. A
 * Transaction still holding its token commits when destroyed.
 */
#include "automerge/transaction.h"

#include <algorithm>

#include "automerge/document.h"
#include "encoding.h"
#include "local_edit.h"
#include "op_set.h"

namespace automerge {

using detail::Action;
using detail::Cursor;
using detail::LocalEdit;
using detail::Op;
using detail::OpId;
using detail::OpSet;
using detail::storable;

Transaction::Transaction(Document& doc) : doc_(&doc), token_(doc.ops_->open_transaction()) {}

// A moved-from optional stays engaged unless reset, and the other object's destructor would then
// commit.
Transaction::Transaction(Transaction&& other) noexcept : doc_(other.doc_), token_(std::move(other.token_)) {
  other.token_.reset();
}

Transaction::~Transaction() {
  // Commits with no message and time 0.
  if (token_) commit();
}

// Opens each editing method: fails when the token is gone, otherwise names the op set s and a
// LocalEdit e for the local actor's index in this transaction's values.
#define VESK_TX_STATE()                                                                                          \
  if (!token_) return vesk::fail("the transaction is not open: it has finished, or began while another was open"); \
  OpSet& s = *doc_->ops_;                                                                                        \
  LocalEdit e{s, *token_, s.local_values(*token_).actor_index(s.local_actor())}

vesk::Result<void> Transaction::put(const ObjId& obj, const Prop& prop, ScalarValue value) {
  VESK_TX_STATE();
  VESK_TRY_CONTEXT(e.put(obj, prop, Action::set, std::move(value)), "put");
  return {};
}

// Any type other than list or text makes a map.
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
  // The new object's id is the id of the op that made it, in external form.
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
  // A string prop addresses a map key; otherwise the prop is an index into a list or text.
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
  // Only the last visible op is checked, and its id becomes the one the increment applies to.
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
  // The second test is written as a subtraction so that pos + deleted cannot overflow.
  if (pos > seq.width() || deleted > seq.width() - pos)
    return vesk::fail("splice text: range " + std::to_string(pos) + "+" + std::to_string(deleted) + " is out of bounds (length " +
                      std::to_string(seq.width()) + ")");
  // Deleting at the same pos removes the next character each time, as later ones shift down.
  for (std::size_t i = 0; i < deleted; ++i) VESK_TRY_CONTEXT(e.del(text, pos), "splice text");
  if (text_to_insert.empty()) return {};
  // The element the new text follows, or head.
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
    // Each character is inserted after the previous one, named by the arena index its op is about
    // to take.
    after = static_cast<std::uint32_t>(s.ops().size());  // where this one goes in the arena
    e.apply(std::move(op));
    i = j;
  }
  return {};
}

vesk::Result<void> Transaction::splice(const ObjId& list, std::size_t pos, std::size_t deleted, const std::vector<ScalarValue>& values) {
  VESK_TX_STATE();
  // Deletes first, then inserts values[i] at pos + i, so the values land in order where the
  // deleted ones were.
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
  // Both anchors are found before either mark op is applied.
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
  // The begin mark expands for before or both, the end mark for after or both.
  begin.expand = expand == Expand::before || expand == Expand::both;
  begin.set_value(e.values().store(value));
  // The value is stored, then wrapped with the interned name as the mark's value; the closing op
  // carries no value.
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
  // Removing a mark is a mark with a Null value over the same range.
  return mark(text, start, end, name, Null{}, expand);
}

// Zero once the transaction is closed.
std::size_t Transaction::pending_ops() const { return token_ ? doc_->ops_->pending_ops(*token_) : 0; }

std::optional<ChangeHash> Transaction::commit(std::optional<std::string> message, std::optional<std::int64_t> time) {
  if (!token_) return std::nullopt;
  // The token is taken out and the transaction closed before the op set commits, so later calls on
  // this object fail at the open check.
  detail::TransactionToken token = std::move(*token_);
  token_.reset();
  // An empty message is stored as none, and a missing time as 0.
  if (message && message->empty()) message.reset();
  return doc_->ops_->commit(std::move(token), std::move(message), time.value_or(0));
}

void Transaction::rollback() {
  if (!token_) return;
  // The transaction is closed before the op set discards its ops, as in commit.
  detail::TransactionToken token = std::move(*token_);
  token_.reset();
  doc_->ops_->rollback(std::move(token));
}

}  // namespace automerge
