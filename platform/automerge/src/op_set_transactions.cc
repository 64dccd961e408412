// Local edits: the one open transaction, its operations applied as they are made, recorded as one
// change on commit or taken back.
#include "op_set.h"

#include <utility>

namespace automerge::detail {

TransactionToken::~TransactionToken() {
  // Given up without a commit or a rollback: the edits are taken back.
  if (owner_) owner_->rollback(TransactionToken(std::move(*this)));
}

std::optional<TransactionToken> OpSet::open_transaction() {
  if (open_tx_) return std::nullopt;
  open_tx_ = OpenTransaction{ops_.size(), max_op_ + 1};
  return TransactionToken(*this);
}

void OpSet::apply_local(const TransactionToken& token, Op op, std::span<const OpId> preds) {
  if (token.owner_ != this) return;
  set_preds(static_cast<std::uint32_t>(ops_.size()), preds);
  apply_op(std::move(op));
}

std::size_t OpSet::pending_ops(const TransactionToken& token) const {
  if (token.owner_ != this || !open_tx_) return 0;
  return ops_.size() - open_tx_->op_begin;
}

std::optional<ChangeHash> OpSet::commit(TransactionToken token, std::optional<std::string> message, std::int64_t time) {
  if (std::exchange(token.owner_, nullptr) != this || !open_tx_) return std::nullopt;
  const OpenTransaction tx = *open_tx_;
  close_transaction();
  if (ops_.size() == tx.op_begin) return std::nullopt;
  const std::uint32_t author = values_.actor_index(local_actor_);
  StoredChange rec = head_of({}, author);
  rec.op_begin = static_cast<std::uint32_t>(tx.op_begin);
  const std::vector<ChangeHash> deps(log_.heads().begin(), log_.heads().end());
  ChangeExtras x{tx.start_op, std::move(message), {}, {}, time, log_.of_actor(author).size() + 1};
  // Only the hash: the chunk can be made again when asked for. A typist commits a change per
  // keystroke or so, each encoded with the encoder and buffer the last one used.
  thread_local ChangeReencoder reencoder;
  rec.hash = reencoder.hash_of(*this, rec, deps, x);
  record_change(rec, deps, std::move(x));
  return rec.hash;
}

void OpSet::rollback(TransactionToken token) {
  if (std::exchange(token.owner_, nullptr) != this || !open_tx_) return;
  const OpenTransaction tx = *open_tx_;
  close_transaction();
  if (ops_.size() != tx.op_begin) rebuild(tx.op_begin);
}

void OpSet::rollback_to(const TransactionToken& token, std::size_t keep) {
  if (token.owner_ != this || !open_tx_ || keep < open_tx_->op_begin || keep >= ops_.size()) return;
  rebuild(keep);
}

}  // namespace automerge::detail
