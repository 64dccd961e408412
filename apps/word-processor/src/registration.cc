#include "word_processor/registration.h"

#include <memory>

#include "word_processor/action_json.h"
#include "word_processor/application.h"

namespace word_processor {
namespace {

class WordProcessorApplicable : public vesk_actions::registry::ApplicableAction {
 public:
  explicit WordProcessorApplicable(WordProcessorAction action) : action_(std::move(action)) {}

  std::string debug() const override { return debug_render(action_); }

  vesk::Result<void> apply(vesk_actions::registry::ApplyScope& scope) override {
    auto outcome = apply_action(action_, scope.document, scope.transaction);
    if (auto* refusal = std::get_if<Refusal>(&outcome)) return vesk::fail(refusal->message);
    return {};
  }

  // Word-processor actions leave their edits to the caller's commit.
  bool commits_itself() const override { return false; }

 private:
  WordProcessorAction action_;
};

}  // namespace

std::unique_ptr<vesk_actions::ApplicableAction> applicable(WordProcessorAction action) {
  return std::make_unique<WordProcessorApplicable>(std::move(action));
}

void register_actions(vesk_actions::ActionRegistry& registry) {
  const std::string kind = kActionKind;
  registry.register_decoder(kind, [kind](std::string_view text) -> vesk_actions::registry::DecodeResult {
    auto decoded = decode_action(text);
    if (!decoded) return std::unexpected(vesk_actions::registry::DecodeFailure{kind, decoded.error().display_chain()});
    return applicable(std::move(*decoded));
  });
}

}  // namespace word_processor
