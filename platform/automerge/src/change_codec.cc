/*
 * Decodes change chunks into metadata, an actor table and operation rows, and encodes recorded
 * changes from an op set back into change chunks. Decoding checks the checksum, reads the header,
 * the actor table and the column layout, then steps every column decoder once per row, checking
 * ids, counters and actor indexes and charging rows and predecessors to a DecodeBudget.
 * shaped_to_encode_back then decides whether the chunk could later be rebuilt from its operations,
 * which sets its ChunkForm. Encoding builds a per-change actor table (the author at 0, the others
 * sorted by bytes), feeds each operation to ChangeEncoder's column encoders and writes header,
 * layout and columns in the order decoding reads them. ChangeReencoder reuses one encoder and
 * buffer, resetting it before each change, to compare or hash many changes.
 */
#include "change_codec.h"

#include "op_set.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <variant>

#include "columns.h"
#include "vesk/error.h"

namespace automerge::detail {

namespace {

// Operation columns of a change chunk.
constexpr std::uint32_t kObjActor = column_spec(0, kActor);
constexpr std::uint32_t kObjCtr = column_spec(0, kUleb);
constexpr std::uint32_t kKeyActor = column_spec(1, kActor);
constexpr std::uint32_t kKeyCtr = column_spec(1, kDelta);
constexpr std::uint32_t kKeyStr = column_spec(1, kString);
constexpr std::uint32_t kInsert = column_spec(3, kBool);
constexpr std::uint32_t kAction = column_spec(4, kUleb);
constexpr std::uint32_t kValMeta = column_spec(5, kValueMeta);
// Value metadata and raw value bytes share column id 5; decode_contents refuses a raw column that
// comes without its metadata column.
constexpr std::uint32_t kValRaw = column_spec(5, kValueRaw);
// The group column gives each operation's number of predecessors; the actor and counter columns of
// id 7 hold that many entries per operation, one after another.
constexpr std::uint32_t kPredGroup = column_spec(7, kGroup);
constexpr std::uint32_t kPredActor = column_spec(7, kActor);
constexpr std::uint32_t kPredCtr = column_spec(7, kDelta);
constexpr std::uint32_t kExpand = column_spec(9, kBool);
constexpr std::uint32_t kMarkName = column_spec(10, kString);

}  // namespace

vesk::Result<void> read_column_layout(Reader& in, ColumnLayout& layout) {
  // Each layout entry takes at least one byte, so a count above the remaining bytes cannot be
  // real; refusing it bounds the loop before any entry is read.
  std::uint64_t count = in.uleb_strict();
  if (!in.ok() || count > in.remaining()) return vesk::fail("bad column count");
  std::uint32_t previous = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t spec = in.uleb_strict();
    std::uint64_t len = in.uleb_strict();
    if (!in.ok()) return vesk::fail("truncated column layout, or a number in it not in its shortest form");
    // Specifications are kept as 32-bit values, so a larger one cannot be represented.
    if (spec > 0xffffffff) return vesk::fail("bad column specification");
    // Specifications must strictly increase once the compression bit is masked off, so one column
    // cannot appear twice, once plain and once compressed: 0x13 followed by 0x13 with the bit set
    // is refused.
    if (i > 0 && (spec & ~std::uint64_t(kDeflateBit)) <= (previous & ~kDeflateBit)) return vesk::fail("columns out of order");
    previous = static_cast<std::uint32_t>(spec);
    layout.emplace_back(static_cast<std::uint32_t>(spec), len);
  }
  return {};
}

vesk::Result<Columns> read_column_data(Reader& in, const ColumnLayout& layout, DecodeBudget& budget) {
  Columns columns;
  for (auto [spec, len] : layout) {
    // The data of each column follows the layout in layout order, each as long as its entry says.
    auto data = in.take(len);
    if (!in.ok()) return vesk::fail("column data shorter than its layout says");
    if (spec & kDeflateBit) {
      auto inflated = VESK_TRY_CONTEXT(inflate_raw(data, budget), "inflate column " + std::to_string(spec));
      // Inflated buffers go into a deque because appending to it leaves earlier elements in place,
      // so the spans already stored in by_spec stay valid.
      columns.inflated.push_back(std::move(inflated));
      columns.by_spec[spec & ~kDeflateBit] = columns.inflated.back();
    } else {
      columns.by_spec[spec] = data;
    }
  }
  return columns;
}

