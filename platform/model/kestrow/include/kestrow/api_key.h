// An API key fetched from where a provider profile says it is.
//
// The key is a secret: it is held in a type that prints nothing, and every error about it names
// the variable or the file it was looked for in, never the key itself.
#pragma once

#include <optional>
#include <string>

#include "kestrow/provider_config.h"
#include "vesk/error.h"

namespace kestrow {

class ApiKey {
 public:
  explicit ApiKey(std::string value) : value_(std::move(value)) {}

  // The key itself, for the one place that sends it.
  const std::string& reveal() const { return value_; }

 private:
  std::string value_;
};

// Largest key file read, in bytes.
inline constexpr std::size_t kMaxKeyFileBytes = 16 * 1024;

// The key of a profile: nullopt when the profile needs none, the key when its variable or file
// holds one, otherwise an error saying which variable or file is missing, empty or unusable.
// Leading and trailing white space (a key file's final newline) is not part of the key; a key
// with control characters inside is refused, as it could not travel in a request header.
vesk::Result<std::optional<ApiKey>> resolve_key(const ProviderProfile& profile);

}  // namespace kestrow
