/*
 * Builds a change chunk from hand-written operation rows by feeding each row into the columns of a
 * ChangeEncoder, then passing the header fields to `finish`, which yields the bytes and the hash.
 */
#include "change_rows.h"

#include <string>

namespace automerge::detail {

void encode_change(ChangeData& change) {
  // The count is set before encoding, from the rows themselves.
  change.meta.op_count = change.ops.size();
  change.meta.bytes = encode_change_bytes(change, change.meta.hash);
}

Bytes encode_change_bytes(const ChangeData& change, ChangeHash& hash) {
  const Change& meta = change.meta;
  ChangeEncoder enc;
  for (const OpRow& op : change.ops) {
    enc.obj(op.obj.counter, op.obj.actor);
    if (op.key_is_string)
      enc.key_string(op.key);
    else
      enc.key_elem(op.elem.counter, op.elem.actor);
    enc.insert.append(op.insert);
    enc.action.append(static_cast<std::uint64_t>(op.action));
    enc.value.append(op.value);
    // The count of predecessors comes first, then their actor and counter columns.
    enc.pred_group.append(std::uint64_t(op.pred.size()));
    for (const RowId& p : op.pred) {
      enc.pred_actor.append(std::uint64_t(p.actor));
      enc.pred_ctr.append(static_cast<std::int64_t>(p.counter));
    }
    enc.expand.append(op.expand);
    enc.mark_name.append(op.mark_name);
    if (op.action == Action::mark) enc.any_mark = true;
  }
  ChangeHeader h;
  h.deps = meta.deps;
  // The author is always actors[0], so `actors` must not be empty. A missing message encodes the
  // same as an empty one.
  h.author = &change.actors[0];
  h.seq = meta.seq;
  h.start_op = meta.start_op;
  h.time = meta.time;
  std::string msg = meta.message.value_or("");
  h.message = msg;
  for (std::size_t i = 1; i < change.actors.size(); ++i) h.others.push_back(&change.actors[i]);
  h.extra = &meta.extra_bytes;
  return enc.finish(h, hash);
}

}  // namespace automerge::detail
