#include "word_processor/application.h"

#include "automerge/document.h"
#include "automerge/transaction.h"
#include "changes.h"
#include "validation.h"
#include "vorel/doc_mut.h"
#include "vorel/ids.h"
#include "vorel/model.h"
#include "word_processor/limits.h"

namespace word_processor {
namespace {

validation::AttrScalar to_fact(const vorel::AttrValue& value) {
  return std::visit([](const auto& v) { return validation::AttrScalar{v}; }, value);
}

validation::RegionFacts region_facts(const std::vector<vorel::Block>& blocks) {
  std::vector<validation::BlockFacts> region;
  region.reserve(blocks.size());
  for (const vorel::Block& block : blocks) {
    validation::BlockFacts facts{block.id, block.kind, limits::char_count(block.text), {}};
    for (const auto& [key, value] : block.attrs) facts.attrs.emplace(key, to_fact(value));
    region.push_back(std::move(facts));
  }
  return validation::RegionFacts(std::move(region));
}

// What the rules need to know of the document, read once before anything is written. Only the
// style the action itself names is asked about tombstoning: the model answers that per style.
vesk::Result<validation::DocumentFacts> read_facts(const vorel::model::Model& model,
                                                   const WordProcessorAction& action) {
  auto view = VESK_TRY(vorel::model::materialize(model));
  validation::DocumentFacts facts;
  facts.body = region_facts(view.body);
  facts.header = region_facts(view.header);
  facts.footer = region_facts(view.footer);
  auto styles = VESK_TRY(vorel::model::style_ids(model));
  facts.style_ids.insert(styles.begin(), styles.end());
  for (const vorel::TrackedChange& change : view.changes) facts.change_ids.insert(change.id);
  for (const vorel::Comment& comment : view.comments) facts.comment_ids.insert(comment.id);
  if (const auto* property = std::get_if<wp::SetStyleProperty>(&action)) {
    auto tombstoned = VESK_TRY(vorel::model::style_is_tombstoned(model, property->style));
    if (tombstoned) facts.tombstoned_styles.insert(property->style);
  }
  return facts;
}

Refusal stale_or_unsafe() { return Refusal{kStaleOrUnsafe}; }

// Ids come from the document's heads, so every peer applying this action to this state mints the
// same ones. Heads only move on commit: a second action in a transaction that already holds edits
// would otherwise mint its first action's ids again, so its seed also names how far the
// transaction has got (still the same on every peer that made the same edits first).
vorel::IdGen id_gen_for(const automerge::Document& document, const automerge::Transaction& transaction) {
  vorel::IdGen ids = vorel::seeded_id_gen(document);
  if (transaction.pending_ops() == 0) return ids;
  return vorel::IdGen(ids.seed() + "+" + std::to_string(transaction.pending_ops()));
}

}  // namespace

ApplyOutcome apply_action(const WordProcessorAction& action, automerge::Document& document,
                          automerge::Transaction& transaction) {
  auto model = vorel::model::open(document);
  if (!model) return Refusal{kDocumentUnavailable};
  auto facts = read_facts(*model, action);
  if (!facts) return Refusal{kDocumentUnavailable};
  if (!validation::is_valid(action, *facts)) return stale_or_unsafe();

  vorel::IdGen ids = id_gen_for(document, transaction);
  auto mut = vorel::DocMut::open(document, transaction, ids);
  if (!mut) return Refusal{kDocumentUnavailable};
  auto changed = std::visit(changes::Changes{*mut, *facts}, action);
  // An undo is refused for reasons the person can act on (no such run here, undone already), so
  // they are said; nothing of the run's changes is revealed beyond that.
  if (!changed && std::holds_alternative<wp::UndoRun>(action)) return Refusal{changed.error().display_chain()};
  if (!changed) return stale_or_unsafe();
  return Applied{};
}

}  // namespace word_processor
