/*
 * Describes the chat app to the action registry: its identity, how it claims a document, how its
 * actions are decoded, applied and rendered, and how its catalogue is built. registration builds
 * this description once and returns the same object on every call.
 */
#include "chat/registration.h"

#include "chat/action_json.h"
#include "chat/application.h"
#include "chat/catalogue.h"
#include "chat/document.h"

namespace chat {
namespace {

// An action whose checks fail changes nothing and still succeeds: the caller sees that nothing
// changed.
vesk::Result<void> apply_to_document(const ChatAction& action, vesk_actions::registry::ApplyScope& scope) {
  // Any failure is returned with the action's variant name added as context, for example "apply X
  // to the chat document".
  VESK_TRY_CONTEXT(apply_action(action, scope.document, scope.transaction),
                   "apply " + std::string(variant_name(action)) + " to the chat document");
  return {};
}

vesk_actions::AppRegistration make_registration() {
  vesk_actions::AppRegistration app;
  app.package_id = "so.vesk.chat";
  app.short_name = "chat";
  app.phrase = "the conversation";
  app.claims = [](const automerge::Document& document) { return claims_document(document); };
  app.decoders = {vesk_actions::app::decoder_of<ChatAction>(kActionKind, {&decode_action, &apply_to_document, &debug_render})};
  // The standpoint is ignored, so the catalogue depends only on the document.
  app.catalogue = [](const vesk_actions::app::Standpoint&, const automerge::Document& document) {
    return catalogue(document, ChatView{});
  };
  return app;
}

}  // namespace

const vesk_actions::AppRegistration& registration() {
  // A function-local static is initialised once, on the first call, and C++11 and later make that
  // initialisation thread-safe.
  static const vesk_actions::AppRegistration app = make_registration();
  return app;
}

}  // namespace chat