std::span<const std::uint8_t> Columns::operator[](std::uint32_t spec) const {
  auto it = by_spec.find(spec);
  if (it == by_spec.end()) return {};
  return it->second;
}

vesk::Result<std::uint64_t> count_rows(std::span<const std::uint8_t> action_column, DecodeBudget& budget, std::uint64_t weight) {
  // The count stops once the column claims more rows than the budget can pay for at `weight` each:
  // with 300 operations left and weight 3, counting stops above 100 rows, and 100 rows then take
  // all 300.
  auto rows = RleDecoder<std::uint64_t>::count(action_column, budget.operations_left() / weight);
  if (rows.outcome == decltype(rows)::malformed) return vesk::fail("malformed action column");
  // Asking the budget for the largest possible amount makes it fail with its own over-limit error,
  // so both paths report the same message.
  if (rows.outcome == decltype(rows)::over_limit) return vesk::fail(budget.take_operations(UINT64_MAX).error());
  VESK_TRY(budget.take_operations(rows.rows * weight));
  return rows.rows;
}

namespace {

vesk::Result<void> counter_in_range(std::uint64_t counter) {
  if (counter > kMaxCounter) return vesk::fail("counter too large: " + std::to_string(counter));
  return {};
}

vesk::Result<ChangeData> decode_contents(std::span<const std::uint8_t> contents, DecodeBudget& budget) {
  ChangeData out;
  Change& meta = out.meta;
  Reader in(contents);
  std::uint64_t ndeps = in.uleb_strict();
  // Each dependency is 32 bytes, so a count above a 32nd of what remains is refused before
  // `reserve` could allocate for it.
  if (!in.ok() || ndeps > in.remaining() / 32) return vesk::fail("bad dependency count");
  meta.deps.reserve(ndeps);
  for (std::uint64_t i = 0; i < ndeps; ++i) {
    // A short read here is not checked on its own: the `in.ok()` check after the header fields
    // catches it.
    auto h = in.take(32);
    ChangeHash hash;
    std::copy(h.begin(), h.end(), hash.bytes.begin());
    meta.deps.push_back(hash);
  }
  auto actor = in.take(in.uleb_strict());
  meta.seq = in.uleb_strict();
  meta.start_op = in.uleb_strict();
  meta.time = in.sleb_strict();
  auto message = in.take(in.uleb_strict());
  if (!in.ok()) return vesk::fail("truncated change header, or a number in it not in its shortest form");
  // Sequence numbers and start ops begin at 1, so 0 in either is refused.
  if (meta.seq == 0) return vesk::fail("change sequence number 0");
  if (meta.start_op == 0) return vesk::fail("change start op 0");
  // Even a change without operations says where its author's counters stand after it: the start
  // op itself must be a counter a document can hold.
  if (meta.start_op > kMaxCounter) return vesk::fail("counter too large: start op " + std::to_string(meta.start_op));
  meta.actor = ActorId(std::vector<std::uint8_t>(actor.begin(), actor.end()));
  if (!message.empty()) {
    std::string m(as_string_view(message));
    if (!valid_utf8(m)) return vesk::fail("change message is not UTF-8");
    meta.message = std::move(m);
  }
  // The author is entry 0 of the actor table, so actor index 0 in the columns means the author and
  // listed actors are numbered from 1.
  out.actors.push_back(meta.actor);
  std::uint64_t nactors = in.uleb_strict();
  // Each listed actor takes at least its length byte, which bounds the count by the bytes left.
  if (!in.ok() || nactors > in.remaining()) return vesk::fail("bad actor count");
  for (std::uint64_t i = 0; i < nactors; ++i) {
    auto a = in.take(in.uleb_strict());
    if (!in.ok()) return vesk::fail("truncated actor table");
    out.actors.emplace_back(std::vector<std::uint8_t>(a.begin(), a.end()));
  }
  ColumnLayout layout;
  VESK_TRY(read_column_layout(in, layout));
  // Columns of a change chunk must be stored plain; read_column_data would otherwise inflate them.
  for (auto [spec, len] : layout)
    if (spec & kDeflateBit) return vesk::fail("a change chunk holds a compressed column (" + std::to_string(spec) + ")");
  const Columns cols = VESK_TRY(read_column_data(in, layout, budget));
  if (!cols[kValRaw].empty() && cols.by_spec.find(kValMeta) == cols.by_spec.end())
    return vesk::fail("value column without its metadata column");
  // Bytes after the column data are kept as extra bytes, so the change can be saved with them.
  auto extra = in.rest();
  meta.extra_bytes.assign(extra.begin(), extra.end());

  // Every operation has an action, so the action column says how many there are.
  // The rows of a change are held beside the operations they become until it is applied, at
  // about three times the memory of an operation of a document chunk: they count three times.
  const std::uint64_t rows = VESK_TRY(count_rows(cols[kAction], budget, 3));
  // The last operation's counter is start_op + rows - 1 and must not pass kMaxCounter; subtracting
  // instead of adding cannot wrap because start_op was already bounded. With start_op 0xfffffffe,
  // 2 rows end at 0xffffffff and pass, 3 rows are refused.
  if (rows > 0 && rows - 1 > kMaxCounter - meta.start_op)
    return vesk::fail("counter too large: the change's operations go past " + std::to_string(kMaxCounter));

  // One decoder per column, all advanced together once per row; a column that is absent decodes
  // from an empty span.
  RleDecoder<std::uint64_t> obj_actor(cols[kObjActor]), obj_ctr(cols[kObjCtr]);
  RleDecoder<std::uint64_t> key_actor(cols[kKeyActor]);
  DeltaDecoder key_ctr(cols[kKeyCtr]);
  RleDecoder<std::string> key_str(cols[kKeyStr]);
  BoolDecoder insert(cols[kInsert]);
  RleDecoder<std::uint64_t> action(cols[kAction]);
  ValueDecoder value(cols[kValMeta], cols[kValRaw]);
  RleDecoder<std::uint64_t> pred_group(cols[kPredGroup]), pred_actor(cols[kPredActor]);
  DeltaDecoder pred_ctr(cols[kPredCtr]);
  BoolDecoder expand(cols[kExpand]);
  RleDecoder<std::string> mark_name(cols[kMarkName]);

  const std::uint64_t nact = out.actors.size();
  // Valid actor indexes cover the author at 0 and every listed actor after it.
  auto actor_ok = [&](std::uint64_t a) { return a < nact; };
  auto null_in = [](const char* column) { return vesk::fail(std::string("unexpected null in column ") + column); };
  // Rows are added as they are decoded: the count above is only what the columns claim.
  out.ops.reserve(std::min<std::uint64_t>(rows, 1024));
  for (std::uint64_t i = 0; i < rows; ++i) {
    OpRow op;
    // The operation's own id is the author's (index 0) and numbered from start_op by its position
    // in the change.
    op.id = {meta.start_op + i, 0};
    // An object needs both halves of its id; with either missing the operation is on the root.
    auto oa = obj_actor.next();
    auto oc = obj_ctr.next();
    if (oa && oc) {
      // Counter 0 is the root, which is written as nulls, so an explicit object id with counter 0
      // is refused.
      if (!actor_ok(*oa) || *oc == 0) return vesk::fail("bad object id");
      VESK_TRY(counter_in_range(*oc));
      op.obj = {*oc, static_cast<std::uint32_t>(*oa)};
    }
    auto ka = key_actor.next();
    auto kc = key_ctr.next();
    auto ks = key_str.next();
    // A string key makes a map key; an operation naming both a string and an element key is
    // refused.
    if (ks) {
      if (ka || kc) return vesk::fail("operation has both a string and an element key");
      if (!valid_utf8(*ks)) return vesk::fail("key is not UTF-8");
      op.key_is_string = true;
      op.key = std::move(*ks);
    } else if (kc) {
      if (*kc < 0) return vesk::fail("negative element counter");
      VESK_TRY(counter_in_range(static_cast<std::uint64_t>(*kc)));
      // Element counter 0 is the head of a list and carries no actor; any other element counter
      // needs a valid actor.
      if (*kc == 0) {
        if (ka) return vesk::fail("head element with an actor");
      } else {
        if (!ka || !actor_ok(*ka)) return vesk::fail("bad element id");
        op.elem = {static_cast<std::uint64_t>(*kc), static_cast<std::uint32_t>(*ka)};
      }
    } else {
      // An operation with neither a string nor an element key has no key at all.
      return null_in("key");
    }
    auto ins = insert.next_or_null();
    if (!ins) return null_in("insert");
    op.insert = *ins;
    auto act = action.next();
    if (!act) return null_in("action");
    // Actions above kMaxAction are refused rather than kept, since op.action must be a value of
    // Action.
    if (*act > kMaxAction) return vesk::fail("unknown action " + std::to_string(*act));
    op.action = static_cast<Action>(*act);
    auto v = value.next_or_null();
    if (!v) return null_in("value");
    op.value = std::move(*v);
    auto groups = pred_group.next();
    if (!groups) return null_in("pred:num");
    if (*groups > 0) {
      // Predecessors are charged to the budget before any are stored; the reserve is capped at 64
      // because the count is only what the column claims.
      VESK_TRY(budget.take_references(*groups));
      op.pred.reserve(std::min<std::uint64_t>(*groups, 64));
    }
    for (std::uint64_t g = 0; g < *groups; ++g) {
      auto pa = pred_actor.next();
      auto pc = pred_ctr.next();
      if (!pa) return null_in("pred:actor");
      if (!pc) return null_in("pred:counter");
      if (!actor_ok(*pa)) return vesk::fail("bad predecessor actor");
      if (*pc < 0) return vesk::fail("negative predecessor counter");
      VESK_TRY(counter_in_range(static_cast<std::uint64_t>(*pc)));
      op.pred.push_back({static_cast<std::uint64_t>(*pc), static_cast<std::uint32_t>(*pa)});
      // A predecessor decoder in error ends the loop; the check after the row loop turns that into
      // the failure.
      if (!pred_actor.ok() || !pred_ctr.ok()) break;
    }
    op.expand = expand.next();
    op.mark_name = mark_name.next();
    out.ops.push_back(std::move(op));
    if (!key_str.ok() || !value.ok() || !action.ok()) break;  // reported below, before a long column ends
  }
  // Any decoder left in error, including one that broke a loop early, fails the whole change.
  if (!obj_actor.ok() || !obj_ctr.ok() || !key_actor.ok() || !key_ctr.ok() || !key_str.ok() || !insert.ok() ||
      !action.ok() || !value.ok() || !pred_group.ok() || !pred_actor.ok() || !pred_ctr.ok() || !expand.ok() ||
      !mark_name.ok())
    return vesk::fail("malformed operation columns");
  // op_count is the number of rows actually decoded and kept.
  meta.op_count = out.ops.size();
  return out;
}

// Whether the decoded change has the shape of one that encodes back to its bytes: deps, actors and
// predecessors in order, every actor used, nothing a document chunk loses. A change that does not
// (or whose operations, once applied, encode to another hash: padded numbers, runs split where
// they need not be, columns the format does not know...) is valid, but a document chunk can only
// hold what encodes back to the same hash, so its chunk has to be kept and saved as it came.
bool shaped_to_encode_back(const ChangeData& change) {
  // The encoder writes deps as given and the op set gives them sorted, so unsorted deps could not
  // come back.
  if (!std::is_sorted(change.meta.deps.begin(), change.meta.deps.end())) return false;
  const auto& actors = change.actors;
  // Other actors must not repeat the author and must be strictly ascending, as change_actor_table
  // produces them; entry 0 is the author and is not ordered against the rest. [A, C, B] fails at i
  // = 2.
  for (std::size_t i = 1; i < actors.size(); ++i) {
    if (actors[i] == actors[0]) return false;
    if (i > 1 && !(actors[i - 1] < actors[i])) return false;
  }
  // change_actor_table lists only actors the operations mention, so a listed actor nothing uses
  // would be dropped on encoding.
  std::vector<bool> used(actors.size(), false);
  for (std::size_t i = 0; i < change.ops.size(); ++i) {
    const OpRow& op = change.ops[i];
    const std::uint64_t own_counter = change.meta.start_op + i;
    if (op.obj.counter) used[op.obj.actor] = true;
    if (!op.key_is_string && op.elem.counter) used[op.elem.actor] = true;
    for (std::size_t k = 0; k < op.pred.size(); ++k) {
      // A predecessor that cannot exist yet (counter 0, or the author's own counters from this
      // operation on) is lost in a document chunk, where predecessors are told by successors. An
      // earlier operation of the same change is a real predecessor: text typed and deleted again.
      if (op.pred[k].counter == 0 || (op.pred[k].actor == 0 && op.pred[k].counter >= own_counter)) return false;
      used[op.pred[k].actor] = true;
      if (k > 0) {
        const RowId& a = op.pred[k - 1];
        const RowId& b = op.pred[k];
        // Predecessors must ascend by counter, ties ordered by actor bytes rather than by table
        // index.
        if (a.counter > b.counter || (a.counter == b.counter && actors[b.actor] < actors[a.actor])) return false;
      }
    }
    // A deletion lives in a document chunk only as the successor entries of what it deletes: one
    // that deletes nothing is lost there, and a value it carries is not kept.
    if (op.action == Action::del && (op.pred.empty() || !std::holds_alternative<Null>(op.value))) return false;
    // What operations other than marks carry in the mark columns is not kept.
    if (op.action != Action::mark && (op.expand || op.mark_name)) return false;
  }
  // Entry 0 is skipped: the author is always in the table whether or not an operation refers to
  // it.
  for (std::size_t i = 1; i < actors.size(); ++i)
    if (!used[i]) return false;
  return true;
}

}  // namespace

