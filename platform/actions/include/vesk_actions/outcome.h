// What an invocation leaves behind: its identity, and the content it may produce for the next step.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vesk/uuid.h"
#include "vesk_actions/encoded_action.h"

namespace vesk_actions::outcome {

// The resource kind of immutable content that one step produces and a later step consumes.
inline constexpr std::string_view kContentKind = "vesk.content";

// Names one invocation of an action: the start and the end report of the same work share it, and a
// retried request carrying it is recognised as the same work.
class InvocationId {
 public:
  // A fresh random identifier (version-4 UUID). Spelt `fresh` because `new` is reserved in C++.
  static InvocationId fresh();
  static std::optional<InvocationId> parse(std::string_view text);

  const vesk::Uuid& uuid() const { return uuid_; }
  // Lowercase hyphenated UUID text.
  std::string to_string() const { return uuid_.to_string(); }

  auto operator<=>(const InvocationId&) const = default;

 private:
  explicit InvocationId(vesk::Uuid uuid) : uuid_(uuid) {}
  vesk::Uuid uuid_;
};

// The resource id of produced content: "vesk.content:" followed by the SHA-256 of the content as 64
// lowercase hexadecimal digits.
std::string content_resource_id(std::string_view sha256_hex);

// The content hash named by a `vesk.content` resource id, nothing for any other id (including a
// content id whose hash is not 64 lowercase hexadecimal digits).
std::optional<std::string> content_hash(std::string_view resource_id);

}  // namespace vesk_actions::outcome
