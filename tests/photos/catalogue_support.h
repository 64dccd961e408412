// Reading a photos catalogue in tests: finding resources and actions, binding arguments as the
// door would and decoding what a builder made.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "photos/action_json.h"
#include "vesk_actions/door.h"
#include "vesk_actions/resource.h"

namespace photos::testing {

using vesk_actions::ActionArgs;
using vesk_actions::ActionSpec;
using vesk_actions::EncodedAction;
using vesk_actions::Json;
using vesk_actions::Resource;

inline const Resource* find_resource(const std::vector<Resource>& resources, std::string_view id) {
  for (const auto& resource : resources) {
    if (resource.id == id) return &resource;
    if (const Resource* found = find_resource(resource.children, id)) return found;
  }
  return nullptr;
}

inline const ActionSpec* find_action(const std::vector<Resource>& resources, std::string_view resource_id,
                                     std::string_view action_id) {
  const Resource* resource = find_resource(resources, resource_id);
  if (!resource) return nullptr;
  for (const auto& action : resource->actions) {
    if (action.id == action_id) return &action;
  }
  return nullptr;
}

// The ids of a resource's children of one kind, in order.
inline std::vector<std::string> child_ids(const Resource& parent, std::string_view kind) {
  std::vector<std::string> ids;
  for (const auto& child : parent.children) {
    if (child.kind == kind) ids.push_back(child.id);
  }
  return ids;
}

inline std::string label_of(const std::vector<Resource>& resources, std::string_view id) {
  const Resource* resource = find_resource(resources, id);
  return resource ? resource->label : "<no resource " + std::string(id) + ">";
}

// Binds the arguments as the door would and runs the builder; a missing action or arguments that
// do not bind come back as failures the caller sees.
inline EncodedAction build(const std::vector<Resource>& resources, std::string_view resource_id,
                           std::string_view action_id, const Json& arguments = Json::object()) {
  const ActionSpec* action = find_action(resources, resource_id, action_id);
  if (!action) return EncodedAction::failure("test.missing", std::string(resource_id) + "#" + std::string(action_id));
  auto args = ActionArgs::bind_json(action->parameters, arguments);
  if (!args) return EncodedAction::failure("test.unbound", args.error().display());
  return action->build(*args);
}

// The library edit a builder made; anything else fails the test and yields a SelectPhoto of "".
inline PhotosAction built_edit(const EncodedAction& built) {
  if (!built.is_encoded()) {
    ADD_FAILURE() << built.debug();
    return action::SelectPhoto{};
  }
  EXPECT_EQ(built.encoded_value().kind, "photos.action");
  auto decoded = decode_action(built.encoded_value().json);
  if (!decoded) {
    ADD_FAILURE() << decoded.error().display_chain();
    return action::SelectPhoto{};
  }
  return *decoded;
}

// The application operation a builder made, as JSON text.
inline std::string built_operation(const EncodedAction& built) {
  if (!built.is_encoded()) return built.debug();
  EXPECT_EQ(built.encoded_value().kind, "photos.operation");
  return built.encoded_value().json;
}

}  // namespace photos::testing