vesk::Result<ChangeData> decode_change_chunk(const RawChunk& chunk, DecodeBudget& budget) {
  Bytes inflated;
  std::span<const std::uint8_t> contents = chunk.contents;
  // A compressed chunk is inflated against the same budget; only its contents are hashed, as if it
  // were a plain change chunk.
  if (chunk.type == kCompressedChangeChunk) {
    inflated = VESK_TRY_CONTEXT(inflate_raw(chunk.contents, budget), "read a compressed change");
    contents = inflated;
  } else if (chunk.type != kChangeChunk) {
    return vesk::fail("not a change chunk");
  }
  ChangeHash hash = chunk_hash(kChangeChunk, contents);
  // The stored checksum is compared with the leading bytes of the hash, as many as the checksum
  // holds.
  if (!std::equal(chunk.checksum.begin(), chunk.checksum.end(), hash.bytes.begin()))
    return vesk::fail("change checksum does not match its contents");
  auto data = VESK_TRY_CONTEXT(decode_contents(contents, budget), "decode change " + hash.hex());
  data.meta.hash = hash;
  // Chunks shaped to encode back are still unchecked: whether they really do is decided when the
  // change is applied.
  data.form = shaped_to_encode_back(data) ? ChunkForm::unchecked : ChunkForm::own;
  // meta.bytes always holds an uncompressed change chunk: the bytes received, or one rebuilt from
  // the inflated contents.
  if (chunk.type == kChangeChunk)
    data.meta.bytes.assign(chunk.whole.begin(), chunk.whole.end());
  else
    data.meta.bytes = make_chunk(kChangeChunk, contents);
  return data;
}

