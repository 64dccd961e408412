#include "change_codec.h"

#include <algorithm>
#include <limits>
#include <map>

#include "columns.h"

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
constexpr std::uint32_t kValRaw = column_spec(5, kValueRaw);
constexpr std::uint32_t kPredGroup = column_spec(7, kGroup);
constexpr std::uint32_t kPredActor = column_spec(7, kActor);
constexpr std::uint32_t kPredCtr = column_spec(7, kDelta);
constexpr std::uint32_t kExpand = column_spec(9, kBool);
constexpr std::uint32_t kMarkName = column_spec(10, kString);

}  // namespace

std::uint64_t max_rows_for(std::size_t chunk_bytes) {
  return std::max<std::uint64_t>(std::uint64_t(1) << 16, std::uint64_t(chunk_bytes) * 64);
}

vesk::Result<void> read_column_layout(Reader& in, std::vector<std::pair<std::uint32_t, std::uint64_t>>& layout) {
  std::uint64_t count = in.uleb();
  if (!in.ok() || count > in.remaining()) return vesk::fail("bad column count");
  std::uint32_t previous = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t spec = in.uleb();
    std::uint64_t len = in.uleb();
    if (!in.ok()) return vesk::fail("truncated column layout");
    if (spec > 0xffffffff) return vesk::fail("bad column specification");
    if (i > 0 && (spec & ~std::uint64_t(kDeflateBit)) <= (previous & ~kDeflateBit)) return vesk::fail("columns out of order");
    previous = static_cast<std::uint32_t>(spec);
    layout.emplace_back(static_cast<std::uint32_t>(spec), len);
  }
  return {};
}

// Reads the data of the columns named in `layout`, inflating compressed ones; keyed by their
// specification without the compression bit.
vesk::Result<std::map<std::uint32_t, Bytes>> read_column_data(Reader& in, const std::vector<std::pair<std::uint32_t, std::uint64_t>>& layout) {
  std::map<std::uint32_t, Bytes> columns;
  for (auto [spec, len] : layout) {
    auto data = in.take(len);
    if (!in.ok()) return vesk::fail("column data shorter than its layout says");
    if (spec & kDeflateBit) {
      auto inflated = inflate_raw(data, kMaxInflated);
      if (!inflated) return vesk::fail(inflated.error().context("inflate column " + std::to_string(spec)));
      columns[spec & ~kDeflateBit] = std::move(*inflated);
    } else {
      columns[spec] = Bytes(data.begin(), data.end());
    }
  }
  return columns;
}

static std::span<const std::uint8_t> column(const std::map<std::uint32_t, Bytes>& cols, std::uint32_t spec) {
  auto it = cols.find(spec);
  if (it == cols.end()) return {};
  return it->second;
}

