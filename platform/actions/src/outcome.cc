/*
 * Creates and parses invocation ids backed by UUIDs, and maps a SHA-256 hex digest to and from a
 * content resource id of the form vesk.content:<hash>.
 */
#include "vesk_actions/outcome.h"

namespace vesk_actions::outcome {
namespace {

constexpr std::string_view kContentPrefix = "vesk.content:";

bool is_lower_hex(std::string_view text) {
  for (char c : text) {
    bool digit = c >= '0' && c <= '9';
    bool letter = c >= 'a' && c <= 'f';
    if (!digit && !letter) return false;
  }
  return true;
}

}  // namespace

InvocationId InvocationId::fresh() { return InvocationId(vesk::Uuid::new_v4()); }

std::optional<InvocationId> InvocationId::parse(std::string_view text) {
  auto uuid = vesk::Uuid::parse(text);
  if (!uuid) return std::nullopt;
  return InvocationId(*uuid);
}

// The digest is not checked here; content_hash is the direction that validates.
std::string content_resource_id(std::string_view sha256_hex) {
  return std::string(kContentPrefix) + std::string(sha256_hex);
}

std::optional<std::string> content_hash(std::string_view resource_id) {
  if (!resource_id.starts_with(kContentPrefix)) return std::nullopt;
  auto hash = resource_id.substr(kContentPrefix.size());
  // Only exactly 64 lowercase hex characters count, so an uppercase digest or one with an extra
  // character yields nullopt.
  if (hash.size() != 64 || !is_lower_hex(hash)) return std::nullopt;
  return std::string(hash);
}

}  // namespace vesk_actions::outcome
