// The texts of a provider profile that must never leave the agent: its API key and the values of
// the headers it adds to every request (an organisation token travels there as often as a version).
//
// Whatever a model service or the transport says may repeat them, by mistake or on purpose: an
// error that quotes the request's headers, a reply that echoes the key into a plan. Every text
// built from what came back is scrubbed with `scrub` before it is cut, logged or stored, so that no
// cut can leave a piece of a secret behind and no secret reaches a log line, a run record or a
// document that every participant of a room reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrow {
struct ProviderProfile;
class ApiKey;
}  // namespace kestrow

namespace vesk_model_gateway {

class SecretTexts {
 public:
  // What a secret is replaced with: no quote, backslash or control character, so a JSON text or a
  // header stays what it was around it.
  static constexpr std::string_view kReplacement = "[redacted]";
  // Header values shorter than this are not secrets ("1", "v2"): no credential is that short, and
  // scrubbing them would garble every text they happen to occur in. A key is a secret whatever
  // its length.
  static constexpr std::size_t kShortestSecretHeaderValue = 8;

  // Nothing to scrub.
  SecretTexts() = default;

  // The key (when the profile has one) and the profile's header values.
  static SecretTexts of(const kestrow::ProviderProfile& profile, const kestrow::ApiKey* key);

  // `text` with every occurrence of every secret replaced by kReplacement.
  std::string scrub(std::string_view text) const;
  void scrub_in_place(std::string& text) const;

  // Every string of `value`, member names included, scrubbed: a secret written with JSON escapes
  // is one once the text is read.
  void scrub_in_place(nlohmann::ordered_json& value) const;

  // Whether a secret occurs in `text`.
  bool holds_secret(std::string_view text) const;

  bool empty() const { return secrets_.empty(); }

 private:
  explicit SecretTexts(std::vector<std::string> secrets);

  // Longest first, so that a secret holding another is replaced whole.
  std::vector<std::string> secrets_;
};

}  // namespace vesk_model_gateway
