/*
 * Turns the queued instruction texts into document changes, one per call of next_change, paced by
 * type_due on the room's clock. The two share state: next_text_ picks the text, and while typing,
 * paragraph_ holds the block being filled and typed_ the bytes already written, so one text spans
 * many calls. check() tries a text on a throwaway document before it is queued.
 */
#include "typist.h"

#include "automerge/document.h"
#include "automerge/transaction.h"
#include "vesk/characters.h"
#include "vesk/log.h"

namespace vesk_room {

vesk::Result<void> Typist::check(const std::string& text) {
  // The document library is the judge of what text it takes: a scratch text object shows it
  // before anything is typed into the real document.
  automerge::Document scratch;
  auto tx = scratch.transaction();
  auto obj = VESK_TRY(tx.put_object(automerge::ObjId::root(), automerge::Prop(std::string("text")), automerge::ObjType::text));
  auto written = tx.splice_text(obj, 0, 0, text);
  // Rolling back leaves the scratch document untouched; only the splice's result is returned.
  tx.rollback();
  return written;
}

std::vector<std::vector<std::uint8_t>> Typist::type_due(HeldDocument& document, Clock::time_point now) {
  std::vector<std::vector<std::uint8_t>> changes;
  // Without per-character timing next_due_ never moves from its initial value, so every remaining
  // text is written in this one call.
  while (!done() && next_due_ <= now) {
    const std::size_t writing = next_text_;
    auto change = next_change(document);
    if (!change) {
      vesk::log::event(spdlog::level::warn, "vesk_room", "gave up typing an instruction",
                       {vesk::log::field("text", texts_[next_text_]),
                        vesk::log::field("error", change.error().display_chain())});
      // Dropping the half-typed paragraph makes the next text start with a fresh empty paragraph.
      paragraph_.reset();
      typed_ = 0;
      ++next_text_;
      continue;
    }
    changes.push_back(std::move(*change));
    if (per_character_) next_due_ = now + *per_character_;
    // next_change advances next_text_ only when it finishes a text, so this logs once per text.
    if (next_text_ != writing) {
      vesk::log::event(spdlog::level::info, "vesk_room", "wrote an instruction into the document",
                       {vesk::log::field("text", texts_[writing])});
    }
  }
  return changes;
}

vesk::Result<std::vector<std::uint8_t>> Typist::next_change(HeldDocument& document) {
  const std::string& text = texts_[next_text_];
  if (!per_character_) {
    auto added = VESK_TRY(document.append_paragraph(text));
    ++next_text_;
    return std::move(added.changes);
  }
  if (!paragraph_) {
    auto added = VESK_TRY(document.append_paragraph(""));
    typed_ = 0;
    if (text.empty()) {
      ++next_text_;  // an empty text is done with its empty paragraph
    } else {
      paragraph_ = std::move(added.block);
    }
    return std::move(added.changes);
  }
  // typed_ advances by the byte length of the piece taken, and the text is done when that piece
  // was all that remained.
  const std::string_view rest = std::string_view(text).substr(typed_);
  const std::string_view next = vesk::first_characters(rest, 1);
  auto change = VESK_TRY(document.type_at_end(*paragraph_, next));
  typed_ += next.size();
  if (next.size() == rest.size()) {
    paragraph_.reset();
    ++next_text_;
  }
  return change;
}

}  // namespace vesk_room
