/*
 * Implements the public document on top of one owned OpSet: loading and saving bytes, exchanging
 * changes with peers, merging, forking and reads. All loading paths go through read_chunks. It
 * decodes every chunk under one DecodeBudget, and OpSet::apply_changes then applies the resulting
 * changes as a single batch. The save baseline kept in the log (saved_up_to, moved by mark_saved)
 * is shared by load, save_incremental and move_save_baseline. Entry points that change the
 * document refuse to run while a transaction is open, and they run inside guard_allocation so that
 * a failed allocation comes back as an error.
 */
#include "automerge/document.h"

#include <algorithm>
#include <unordered_set>

#include "chunk.h"
#include "doc_codec.h"
#include "document_header.h"
#include "op_set.h"

namespace automerge {


namespace {

// The changes a document chunk holds, as if they had come one by one.
vesk::Result<void> append_document_changes(const detail::RawChunk& chunk, std::vector<detail::ChangeData>& out,
                                           detail::DecodeBudget& budget) {
  // A document chunk is loaded into an empty scratch set so that its changes can be read back out.
  // The applied changes come first, in log order, and the queued changes in held() follow them.
  detail::OpSet scratch;
  VESK_TRY(detail::load_document_chunk(scratch, chunk, budget));
  out.reserve(out.size() + scratch.log().size() + scratch.log().held().size());
  // Applied changes are rebuilt as ChangeData from the scratch set. Queued ones already are
  // ChangeData, so they are moved.
  for (const auto& c : scratch.log()) out.push_back(detail::decoded_change(scratch, c));
  for (auto& q : scratch.log().held()) out.push_back(std::move(q));
  return {};
}

// Decodes every chunk of `bytes`. Document chunks are loaded into `doc_target` at once when one is
// given (a document being loaded, which is thrown away on an error), otherwise turned into the
// changes they hold so that the whole input applies as one batch. Chunks that bring nothing `held`
// lacks (the document the input goes into, when given) are passed over undecoded.
vesk::Result<std::vector<detail::ChangeData>> read_chunks(std::span<const std::uint8_t> bytes, detail::OpSet* doc_target,
                                                          const LoadLimits& limits, const detail::OpSet* held = nullptr) {
  detail::Reader in(bytes);
  std::vector<detail::ChangeData> changes;
  detail::DecodeBudget budget(limits);  // one for the whole input, whatever number of chunks it holds
  std::size_t n = 0;
  while (!in.done()) {
    ++n;
    // A label for errors that names the chunk's position counted from 1, so a failure reads like
    // "read chunk 3".
    const std::string where = "read chunk " + std::to_string(n);
    auto chunk = VESK_TRY_CONTEXT(detail::read_chunk(in), where);
    // The check is made only when a document with at least one logged change is given. Against an
    // empty log nothing can be held, so hashing would be wasted.
    if (held && !held->log().empty() &&
        detail::chunk_already_held(chunk, [&](const ChangeHash& h) { return held->log().has(h); }))
      continue;
    if (chunk.type == detail::kDocumentChunk) {
      // When loading, the chunk goes straight into the new document. The changes from change
      // chunks are applied on top of it later by the caller.
      if (doc_target)
        VESK_TRY_CONTEXT(detail::load_document_chunk(*doc_target, chunk, budget), "read document chunk " + std::to_string(n));
      else
        VESK_TRY_CONTEXT(append_document_changes(chunk, changes, budget), "read document chunk " + std::to_string(n));
      continue;
    }
    // A change chunk, or any other chunk type, is decoded as a change and charged to the shared
    // budget.
    changes.push_back(VESK_TRY_CONTEXT(detail::decode_change_chunk(chunk, budget), where));
  }
  return changes;
}

}  // namespace

// With no actor given, the document gets a random one.
Document::Document() : Document(ActorId::random()) {}
Document::Document(ActorId actor) : ops_(std::make_unique<detail::OpSet>()) { ops_->set_local_actor(std::move(actor)); }
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

// Loads with the default limits.
vesk::Result<Document> Document::load(std::span<const std::uint8_t> bytes) { return load(bytes, LoadLimits{}); }

vesk::Result<Document> Document::load(std::span<const std::uint8_t> bytes, const LoadLimits& limits) {
  // A failed allocation, whatever the input, is an error value and not an abort.
  return detail::guard_allocation("load document", [&]() -> vesk::Result<Document> {
    Document doc;
    // The new document is the target and nothing is passed as held, so no chunk is skipped.
    // Document chunks fill the document directly, and the rest come back as changes.
    auto changes = VESK_TRY_CONTEXT(read_chunks(bytes, doc.ops_.get(), limits), "load document");
    VESK_TRY_CONTEXT(doc.ops_->apply_changes(std::move(changes)), "load document");
    // Everything just loaded counts as saved, so a save_incremental right after this returns no
    // bytes.
    doc.ops_->mark_saved();
    return doc;
  });
}

std::vector<std::uint8_t> Document::save() const { return detail::save_document(*ops_); }

void Document::move_save_baseline() { ops_->mark_saved(); }

bool Document::has_change(const ChangeHash& hash) const { return ops_->log().has(hash); }

// Concatenates the change chunks of log entries from the baseline to the end. The scratch buffer
// is reused by change_chunk, and each result is copied out before the next call.
std::vector<std::uint8_t> Document::save_incremental() {
  std::vector<std::uint8_t> out;
  detail::Bytes scratch;
  for (std::size_t i = ops_->log().saved_up_to(); i < ops_->log().size(); ++i) {
    const auto& b = detail::change_chunk(*ops_, ops_->log()[i], scratch);
    out.insert(out.end(), b.begin(), b.end());
  }
  // Moving the baseline means a second call with no new changes in between returns an empty
  // vector.
  ops_->mark_saved();
  return out;
}

// Writes every logged change that is not an ancestor of `heads`, in log order. `have` is indexed
// by log position. Passing the current heads marks every change, so nothing is written.
std::vector<std::uint8_t> Document::save_after(std::span<const ChangeHash> heads) const {
  auto have = ops_->log().ancestors(heads);
  std::vector<std::uint8_t> out;
  detail::Bytes scratch;
  for (std::size_t i = 0; i < ops_->log().size(); ++i) {
    if (have[i]) continue;
    const auto& b = detail::change_chunk(*ops_, ops_->log()[i], scratch);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

vesk::Result<std::size_t> Document::load_incremental(std::span<const std::uint8_t> bytes) {
  return load_incremental(bytes, LoadLimits{});
}

vesk::Result<std::size_t> Document::load_incremental(std::span<const std::uint8_t> bytes, const LoadLimits& limits) {
  // Changes may not arrive while local edits are pending.
  if (ops_->transaction_open()) return vesk::fail("load changes: a transaction is open");
  return detail::guard_allocation("load changes", [&]() -> vesk::Result<std::size_t> {
    // The document itself is passed as held, so chunks it already has are skipped. No target is
    // passed, so document chunks turn into changes and the whole input applies as one batch.
    auto changes = VESK_TRY_CONTEXT(read_chunks(bytes, nullptr, limits, ops_.get()), "load changes");
    // Returns the count that OpSet::apply_changes reports.
    return VESK_TRY_CONTEXT(ops_->apply_changes(std::move(changes)), "load changes");
  });
}

vesk::Result<void> Document::apply_changes(std::span<const Change> changes) {
  if (ops_->transaction_open()) return vesk::fail("apply changes: a transaction is open");
  return detail::guard_allocation("apply changes", [&]() -> vesk::Result<void> {
    std::vector<detail::ChangeData> decoded;
    // One budget with default limits covers every change in this call.
    detail::DecodeBudget budget;
    for (const auto& c : changes) {
      detail::Reader in(c.bytes);
      // Each Change's bytes are read as a chunk and decoded as a change. All of them are decoded
      // before any is applied.
      auto chunk = VESK_TRY_CONTEXT(detail::read_chunk(in), "apply changes");
      decoded.push_back(VESK_TRY_CONTEXT(detail::decode_change_chunk(chunk, budget), "apply changes"));
    }
    VESK_TRY_CONTEXT(ops_->apply_changes(std::move(decoded)), "apply changes");
    return {};
  });
}

vesk::Result<void> Document::merge(const Document& other) {
  if (ops_->transaction_open()) return vesk::fail("merge: a transaction is open");
  return detail::guard_allocation("merge", [&]() -> vesk::Result<void> {
    // HeldBack::carry brings the other document's queued changes along. fork and fork_at use leave
    // instead.
    VESK_TRY_CONTEXT(ops_->merge(*other.ops_, detail::OpSet::HeldBack::carry), "merge");
    return {};
  });
}

Document Document::fork(std::optional<ActorId> actor) const {
  Document copy(actor ? std::move(*actor) : ActorId::random());
  (void)copy.ops_->merge(*ops_, detail::OpSet::HeldBack::leave);
  return copy;
}

vesk::Result<Document> Document::fork_at(std::span<const ChangeHash> heads, std::optional<ActorId> actor) const {
  // Every head must be a logged change before anything is copied. An unknown head fails with its
  // hex form.
  for (const auto& h : heads)
    if (!ops_->log().has(h)) return vesk::fail("fork at " + h.hex() + ": no such change");
  // Log positions of the heads and their ancestors. The merge copies only those.
  const auto keep = ops_->log().ancestors(heads);
  Document copy(actor ? std::move(*actor) : ActorId::random());
  VESK_TRY_CONTEXT(copy.ops_->merge(*ops_, detail::OpSet::HeldBack::leave, &keep), "fork");
  return copy;
}

std::vector<ChangeHash> Document::heads() const { return {ops_->log().heads().begin(), ops_->log().heads().end()}; }

// The hashes to ask a peer for: dependencies of queued changes and requested heads that are
// neither logged nor queued themselves. Example: a queued Q depending on logged A, unknown B and
// queued R yields only B. The set keeps the result sorted and free of duplicates.
std::vector<ChangeHash> Document::get_missing_deps(std::span<const ChangeHash> heads) const {
  std::set<ChangeHash> queued;
  for (const auto& q : ops_->log().held()) queued.insert(q.meta.hash);
  std::set<ChangeHash> missing;
  for (const auto& q : ops_->log().held())
    for (const auto& d : q.meta.deps)
      if (!ops_->log().has(d) && !queued.count(d)) missing.insert(d);
  for (const auto& h : heads)
    if (!ops_->log().has(h) && !queued.count(h)) missing.insert(h);
  return {missing.begin(), missing.end()};
}

// Every logged change that is not an ancestor of `have_deps`, in log order, as reported by
// reported_change.
std::vector<Change> Document::get_changes(std::span<const ChangeHash> have_deps) const {
  auto have = ops_->log().ancestors(have_deps);
  std::vector<Change> out;
  for (std::size_t i = 0; i < ops_->log().size(); ++i)
    if (!have[i]) out.push_back(detail::reported_change(*ops_, ops_->log()[i]));
  return out;
}

std::vector<ChangeInfo> Document::change_infos() const {
  const auto& log = ops_->log();
  std::vector<ChangeInfo> out;
  out.reserve(log.size());
  for (const auto& c : log) {
    // A change without kept extras reports no message.
    const detail::ChangeExtras* kept = log.extras_of(c);
    out.push_back(ChangeInfo{c.hash, ops_->values().actor_at(c.actor), log.seq_of(c), log.time_of(c),
                             kept ? kept->message : std::nullopt});
  }
  return out;
}

std::optional<Change> Document::get_change_by_hash(const ChangeHash& hash) const {
  auto i = ops_->log().index_of(hash);
  if (!i) return std::nullopt;
  return detail::reported_change(*ops_, ops_->log()[*i]);
}

std::size_t Document::change_count() const { return ops_->log().size(); }

// Each change owns the contiguous operation range [op_begin, op_end). For example, ranges 0–3 and
// 3–5 give 5.
std::size_t Document::op_count() const {
  std::size_t n = 0;
  for (const auto& c : ops_->log()) n += c.op_end - c.op_begin;
  return n;
}

// Objects touched by changes from log index `first_change` on, each listed once in the order it is
// first touched. An index at or past the log size gives an empty result. Dedupe uses the internal
// object index.
std::vector<ObjId> Document::objects_changed_since(std::size_t first_change) const {
  std::vector<ObjId> out;
  std::unordered_set<std::uint32_t> seen;
  for (std::size_t i = first_change; i < ops_->log().size(); ++i) {
    const auto& c = ops_->log()[i];
    for (auto op = c.op_begin; op < c.op_end; ++op) {
      const auto obj = ops_->ops()[op].obj;
      if (seen.insert(obj).second) out.push_back(ops_->external(ops_->obj_id(ops_->ops()[op])));
    }
  }
  return out;
}

std::vector<ActorId> Document::actors() const {
  // `seen` is indexed by actor table position. Only actors that wrote a logged change are
  // returned, not every actor in the table.
  std::vector<bool> seen(ops_->values().actor_count(), false);
  std::vector<std::uint32_t> authors;
  for (const auto& c : ops_->log())
    if (!seen[c.actor]) {
      seen[c.actor] = true;
      authors.push_back(c.actor);
    }
  std::sort(authors.begin(), authors.end(), [&](auto a, auto b) { return ops_->values().actor_less(a, b); });
  std::vector<ActorId> out;
  for (auto a : authors) out.push_back(ops_->values().actor_at(a));
  return out;
}

const ActorId& Document::actor() const { return ops_->local_actor(); }
void Document::set_actor(ActorId actor) { ops_->set_local_actor(std::move(actor)); }

Transaction Document::transaction() { return Transaction(*this); }

// ---- reads ----

namespace {

// The element of a sequence at an index (elements for lists, code points for text).
vesk::Result<detail::Cursor> element_at(const detail::Object& o, std::size_t index) {
  // The index must be below the sequence width. For example, width 3 accepts indices 0 to 2.
  if (index >= o.seq->width()) return vesk::fail("index " + std::to_string(index) + " is out of bounds");
  return o.seq->find_by_width(index);
}

}  // namespace

vesk::Result<std::vector<ValueWithId>> Document::get_all(const ObjId& obj, const Prop& prop) const {
  const detail::Object* o = VESK_TRY(ops_->object(obj));
  std::vector<std::uint32_t> visible;
  if (auto* key = std::get_if<std::string>(&prop)) {
    if (o->seq) return vesk::fail("get: " + obj.to_string() + " is not a map");
    visible = ops_->visible_ops(o->map.find(*key));
  } else {
    if (!o->seq) return vesk::fail("get: " + obj.to_string() + " is not a list or text");
    auto c = element_at(*o, std::get<std::size_t>(prop));
    // An index out of bounds reads as no values, not as an error.
    if (!c) return std::vector<ValueWithId>{};
    visible = ops_->visible_ops(ops_->element_ops(*o, o->seq->at(*c)));
  }
  std::vector<ValueWithId> out;
  for (auto i : visible) out.push_back(ops_->value_with_id(ops_->ops()[i]));
  return out;
}

vesk::Result<std::optional<Value>> Document::get(const ObjId& obj, const Prop& prop) const {
  auto all = VESK_TRY(get_all(obj, prop));
  if (all.empty()) return std::optional<Value>{};
  // The value is the last of the visible operations that get_all lists.
  return std::optional<Value>(all.back().value);
}

vesk::Result<std::vector<std::string>> Document::keys(const ObjId& map) const {
  const detail::Object* o = VESK_TRY(ops_->object(map));
  if (o->seq) return vesk::fail("keys: " + map.to_string() + " is not a map");
  std::vector<std::string> out;
  o->map.for_each([&](const std::string& k, std::span<const std::uint32_t> v) {
    // A key is listed only while at least one of its operations is visible, so keys whose values
    // were all deleted are omitted.
    if (std::any_of(v.begin(), v.end(), [&](auto i) { return ops_->op_visible(ops_->ops()[i]); })) out.push_back(k);
  });
  return out;
}

vesk::Result<std::size_t> Document::length(const ObjId& obj) const {
  const detail::Object* o = VESK_TRY(ops_->object(obj));
  // A sequence's length is its width. A map's length is its count of visible keys, which comes
  // from keys().
  if (o->seq) return static_cast<std::size_t>(o->seq->width());
  return VESK_TRY(keys(obj)).size();
}

vesk::Result<std::vector<Value>> Document::list_values(const ObjId& list) const {
  std::vector<Value> out;
  VESK_TRY(for_each_list_value(list, [&](std::size_t, Value&& v) -> vesk::Result<void> {
    out.push_back(std::move(v));
    return {};
  }));
  return out;
}

vesk::Result<void> Document::for_each_list_value(const ObjId& list,
                                                 const std::function<vesk::Result<void>(std::size_t, Value&&)>& visit) const {
  const detail::Object* o = VESK_TRY(ops_->object(list));
  if (!o->seq) return vesk::fail("list values: " + list.to_string() + " is not a list");
  std::size_t index = 0;
  vesk::Result<void> outcome;
  o->seq->for_each([&](const detail::Element& e) {
    // Zero-width elements are skipped without taking an index. After the first failed visit,
    // for_each still walks the remaining elements but visit is no longer called.
    if (!outcome || o->seq->width_of(e) == 0) return;
    outcome = visit(index++, ops_->op_value(*ops_->element_winner(*o, e)));
  });
  return outcome;
}

vesk::Result<std::string> Document::text(const ObjId& text) const {
  const detail::Object* o = VESK_TRY(ops_->object(text));
  if (o->type != ObjType::text) return vesk::fail("text: " + text.to_string() + " is not a text object");
  return ops_->text(*o);
}

vesk::Result<ObjType> Document::object_type(const ObjId& obj) const {
  const detail::Object* o = VESK_TRY(ops_->object(obj));
  return o->type;
}

vesk::Result<std::vector<Mark>> Document::marks(const ObjId& text) const {
  const detail::Object* o = VESK_TRY(ops_->object(text));
  if (o->type != ObjType::text) return vesk::fail("marks: " + text.to_string() + " is not a text object");
  return ops_->marks(*o);
}

// Walks from the root, one property per step. Every step must land on an object. An empty path
// gives the root.
vesk::Result<ObjId> Document::object_at(std::span<const Prop> path) const {
  ObjId at = ObjId::root();
  for (const auto& p : path) {
    auto v = VESK_TRY(get(at, p));
    if (!v || !is_object(*v)) return vesk::fail("no object at the given path");
    at = std::get<ObjectRef>(*v).id;
  }
  return at;
}

}  // namespace automerge
