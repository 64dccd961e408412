// AppRegistration: everything a caller needs to know of one application, filled in by the
// application itself.
//
// An application publishes actions on its shared document. To be usable by a caller that knows
// nothing of it in particular (the agent), it states once: who it is (package id, the namespace of
// its resources, the phrase a sentence names it by), which documents are its own (the schema
// check), how the encoded values of its action kinds become applicable actions (decoders built from
// its action operations), and what it publishes for a document (the catalogue builder). The
// caller keeps a list of registrations and asks them; it never names an application.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/error.h"
#include "vesk_actions/registry.h"
#include "vesk_actions/resource.h"

namespace automerge {
class Document;
}  // namespace automerge

namespace vesk_actions {
namespace app {

// Where the one asking for a catalogue stands in the document: what a caller without a window
// can know. Applications without a caret or blocks ignore it.
struct Standpoint {
  std::optional<std::string> caret_block;
  // Characters into the caret block; only read together with a caret block.
  std::uint64_t caret_offset = 0;
  // Absent: the caret block alone. Given but empty: no block, so block commands name nothing.
  std::optional<std::vector<std::string>> target_blocks;
};

// An application's own functions over the value type of one action kind. `apply` makes the
// action's edits through `scope.transaction` and leaves the commit to the caller; an error is what
// the person who asked is told, and the caller rolls the transaction back.
template <typename Action>
struct ActionOperations {
  vesk::Result<Action> (*decode)(std::string_view json_text) = nullptr;
  vesk::Result<void> (*apply)(const Action& action, registry::ApplyScope& scope) = nullptr;
  std::string (*debug)(const Action& action) = nullptr;
};

// A decoded value of an application's action type, applied through its operations.
template <typename Action>
class OperatedAction final : public registry::ApplicableAction {
 public:
  OperatedAction(Action action, const ActionOperations<Action>& operations)
      : action_(std::move(action)), operations_(operations) {}

  std::string debug() const override { return operations_.debug(action_); }
  vesk::Result<void> apply(registry::ApplyScope& scope) override { return operations_.apply(action_, scope); }
  // Every application's edits go into the caller's transaction, stamped and attributed by it.
  bool commits_itself() const override { return false; }

 private:
  Action action_;
  ActionOperations<Action> operations_;
};

// The decoder of one action kind.
struct KindDecoder {
  std::string kind;
  registry::Decoder decoder;
};

// The action as the decoder would hand it out, for a caller that already holds the value: nothing
// is encoded only to be read back.
template <typename Action>
std::unique_ptr<registry::ApplicableAction> operated(Action action, const ActionOperations<Action>& operations) {
  return std::make_unique<OperatedAction<Action>>(std::move(action), operations);
}

// The decoder of `kind` made from the application's operations. It holds no mutable state.
template <typename Action>
KindDecoder decoder_of(std::string kind, ActionOperations<Action> operations) {
  auto decode = [kind, operations](std::string_view text) -> registry::DecodeResult {
    auto decoded = operations.decode(text);
    if (!decoded) return std::unexpected(registry::DecodeFailure{kind, decoded.error().display_chain()});
    return operated(std::move(*decoded), operations);
  };
  return KindDecoder{std::move(kind), std::move(decode)};
}

struct AppRegistration {
  // The application's package id, which routes to its instances through the broker.
  std::string package_id;
  // The namespace of its resource ids ("chat" for "chat.people"), and its name in short.
  std::string short_name;
  // How a sentence names it ("the conversation").
  std::string phrase;
  // Claims only documents that no registration without the flag claims.
  bool fallback = false;
  // Whether the document is one of this application's (its schema check).
  std::function<bool(const automerge::Document& document)> claims;
  // The decoders of the action kinds it applies to its document.
  std::vector<KindDecoder> decoders;
  // The resources and actions it publishes for the document, as seen from `standpoint`.
  std::function<std::vector<Resource>(const Standpoint& standpoint, const automerge::Document& document)> catalogue;
  // Content in the document another application can be opened onto (a content resource id); may be
  // left empty by applications that hold none.
  std::function<std::optional<std::string>(const Standpoint& standpoint, const automerge::Document& document)>
      open_onto_content;

  // Registers every decoder of the application.
  void register_actions(ActionRegistry& registry) const;
  // The document's registry as the application publishes it: its decoders and its resources.
  ActionRegistry action_registry(const Standpoint& standpoint, const automerge::Document& document) const;
  // The content the document offers to be opened onto; nothing when the application holds none.
  std::optional<std::string> content(const Standpoint& standpoint, const automerge::Document& document) const;
};

}  // namespace app

using app::AppRegistration;

}  // namespace vesk_actions
