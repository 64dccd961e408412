#include "vesk_model_gateway/secret_texts.h"

#include <algorithm>

#include "kestrow/api_key.h"
#include "kestrow/provider_config.h"

namespace vesk_model_gateway {

SecretTexts::SecretTexts(std::vector<std::string> secrets) : secrets_(std::move(secrets)) {
  std::erase_if(secrets_, [](const std::string& secret) { return secret.empty(); });
  std::sort(secrets_.begin(), secrets_.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  secrets_.erase(std::unique(secrets_.begin(), secrets_.end()), secrets_.end());
}

SecretTexts SecretTexts::of(const kestrow::ProviderProfile& profile, const kestrow::ApiKey* key) {
  std::vector<std::string> secrets;
  if (key != nullptr) secrets.push_back(key->reveal());
  for (const auto& [name, value] : profile.extra_headers) {
    if (value.size() >= kShortestSecretHeaderValue) secrets.push_back(value);
  }
  return SecretTexts(std::move(secrets));
}

void SecretTexts::scrub_in_place(std::string& text) const {
  for (const auto& secret : secrets_) {
    if (text.size() < secret.size()) continue;
    auto at = text.find(secret);
    if (at == std::string::npos) continue;
    // One pass that copies around each occurrence: a text repeating the key a million times costs
    // one walk, not a million shifts of its tail.
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (; at != std::string::npos; at = text.find(secret, from)) {
      out.append(text, from, at - from);
      out += kReplacement;
      from = at + secret.size();
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
  }
}

bool SecretTexts::holds_secret(std::string_view text) const {
  return std::any_of(secrets_.begin(), secrets_.end(),
                     [&](const std::string& secret) { return text.find(secret) != std::string_view::npos; });
}

std::string SecretTexts::scrub(std::string_view text) const {
  std::string out(text);
  scrub_in_place(out);
  return out;
}

void SecretTexts::scrub_in_place(nlohmann::ordered_json& value) const {
  if (secrets_.empty()) return;
  // An explicit stack: a reply nested deep must not cost the call stack.
  std::vector<nlohmann::ordered_json*> pending{&value};
  while (!pending.empty()) {
    auto* current = pending.back();
    pending.pop_back();
    if (current->is_string()) {
      scrub_in_place(current->get_ref<std::string&>());
    } else if (current->is_array()) {
      for (auto& element : *current) pending.push_back(&element);
    } else if (current->is_object()) {
      // Names are scrubbed by rebuilding the object before any of its members is queued, so no
      // queued pointer can refer into the object being replaced.
      const bool names_hold_secrets = std::any_of(current->items().begin(), current->items().end(),
                                                  [&](const auto& member) { return holds_secret(member.key()); });
      if (names_hold_secrets) {
        nlohmann::ordered_json rebuilt = nlohmann::ordered_json::object();
        for (auto& [name, member] : current->items()) rebuilt[scrub(name)] = std::move(member);
        *current = std::move(rebuilt);
      }
      for (auto& [name, member] : current->items()) pending.push_back(&member);
    }
  }
}

}  // namespace vesk_model_gateway