vesk::Result<ChangeData> decode_change_chunk(const RawChunk& chunk) {
  DecodeBudget budget;
  // The budget lives only for this call, so a change decoded alone gets the default limits.
  return guard_allocation("decode change", [&] { return decode_change_chunk(chunk, budget); });
}

Bytes ChangeEncoder::finish(const ChangeHeader& h, ChangeHash& hash) {
  Bytes body;
  finish_body(h, body);
  return make_chunk(kChangeChunk, body, &hash);
}

void ChangeEncoder::finish_body(const ChangeHeader& h, Bytes& body) {
  // One slot per column constant, fourteen in all, so every column fits without allocating.
  std::array<std::pair<std::uint32_t, std::span<const std::uint8_t>>, 14> cols;
  std::size_t ncols = 0;
  auto add = [&](std::uint32_t spec, std::span<const std::uint8_t> data) {
    // Empty columns are left out of the layout; the calls below follow ascending column ids, as a
    // reader of the layout requires.
    if (!data.empty()) cols[ncols++] = {spec, data};
  };
  add(kObjActor, obj_actor.finish_in_place());
  add(kObjCtr, obj_ctr.finish_in_place());
  add(kKeyActor, key_actor.finish_in_place());
  add(kKeyCtr, key_ctr.finish_in_place());
  add(kKeyStr, key_str.finish_in_place());
  add(kInsert, insert.finish_in_place());
  add(kAction, action.finish_in_place());
  add(kValMeta, value.finish_meta_in_place());
  add(kValRaw, value.raw());
  add(kPredGroup, pred_group.finish_in_place());
  add(kPredActor, pred_actor.finish_in_place());
  add(kPredCtr, pred_ctr.finish_in_place());
  // With marks the expansion column is written even when all false; without, the mark columns
  // are left out unless an operation other than a mark carries something in them.
  const auto expand_bytes = expand.finish_in_place(), mark_bytes = mark_name.finish_in_place();
  if (any_mark || !expand_bytes.empty() || !mark_bytes.empty()) {
    add(kExpand, expand_bytes);
    add(kMarkName, mark_bytes);
  }
  // Only a reserve estimate: 64 bytes for the header numbers and a few bytes per actor and column
  // entry for their lengths. Too low costs only a reallocation.
  std::size_t size = 64 + h.deps.size() * 32 + h.author->bytes().size() + h.message.size() + (h.extra ? h.extra->size() : 0);
  for (const ActorId* a : h.others) size += a->bytes().size() + 2;
  for (std::size_t k = 0; k < ncols; ++k) size += cols[k].second.size() + 6;
  body.clear();
  body.reserve(size);
  // The order here is the order decode_contents reads: deps, author, seq, start op, time, message,
  // other actors, column layout, column data, extra bytes.
  write_uleb(body, h.deps.size());
  for (const auto& d : h.deps) write_bytes(body, d.bytes);
  write_uleb(body, h.author->bytes().size());
  write_bytes(body, h.author->bytes());
  write_uleb(body, h.seq);
  write_uleb(body, h.start_op);
  write_sleb(body, h.time);
  write_uleb(body, h.message.size());
  write_bytes(body, h.message);
  write_uleb(body, h.others.size());
  for (const ActorId* a : h.others) {
    write_uleb(body, a->bytes().size());
    write_bytes(body, a->bytes());
  }
  write_uleb(body, ncols);
  for (std::size_t k = 0; k < ncols; ++k) {
    write_uleb(body, cols[k].first);
    write_uleb(body, cols[k].second.size());
  }
  for (std::size_t k = 0; k < ncols; ++k) write_bytes(body, cols[k].second);
  if (h.extra) write_bytes(body, *h.extra);
}

