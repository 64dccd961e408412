// HeldDocument: the room playing the application that has a document open for one route. It
// answers document requests with the whole document and merges what participants send for the
// route, writing the merged copy out after each change. It also edits the document as that
// application would (a person typing into it): each edit is one change, stamped with the wall clock
// and made by the application's own actor (the UTF-8 of its package id).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "automerge/document.h"
#include "vorel/doc_mut.h"
#include "room.h"

namespace vesk_room {

class HeldDocument : public DocumentKeeper {
 public:
  // Loads the Automerge document at `path`; `out`, when given, receives the copy after each change.
  static vesk::Result<std::unique_ptr<HeldDocument>> open(vesk_ui::Route route, const std::string& path,
                                                          std::optional<std::string> out);

  const vesk_ui::Route& route() const override { return route_; }
  vesk::Result<std::vector<std::uint8_t>> full_state() override;
  vesk::Result<void> merge(const vesk_ui::message::DocumentState& state) override;

  const automerge::Document& document() const { return document_; }

  // A new paragraph holding `text` after the last block of the body. Returns its block id and the
  // change, as incremental bytes for the room.
  struct NewParagraph {
    std::string block;
    std::vector<std::uint8_t> changes;
  };
  vesk::Result<NewParagraph> append_paragraph(std::string_view text);
  // `text` typed at the end of a body block's text; returns the change.
  vesk::Result<std::vector<std::uint8_t>> type_at_end(std::string_view block, std::string_view text);
  // An edit made by `change` itself, which opens and commits its own transactions (and writes
  // nothing when it fails); returns what it added, as incremental bytes for the room.
  vesk::Result<std::vector<std::uint8_t>> change(const std::function<vesk::Result<void>(automerge::Document&)>& change);

 private:
  HeldDocument(vesk_ui::Route route, automerge::Document document, std::optional<std::string> out)
      : route_(std::move(route)), document_(std::move(document)), out_(std::move(out)) {}

  // One edit of the rich-text model as one stamped change; nothing changes when `edit` fails.
  vesk::Result<std::vector<std::uint8_t>> edit(const std::function<vesk::Result<void>(vorel::DocMut&)>& edit);
  vesk::Result<void> write_out() const;

  vesk_ui::Route route_;
  automerge::Document document_;
  std::optional<std::string> out_;
};

}  // namespace vesk_room
