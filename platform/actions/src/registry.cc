/*
 * Keeps decoders by action kind and looks up resources and actions in the published resource tree.
 * Registering a kind again replaces its decoder. decode fails for an unknown or empty decoder and
 * for a decoder that yields a null action. Lookups use walk, which returns the first resource its
 * visitor accepts.
 */
#include "vesk_actions/registry.h"

#include <fmt/format.h>

namespace vesk_actions::registry {
namespace {

// Depth first, in publishing order, without recursion: catalogue trees come from applications but
// their depth follows the document's content.
template <typename Visit>
const Resource* walk(const std::vector<Resource>& roots, Visit visit) {
  std::vector<const Resource*> stack;
  // Roots and children are pushed in reverse, so the first one of each is popped first. This gives
  // pre-order in publishing order: for roots A (children B, C) and D, the visits go A, B, C, D.
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    const Resource* r = stack.back();
    stack.pop_back();
    if (visit(*r)) return r;
    for (auto it = r->children.rbegin(); it != r->children.rend(); ++it) stack.push_back(&*it);
  }
  return nullptr;
}

}  // namespace

void ActionRegistry::register_decoder(std::string kind, Decoder decoder) {
  decoders_.insert_or_assign(std::move(kind), std::move(decoder));
}

bool ActionRegistry::has_decoder(std::string_view kind) const { return decoders_.find(kind) != decoders_.end(); }

DecodeResult ActionRegistry::decode(std::string_view kind, std::string_view json_text) const {
  auto it = decoders_.find(kind);
  // A registered but empty decoder counts as missing here, although has_decoder still reports it
  // as present.
  if (it == decoders_.end() || !it->second) {
    return std::unexpected(
        DecodeFailure{std::string(kind), fmt::format("no decoder is registered for the action kind {}", kind)});
  }
  auto decoded = it->second(json_text);
  // Only a successful result holding a null action becomes a failure; a decoder's own failure
  // passes through unchanged.
  if (decoded && !*decoded) {
    return std::unexpected(DecodeFailure{std::string(kind), "the decoder produced no action"});
  }
  return decoded;
}

const Resource* ActionRegistry::find_resource(std::string_view resource_id) const {
  return walk(resources_, [&](const Resource& r) { return r.id == resource_id; });
}

const ActionSpec* ActionRegistry::find_action(std::string_view resource_id, std::string_view action_id) const {
  const ActionSpec* found = nullptr;
  walk(resources_, [&](const Resource& r) {
    if (r.id != resource_id) return false;
    for (const auto& a : r.actions) {
      if (a.id == action_id) {
        found = &a;
        return true;
      }
    }
    return false;  // a later resource may share the id and carry the action
  });
  return found;
}

}  // namespace vesk_actions::registry
