#include "doc_codec.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "change_codec.h"
#include "columns.h"

namespace automerge::detail {

namespace {

// Change metadata columns of a document chunk.
constexpr std::uint32_t kChActor = column_spec(0, kActor);
constexpr std::uint32_t kChSeq = column_spec(0, kDelta);
constexpr std::uint32_t kChMaxOp = column_spec(1, kDelta);
constexpr std::uint32_t kChTime = column_spec(2, kDelta);
constexpr std::uint32_t kChMessage = column_spec(3, kString);
constexpr std::uint32_t kChDepsNum = column_spec(4, kGroup);
constexpr std::uint32_t kChDepsIndex = column_spec(4, kDelta);
constexpr std::uint32_t kChExtraMeta = column_spec(5, kValueMeta);
constexpr std::uint32_t kChExtraRaw = column_spec(5, kValueRaw);

// Operation columns of a document chunk.
constexpr std::uint32_t kObjActor = column_spec(0, kActor);
constexpr std::uint32_t kObjCtr = column_spec(0, kUleb);
constexpr std::uint32_t kKeyActor = column_spec(1, kActor);
constexpr std::uint32_t kKeyCtr = column_spec(1, kDelta);
constexpr std::uint32_t kKeyStr = column_spec(1, kString);
constexpr std::uint32_t kIdActor = column_spec(2, kActor);
constexpr std::uint32_t kIdCtr = column_spec(2, kDelta);
constexpr std::uint32_t kInsert = column_spec(3, kBool);
constexpr std::uint32_t kAction = column_spec(4, kUleb);
constexpr std::uint32_t kValMeta = column_spec(5, kValueMeta);
constexpr std::uint32_t kValRaw = column_spec(5, kValueRaw);
constexpr std::uint32_t kSuccNum = column_spec(8, kGroup);
constexpr std::uint32_t kSuccActor = column_spec(8, kActor);
constexpr std::uint32_t kSuccCtr = column_spec(8, kDelta);
constexpr std::uint32_t kExpand = column_spec(9, kBool);
constexpr std::uint32_t kMarkName = column_spec(10, kString);

// Columns longer than this are stored compressed, as the reference does.
constexpr std::size_t kDeflateThreshold = 256;

std::span<const std::uint8_t> column(const std::map<std::uint32_t, Bytes>& cols, std::uint32_t spec) {
  auto it = cols.find(spec);
  if (it == cols.end()) return {};
  return it->second;
}

struct DocChange {
  std::uint32_t actor = 0;
  std::uint64_t seq = 0;
  std::uint64_t max_op = 0;
  std::int64_t time = 0;
  std::optional<std::string> message;
  std::vector<std::uint64_t> deps;  // indexes of earlier changes
  Bytes extra;
};

struct IdKey {
  std::uint64_t counter;
  std::uint32_t actor;
  bool operator==(const IdKey&) const = default;
};
struct IdKeyHash {
  std::size_t operator()(const IdKey& k) const noexcept { return std::hash<std::uint64_t>()(k.counter * 0x9e3779b97f4a7c15ULL ^ k.actor); }
};

}  // namespace

namespace {
vesk::Result<void> load_document(OpSet& doc, const RawChunk& chunk, bool direct);
}

vesk::Result<void> load_document_chunk(OpSet& doc, const RawChunk& chunk) {
  // A document loaded into an empty document is built directly from its operations, which it
  // stores in document order; anything else replays the changes.
  bool empty = doc.changes.empty() && doc.queue.empty() && doc.ops.empty();
  if (empty) {
    auto r = load_document(doc, chunk, true);
    if (r || r.error().message() != "direct") return r;
    std::string keep = std::string(doc.local_actor.bytes().begin(), doc.local_actor.bytes().end());
    ActorId local = doc.local_actor;
    doc.~OpSet();
    new (&doc) OpSet();
    doc.local_actor = std::move(local);
  }
  return load_document(doc, chunk, false);
}

namespace {
vesk::Result<void> load_document(OpSet& doc, const RawChunk& chunk, bool direct) {
  ChangeHash checksum_src = chunk_hash(kDocumentChunk, chunk.contents);
  if (!std::equal(chunk.checksum.begin(), chunk.checksum.end(), checksum_src.bytes.begin()))
    return vesk::fail("document checksum does not match its contents");
  Reader in(chunk.contents);
  std::uint64_t nactors = in.uleb();
  if (!in.ok() || nactors > in.remaining()) return vesk::fail("bad actor count");
  std::vector<ActorId> actors;
  for (std::uint64_t i = 0; i < nactors; ++i) {
    auto a = in.take(in.uleb());
    actors.emplace_back(std::vector<std::uint8_t>(a.begin(), a.end()));
  }
  std::uint64_t nheads = in.uleb();
  if (!in.ok() || nheads > in.remaining() / 32) return vesk::fail("bad head count");
  std::vector<ChangeHash> heads(nheads);
  for (auto& h : heads) {
    auto b = in.take(32);
    if (in.ok()) std::copy(b.begin(), b.end(), h.bytes.begin());
  }
  if (!in.ok()) return vesk::fail("truncated document header");
  ColumnLayout change_layout, op_layout;
  if (auto r = read_column_layout(in, change_layout); !r) return vesk::fail(r.error().context("change columns"));
  if (auto r = read_column_layout(in, op_layout); !r) return vesk::fail(r.error().context("operation columns"));
  auto ccols = read_column_data(in, change_layout);
  if (!ccols) return vesk::fail(ccols.error().context("change columns"));
  auto ocols = read_column_data(in, op_layout);
  if (!ocols) return vesk::fail(ocols.error().context("operation columns"));
  // What follows (indexes of the heads among the changes) is redundant with the heads above.

  const std::uint64_t limit = max_rows_for(chunk.contents.size());
  auto actor_ok = [&](std::uint64_t a) { return a < actors.size(); };

  // ---- change metadata ----
  std::vector<DocChange> dchanges;
  {
    auto rows = RleDecoder<std::uint64_t>::count(column(*ccols, kChActor), limit);
    if (!rows) return vesk::fail("bad change actor column");
    RleDecoder<std::uint64_t> actor(column(*ccols, kChActor));
    DeltaDecoder seq(column(*ccols, kChSeq)), max_op(column(*ccols, kChMaxOp)), time(column(*ccols, kChTime));
    RleDecoder<std::string> message(column(*ccols, kChMessage));
    RleDecoder<std::uint64_t> deps_num(column(*ccols, kChDepsNum));
    DeltaDecoder deps_index(column(*ccols, kChDepsIndex));
    ValueDecoder extra(column(*ccols, kChExtraMeta), column(*ccols, kChExtraRaw));
    std::uint64_t deps_left = limit;
    for (std::uint64_t i = 0; i < *rows; ++i) {
      DocChange c;
      auto a = actor.next();
      auto s = seq.next();
      auto m = max_op.next();
      if (!a || !actor_ok(*a) || !s || *s <= 0 || !m || *m < 0) return vesk::fail("bad change metadata in row " + std::to_string(i));
      c.actor = static_cast<std::uint32_t>(*a);
      c.seq = static_cast<std::uint64_t>(*s);
      c.max_op = static_cast<std::uint64_t>(*m);
      c.time = time.next().value_or(0);
      c.message = message.next();
      if (c.message && c.message->empty()) c.message.reset();
      auto n = deps_num.next().value_or(0);
      if (n > deps_left) return vesk::fail("too many dependencies");
      deps_left -= n;
      for (std::uint64_t k = 0; k < n; ++k) {
        auto d = deps_index.next();
        if (!d || *d < 0 || static_cast<std::uint64_t>(*d) >= i) return vesk::fail("bad dependency index in change " + std::to_string(i));
        c.deps.push_back(static_cast<std::uint64_t>(*d));
      }
      auto x = extra.next();
      if (auto* b = std::get_if<Bytes>(&x)) c.extra = *b;
      dchanges.push_back(std::move(c));
    }
    if (!actor.ok() || !seq.ok() || !max_op.ok() || !time.ok() || !message.ok() || !deps_num.ok() || !deps_index.ok() || !extra.ok())
      return vesk::fail("malformed change columns");
  }

  // ---- operations ----
  auto rows = RleDecoder<std::uint64_t>::count(column(*ocols, kAction), limit);
  if (!rows) return vesk::fail("bad or oversized action column");
  RleDecoder<std::uint64_t> obj_actor(column(*ocols, kObjActor)), obj_ctr(column(*ocols, kObjCtr));
  RleDecoder<std::uint64_t> key_actor(column(*ocols, kKeyActor));
  DeltaDecoder key_ctr(column(*ocols, kKeyCtr));
  RleDecoder<std::string> key_str(column(*ocols, kKeyStr));
  RleDecoder<std::uint64_t> id_actor(column(*ocols, kIdActor));
  DeltaDecoder id_ctr(column(*ocols, kIdCtr));
  BoolDecoder insert(column(*ocols, kInsert));
  RleDecoder<std::uint64_t> action(column(*ocols, kAction));
  ValueDecoder value(column(*ocols, kValMeta), column(*ocols, kValRaw));
  RleDecoder<std::uint64_t> succ_num(column(*ocols, kSuccNum)), succ_actor(column(*ocols, kSuccActor));
  DeltaDecoder succ_ctr(column(*ocols, kSuccCtr));
  BoolDecoder expand(column(*ocols, kExpand));
  RleDecoder<std::string> mark_name(column(*ocols, kMarkName));

  std::vector<OpRow> rows_out;
  rows_out.reserve(*rows);
  std::uint64_t succ_left = limit;
  for (std::uint64_t i = 0; i < *rows; ++i) {
    OpRow op;
    auto ia = id_actor.next();
    auto ic = id_ctr.next();
    if (!ia || !actor_ok(*ia) || !ic || *ic <= 0) return vesk::fail("bad operation id in row " + std::to_string(i));
    op.id = {static_cast<std::uint64_t>(*ic), static_cast<std::uint32_t>(*ia)};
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
      if (!valid_utf8(*ks)) return vesk::fail("key is not UTF-8");
      op.key_is_string = true;
      op.key = std::move(*ks);
    } else if (kc) {
      if (*kc < 0) return vesk::fail("negative element counter");
      if (*kc > 0) {
        if (!ka || !actor_ok(*ka)) return vesk::fail("bad element id");
        op.elem = {static_cast<std::uint64_t>(*kc), static_cast<std::uint32_t>(*ka)};
      }
    } else {
      return vesk::fail("operation without a key");
    }
    op.insert = insert.next();
    auto act = action.next();
    if (!act || *act > kMaxAction || *act == static_cast<std::uint64_t>(Action::del)) return vesk::fail("bad action in row " + std::to_string(i));
    op.action = static_cast<Action>(*act);
    op.value = value.next();
    auto n = succ_num.next().value_or(0);
    if (n > succ_left) return vesk::fail("too many successors");
    succ_left -= n;
    for (std::uint64_t k = 0; k < n; ++k) {
      auto sa = succ_actor.next();
      auto sc = succ_ctr.next();
      if (!sa || !actor_ok(*sa) || !sc || *sc <= 0) return vesk::fail("bad successor id");
      op.pred.push_back({static_cast<std::uint64_t>(*sc), static_cast<std::uint32_t>(*sa)});
    }
    op.expand = expand.next();
    op.mark_name = mark_name.next();
    rows_out.push_back(std::move(op));
  }
  if (!obj_actor.ok() || !obj_ctr.ok() || !key_actor.ok() || !key_ctr.ok() || !key_str.ok() || !id_actor.ok() || !id_ctr.ok() ||
      !insert.ok() || !action.ok() || !value.ok() || !succ_num.ok() || !succ_actor.ok() || !succ_ctr.ok() || !expand.ok() ||
      !mark_name.ok())
    return vesk::fail("malformed operation columns");

