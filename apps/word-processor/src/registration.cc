/*
 * Registers the word processor with the action framework. It supplies one operations table for
 * decoding, applying and rendering its actions and claims every document the vorel model can open.
 * It also builds a catalogue and an agent view from the caller's caret and targets, and finds an
 * image the photo editor can open onto. The registration is built once and then handed out by
 * reference.
 */
#include "word_processor/registration.h"

#include "vesk_actions/outcome.h"
#include "vorel/blobstore.h"
#include "vorel/model.h"
#include "word_processor/action_json.h"
#include "word_processor/application.h"
#include "word_processor/catalogue.h"
#include "word_processor/view_state.h"

namespace word_processor {
namespace {

using vesk_actions::app::Standpoint;

// Converts the outcome of applying the action to the scope's document, inside the scope's
// transaction, into the framework's result type.
vesk::Result<void> apply_to_document(const WordProcessorAction& action, vesk_actions::registry::ApplyScope& scope) {
  return vesk_actions::app::outcome_result(apply_action(action, scope.document, scope.transaction));
}

// One table serves both decoded actions and those wrapped by applicable(), so both paths decode,
// apply and render the same way.
constexpr vesk_actions::app::ActionOperations<WordProcessorAction> kOperations{&decode_action, &apply_to_document,
                                                                                &debug_render};

ViewState view_of(const Standpoint& standpoint, const automerge::Document& document) {
  ViewContext context;
  context.caret_block = standpoint.caret_block;
  context.caret_offset = standpoint.caret_offset;
  context.target_blocks = standpoint.target_blocks;
  return agent_view_state(document, context);
}

// The content of an image block with a stored picture; nothing for any other block.
std::optional<std::string> image_content(const vorel::Block& block) {
  if (block.kind != "image") return std::nullopt;
  auto blob = block.attrs.find("blob");
  if (blob == block.attrs.end()) return std::nullopt;
  const auto* hash = std::get_if<std::string>(&blob->second);
  if (hash == nullptr || !vorel::blobstore::is_hash(*hash)) return std::nullopt;
  return vesk_actions::outcome::content_resource_id(*hash);
}

// The image under the caret, or else the one block commands would act on (the block above an
// instruction, which is the one its writer points at): the photo editor can be opened onto it.
std::optional<std::string> content_to_open_onto(const Standpoint& standpoint, const automerge::Document& document) {
  auto view = view_of(standpoint, document);
  auto model = vorel::model::open(document);
  // Without a caret block there is no content, even when target blocks exist; a document the model
  // cannot open gives nothing either.
  if (view.caret_block.empty() || !model) return std::nullopt;
  auto body = vorel::model::materialize_region(*model, vorel::Region::Body);
  if (!body) return std::nullopt;
  auto content_of = [&](const std::string& id) -> std::optional<std::string> {
    for (const auto& block : *body) {
      if (block.id == id) return image_content(block);
    }
    return std::nullopt;
  };
  // A caret block that is not a stored image falls through to the targets, which are used only
  // when there is exactly one.
  if (auto under_caret = content_of(view.caret_block)) return under_caret;
  if (view.target_blocks.size() == 1) return content_of(view.target_blocks.front());
  return std::nullopt;
}

vesk_actions::AppRegistration make_registration() {
  vesk_actions::AppRegistration app;
  app.package_id = "so.vesk.word-processor";
  app.short_name = "word-processor";
  app.phrase = "the word processor";
  app.fallback = true;
  app.claims = [](const automerge::Document& document) { return vorel::model::open(document).has_value(); };
  app.decoders = {vesk_actions::app::decoder_of(kActionKind, kOperations)};
  app.catalogue = [](const Standpoint& standpoint, const automerge::Document& document) {
    return catalogue(document, view_of(standpoint, document));
  };
  app.open_onto_content = &content_to_open_onto;
  return app;
}

}  // namespace

std::unique_ptr<vesk_actions::ApplicableAction> applicable(WordProcessorAction action) {
  return vesk_actions::app::operated(std::move(action), kOperations);
}

const vesk_actions::AppRegistration& registration() {
  // This function-local static is built on the first call, with initialization that is thread-safe
  // under C++ rules, and the same object is returned after that.
  static const vesk_actions::AppRegistration app = make_registration();
  return app;
}

}  // namespace word_processor
