// HeldDocument: the room playing the application that has a document open for one route. It
// answers document requests with the whole document and merges what participants send for the
// route, writing the merged copy out after each change.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "automerge/document.h"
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

 private:
  HeldDocument(vesk_ui::Route route, automerge::Document document, std::optional<std::string> out)
      : route_(std::move(route)), document_(std::move(document)), out_(std::move(out)) {}

  vesk::Result<void> write_out() const;

  vesk_ui::Route route_;
  automerge::Document document_;
  std::optional<std::string> out_;
};

}  // namespace vesk_room
