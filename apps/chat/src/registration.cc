#include "chat/registration.h"

#include <memory>

#include "chat/action_json.h"
#include "chat/application.h"

namespace chat {
namespace {

class ChatApplicable : public vesk_actions::registry::ApplicableAction {
 public:
  explicit ChatApplicable(ChatAction action) : action_(std::move(action)) {}

  std::string debug() const override { return debug_render(action_); }

  // An action whose checks fail changes nothing and still succeeds: the caller sees that nothing
  // changed.
  vesk::Result<void> apply(vesk_actions::registry::ApplyScope& scope) override {
    VESK_TRY_CONTEXT(apply_action(action_, scope.document, scope.transaction),
                     "apply " + std::string(variant_name(action_)) + " to the chat document");
    return {};
  }

  bool commits_itself() const override { return false; }

 private:
  ChatAction action_;
};

}  // namespace

void register_actions(vesk_actions::ActionRegistry& registry) {
  const std::string kind = kActionKind;
  registry.register_decoder(kind, [kind](std::string_view text) -> vesk_actions::registry::DecodeResult {
    auto decoded = decode_action(text);
    if (!decoded) return std::unexpected(vesk_actions::registry::DecodeFailure{kind, decoded.error().display_chain()});
    return std::make_unique<ChatApplicable>(std::move(*decoded));
  });
}

}  // namespace chat
