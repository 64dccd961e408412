/*
 * Applies one action to a replica inside a single transaction and adds "author" marks over the
 * characters each block gained. Both are committed as one stamped change carrying the replica's
 * attribution. edit_replica snapshots the heads and every block's text before applying.
 * mark_authorship then compares those texts with the ones after, using inserted_span, which counts
 * characters rather than bytes. written_by reads those marks back from a block.
 */
#include "session/replica_edit.h"

#include <algorithm>
#include <map>

#include "automerge/transaction.h"
#include "vesk/characters.h"
#include "vesk/log.h"
#include "vorel/doc_mut.h"
#include "vorel/history.h"
#include "vorel/model.h"

namespace vesk_agent::session {
namespace {

struct BlockText {
  vorel::Region region;
  std::string text;
};

// Every block's text, in every region, by block id.
std::map<std::string, BlockText> block_texts(const automerge::Document& document) {
  std::map<std::string, BlockText> texts;
  auto model = vorel::model::open(document);
  // A document that does not open as a model gives an empty map, which mark_authorship treats as
  // having no blocks to mark.
  if (!model) return texts;
  for (const auto region : {vorel::Region::Body, vorel::Region::Header, vorel::Region::Footer}) {
    auto blocks = vorel::model::materialize_region(*model, region);
    if (!blocks) continue;
    for (auto& block : *blocks) texts.insert_or_assign(block.id, BlockText{region, std::move(block.text)});
  }
  return texts;
}

// The text cut into its characters, so that spans count characters as positions in a text do.
std::vector<std::string_view> characters(std::string_view utf8) {
  std::vector<std::string_view> out;
  while (!utf8.empty()) {
    const std::size_t n = vesk::character_length(utf8);
    out.push_back(utf8.substr(0, n));
    utf8.remove_prefix(n);
  }
  return out;
}

vesk::Result<void> mark_authorship(adapters::Replica& replica, automerge::Transaction& tx,
                                   const std::map<std::string, BlockText>& before) {
  if (replica.agent_name().empty()) return {};
  const auto after = block_texts(replica.document());
  // Only rich-text documents carry authorship marks; a chat or photos replica has no blocks.
  if (after.empty()) return {};
  vorel::IdGen ids(replica.actor().hex());
  auto edit = VESK_TRY(vorel::DocMut::open(replica.document(), tx, ids));
  // A block that did not exist before is compared with empty text, so all of its text is marked.
  // Blocks that were removed are not visited.
  for (const auto& [id, block] : after) {
    const auto old = before.find(id);
    const auto span = inserted_span(old == before.end() ? std::string_view{} : std::string_view(old->second.text),
                                    block.text);
    if (!span) continue;
    VESK_TRY(edit.set_mark_in(block.region, id, span->start, span->end, "author",
                              vorel::MarkValue{replica.agent_name()}));
  }
  return {};
}

}  // namespace

std::optional<InsertedSpan> inserted_span(std::string_view before, std::string_view after) {
  const auto a = characters(before);
  const auto b = characters(after);
  std::size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  std::size_t suffix = 0;
  // The suffix is bounded by what the prefix left in both texts, so prefix and suffix never
  // overlap.
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
    ++suffix;
  }
  // Example: "abc" to "abXYc" gives prefix 2 and suffix 1, so end = 5 - 1 = 4 and the span is
  // {2,4}, covering "XY". Deletion example: "abc" to "ac" gives prefix 1 and suffix 1, so end = 1,
  // and the check below returns nothing.
  const std::size_t end = b.size() - suffix;
  if (end <= prefix) return std::nullopt;
  return InsertedSpan{prefix, end};
}

std::expected<ReplicaEdit, std::string> edit_replica(adapters::Replica& replica, vesk_actions::ApplicableAction& action,
                                       std::string_view resource_id, std::string_view action_id) {
  auto& document = replica.document();
  document.set_actor(replica.actor());
  const auto heads_before = document.heads();
  const auto texts_before = block_texts(document);

  automerge::Transaction tx = document.transaction();
  vesk_actions::ApplyScope scope{document, tx, resource_id, action_id};
  // A failed apply rolls the transaction back, so none of the action's operations stay in the
  // document.
  if (auto applied = action.apply(scope); !applied) {
    tx.rollback();
    return std::unexpected(applied.error().display_chain());
  }
  // An action that seals its own change leaves the transaction empty while the heads move.
  const bool sealed_by_action = tx.pending_ops() == 0 && document.heads() != heads_before;
  // The marks share the action's transaction, so a marking failure also undoes the action.
  if (auto marked = mark_authorship(replica, tx, texts_before); !marked) {
    tx.rollback();
    return std::unexpected(marked.error().display_chain());
  }

  ReplicaEdit edit;
  edit.committed_by_action = sealed_by_action;
  // When nothing is pending (for example, an action that sealed itself and gained no marks), the
  // empty transaction is rolled back instead of being committed.
  if (tx.pending_ops() > 0) {
    std::optional<std::string> message;
    if (replica.attribution()) message = replica.attribution()->change_message();
    vorel::history::commit_stamped_with_message(tx, std::move(message));
  } else {
    tx.rollback();
  }
  // Unchanged heads mean neither the action nor the marks changed anything, so change stays empty
  // and changed() is false.
  if (document.heads() == heads_before) return edit;
  // Reached when either the stamped commit or the action's own sealing moved the heads.
  edit.change = replica.save_incremental();
  return edit;
}

bool written_by(const vorel::Block& block, std::string_view agent_name) {
  if (agent_name.empty()) return false;
  return std::ranges::any_of(block.marks, [&](const vorel::MarkSpan& mark) {
    const auto* author = std::get_if<std::string>(&mark.value);
    // Only a non-empty span whose value is a string equal to the name counts. Marks with other
    // value types never match.
    return mark.name == "author" && mark.start < mark.end && author != nullptr && *author == agent_name;
  });
}

}  // namespace vesk_agent::session
