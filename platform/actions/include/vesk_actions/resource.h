// Resource and ActionSpec: how an application describes what can be addressed and what can be done.
//
// A resource is an addressable thing (a document, a comment, a photograph) with child resources and
// actions. An action spec says what one action does, what arguments it takes, what performing it
// implies (its contract and marks) and how bound arguments become an `EncodedAction` (its
// builder). Both are plain values: building a catalogue never touches a document.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_actions/contract.h"
#include "vesk_actions/encoded_action.h"
#include "vesk_actions/params.h"

namespace vesk_actions {
namespace resource {

// Why an action cannot be performed right now (absent = available).
struct Unavailable {
  std::string code;
  std::string message;
  bool operator==(const Unavailable&) const = default;
};

// An action whose input is content an earlier step produced, never words. When
// `from_previous_step` is set the caller binds that content's reference under the argument
// "value".
struct ContentBinding {
  std::string name;         // what the bound content is called ("content hash")
  std::string description;  // what the action does with it
  bool from_previous_step = true;
  bool operator==(const ContentBinding&) const = default;
};

using Builder = std::function<EncodedAction(const ActionArgs&)>;

class ActionSpec {
 public:
  ActionSpec() = default;
  ActionSpec(std::string id, std::string label) : id(std::move(id)), label(std::move(label)) {}
  ActionSpec(std::string id, std::string label, Builder builder)
      : id(std::move(id)), label(std::move(label)), builder(std::move(builder)) {}

  std::string id;
  std::string label;
  std::string description;
  std::vector<ActionParam> parameters;
  Contract contract;
  bool is_destructive = false;
  // The resource kind a successful invocation produces ("vesk.content").
  std::optional<std::string> result_kind;
  std::optional<contract::Execution> execution_mode;
  // A sentence the application adds about the operation, shown to whoever plans with it.
  std::optional<std::string> note;
  // A short description of the expected arguments ("path (omit to use the system file picker)").
  std::optional<std::string> argument_prompt;
  std::optional<Unavailable> availability;
  std::optional<ContentBinding> content_binding;
  // Set on actions whose encoded value edits the shared document (as opposed to commands the
  // application carries out on its own, such as views and dialogs).
  bool changes_document = false;
  Builder builder;

  // Marks. Each returns the spec for chaining, on lvalues and temporaries alike.
#define VESK_ACTIONS_SETTER(name, param_decl, body)      \
  ActionSpec& name(param_decl)& {                        \
    body;                                                \
    return *this;                                        \
  }                                                      \
  ActionSpec name(param_decl)&& {                       \
    body;                                                \
    return std::move(*this);                             \
  }
  VESK_ACTIONS_SETTER(destructive, , is_destructive = true)
  VESK_ACTIONS_SETTER(returns, std::string kind, result_kind = std::move(kind))
  VESK_ACTIONS_SETTER(execution, contract::Execution e, execution_mode = std::move(e))
  VESK_ACTIONS_SETTER(with_contract, Contract c, contract = std::move(c))
  VESK_ACTIONS_SETTER(with_description, std::string d, description = std::move(d))
  VESK_ACTIONS_SETTER(with_param, ActionParam p, parameters.push_back(std::move(p)))
  VESK_ACTIONS_SETTER(with_note, std::string n, note = std::move(n))
  VESK_ACTIONS_SETTER(with_argument_prompt, std::string p, argument_prompt = std::move(p))
  VESK_ACTIONS_SETTER(with_content_binding, ContentBinding b, content_binding = std::move(b))
  VESK_ACTIONS_SETTER(with_builder, Builder b, builder = std::move(b))
  VESK_ACTIONS_SETTER(edits_document, , changes_document = true)
#undef VESK_ACTIONS_SETTER

  ActionSpec& unavailable(std::string code, std::string message) & {
    availability = Unavailable{std::move(code), std::move(message)};
    return *this;
  }
  ActionSpec unavailable(std::string code, std::string message) && {
    availability = Unavailable{std::move(code), std::move(message)};
    return std::move(*this);
  }
  // A builder that always yields `action`, for actions whose value is fixed when the catalogue is
  // built.
  ActionSpec& with_encoded(EncodedAction action) &;
  ActionSpec with_encoded(EncodedAction action) &&;

  // The contract as published: the destructive mark raises a lower risk to `Destructive`, the
  // execution mark replaces the contract's execution, and a result kind fills an empty result
  // with `Resource { resource_kind }`.
  Contract effective_contract() const;

  // True when the caller feeds the action produced content instead of words.
  bool takes_produced_content() const { return content_binding && content_binding->from_previous_step; }

  // Runs the builder; an action without one fails with the code "vesk.no_builder".
  EncodedAction build(const ActionArgs& args) const;
};

class Resource {
 public:
  Resource() = default;
  Resource(std::string id, std::string kind, std::string label)
      : id(std::move(id)), kind(std::move(kind)), label(std::move(label)) {}

  std::string id;
  std::string kind;
  std::string label;
  std::vector<Resource> children;
  std::vector<ActionSpec> actions;

  Resource& with_child(Resource child) & {
    children.push_back(std::move(child));
    return *this;
  }
  Resource with_child(Resource child) && {
    children.push_back(std::move(child));
    return std::move(*this);
  }
  Resource& with_action(ActionSpec action) & {
    actions.push_back(std::move(action));
    return *this;
  }
  Resource with_action(ActionSpec action) && {
    actions.push_back(std::move(action));
    return std::move(*this);
  }
};

// Builders call this on the way out so that an action declared as producing one kind of encoded
// value cannot hand the registry another: an encoded action of `expected_kind` (and any failure)
// passes through unchanged; any other kind becomes the failure "vesk.operation_type_mismatch".
EncodedAction enforce_operation_type(EncodedAction built, std::string_view expected_kind);

// Builders of actions that consume produced content call this on the way out: when the argument
// "value" holds a content reference (a 64-digit lowercase SHA-256 hex, or a `vesk.content` id) the
// built action passes through unchanged; otherwise it becomes an invalid-arguments failure, since
// such an action must never be fed words.
EncodedAction derive_input(EncodedAction built, const ActionArgs& args);

}  // namespace resource

using resource::ActionSpec;
using resource::ContentBinding;
using resource::Resource;
using resource::Unavailable;

}  // namespace vesk_actions
