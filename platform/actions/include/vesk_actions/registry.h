// ActionRegistry: how encoded actions become changes to a shared document.
//
// Each application registers, for its action kind ("word-processor.action", "chat.action",
// "photos.action"), a decoder from JSON text to an `ApplicableAction`. The registry also holds the
// resources the application currently publishes, so that an invocation can find the action spec it
// names. Encoded values of kinds without a decoder (application operations such as views and file
// dialogs) are carried out by the application itself and cannot be applied here.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/error.h"
#include "vesk_actions/resource.h"

namespace automerge {
class Document;
class Transaction;
}  // namespace automerge

namespace vesk_actions {
namespace registry {

// What an applied action may use: the document the transaction edits (writable, because edit
// helpers of document models are opened on the pair), and the transaction that records its edits.
// The caller commits or rolls back.
struct ApplyScope {
  automerge::Document& document;
  automerge::Transaction& transaction;
  std::string_view resource_id;
  std::string_view action_id;
};

// A decoded action, ready to be applied to a document. Owns its value; holds nothing of any
// document.
class ApplicableAction {
 public:
  virtual ~ApplicableAction() = default;
  // The action's variant and its fields by name, for logs and refusals.
  virtual std::string debug() const = 0;
  // Performs the action's edits through `scope.transaction`. On an error nothing the action did
  // may be kept: the caller rolls the transaction back.
  virtual vesk::Result<void> apply(ApplyScope& scope) = 0;
  // True for an action that seals its own change(s) instead of leaving its edits to the caller's
  // commit; such a change carries no attribution stamp. Document edits answer false.
  virtual bool commits_itself() const = 0;
};

// Why a text did not decode as an action of `kind`.
struct DecodeFailure {
  std::string kind;
  std::string message;
  bool operator==(const DecodeFailure&) const = default;
};

using DecodeResult = std::expected<std::unique_ptr<ApplicableAction>, DecodeFailure>;
// Decoders are shared and may be called from any thread, so they must not keep mutable state.
using Decoder = std::function<DecodeResult(std::string_view json_text)>;

class ActionRegistry {
 public:
  // Replaces any decoder registered earlier for `kind`.
  void register_decoder(std::string kind, Decoder decoder);
  bool has_decoder(std::string_view kind) const;
  // Decodes `json_text` as an action of `kind`. A kind without a decoder is a DecodeFailure saying
  // so.
  DecodeResult decode(std::string_view kind, std::string_view json_text) const;

  void set_resources(std::vector<Resource> resources) { resources_ = std::move(resources); }
  void add_resource(Resource resource) { resources_.push_back(std::move(resource)); }
  const std::vector<Resource>& resources() const { return resources_; }

  // The spec of `action_id` on the resource `resource_id`, searched depth first in publishing
  // order; nullptr when there is none.
  const ActionSpec* find_action(std::string_view resource_id, std::string_view action_id) const;
  // The resource with that id, searched the same way.
  const Resource* find_resource(std::string_view resource_id) const;

 private:
  std::map<std::string, Decoder, std::less<>> decoders_;
  std::vector<Resource> resources_;
};

}  // namespace registry

using registry::ActionRegistry;
using registry::ApplicableAction;
using registry::ApplyScope;
using registry::DecodeFailure;

}  // namespace vesk_actions