// Every encoder is cleared and any_mark set back, so nothing of a previous change reaches the next
// one.
void ChangeEncoder::reset() {
  obj_actor.reset();
  obj_ctr.reset();
  key_actor.reset();
  action.reset();
  pred_group.reset();
  pred_actor.reset();
  key_ctr.reset();
  pred_ctr.reset();
  key_str.reset();
  mark_name.reset();
  insert.reset();
  expand.reset();
  value.reset();
  any_mark = false;
}

// ---- recorded changes, encoded from an op set's arena ----

namespace {

// The side parts of a recorded change for encoding it (its received chunk left out).
ChangeExtras encoding_extras(const OpSet& set, const StoredChange& c) {
  ChangeExtras x;
  // Message and extra bytes are taken only when the log keeps extras for the change; otherwise
  // they stay empty.
  x.start_op = set.start_op_of(c);
  x.time = set.log().time_of(c);
  x.seq = set.log().seq_of(c);
  if (const ChangeExtras* kept = set.log().extras_of(c)) {
    x.message = kept->message;
    x.extra = kept->extra;
  }
  return x;
}

}  // namespace


ChangeData decoded_change(const OpSet& set, const StoredChange& c) {
  ChangeData out;
  out.meta = reported_change(set, c);
  const ChangeExtras* kept = set.log().extras_of(c);
  // A kept raw chunk means the change was received in a form of its own; without one its chunk is
  // what its operations encode to.
  out.form = kept && !kept->raw.empty() ? ChunkForm::own : ChunkForm::encodes_back;
  std::vector<std::uint32_t> local;
  const auto others = change_actor_table(set, c, local);
  out.actors.push_back(set.values().actor_at(c.actor));
  for (auto a : others) out.actors.push_back(set.values().actor_at(a));
  // Counter 0 (the root, or the head of a list) maps to an empty RowId; any other id has its actor
  // renumbered into the change's table.
  auto row_id = [&](OpId id) { return id.counter == 0 ? RowId{} : RowId{id.counter, local[id.actor]}; };
  out.ops.reserve(c.op_end - c.op_begin);
  for (auto i = c.op_begin; i < c.op_end; ++i) {
    const Op& op = set.ops()[i];
    OpRow row;
    row.id = row_id(op.id());
    row.obj = row_id(set.obj_id(op));
    if (op.on_key) {
      row.key_is_string = true;
      row.key = set.values().str(op.key());
    } else {
      row.elem = row_id(set.elem_id(op));
    }
    row.insert = op.insert;
    row.action = op.action;
    row.value = set.values().scalar(op.value());
    for (auto p : set.preds(i)) row.pred.push_back(row_id(p));
    row.expand = op.expand;
    if (const std::uint32_t name = set.mark_name(op); name != kNoString) row.mark_name = set.values().str(name);
    out.ops.push_back(std::move(row));
  }
  return out;
}

