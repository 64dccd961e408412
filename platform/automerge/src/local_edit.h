// LocalEdit: how a transaction's edits are made: each builds one operation with the next counter
// and applies it at once. Shared by the transaction's edits and the revert, which writes its
// operations the same way.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "encoding.h"
#include "op_set.h"

namespace automerge::detail {

// A value is refused when a document holding it could not be read back: a string that is not
// UTF-8, or a value of unknown type whose type code is not one the format leaves unknown.
inline vesk::Result<void> storable(const ScalarValue& value) {
  if (const auto* s = std::get_if<std::string>(&value); s && !valid_utf8(*s)) return vesk::fail("the string value is not UTF-8");
  if (const auto* u = std::get_if<Unknown>(&value); u && (u->type_code < 10 || u->type_code > 15))
    return vesk::fail("a value of unknown type needs a type code from 10 to 15, not " + std::to_string(u->type_code));
  return {};
}

// The edits of the open transaction of `s`, made as the actor `self` under `token`.
struct LocalEdit {
  OpSet& s;
  const TransactionToken& token;
  std::uint32_t self;

  // The id of the next operation; none once the counters or the arena are used up.
  vesk::Result<OpId> next_id() const {
    if (s.max_op() >= kMaxCounter) return vesk::fail("no operation counter is left after " + std::to_string(s.max_op()));
    VESK_TRY(s.room_for(1, 0));
    if (self >= kMaxActors) return vesk::fail("the document names too many actors for another");
    return OpId{s.max_op() + 1, self};
  }

  vesk::Result<const Object*> object(const ObjId& id) { return s.object(id); }

  std::vector<OpId> pred_of(const std::vector<std::uint32_t>& visible) {
    std::vector<OpId> out;
    for (auto i : visible) out.push_back(s.ops()[i].id());
    return out;
  }

  void apply(Op op, std::span<const OpId> preds = {}) { s.apply_local(token, std::move(op), preds); }
  ValueTable& values() { return s.local_values(token); }

  // The element of a sequence at an index, for overwriting or deleting it.
  vesk::Result<Cursor> element_at(const Object& o, std::size_t index) {
    if (index >= o.seq->width())
      return vesk::fail("index " + std::to_string(index) + " is out of bounds (length " + std::to_string(o.seq->width()) + ")");
    return o.seq->find_by_width(index);
  }

  // Where an insert at `index` goes: after the last visible element before it, moved past mark
  // boundaries so that text typed at an edge of a mark takes the mark exactly when it expands
  // that way.
  vesk::Result<Cursor> insert_ref(const Object& o, std::size_t index, bool mind_marks) {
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
      bool begin = s.mark_name(op) != kNoString;
      if ((begin && op.expand) || (!begin && !op.expand))
        ref = c;
      else
        break;
    }
    return ref;
  }

  vesk::Result<OpId> put(const ObjId& obj, const Prop& prop, Action action, ScalarValue value) {
    VESK_TRY(storable(value));
    const Object* o = VESK_TRY(object(obj));
    Op op;
    op.set_id(VESK_TRY(next_id()));
    op.obj = o->make_op;
    op.action = action;
    op.set_value(values().store(value));
    std::vector<OpId> pred;
    if (auto* key = std::get_if<std::string>(&prop)) {
      if (o->seq) return vesk::fail(obj.to_string() + " is not a map");
      if (!valid_utf8(*key)) return vesk::fail("key is not UTF-8");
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
    const Object* o = VESK_TRY(object(obj));
    if (!o->seq) return vesk::fail(obj.to_string() + " is not a list or text");
    Cursor ref = VESK_TRY(insert_ref(*o, index, o->type == ObjType::text));
    Op op;
    op.set_id(VESK_TRY(next_id()));
    op.obj = o->make_op;
    op.insert = true;
    op.set_elem(ref.is_head() ? kHead : o->seq->at(ref).insert_op);
    op.action = action;
    op.set_value(values().store(value));
    OpId id = op.id();
    apply(std::move(op));
    return id;
  }

  vesk::Result<void> del(const ObjId& obj, const Prop& prop) {
    const Object* o = VESK_TRY(object(obj));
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

}  // namespace automerge::detail
