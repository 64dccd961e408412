/*
 * Builds the photo editor's registration with the platform once and hands out that same instance.
 * It carries the package id, short name and phrase, a test for which documents it claims, and one
 * decoder for kActionKind whose decode, apply and render steps are the functions given here. It
 * also carries a catalogue that depends only on the document.
 */
#include "photos/registration.h"

#include "photos/action_json.h"
#include "photos/application.h"
#include "photos/catalogue.h"
#include "photos/library_document.h"

namespace photos {
namespace {

// A refusal is the sentence for the person who asked; nothing was written.
vesk::Result<void> apply_to_document(const PhotosAction& action, vesk_actions::registry::ApplyScope& scope) {
  // The document and transaction come from the scope, so committing or rolling back stays with the
  // caller; the outcome is only converted to a vesk::Result.
  return vesk_actions::app::outcome_result(apply_action(action, scope.document, scope.transaction));
}

vesk_actions::AppRegistration make_registration() {
  vesk_actions::AppRegistration app;
  app.package_id = "so.vesk.photos";
  app.short_name = "photos";
  app.phrase = "the photo editor";
  app.claims = [](const automerge::Document& document) { return claims_document(document); };
  app.decoders = {
      vesk_actions::app::decoder_of<PhotosAction>(kActionKind, {&decode_action, &apply_to_document, &debug_render})};
  // The standpoint is ignored, so every caller sees the same catalogue for the same document.
  app.catalogue = [](const vesk_actions::app::Standpoint&, const automerge::Document& document) {
    return catalogue(document);
  };
  return app;
}

}  // namespace

const vesk_actions::AppRegistration& registration() {
  // A function-local static is built on the first call, once even under concurrent first calls by
  // C++ rules, and later calls return the same object.
  static const vesk_actions::AppRegistration app = make_registration();
  return app;
}

}  // namespace photos