static vesk::Result<ChangeData> decode_contents(std::span<const std::uint8_t> contents, std::size_t budget) {
  ChangeData out;
  Change& meta = out.meta;
  Reader in(contents);
  std::uint64_t ndeps = in.uleb();
  if (!in.ok() || ndeps > in.remaining() / 32) return vesk::fail("bad dependency count");
  for (std::uint64_t i = 0; i < ndeps; ++i) {
    auto h = in.take(32);
    ChangeHash hash;
    std::copy(h.begin(), h.end(), hash.bytes.begin());
    meta.deps.push_back(hash);
  }
  auto actor = in.take(in.uleb());
  meta.seq = in.uleb();
  meta.start_op = in.uleb();
  meta.time = in.sleb();
  auto message = in.take(in.uleb());
  if (!in.ok()) return vesk::fail("truncated change header");
  if (meta.seq == 0) return vesk::fail("change sequence number 0");
  if (meta.start_op == 0) return vesk::fail("change start op 0");
  meta.actor = ActorId(std::vector<std::uint8_t>(actor.begin(), actor.end()));
  if (!message.empty()) {
    std::string m(as_string_view(message));
    if (!valid_utf8(m)) return vesk::fail("change message is not UTF-8");
    meta.message = std::move(m);
  }
  out.actors.push_back(meta.actor);
  std::uint64_t nactors = in.uleb();
  if (!in.ok() || nactors > in.remaining()) return vesk::fail("bad actor count");
  for (std::uint64_t i = 0; i < nactors; ++i) {
    auto a = in.take(in.uleb());
    out.actors.emplace_back(std::vector<std::uint8_t>(a.begin(), a.end()));
  }
  if (!in.ok()) return vesk::fail("truncated actor table");
  std::vector<std::pair<std::uint32_t, std::uint64_t>> layout;
  if (auto r = read_column_layout(in, layout); !r) return vesk::fail(r.error());
  auto cols = read_column_data(in, layout);
  if (!cols) return vesk::fail(cols.error());
  auto extra = in.rest();
  meta.extra_bytes.assign(extra.begin(), extra.end());

  // Every operation has an action, so the action column says how many there are.
  auto rows = RleDecoder<std::uint64_t>::count(column(*cols, kAction), max_rows_for(budget));
  if (!rows) return vesk::fail("bad or oversized action column");
  if (*rows > std::numeric_limits<std::uint64_t>::max() - meta.start_op) return vesk::fail("operation counters overflow");

  RleDecoder<std::uint64_t> obj_actor(column(*cols, kObjActor)), obj_ctr(column(*cols, kObjCtr));
  RleDecoder<std::uint64_t> key_actor(column(*cols, kKeyActor));
  DeltaDecoder key_ctr(column(*cols, kKeyCtr));
  RleDecoder<std::string> key_str(column(*cols, kKeyStr));
  BoolDecoder insert(column(*cols, kInsert));
  RleDecoder<std::uint64_t> action(column(*cols, kAction));
  ValueDecoder value(column(*cols, kValMeta), column(*cols, kValRaw));
  RleDecoder<std::uint64_t> pred_group(column(*cols, kPredGroup)), pred_actor(column(*cols, kPredActor));
  DeltaDecoder pred_ctr(column(*cols, kPredCtr));
  BoolDecoder expand(column(*cols, kExpand));
  RleDecoder<std::string> mark_name(column(*cols, kMarkName));

  const std::uint64_t nact = out.actors.size();
  auto actor_ok = [&](std::uint64_t a) { return a < nact; };
  out.ops.reserve(*rows);
  std::uint64_t preds_left = column(*cols, kPredCtr).size() * 64 + 1024;
  for (std::uint64_t i = 0; i < *rows; ++i) {
    OpRow op;
    op.id = {meta.start_op + i, 0};
    auto oa = obj_actor.next();
    auto oc = obj_ctr.next();
    if (oa.has_value() != oc.has_value()) return vesk::fail("object actor and counter disagree");
    if (oa) {
      if (!actor_ok(*oa) || *oc == 0) return vesk::fail("bad object id");
      op.obj = {*oc, static_cast<std::uint32_t>(*oa)};
    }
    auto ka = key_actor.next();
    auto kc = key_ctr.next();
    auto ks = key_str.next();
    if (ks) {
      if (ka || kc) return vesk::fail("operation has both a string and an element key");
      if (!valid_utf8(*ks)) return vesk::fail("key is not UTF-8");
      op.key_is_string = true;
      op.key = std::move(*ks);
    } else if (kc) {
      if (*kc < 0) return vesk::fail("negative element counter");
      if (*kc == 0) {
        if (ka) return vesk::fail("head element with an actor");
      } else {
        if (!ka || !actor_ok(*ka)) return vesk::fail("bad element id");
        op.elem = {static_cast<std::uint64_t>(*kc), static_cast<std::uint32_t>(*ka)};
      }
    } else {
      return vesk::fail("operation without a key");
    }
    op.insert = insert.next();
    auto act = action.next();
    if (!act) return vesk::fail("operation without an action");
    if (*act > kMaxAction) return vesk::fail("unknown action " + std::to_string(*act));
    op.action = static_cast<Action>(*act);
    op.value = value.next();
    auto groups = pred_group.next().value_or(0);
    if (groups > preds_left) return vesk::fail("too many predecessors");
    preds_left -= groups;
    for (std::uint64_t g = 0; g < groups; ++g) {
      auto pa = pred_actor.next();
      auto pc = pred_ctr.next();
      if (!pa || !pc || !actor_ok(*pa) || *pc <= 0) return vesk::fail("bad predecessor id");
      op.pred.push_back({static_cast<std::uint64_t>(*pc), static_cast<std::uint32_t>(*pa)});
    }
    op.expand = expand.next();
    op.mark_name = mark_name.next();
    if (op.insert && op.key_is_string) return vesk::fail("insert into a map key");
    out.ops.push_back(std::move(op));
  }
  if (!obj_actor.ok() || !obj_ctr.ok() || !key_actor.ok() || !key_ctr.ok() || !key_str.ok() || !insert.ok() ||
      !action.ok() || !value.ok() || !pred_group.ok() || !pred_actor.ok() || !pred_ctr.ok() || !expand.ok() ||
      !mark_name.ok())
    return vesk::fail("malformed operation columns");
  meta.op_count = out.ops.size();
  return out;
}

