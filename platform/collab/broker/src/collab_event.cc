/*
 * Gives a readable name for each event and message kind, and turns a document mutation event into
 * a typed mutation or an error. Both name tables are indexed by the variant's index. static_assert
 * ties each table's length to the variant's size, so adding an alternative without adding a name
 * stops the build.
 */
#include "vesk_ui/collab_event.h"

namespace vesk_ui {

const char* CollabEvent::kind_name() const {
  static constexpr const char* kNames[] = {
      "DocumentRequest",  "DocumentMutation",         "ActionCatalogueMessage", "ActionAnswer",
      "TaskEnvelope",     "TaskActionAnswer",         "CancellationStatusAnswer", "RoomNotice",
      "Request",          "LinkFailure",              "Unknown",
  };
  static_assert(std::size(kNames) == std::variant_size_v<Body>);
  return kNames[body_.index()];
}

// Returns nullopt when the event is not a mutation or its kind is Missing. A FullState with no
// bytes becomes an error. So does an unknown kind, which reports the kind number it received: wire
// kind 7 yields "document mutation of unknown kind 7".
std::optional<std::expected<Mutation, DocumentMutationError>> CollabEvent::document_mutation() const {
  const auto* mutation = as<event::DocumentMutation>();
  if (mutation == nullptr) return std::nullopt;
  using Kind = event::DocumentMutation::Kind;
  switch (mutation->kind) {
    case Kind::Missing: return std::nullopt;
    case Kind::FullState:
      // Every Automerge save starts with its magic bytes; an empty one is no document at all.
      if (mutation->bytes.empty()) {
        return std::unexpected(DocumentMutationError{"the document state is empty; a full state cannot be"});
      }
      return Mutation(FullState{mutation->bytes});
    case Kind::Changes: return Mutation(IncrementalChanges{mutation->bytes});
    case Kind::Unknown:
      return std::unexpected(
          DocumentMutationError{"document mutation of unknown kind " + std::to_string(mutation->wire_kind)});
  }
  return std::nullopt;
}

const char* kind_name(const Message& message) {
  static constexpr const char* kNames[] = {
      "DocumentState",     "DocumentRequest", "RoomNotice",          "ActionRequest",
      "OpenApplicationRequest", "StatusQuery", "CancelRequest",      "TaskActionRequest",
      "TaskRunUpdate",     "CancellationStatusQuery", "ActionCatalogue", "Deliver",
  };
  static_assert(std::size(kNames) == std::variant_size_v<Message>);
  return kNames[message.index()];
}

}  // namespace vesk_ui