std::vector<std::uint32_t> change_actor_table(const OpSet& set, const StoredChange& c, std::vector<std::uint32_t>& local) {
  // The author comes first, then every other actor the operations mention, sorted by bytes.
  local.assign(set.values().actor_count(), kNoString);
  std::vector<std::uint32_t> others;
  auto note = [&](OpId id) {
    // The author is left out here and placed at 0 below; ids with counter 0 name no actor.
    if (id.counter != 0 && id.actor != c.actor && local[id.actor] == kNoString) {
      local[id.actor] = 0;
      others.push_back(id.actor);
    }
  };
  for (auto i = c.op_begin; i < c.op_end; ++i) {
    const Op& op = set.ops()[i];
    note(set.obj_id(op));
    if (!op.on_key) note(set.elem_id(op));
    for (auto p : set.preds(i)) note(p);
  }
  std::sort(others.begin(), others.end(), [&](auto a, auto b) { return set.values().actor_less(a, b); });
  local[c.actor] = 0;
  // With author X and others sorted to [Y, Z], local gives X 0, Y 1 and Z 2.
  for (std::uint32_t k = 0; k < others.size(); ++k) local[others[k]] = k + 1;
  return others;
}

namespace {

// Feeds the operations of the recorded change `c` to `enc`, their actors numbered by `local`
// (see change_actor_table).
void encode_ops(const OpSet& set, const StoredChange& c, const std::vector<std::uint32_t>& local, ChangeEncoder& enc) {
  for (auto i = c.op_begin; i < c.op_end; ++i) {
    const Op& op = set.ops()[i];
    const OpId obj = set.obj_id(op);
    // The root is written as a null object id; other objects as their counter with the actor's
    // table index.
    enc.obj(obj.counter, obj.counter ? local[obj.actor] : 0);
    if (op.on_key) {
      enc.key_string(set.values().str(op.key()));
    } else {
      const OpId elem = set.elem_id(op);
      enc.key_elem(elem.counter, elem.counter ? local[elem.actor] : 0);
    }
    enc.insert.append(op.insert);
    enc.action.append(static_cast<std::uint64_t>(op.action));
    // Stored strings are appended as strings directly; other values go through their scalar form.
    if (const std::string* s = set.values().string_of(op.value()))
      enc.value.append_string(*s);
    else
      enc.value.append(set.values().scalar(op.value()));
    const auto pred = set.preds(i);
    enc.pred_group.append(std::uint64_t(pred.size()));
    for (const OpId& p : pred) {
      enc.pred_actor.append(std::uint64_t(local[p.actor]));
      enc.pred_ctr.append(static_cast<std::int64_t>(p.counter));
    }
    enc.expand.append(op.expand);
    if (const std::uint32_t name = set.mark_name(op); name != kNoString)
      enc.mark_name.append(set.values().str(name));
    else
      enc.mark_name.append_null();
    // Any mark makes finish_body write the expansion and mark name columns even if they hold
    // nothing else.
    if (op.action == Action::mark) enc.any_mark = true;
  }
}

ChangeHeader header_of(const OpSet& set, const StoredChange& c, std::span<const ChangeHash> deps, const ChangeExtras& x,
                       std::span<const std::uint32_t> others) {
  // The header points into `set` and `x` (author, others, extra), so it is valid only while both
  // live.
  ChangeHeader h;
  h.deps = deps;
  h.author = &set.values().actor_at(c.actor);
  h.seq = x.seq;
  h.start_op = x.start_op;
  h.time = x.time;
  h.message = x.message ? std::string_view(*x.message) : std::string_view();
  for (auto a : others) h.others.push_back(&set.values().actor_at(a));
  h.extra = &x.extra;
  return h;
}

}  // namespace