  // ---- back to changes: predecessors from successors, deletions from successors without op ----
  std::unordered_map<IdKey, std::vector<RowId>, IdKeyHash> preds;
  std::unordered_map<IdKey, std::uint64_t, IdKeyHash> present;
  for (std::uint64_t i = 0; i < rows_out.size(); ++i) present.emplace(IdKey{rows_out[i].id.counter, rows_out[i].id.actor}, i);
  if (present.size() != rows_out.size()) return vesk::fail("duplicate operation ids");
  std::vector<OpRow> deletions;
  std::unordered_map<IdKey, std::uint64_t, IdKeyHash> deletion_index;
  for (const OpRow& op : rows_out) {
    for (const RowId& s : op.pred) {
      IdKey k{s.counter, s.actor};
      preds[k].push_back(op.id);
      if (present.count(k)) continue;
      auto [it, fresh] = deletion_index.emplace(k, deletions.size());
      if (!fresh) continue;
      OpRow del;
      del.id = s;
      del.obj = op.obj;
      del.action = Action::del;
      if (op.key_is_string) {
        del.key_is_string = true;
        del.key = op.key;
      } else {
        del.elem = op.insert ? op.id : op.elem;
      }
      deletions.push_back(std::move(del));
    }
  }
  const std::size_t doc_rows = rows_out.size();
  std::vector<OpRow> all = std::move(rows_out);
  for (auto& d : deletions) all.push_back(std::move(d));
  std::vector<std::vector<RowId>> succ_of(direct ? all.size() : 0);
  for (std::size_t i = 0; i < all.size(); ++i) {
    OpRow& op = all[i];
    auto it = preds.find(IdKey{op.id.counter, op.id.actor});
    if (direct) succ_of[i] = std::move(op.pred);
    op.pred.clear();
    if (it != preds.end()) op.pred = it->second;
  }
  std::vector<std::vector<std::uint64_t>> change_rows;
  // Group by author, in counter order.
  std::vector<std::vector<std::uint64_t>> by_actor(actors.size());
  for (std::uint64_t i = 0; i < all.size(); ++i) by_actor[all[i].id.actor].push_back(i);
  for (auto& v : by_actor) std::sort(v.begin(), v.end(), [&](auto a, auto b) { return all[a].id.counter < all[b].id.counter; });
  std::vector<std::size_t> cursor(actors.size(), 0);

