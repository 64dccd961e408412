/*
 * Turns an application's registration into a working ActionRegistry: its decoders are registered
 * first, then its catalogue, when it has one, is evaluated for the given standpoint and document
 * to publish resources.
 */
#include "vesk_actions/app_registration.h"

namespace vesk_actions::app {

void AppRegistration::register_actions(ActionRegistry& registry) const {
  for (const auto& decoder : decoders) registry.register_decoder(decoder.kind, decoder.decoder);
}

ActionRegistry AppRegistration::action_registry(const Standpoint& standpoint,
                                                const automerge::Document& document) const {
  ActionRegistry registry;
  register_actions(registry);
  // Without a catalogue the registry still decodes actions but publishes no resources, so every
  // find_action answers nullptr.
  if (catalogue) registry.set_resources(catalogue(standpoint, document));
  return registry;
}

std::optional<std::string> AppRegistration::content(const Standpoint& standpoint,
                                                    const automerge::Document& document) const {
  // An application that sets no open_onto_content has no content to open onto.
  if (!open_onto_content) return std::nullopt;
  return open_onto_content(standpoint, document);
}

}  // namespace vesk_actions::app