Bytes encode_change_chunk(const OpSet& set, const StoredChange& c, std::span<const ChangeHash> deps,
                          const ChangeExtras& x, ChangeHash& hash) {
  std::vector<std::uint32_t> local;
  const auto others = change_actor_table(set, c, local);
  ChangeEncoder enc;
  encode_ops(set, c, local, enc);
  return enc.finish(header_of(set, c, deps, x, others), hash);
}

// The encoder is reset first, and local_ is refilled by change_actor_table, so each call starts
// from nothing but keeps the storage grown before.
void ChangeReencoder::encode(const OpSet& set, const StoredChange& c, std::span<const ChangeHash> deps,
                             const ChangeExtras& x) {
  enc_.reset();
  const auto others = change_actor_table(set, c, local_);
  encode_ops(set, c, local_, enc_);
  enc_.finish_body(header_of(set, c, deps, x, others), body_);
}

void ChangeReencoder::trim() {
  // Replacing the whole object frees every buffer once the body grew past kKeep, 1 MiB.
  if (body_.capacity() > kKeep) *this = ChangeReencoder();
}

bool ChangeReencoder::encodes_to(const OpSet& set, const StoredChange& c, std::span<const ChangeHash> deps,
                                 const ChangeExtras& x, std::span<const std::uint8_t> contents) {
  encode(set, c, deps, x);
  // Comparing the bytes directly avoids hashing the body just to compare it with the received
  // contents.
  const bool same = std::equal(body_.begin(), body_.end(), contents.begin(), contents.end());
  trim();
  return same;
}