  std::vector<ChangeHash> hashes;
  std::vector<ChangeData> out;
  out.reserve(dchanges.size());
  for (const DocChange& dc : dchanges) {
    auto& mine = by_actor[dc.actor];
    std::size_t begin = cursor[dc.actor];
    std::size_t end = begin;
    while (end < mine.size() && all[mine[end]].id.counter <= dc.max_op) ++end;
    cursor[dc.actor] = end;
    std::uint64_t count = end - begin;
    if (count > dc.max_op + 1) return vesk::fail("inconsistent operation counters");
    ChangeData cd;
    cd.meta.actor = actors[dc.actor];
    cd.meta.seq = dc.seq;
    cd.meta.start_op = dc.max_op + 1 - count;
    if (cd.meta.start_op == 0) return vesk::fail("inconsistent operation counters");
    cd.meta.time = dc.time;
    cd.meta.message = dc.message;
    cd.meta.extra_bytes = dc.extra;
    for (auto d : dc.deps) cd.meta.deps.push_back(hashes[d]);
    std::sort(cd.meta.deps.begin(), cd.meta.deps.end());
    // Actor table: the author, then the others its operations mention, sorted by bytes.
    std::vector<std::uint32_t> others;
    auto note = [&](RowId id) {
      if (id.counter != 0 && id.actor != dc.actor) others.push_back(id.actor);
    };
    for (std::size_t k = begin; k < end; ++k) {
      const OpRow& op = all[mine[k]];
      if (op.id.counter != cd.meta.start_op + (k - begin)) return vesk::fail("gap in operation counters");
      note(op.obj);
      if (!op.key_is_string) note(op.elem);
      for (auto p : op.pred) note(p);
    }
    std::sort(others.begin(), others.end(), [&](auto a, auto b) { return actors[a] < actors[b]; });
    others.erase(std::unique(others.begin(), others.end()), others.end());
    std::vector<std::uint32_t> local(actors.size(), 0);
    cd.actors.push_back(actors[dc.actor]);
    for (auto a : others) {
      local[a] = static_cast<std::uint32_t>(cd.actors.size());
      cd.actors.push_back(actors[a]);
    }
    auto remap = [&](RowId id) { return id.counter == 0 ? RowId{} : RowId{id.counter, local[id.actor]}; };
    if (direct) change_rows.emplace_back(mine.begin() + begin, mine.begin() + end);
    for (std::size_t k = begin; k < end; ++k) {
      OpRow op = direct ? all[mine[k]] : std::move(all[mine[k]]);
      op.obj = remap(op.obj);
      if (!op.key_is_string) op.elem = remap(op.elem);
      for (auto& p : op.pred) p = remap(p);
      std::sort(op.pred.begin(), op.pred.end(), [&](RowId a, RowId b) {
        return a.counter != b.counter ? a.counter < b.counter : cd.actors[a.actor] < cd.actors[b.actor];
      });
      op.id = {};
      cd.ops.push_back(std::move(op));
    }
    encode_change(cd);
    hashes.push_back(cd.meta.hash);
    cd.meta.bytes.clear();  // re-encodable from the ops; keeps loaded documents small
    if (direct) cd.ops.clear();
    out.push_back(std::move(cd));
  }
  for (std::size_t a = 0; a < actors.size(); ++a)
    if (cursor[a] != by_actor[a].size()) return vesk::fail("operations that belong to no change");