vesk::Result<ChangeData> decode_change_chunk(const RawChunk& chunk) {
  Bytes inflated;
  std::span<const std::uint8_t> contents = chunk.contents;
  if (chunk.type == kCompressedChangeChunk) {
    auto r = inflate_raw(chunk.contents, kMaxInflated);
    if (!r) return vesk::fail(r.error().context("read a compressed change"));
    inflated = std::move(*r);
    contents = inflated;
  } else if (chunk.type != kChangeChunk) {
    return vesk::fail("not a change chunk");
  }
  ChangeHash hash = chunk_hash(kChangeChunk, contents);
  if (!std::equal(chunk.checksum.begin(), chunk.checksum.end(), hash.bytes.begin()))
    return vesk::fail("change checksum does not match its contents");
  auto data = decode_contents(contents, contents.size());
  if (!data) return vesk::fail(data.error().context("decode change"));
  data->meta.hash = hash;
  if (chunk.type == kChangeChunk)
    data->meta.bytes.assign(chunk.whole.begin(), chunk.whole.end());
  else
    data->meta.bytes = make_chunk(kChangeChunk, contents);
  return data;
}

Bytes ChangeEncoder::finish(const ChangeHeader& h, ChangeHash& hash) {
  std::vector<std::pair<std::uint32_t, Bytes>> cols;
  cols.reserve(14);
  auto add = [&](std::uint32_t spec, Bytes data) {
    if (!data.empty()) cols.emplace_back(spec, std::move(data));
  };
  add(kObjActor, obj_actor.finish());
  add(kObjCtr, obj_ctr.finish());
  add(kKeyActor, key_actor.finish());
  add(kKeyCtr, key_ctr.finish());
  add(kKeyStr, key_str.finish());
  add(kInsert, insert.finish());
  add(kAction, action.finish());
  add(kValMeta, value.finish_meta());
  add(kValRaw, value.finish_raw());
  add(kPredGroup, pred_group.finish());
  add(kPredActor, pred_actor.finish());
  add(kPredCtr, pred_ctr.finish());
  if (any_mark) {
    add(kExpand, expand.finish());
    add(kMarkName, mark_name.finish());
  }
  std::size_t size = 64 + h.deps->size() * 32 + h.author->bytes().size() + h.message.size() + (h.extra ? h.extra->size() : 0);
  for (const ActorId* a : h.others) size += a->bytes().size() + 2;
  for (const auto& c : cols) size += c.second.size() + 6;
  Bytes body;
  body.reserve(size);
  write_uleb(body, h.deps->size());
  for (const auto& d : *h.deps) write_bytes(body, d.bytes);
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
  write_uleb(body, cols.size());
  for (const auto& [spec, data] : cols) {
    write_uleb(body, spec);
    write_uleb(body, data.size());
  }
  for (const auto& [spec, data] : cols) write_bytes(body, data);
  if (h.extra) write_bytes(body, *h.extra);
  return make_chunk(kChangeChunk, body, &hash);
}

void encode_change(ChangeData& change) {
  Change& meta = change.meta;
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
  h.deps = &meta.deps;
  h.author = &change.actors[0];
  h.seq = meta.seq;
  h.start_op = meta.start_op;
  h.time = meta.time;
  std::string msg = meta.message.value_or("");
  h.message = msg;
  for (std::size_t i = 1; i < change.actors.size(); ++i) h.others.push_back(&change.actors[i]);
  h.extra = &meta.extra_bytes;
  meta.op_count = change.ops.size();
  meta.bytes = enc.finish(h, meta.hash);
}

}  // namespace automerge::detail
