// The provider configuration: which model services a person has set up, and which one is active.
//
// It is one JSON file of profiles (see the README's "Model providers" section). Its location is
// read from the environment by this library: VESK_PROVIDERS_FILE when set, otherwise
// $XDG_CONFIG_HOME/vesk/providers.json, otherwise $HOME/.config/vesk/providers.json. A file that
// does not exist is a configuration without profiles, so a machine where nobody set up a model
// simply plans without one. A file that exists but is broken is an error naming the file and the
// line at fault, so the person can fix it.
//
// A profile never holds an API key: it says where the key is found (an environment variable or a
// key file), and `resolve_key` (api_key.h) fetches it when a request is about to be made.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/error.h"

namespace kestrow {

// The request shape a provider's endpoint speaks.
enum class Dialect {
  Messages,         // POST {base}/messages, the request shape the planner builds
  ChatCompletions,  // POST {base}/chat/completions, OpenAI-compatible (local model servers)
};

// The name a dialect has in the file ("messages", "chat-completions").
std::string_view dialect_name(Dialect dialect);

// Where a profile's API key comes from.
struct KeySource {
  enum class Kind {
    None,         // the service needs no key (a model server on this machine)
    Environment,  // `location` is the name of an environment variable holding the key
    File,         // `location` is the path of a file holding the key (absolute, or "~/...")
  };
  Kind kind = Kind::None;
  std::string location;

  bool operator==(const KeySource&) const = default;
};

// One model a provider offers.
struct ModelDescriptor {
  std::string id;
  std::string label;
  // Whether this is a local model able to describe images and recognise their text.
  bool local_image_analysis = false;

  // The label, or the id when the label is empty.
  const std::string& display_label() const;

  bool operator==(const ModelDescriptor&) const = default;
};

struct ProviderProfile {
  std::string provider_id;
  std::string label;
  Dialect dialect = Dialect::Messages;
  // The endpoint's base; request paths ("/messages", "/chat/completions") are appended to it.
  std::string base_url;
  KeySource key;
  // The model requests go to; empty when none is selected.
  std::string selected_model;
  std::vector<ModelDescriptor> models;
  // Whether tool-based action discovery has been negotiated with this provider.
  bool discovery_negotiated = false;
  // Headers added to every request, in name order (an API version header, for instance).
  std::map<std::string, std::string> extra_headers;
  // A file of PEM certificates trusted for this provider's https instead of the system's (a model
  // server on one's own network with a certificate of its own making): absolute or "~/...";
  // empty: the system's certificates.
  std::string ca_file;

  // The label, or the provider id when the label is empty.
  const std::string& display_label() const;

  // The descriptor with this id, or nullptr.
  const ModelDescriptor* model(std::string_view id) const;

  // The model this profile offers for local image analysis: the selected model when it is one,
  // otherwise the first descriptor marked for it; nullptr when there is none.
  const ModelDescriptor* local_image_model() const;

  bool operator==(const ProviderProfile&) const = default;
};

// A path as a profile writes it, absolute or "~/..." (under $HOME), made absolute.
std::filesystem::path expand_home(const std::string& path);

class ProviderConfig {
 public:
  // No profiles.
  ProviderConfig() = default;

  // The file the environment names (see above); nullopt when neither VESK_PROVIDERS_FILE,
  // XDG_CONFIG_HOME nor HOME gives a location.
  static std::optional<std::filesystem::path> location();

  // Reads the file at `location()`. Missing file or no location: no profiles.
  static vesk::Result<ProviderConfig> load();

  // Reads the file at `path`. Missing file: no profiles.
  static vesk::Result<ProviderConfig> load_from(const std::filesystem::path& path);

  // Reads configuration text; `name_for_errors` stands for the file in error messages.
  static vesk::Result<ProviderConfig> parse(std::string_view text, std::string_view name_for_errors);

  const std::vector<ProviderProfile>& profiles() const { return profiles_; }

  // The profile the file marks active, or nullptr when it marks none.
  const ProviderProfile* active_profile() const;

  // The profile with this provider id, or nullptr.
  const ProviderProfile* profile(std::string_view provider_id) const;

  // Largest providers file read, in bytes.
  static constexpr std::size_t kMaxFileBytes = 1024 * 1024;

 private:
  std::vector<ProviderProfile> profiles_;
  std::optional<std::size_t> active_;
};

}  // namespace kestrow