  std::vector<ChangeHash> computed_heads;
  {
    std::vector<bool> has_child(dchanges.size(), false);
    for (const auto& dc : dchanges)
      for (auto d : dc.deps) has_child[d] = true;
    for (std::size_t i = 0; i < dchanges.size(); ++i)
      if (!has_child[i]) computed_heads.push_back(hashes[i]);
    std::sort(computed_heads.begin(), computed_heads.end());
    std::sort(heads.begin(), heads.end());
  }
  if (computed_heads != heads) return vesk::fail("the document's heads do not match its changes");
  if (direct) {
    // Operations into the arena, change by change; successors as stored, predecessors derived.
    std::vector<std::uint32_t> actor_map;
    for (const auto& a : actors) actor_map.push_back(doc.actor_index(a));
    auto id_of = [&](RowId r) { return r.counter == 0 ? OpId{} : OpId{r.counter, actor_map[r.actor]}; };
    std::vector<std::uint32_t> arena_of(all.size());
    std::vector<Op> arena;
    arena.reserve(all.size());
    std::vector<ChangeRecord> records;
    records.reserve(out.size());
    for (std::size_t ci = 0; ci < out.size(); ++ci) {
      const Change& meta = out[ci].meta;
      ChangeRecord rec;
      rec.hash = meta.hash;
      rec.actor = actor_map[dchanges[ci].actor];
      rec.seq = meta.seq;
      rec.start_op = meta.start_op;
      rec.time = meta.time;
      rec.message = meta.message;
      rec.deps = meta.deps;
      rec.extra = meta.extra_bytes;
      rec.op_begin = static_cast<std::uint32_t>(arena.size());
      for (auto g : change_rows[ci]) {
        OpRow& row = all[g];
        Op op;
        op.id = id_of(row.id);
        op.obj = id_of(row.obj);
        if (row.key_is_string)
          op.key = doc.intern(row.key);
        else
          op.elem = id_of(row.elem);
        op.action = row.action;
        op.insert = row.insert;
        op.expand = row.expand;
        if (row.mark_name) op.mark_name = doc.intern(*row.mark_name);
        op.value = std::move(row.value);
        for (auto p : row.pred) op.pred.push_back(id_of(p));
        std::sort(op.pred.begin(), op.pred.end(), [&](OpId a, OpId b) { return doc.less(a, b); });
        for (auto sr : succ_of[g]) {
          OpId sid = id_of(sr);
          op.succ.push_back(sid);
          auto it = present.find(IdKey{sr.counter, sr.actor});
          bool is_inc = it != present.end() && all[it->second].action == Action::inc;
          if (!is_inc)
            op.overwritten = true;
          else if (std::holds_alternative<Counter>(op.value))
            op.increments += std::visit([](const auto& v) -> std::int64_t {
              using T = std::decay_t<decltype(v)>;
              if constexpr (std::is_same_v<T, std::int64_t>) return v;
              else if constexpr (std::is_same_v<T, Uint>) return static_cast<std::int64_t>(v.value);
              else return 0;
            }, all[it->second].value);
        }
        std::sort(op.succ.begin(), op.succ.end(), [&](OpId a, OpId b) { return doc.less(a, b); });
        arena_of[g] = static_cast<std::uint32_t>(arena.size());
        arena.push_back(std::move(op));
      }
      rec.op_end = static_cast<std::uint32_t>(arena.size());
      records.push_back(std::move(rec));
    }
    std::vector<std::uint32_t> doc_order(doc_rows);
    for (std::size_t i = 0; i < doc_rows; ++i) doc_order[i] = arena_of[i];
    if (!doc.bulk_load(std::move(arena), std::move(records), doc_order)) return vesk::fail("direct");
    return {};
  }
  auto applied = doc.apply_changes(std::move(out));
  if (!applied) return vesk::fail(applied.error());
  return {};
}
}  // namespace

