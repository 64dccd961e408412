#include "adapters/app_adapter.h"

#include "chat/catalogue.h"
#include "chat/document.h"
#include "chat/registration.h"
#include "photos/catalogue.h"
#include "photos/library_document.h"
#include "photos/registration.h"
#include "vesk_actions/outcome.h"
#include "vorel/blobstore.h"
#include "vorel/model.h"
#include "word_processor/catalogue.h"
#include "word_processor/registration.h"

namespace vesk_agent::adapters {
namespace {

std::vector<vesk_actions::Resource> word_processor_catalogue(const CatalogueScope& scope,
                                                           const automerge::Document& document) {
  return word_processor::catalogue(document, word_processor::agent_view_state(document, scope));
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
std::optional<std::string> word_processor_content(const CatalogueScope& scope, const automerge::Document& document) {
  auto view = word_processor::agent_view_state(document, scope);
  auto model = vorel::model::open(document);
  if (view.caret_block.empty() || !model) return std::nullopt;
  auto body = vorel::model::materialize_region(*model, vorel::Region::Body);
  if (!body) return std::nullopt;
  auto content_of = [&](const std::string& id) -> std::optional<std::string> {
    for (const auto& block : *body) {
      if (block.id == id) return image_content(block);
    }
    return std::nullopt;
  };
  if (auto under_caret = content_of(view.caret_block)) return under_caret;
  if (view.target_blocks.size() == 1) return content_of(view.target_blocks.front());
  return std::nullopt;
}

// The agent looks at the chat catalogue as nobody in particular: it has no person of its own there.
std::vector<vesk_actions::Resource> chat_catalogue(const CatalogueScope&, const automerge::Document& document) {
  return chat::catalogue(document, chat::ChatView{});
}

// The photo editor has no caret or selection the agent could stand in, so the scope changes nothing.
std::vector<vesk_actions::Resource> photos_catalogue(const CatalogueScope&, const automerge::Document& document) {
  return photos::catalogue(document);
}

// Only the word processor holds content another application can be opened onto.
std::optional<std::string> no_content(const CatalogueScope&, const automerge::Document&) { return std::nullopt; }

}  // namespace

vesk_actions::ActionRegistry action_registry(const AppAdapter& adapter, const CatalogueScope& scope,
                                             const automerge::Document& document) {
  vesk_actions::ActionRegistry registry;
  adapter.register_actions(registry);
  registry.set_resources(adapter.catalogue(scope, document));
  return registry;
}

bool claims_chat(const automerge::Document& document) { return chat::claims_document(document); }

bool claims_photos(const automerge::Document& document) { return photos::claims_document(document); }

const std::vector<AppAdapter>& adapter_table() {
  static const std::vector<AppAdapter> table = {
      {"so.vesk.word-processor", "the word processor", "word-processor", true, &claims_rich_text,
       &word_processor_catalogue, &word_processor::register_actions, &word_processor_content},
      {"so.vesk.chat", "the conversation", "chat", false, &claims_chat, &chat_catalogue, &chat::register_actions,
       &no_content},
      {"so.vesk.photos", "the photo editor", "photos", false, &claims_photos, &photos_catalogue, &photos::register_actions,
       &no_content},
  };
  return table;
}

const AppAdapter* adapter_for_package(const std::string& package_id) {
  for (const auto& adapter : adapter_table()) {
    if (adapter.package_id == package_id) return &adapter;
  }
  return nullptr;
}

const AppAdapter* claim(const automerge::Document& document) {
  for (bool fallback : {false, true}) {
    for (const auto& adapter : adapter_table()) {
      if (adapter.fallback == fallback && adapter.claims(document)) return &adapter;
    }
  }
  return nullptr;
}

}  // namespace vesk_agent::adapters
