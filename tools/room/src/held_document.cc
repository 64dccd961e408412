#include "held_document.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "automerge/saved_heads.h"
#include "read_file.h"
#include "vesk/characters.h"
#include "vesk/file_write.h"
#include "vesk/log.h"
#include "vorel/history.h"
#include "vorel/ids.h"
#include "vorel/model.h"

namespace vesk_room {
namespace {

// The held document is small enough to read whole; the cap keeps a wrong path from filling memory.
constexpr std::size_t kMaxDocumentBytes = std::size_t{512} << 20;

}  // namespace

vesk::Result<std::unique_ptr<HeldDocument>> HeldDocument::open(vesk_ui::Route route, const std::string& path,
                                                               std::optional<std::string> out) {
  auto bytes = VESK_TRY_CONTEXT(read_file(path, kMaxDocumentBytes), "read the document " + path);
  auto document = VESK_TRY_CONTEXT(automerge::Document::load(bytes), "load the document " + path);
  // What the room writes into the document is the holding application's own doing.
  document.set_actor(automerge::ActorId::from_string(route.app));
  return std::unique_ptr<HeldDocument>(new HeldDocument(std::move(route), std::move(document), std::move(out)));
}

vesk::Result<HeldDocument::NewParagraph> HeldDocument::append_paragraph(std::string_view text) {
  std::string block;
  auto changes = VESK_TRY_CONTEXT(edit([&](vorel::DocMut& mut) -> vesk::Result<void> {
                                    auto body = VESK_TRY(vorel::model::blocks_in_order(mut.model()));
                                    std::optional<std::string> last;
                                    if (!body.empty()) last = body.back();
                                    block = VESK_TRY(mut.insert_block(last, "paragraph"));
                                    if (!text.empty()) VESK_TRY(mut.splice_text(block, 0, 0, text));
                                    return {};
                                  }),
                                  "append a paragraph to the held document");
  return NewParagraph{std::move(block), std::move(changes)};
}

vesk::Result<std::vector<std::uint8_t>> HeldDocument::type_at_end(std::string_view block, std::string_view text) {
  return VESK_TRY_CONTEXT(edit([&](vorel::DocMut& mut) -> vesk::Result<void> {
                            auto current = VESK_TRY(vorel::model::block_text(mut.model(), block));
                            return mut.splice_text(block, vesk::count_characters(current), 0, text);
                          }),
                          "type into paragraph " + std::string(block) + " of the held document");
}

vesk::Result<std::vector<std::uint8_t>> HeldDocument::edit(
    const std::function<vesk::Result<void>(vorel::DocMut&)>& change) {
  const auto before = document_.heads();
  auto ids = vorel::seeded_id_gen(document_);
  {
    auto tx = document_.transaction();
    auto mut = vorel::DocMut::open(document_, tx, ids);
    vesk::Result<void> done = mut ? change(*mut) : vesk::Result<void>(vesk::fail(mut.error()));
    if (!done) {
      tx.rollback();
      return vesk::fail(done.error());
    }
    vorel::history::commit_stamped(tx);
  }
  auto changes = document_.save_after(before);
  VESK_TRY(write_out());
  return changes;
}

vesk::Result<std::vector<std::uint8_t>> HeldDocument::change(
    const std::function<vesk::Result<void>(automerge::Document&)>& change) {
  const auto before = document_.heads();
  VESK_TRY(change(document_));
  auto changes = document_.save_after(before);
  VESK_TRY(write_out());
  return changes;
}

vesk::Result<std::vector<std::uint8_t>> HeldDocument::full_state() { return document_.save(); }

vesk::Result<void> HeldDocument::merge(const vesk_ui::message::DocumentState& state) {
  auto before = document_.heads();
  if (state.incremental) {
    VESK_TRY_CONTEXT(document_.load_incremental(state.bytes), "apply incremental changes");
  } else {
    // A participant sending again what the room holds (each rejoin does), as a saved document or
    // as changes, costs a read of each chunk's header and hash, not a second copy of the document
    // while it is decoded.
    if (automerge::holds_every_chunk(document_, state.bytes)) return {};
    auto other = VESK_TRY_CONTEXT(automerge::Document::load(state.bytes), "load a full document state");
    VESK_TRY_CONTEXT(document_.merge(other), "merge a full document state");
  }
  if (document_.heads() == before) return {};
  vesk::log::event(spdlog::level::info, "vesk_room", "merged into the held document",
                   {vesk::log::field("changes", static_cast<std::uint64_t>(document_.change_count()))});
  return write_out();
}

vesk::Result<void> HeldDocument::write_out() const {
  if (!out_) return {};
  // Written beside the target and renamed over it, so a reader never sees half a document.
  return vesk::write_file_whole(*out_, document_.save());
}

}  // namespace vesk_room
