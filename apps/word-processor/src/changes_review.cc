// Review: tracked changes, comment threads and taking back agent runs.
#include "changes.h"
#include "vesk_ui/history_source.h"
#include "vorel/model.h"

namespace word_processor::changes {

Result<void> Changes::operator()(const wp::AcceptChanges& a) {
  if (a.id) return mut.accept_change(*a.id);
  for (const std::string& id : facts.change_ids) VESK_TRY(mut.accept_change(id));
  return {};
}

Result<void> Changes::operator()(const wp::RejectChanges& a) {
  if (a.id) return mut.reject_change(*a.id);
  for (const std::string& id : facts.change_ids) VESK_TRY(mut.reject_change(id));
  return {};
}

Result<void> Changes::operator()(const wp::ResolveComment& a) {
  // Where the anchor lies is read before the thread is resolved, so that a model which stops
  // reporting anchors of resolved threads cannot leave the highlight behind.
  auto range = VESK_TRY_CONTEXT(vorel::model::comment_range(mut.model(), a.id), "find the comment's anchor");
  VESK_TRY(mut.tombstone_comment(a.id));
  if (range && range->start < range->end) {
    VESK_TRY(mut.remove_mark(range->block, range->start, range->end, "comment"));
  }
  return mut.delete_comment_replies(a.id);
}

Result<void> Changes::operator()(const wp::AddComment& a) {
  auto comment = VESK_TRY_CONTEXT(mut.insert_comment(a.author, a.date), "open the comment thread");
  auto body = VESK_TRY_CONTEXT(mut.insert_comment_block(comment, "paragraph"), "add the comment's text block");
  if (!a.text.empty()) VESK_TRY(mut.splice_comment_text(comment, body, 0, 0, a.text));
  return mut.add_comment_mark(a.block, a.start, a.end, comment);
}

Result<void> Changes::operator()(const wp::ReplyToComment& a) {
  VESK_TRY_CONTEXT(mut.add_comment_reply(a.comment, a.author, a.date, a.text), "add the reply");
  return {};
}

Result<void> Changes::operator()(const wp::UndoRun& a) {
  VESK_TRY(vesk_ui::history_source::runs::undo_run(mut.doc(), mut.tx(), a.run));
  return {};
}

}  // namespace word_processor::changes