Bytes save_document(const OpSet& doc) {
  // Actors that appear anywhere, sorted by bytes; numbers in the chunk index this table.
  std::vector<bool> used(doc.actor_count(), false);
  for (const auto& c : doc.changes) used[c.actor] = true;
  for (const auto& op : doc.ops) {
    used[op.id.actor] = true;
    if (op.obj.counter) used[op.obj.actor] = true;
    if (op.key == kNoString && op.elem.counter) used[op.elem.actor] = true;
  }
  std::vector<std::uint32_t> order;
  for (std::uint32_t a = 0; a < used.size(); ++a)
    if (used[a]) order.push_back(a);
  std::sort(order.begin(), order.end(), [&](auto a, auto b) { return doc.actor_at(a) < doc.actor_at(b); });
  std::vector<std::uint32_t> num(doc.actor_count(), 0);
  for (std::uint32_t i = 0; i < order.size(); ++i) num[order[i]] = i;

  // ---- change columns ----
  RleEncoder<std::uint64_t> ch_actor, ch_deps_num;
  DeltaEncoder ch_seq, ch_max_op, ch_time, ch_deps_index;
  RleEncoder<std::string> ch_message;
  ValueEncoder ch_extra;
  std::unordered_map<ChangeHash, std::uint64_t> index;
  for (std::uint64_t i = 0; i < doc.changes.size(); ++i) {
    const auto& c = doc.changes[i];
    index.emplace(c.hash, i);
    ch_actor.append(std::uint64_t(num[c.actor]));
    ch_seq.append(static_cast<std::int64_t>(c.seq));
    ch_max_op.append(static_cast<std::int64_t>(c.start_op + (c.op_end - c.op_begin) - 1));
    ch_time.append(c.time);
    ch_message.append(c.message);
    std::vector<std::uint64_t> deps;
    for (const auto& d : c.deps) deps.push_back(index.at(d));  // in the order of the hashes
    ch_deps_num.append(std::uint64_t(deps.size()));
    for (auto d : deps) ch_deps_index.append(static_cast<std::int64_t>(d));
    ch_extra.append(ScalarValue(c.extra));
  }

  // ---- operation columns: objects in id order, map keys sorted, sequences in element order ----
  RleEncoder<std::uint64_t> obj_actor, obj_ctr, key_actor, id_actor, action, succ_num, succ_actor;
  DeltaEncoder key_ctr, id_ctr, succ_ctr;
  RleEncoder<std::string> key_str, mark_name;
  BoolEncoder insert, expand(true);
  ValueEncoder value;
  bool any_mark = false;
  auto emit = [&](const Op& op) {
    if (op.obj.counter == 0) {
      obj_actor.append_null();
      obj_ctr.append_null();
    } else {
      obj_actor.append(std::uint64_t(num[op.obj.actor]));
      obj_ctr.append(op.obj.counter);
    }
    if (op.key != kNoString) {
      key_actor.append_null();
      key_ctr.append(std::nullopt);
      key_str.append(doc.str(op.key));
    } else {
      if (op.elem.counter == 0)
        key_actor.append_null();
      else
        key_actor.append(std::uint64_t(num[op.elem.actor]));
      key_ctr.append(static_cast<std::int64_t>(op.elem.counter));
      key_str.append_null();
    }
    id_actor.append(std::uint64_t(num[op.id.actor]));
    id_ctr.append(static_cast<std::int64_t>(op.id.counter));
    insert.append(op.insert);
    action.append(static_cast<std::uint64_t>(op.action));
    value.append(op.value);
    succ_num.append(std::uint64_t(op.succ.size()));
    for (const auto& s : op.succ) {
      succ_actor.append(std::uint64_t(num[s.actor]));
      succ_ctr.append(static_cast<std::int64_t>(s.counter));
    }
    expand.append(op.expand);
    if (op.mark_name != kNoString)
      mark_name.append(doc.str(op.mark_name));
    else
      mark_name.append_null();
    if (op.action == Action::mark) any_mark = true;
  };
  std::vector<OpId> object_ids;
  doc.for_each_object([&](const Object& o) { object_ids.push_back(o.id); });
  std::sort(object_ids.begin(), object_ids.end(), [&](OpId a, OpId b) {
    if (a.counter == 0 || b.counter == 0) return a.counter == 0 && b.counter != 0;
    return doc.less(a, b);
  });
  for (OpId id : object_ids) {
    const Object& o = *doc.object(id);
    if (!o.seq) {
      for (const auto& [key, ops] : o.map)
        for (auto i : ops) emit(doc.ops[i]);
    } else {
      o.seq->for_each([&](const Element& e) {
        emit(doc.ops[e.insert_op]);
        if (e.later_ops) {
          auto later = *e.later_ops;
          std::sort(later.begin(), later.end(), [&](auto a, auto b) { return doc.less(doc.ops[a].id, doc.ops[b].id); });
          for (auto i : later) emit(doc.ops[i]);
        }
      });
    }
  }

  auto write_columns = [](Bytes& meta, Bytes& data, std::vector<std::pair<std::uint32_t, Bytes>> cols) {
    std::vector<std::pair<std::uint32_t, Bytes>> kept;
    for (auto& [spec, bytes] : cols) {
      if (bytes.empty()) continue;
      if (bytes.size() > kDeflateThreshold) {
        kept.emplace_back(spec | kDeflateBit, deflate_raw(bytes));
      } else {
        kept.emplace_back(spec, std::move(bytes));
      }
    }
    write_uleb(meta, kept.size());
    for (auto& [spec, bytes] : kept) {
      write_uleb(meta, spec);
      write_uleb(meta, bytes.size());
      write_bytes(data, bytes);
    }
  };

  Bytes body;
  write_uleb(body, order.size());
  for (auto a : order) {
    write_uleb(body, doc.actor_at(a).bytes().size());
    write_bytes(body, doc.actor_at(a).bytes());
  }
  std::vector<ChangeHash> heads(doc.heads.begin(), doc.heads.end());
  write_uleb(body, heads.size());
  for (const auto& h : heads) write_bytes(body, h.bytes);
  Bytes change_data, op_data;
  write_columns(body, change_data, {{kChActor, ch_actor.finish()},
                                    {kChSeq, ch_seq.finish()},
                                    {kChMaxOp, ch_max_op.finish()},
                                    {kChTime, ch_time.finish()},
                                    {kChMessage, ch_message.finish()},
                                    {kChDepsNum, ch_deps_num.finish()},
                                    {kChDepsIndex, ch_deps_index.finish()},
                                    {kChExtraMeta, ch_extra.finish_meta()},
                                    {kChExtraRaw, ch_extra.finish_raw()}});
  std::vector<std::pair<std::uint32_t, Bytes>> op_cols{{kObjActor, obj_actor.finish()},
                                                       {kObjCtr, obj_ctr.finish()},
                                                       {kKeyActor, key_actor.finish()},
                                                       {kKeyCtr, key_ctr.finish()},
                                                       {kKeyStr, key_str.finish()},
                                                       {kIdActor, id_actor.finish()},
                                                       {kIdCtr, id_ctr.finish()},
                                                       {kInsert, insert.finish()},
                                                       {kAction, action.finish()},
                                                       {kValMeta, value.finish_meta()},
                                                       {kValRaw, value.finish_raw()},
                                                       {kSuccNum, succ_num.finish()},
                                                       {kSuccActor, succ_actor.finish()},
                                                       {kSuccCtr, succ_ctr.finish()}};
  if (any_mark) {
    op_cols.emplace_back(kExpand, expand.finish());
    op_cols.emplace_back(kMarkName, mark_name.finish());
  }
  write_columns(body, op_data, std::move(op_cols));
  write_bytes(body, change_data);
  write_bytes(body, op_data);
  // Where each head sits among the changes.
  for (const auto& h : heads) write_uleb(body, index.at(h));
  return make_chunk(kDocumentChunk, body);
}

}  // namespace automerge::detail
