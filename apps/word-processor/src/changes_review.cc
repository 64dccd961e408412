// Review: tracked changes and comment threads.
#include "changes.h"
#include "vorel/model.h"

namespace word_processor::changes {

Result<void> Changes::operator()(const wp::AcceptChanges& a) {
  if (a.id) return mut.accept_change(*a.id);
  for (const std::string& id : facts.change_ids) CHANGE_TRY(mut.accept_change(id));
  return {};
}

Result<void> Changes::operator()(const wp::RejectChanges& a) {
  if (a.id) return mut.reject_change(*a.id);
  for (const std::string& id : facts.change_ids) CHANGE_TRY(mut.reject_change(id));
  return {};
}

Result<void> Changes::operator()(const wp::ResolveComment& a) {
  // Where the anchor lies is read before the thread is resolved, so that a model which stops
  // reporting anchors of resolved threads cannot leave the highlight behind.
  auto range = vorel::model::comment_range(mut.model(), a.id);
  if (!range) return vesk::fail(std::move(range.error()).context("find the comment's anchor"));
  CHANGE_TRY(mut.tombstone_comment(a.id));
  if (*range && (*range)->start < (*range)->end) {
    CHANGE_TRY(mut.remove_mark((*range)->block, (*range)->start, (*range)->end, "comment"));
  }
  return mut.delete_comment_replies(a.id);
}

Result<void> Changes::operator()(const wp::AddComment& a) {
  auto comment = mut.insert_comment(a.author, a.date);
  if (!comment) return vesk::fail(std::move(comment.error()).context("open the comment thread"));
  auto body = mut.insert_comment_block(*comment, "paragraph");
  if (!body) return vesk::fail(std::move(body.error()).context("add the comment's text block"));
  if (!a.text.empty()) CHANGE_TRY(mut.splice_comment_text(*comment, *body, 0, 0, a.text));
  return mut.add_comment_mark(a.block, a.start, a.end, *comment);
}

Result<void> Changes::operator()(const wp::ReplyToComment& a) {
  auto reply = mut.add_comment_reply(a.comment, a.author, a.date, a.text);
  if (!reply) return vesk::fail(std::move(reply.error()).context("add the reply"));
  return {};
}

}  // namespace word_processor::changes