ChangeHash ChangeReencoder::hash_of(const OpSet& set, const StoredChange& c, std::span<const ChangeHash> deps,
                                    const ChangeExtras& x) {
  encode(set, c, deps, x);
  // The hash is taken over the body alone, without building the chunk around it.
  const ChangeHash hash = chunk_hash(kChangeChunk, body_);
  trim();
  return hash;
}

Change reported_change(const OpSet& set, const StoredChange& c) {
  ChangeExtras x = encoding_extras(set, c);
  Change m;
  m.hash = c.hash;
  m.actor = set.values().actor_at(c.actor);
  m.seq = x.seq;
  m.start_op = x.start_op;
  m.time = x.time;
  m.deps = set.log().dep_hashes(c);
  m.op_count = c.op_end - c.op_begin;
  // A kept raw chunk is reported as it came; otherwise the chunk is encoded again from the arena.
  if (const ChangeExtras* kept = set.log().extras_of(c); kept && !kept->raw.empty()) {
    m.bytes = kept->raw;
  } else {
    ChangeHash h;
    m.bytes = encode_change_chunk(set, c, m.deps, x, h);
  }
  m.message = std::move(x.message);
  m.extra_bytes = std::move(x.extra);
  return m;
}

// The reference returned points either into the op set's log or into `scratch`, so the caller must
// keep both alive while using it.
const Bytes& change_chunk(const OpSet& set, const StoredChange& c, Bytes& scratch) {
  if (const ChangeExtras* kept = set.log().extras_of(c); kept && !kept->raw.empty()) return kept->raw;
  ChangeHash h;
  scratch = encode_change_chunk(set, c, set.log().dep_hashes(c), encoding_extras(set, c), h);
  return scratch;
}

}  // namespace automerge::detail
