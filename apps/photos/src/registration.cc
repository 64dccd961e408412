#include "photos/registration.h"

#include <memory>

#include "photos/action_json.h"
#include "photos/application.h"

namespace photos {
namespace {

class PhotosApplicable : public vesk_actions::registry::ApplicableAction {
 public:
  explicit PhotosApplicable(PhotosAction action) : action_(std::move(action)) {}

  std::string debug() const override { return debug_render(action_); }

  vesk::Result<void> apply(vesk_actions::registry::ApplyScope& scope) override {
    auto outcome = apply_action(action_, scope.document, scope.transaction);
    if (auto* refusal = std::get_if<Refusal>(&outcome)) return vesk::fail(refusal->message);
    return {};
  }

  // Photos actions leave their edits to the caller's commit.
  bool commits_itself() const override { return false; }

 private:
  PhotosAction action_;
};

}  // namespace

void register_actions(vesk_actions::ActionRegistry& registry) {
  const std::string kind = kActionKind;
  registry.register_decoder(kind, [kind](std::string_view text) -> vesk_actions::registry::DecodeResult {
    auto decoded = decode_action(text);
    if (!decoded) return std::unexpected(vesk_actions::registry::DecodeFailure{kind, decoded.error().display_chain()});
    return std::make_unique<PhotosApplicable>(std::move(*decoded));
  });
}

}  // namespace photos
