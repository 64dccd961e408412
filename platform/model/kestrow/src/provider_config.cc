/*
 * Reads the providers file into a ProviderConfig and answers lookups on it. `load` takes the path
 * from `location`, `load_from` checks the file and reads at most kMaxFileBytes, and `parse` parses
 * the text strictly and then walks the tree through a Reader. The Reader's `problem` turns a JSON
 * path back into a line number, so each refusal names the line to fix. Profiles are checked field
 * by field: only known members, no key written inline or in a key-bearing header, and a base URL
 * with a scheme and host. Duplicate provider ids are refused, and `active` becomes an index only
 * after every profile is read.
 */
#include "kestrow/provider_config.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <system_error>

#include <curl/curl.h>

#include "json_location.h"
#include "vesk/json.h"

namespace kestrow {
namespace {

using vesk::json::Json;
using detail::JsonPath;

constexpr vesk::json::ReadLimits kReadLimits{ProviderConfig::kMaxFileBytes, 32};

// Member names that would put a key into the file itself.
const std::set<std::string, std::less<>> kInlineKeyFields = {"api_key", "apikey", "key", "token", "secret"};
// Request headers that would carry a key.
const std::set<std::string, std::less<>> kKeyHeaders = {"authorization", "proxy-authorization", "x-api-key"};

// Both the unknown-member check and the header check use this text, so both ways of writing a key
// inline get the same message.
constexpr std::string_view kInlineKeyRefusal =
    "an API key is never written in the providers file: name the environment variable (\"key_env\") or the "
    "file (\"key_file\") that holds it";

// Only ASCII letters change, so matching against the lowercase sets above ignores ASCII case; for
// example, "API_Key" matches "api_key".
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_env_name(std::string_view name) {
  // Shell variable syntax: "MODEL_KEY" passes, while "9KEY" and "MY-KEY" fail.
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// An HTTP header name: a token of the characters RFC 9110 allows.
bool is_header_name(std::string_view name) {
  // A space, colon, CR or LF fails here, so a name can never split or end a request header line.
  if (name.empty()) return false;
  for (unsigned char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

bool has_control_characters(std::string_view text) {
  for (unsigned char c : text) {
    // Tab counts as a control character too, as do DEL and every byte below 0x20.
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// A base URL the gateway can append a request path to: http or https, a host, no credentials,
// query or fragment. Whether plain http is allowed for its host is the gateway's decision.
std::optional<std::string> base_url_problem(const std::string& url) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return "the URL parser could not be started";
  // Every outcome is stored in `problem` rather than returned early, so the handle is freed at the
  // end. A returned text is meant to follow "`base_url` " in the message.
  std::optional<std::string> problem;
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    problem = "is not a URL";
  } else {
    auto has_part = [&](CURLUPart part) {
      char* value = nullptr;
      const bool present = curl_url_get(handle, part, &value, 0) == CURLUE_OK && value != nullptr;
      curl_free(value);
      return present;
    };
    char* scheme = nullptr;
    // A null `scheme` becomes "", which fails the scheme test below.
    curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0);
    const std::string scheme_text = scheme ? scheme : "";
    curl_free(scheme);
    if (scheme_text != "https" && scheme_text != "http") {
      problem = "must be an https (or, for this machine, http) URL";
    } else if (!has_part(CURLUPART_HOST)) {
      problem = "names no host";
    } else if (has_part(CURLUPART_USER) || has_part(CURLUPART_PASSWORD)) {
      problem = "must not carry a user name or password";
    } else if (has_part(CURLUPART_QUERY) || has_part(CURLUPART_FRAGMENT)) {
      problem = "must not carry a query or fragment";
    }
  }
  curl_url_cleanup(handle);
  return problem;
}

// Reads the parsed file into profiles, turning every problem into an error naming the line of the
// value at fault.
class Reader {
 public:
  // The Reader keeps only a view of the text, so the text must outlive it; in `parse` it is the
  // caller's text.
  explicit Reader(std::string_view text) : text_(text) {}

  vesk::Error problem(const JsonPath& path, std::string message) const {
    const auto line = detail::line_at(text_, detail::value_offset(text_, path));
    return vesk::Error("line " + std::to_string(line) + ": " + message);
  }

  vesk::Result<void> expect_type(const Json& value, const JsonPath& path, std::string_view name,
                                 std::string_view wanted) const {
    if (vesk::json::type_name(value) == wanted) return {};
    // The article follows the wanted type, giving messages such as "`label` must be a string, not
    // an array".
    return vesk::fail(problem(path, "`" + std::string(name) + "` must be a" + (wanted == "object" || wanted == "array" ? "n " : " ") +
                                        std::string(wanted) + ", not " + article(value)));
  }

  // Each member must be one of `known`; a key written inline gets its own refusal.
  vesk::Result<void> expect_members(const Json& object, const JsonPath& path, const std::set<std::string, std::less<>>& known,
                                    std::string_view what) const {
    // The first member not in `known` ends the check. "Token" lowercases to "token" and gets the
    // inline-key refusal, while "colour" gets the unknown-field message.
    for (const auto& [name, value] : object.items()) {
      if (known.contains(name)) continue;
      auto member_path = with(path, name);
      if (kInlineKeyFields.contains(lower_ascii(name))) return vesk::fail(problem(member_path, std::string(kInlineKeyRefusal)));
      return vesk::fail(problem(member_path, "unknown field `" + name + "` in " + std::string(what)));
    }
    return {};
  }

  vesk::Result<std::string> string_member(const Json& object, const JsonPath& path, const std::string& name,
                                          bool required) const {
    if (!object.contains(name)) {
      if (required) return vesk::fail(problem(path, "missing field `" + name + "`"));
      // An absent member reads as an empty string, so callers that must tell absent from "" use
      // `contains`, as the `ca_file` check does.
      return std::string();
    }
    // The path goes down to the member, so the error names the line of the bad value, not the line
    // of its object.
    VESK_TRY(expect_type(object[name], with(path, name), name, "string"));
    return object[name].get<std::string>();
  }

  vesk::Result<bool> bool_member(const Json& object, const JsonPath& path, const std::string& name) const {
    if (!object.contains(name)) return false;
    VESK_TRY(expect_type(object[name], with(path, name), name, "boolean"));
    return object[name].get<bool>();
  }

  // Takes the path by value and returns a longer copy, leaving the caller's path as it was.
  static JsonPath with(JsonPath path, detail::PathStep step) {
    path.push_back(std::move(step));
    return path;
  }

 private:
  static std::string article(const Json& value) {
    const std::string name = vesk::json::type_name(value);
    if (name == "null") return "null";
    return (name == "array" || name == "object" ? "an " : "a ") + name;
  }

  std::string_view text_;
};

vesk::Result<ModelDescriptor> read_model(const Reader& reader, const Json& value, const JsonPath& path) {
  // An element that is not an object is refused before any of its members is read.
  VESK_TRY(reader.expect_type(value, path, "models[]", "object"));
  VESK_TRY(reader.expect_members(value, path, {"id", "label", "local_image_analysis"}, "a model"));
  ModelDescriptor model;
  model.id = VESK_TRY(reader.string_member(value, path, "id", true));
  // A present but empty id is refused, so `model("")` never finds a descriptor read from a file.
  if (model.id.empty()) return vesk::fail(reader.problem(Reader::with(path, "id"), "a model's `id` must not be empty"));
  model.label = VESK_TRY(reader.string_member(value, path, "label", false));
  model.local_image_analysis = VESK_TRY(reader.bool_member(value, path, "local_image_analysis"));
  return model;
}

// Presence alone picks the source, so `required` on the reads below only adds the type check.
// Giving both members fails at `key_file`; giving neither yields Kind::None, a keyless profile.
vesk::Result<KeySource> read_key_source(const Reader& reader, const Json& value, const JsonPath& path) {
  const bool from_env = value.contains("key_env");
  const bool from_file = value.contains("key_file");
  if (from_env && from_file) {
    return vesk::fail(reader.problem(Reader::with(path, "key_file"), "give either `key_env` or `key_file`, not both"));
  }
  if (from_env) {
    auto name = VESK_TRY(reader.string_member(value, path, "key_env", true));
    if (!is_env_name(name)) {
      return vesk::fail(reader.problem(Reader::with(path, "key_env"),
                                       "`key_env` must be the name of an environment variable (letters, digits and _)"));
    }
    return KeySource{KeySource::Kind::Environment, std::move(name)};
  }
  if (from_file) {
    auto file = VESK_TRY(reader.string_member(value, path, "key_file", true));
    // "/keys/model" and "~/keys/model" pass, while "keys/model" and "~other/model" fail;
    // `expand_home` resolves the "~/" form when the key is read.
    if (!file.starts_with('/') && !file.starts_with("~/")) {
      return vesk::fail(reader.problem(Reader::with(path, "key_file"), "`key_file` must be an absolute path or begin with ~/"));
    }
    return KeySource{KeySource::Kind::File, std::move(file)};
  }
  return KeySource{};
}

// Each header is checked in turn for name syntax, a key-bearing name (compared lowercased, so
// "Authorization" is refused), a string value and control characters. The first failure ends the
// read, and the map keeps the headers in name order.
vesk::Result<std::map<std::string, std::string>> read_headers(const Reader& reader, const Json& value, const JsonPath& path) {
  std::map<std::string, std::string> headers;
  if (!value.contains("headers")) return headers;
  const auto headers_path = Reader::with(path, "headers");
  VESK_TRY(reader.expect_type(value["headers"], headers_path, "headers", "object"));
  for (const auto& [name, header_value] : value["headers"].items()) {
    const auto header_path = Reader::with(headers_path, name);
    if (!is_header_name(name)) return vesk::fail(reader.problem(header_path, "`" + name + "` is not a request header name"));
    if (kKeyHeaders.contains(lower_ascii(name))) return vesk::fail(reader.problem(header_path, std::string(kInlineKeyRefusal)));
    VESK_TRY(reader.expect_type(header_value, header_path, "headers." + name, "string"));
    const auto& text = header_value.get_ref<const std::string&>();
    if (has_control_characters(text)) {
      return vesk::fail(reader.problem(header_path, "the value of header `" + name + "` holds control characters"));
    }
    headers.emplace(name, text);
  }
  return headers;
}

vesk::Result<ProviderProfile> read_profile(const Reader& reader, const Json& value, const JsonPath& path) {
  VESK_TRY(reader.expect_type(value, path, "profiles[]", "object"));
  VESK_TRY(reader.expect_members(value, path,
                                 {"provider_id", "label", "dialect", "base_url", "key_env", "key_file", "selected_model",
                                  "models", "discovery_negotiated", "headers", "ca_file"},
                                 "a profile"));
  ProviderProfile profile;
  profile.provider_id = VESK_TRY(reader.string_member(value, path, "provider_id", true));
  if (profile.provider_id.empty()) {
    return vesk::fail(reader.problem(Reader::with(path, "provider_id"), "`provider_id` must not be empty"));
  }
  profile.label = VESK_TRY(reader.string_member(value, path, "label", false));

  const auto dialect = VESK_TRY(reader.string_member(value, path, "dialect", true));
  // The comparison goes through `dialect_name`, so the file spellings are defined once; `dump`
  // quotes the unknown value in the message.
  if (dialect == dialect_name(Dialect::Messages)) {
    profile.dialect = Dialect::Messages;
  } else if (dialect == dialect_name(Dialect::ChatCompletions)) {
    profile.dialect = Dialect::ChatCompletions;
  } else {
    return vesk::fail(reader.problem(Reader::with(path, "dialect"),
                                     "unknown dialect " + Json(dialect).dump() + " (known: \"messages\", \"chat-completions\")"));
  }

  profile.base_url = VESK_TRY(reader.string_member(value, path, "base_url", true));
  // The message reads as one sentence, for example "`base_url` must not carry a query or
  // fragment".
  if (auto url_problem = base_url_problem(profile.base_url)) {
    return vesk::fail(reader.problem(Reader::with(path, "base_url"), "`base_url` " + *url_problem));
  }
  profile.key = VESK_TRY(read_key_source(reader, value, path));
  // `selected_model` is not checked against `models`; looking up a name with no descriptor returns
  // nullptr.
  profile.selected_model = VESK_TRY(reader.string_member(value, path, "selected_model", false));

  if (value.contains("models")) {
    const auto models_path = Reader::with(path, "models");
    VESK_TRY(reader.expect_type(value["models"], models_path, "models", "array"));
    for (std::size_t i = 0; i < value["models"].size(); ++i) {
      // Each element's path ends in its index, for example profiles, 0, models, 2, so the error
      // lands on that model's line.
      auto model = VESK_TRY(read_model(reader, value["models"][i], Reader::with(models_path, i)));
      profile.models.push_back(std::move(model));
    }
  }
  profile.discovery_negotiated = VESK_TRY(reader.bool_member(value, path, "discovery_negotiated"));
  profile.extra_headers = VESK_TRY(read_headers(reader, value, path));
  profile.ca_file = VESK_TRY(reader.string_member(value, path, "ca_file", false));
  // `contains` is tested because an absent `ca_file` reads as "", which means the system's
  // certificates; a `ca_file` written as "" fails the path test.
  if (value.contains("ca_file") && !profile.ca_file.starts_with('/') && !profile.ca_file.starts_with("~/")) {
    return vesk::fail(reader.problem(Reader::with(path, "ca_file"), "`ca_file` must be an absolute path or begin with ~/"));
  }
  return profile;
}

// The JSON reader's message without its own location prefix ("[json.exception.parse_error.101]
// parse error at line 3, column 1: "), which would contradict or repeat the line given before it.
std::string without_reader_location(std::string message) {
  if (message.starts_with("[json.exception.")) {
    if (auto end = message.find("] "); end != std::string::npos) message.erase(0, end + 2);
    if (message.starts_with("parse error at line ")) {
      if (auto colon = message.find(": "); colon != std::string::npos) message.erase(0, colon + 2);
    }
  }
  return message;
}

vesk::Error in_file(vesk::Error error, std::string_view name) {
  // This adds the same context text that `parse` adds, so read errors and parse errors both name
  // the file.
  return std::move(error).context("read the providers file " + std::string(name));
}

}  // namespace

std::filesystem::path expand_home(const std::string& path) {
  // Only the "~/" form is expanded: "~/keys/a" becomes $HOME/keys/a, and every other path is
  // returned unchanged.
  if (!path.starts_with("~/")) return path;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "") / path.substr(2);
}

std::string_view dialect_name(Dialect dialect) {
  switch (dialect) {
    case Dialect::Messages: return "messages";
    case Dialect::ChatCompletions: return "chat-completions";
  }
  return "messages";
}

const std::string& ModelDescriptor::display_label() const { return label.empty() ? id : label; }

const std::string& ProviderProfile::display_label() const { return label.empty() ? provider_id : label; }

const ModelDescriptor* ProviderProfile::model(std::string_view id) const {
  for (const auto& descriptor : models) {
    if (descriptor.id == id) return &descriptor;
  }
  return nullptr;
}

const ModelDescriptor* ProviderProfile::local_image_model() const {
  // The selected model wins only when it is marked. For example, selected "b" unmarked with "a"
  // marked gives "a"; an empty selection finds no descriptor in a profile read from a file.
  if (const auto* selected = model(selected_model); selected != nullptr && selected->local_image_analysis) return selected;
  for (const auto& descriptor : models) {
    if (descriptor.local_image_analysis) return &descriptor;
  }
  return nullptr;
}

// `active_` is set only by `parse`, after every profile is in `profiles_`, so the index is in
// range.
const ProviderProfile* ProviderConfig::active_profile() const { return active_ ? &profiles_[*active_] : nullptr; }

const ProviderProfile* ProviderConfig::profile(std::string_view provider_id) const {
  for (const auto& candidate : profiles_) {
    if (candidate.provider_id == provider_id) return &candidate;
  }
  return nullptr;
}

std::optional<std::filesystem::path> ProviderConfig::location() {
  auto set = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    // A variable set to "" counts as unset and falls through to the next source.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
  };
  if (auto named = set("VESK_PROVIDERS_FILE")) return std::filesystem::path(*named);
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
  if (auto config_home = set("XDG_CONFIG_HOME"); config_home && config_home->starts_with('/')) {
    return std::filesystem::path(*config_home) / "vesk" / "providers.json";
  }
  if (auto home = set("HOME")) return std::filesystem::path(*home) / ".config" / "vesk" / "providers.json";
  return std::nullopt;
}

vesk::Result<ProviderConfig> ProviderConfig::load() {
  const auto path = location();
  // No location is not an error: the result simply has no profiles.
  if (!path) return ProviderConfig();
  return load_from(*path);
}

vesk::Result<ProviderConfig> ProviderConfig::load_from(const std::filesystem::path& path) {
  const auto name = path.string();
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // A missing file is tested before `error`, since it also sets `error`, and it means no profiles.
  if (status.type() == std::filesystem::file_type::not_found) return ProviderConfig();
  if (error) return vesk::fail(in_file(vesk::Error(error.message()), name));
  if (status.type() != std::filesystem::file_type::regular) {
    return vesk::fail(in_file(vesk::Error("it is not a regular file"), name));
  }
  const auto size = std::filesystem::file_size(path, error);
  if (error) return vesk::fail(in_file(vesk::Error(error.message()), name));
  // The size is capped before the buffer is allocated.
  if (size > kMaxFileBytes) {
    return vesk::fail(in_file(vesk::Error("it holds " + std::to_string(size) + " bytes, more than the limit of " +
                                          std::to_string(kMaxFileBytes)),
                              name));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return vesk::fail(in_file(vesk::Error("it could not be opened"), name));
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return parse(text, name);
}

vesk::Result<ProviderConfig> ProviderConfig::parse(std::string_view text, std::string_view name_for_errors) {
  auto parsed = vesk::json::parse_strict_located(text, kReadLimits);
  if (!parsed) {
    // The located parse error gives a byte offset, which is turned into a line like every other
    // error here.
    const auto line = detail::line_at(text, parsed.error().offset);
    return vesk::fail(
        in_file(vesk::Error("line " + std::to_string(line) + ": " + without_reader_location(parsed.error().error.display_chain())), name_for_errors));
  }
  const Json& root = *parsed;
  const Reader reader(text);
  // The checks run in a lambda so that each Reader failure returns through one place and gets the
  // file's name as context at the end.
  auto read = [&]() -> vesk::Result<ProviderConfig> {
    VESK_TRY(reader.expect_type(root, {}, "the file's value", "object"));
    VESK_TRY(reader.expect_members(root, {}, {"active", "profiles"}, "the file"));
    ProviderConfig config;
    if (root.contains("profiles")) {
      VESK_TRY(reader.expect_type(root["profiles"], {"profiles"}, "profiles", "array"));
      std::set<std::string, std::less<>> ids;
      for (std::size_t i = 0; i < root["profiles"].size(); ++i) {
        const JsonPath path{"profiles", i};
        auto profile = VESK_TRY(read_profile(reader, root["profiles"][i], path));
        // A repeated provider id fails at the second profile's `provider_id`, so `profile()`
        // lookups are unambiguous.
        if (!ids.insert(profile.provider_id).second) {
          return vesk::fail(reader.problem(Reader::with(path, "provider_id"),
                                           "a second profile for provider " + Json(profile.provider_id).dump()));
        }
        config.profiles_.push_back(std::move(profile));
      }
    }
    // "active": null reads the same as no `active` member: no profile is active.
    if (root.contains("active") && !root["active"].is_null()) {
      const auto active = VESK_TRY(reader.string_member(root, {}, "active", true));
      // Ids are unique by now, so at most one index matches.
      for (std::size_t i = 0; i < config.profiles_.size(); ++i) {
        if (config.profiles_[i].provider_id == active) config.active_ = i;
      }
      if (!config.active_) {
        // A name that matches no profile is an error, not a configuration without an active
        // profile.
        return vesk::fail(reader.problem({"active"}, "`active` names " + Json(active).dump() + ", which no profile has"));
      }
    }
    return config;
  };
  auto config = VESK_TRY_CONTEXT(read(), "read the providers file " + std::string(name_for_errors));
  return config;
}

}  // namespace kestrow
