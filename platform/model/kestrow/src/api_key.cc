/*
 * Fetches a profile's API key just before a request is made. `resolve_key` picks the reader by the
 * key source's kind, and the environment and file readers each hand the raw text to `usable_key`,
 * which refuses anything that could not travel in a request header. A source of kind None yields
 * no key rather than an error, so a profile for a keyless local server passes.
 */
#include "kestrow/api_key.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "vesk/utf8.h"
#include "vesk/white_space.h"

namespace kestrow {
namespace {

// The key as it travels: no surrounding blanks, nothing that could end a request header early.
vesk::Result<ApiKey> usable_key(std::string_view raw, std::string_view where) {
  // Trimming first lets a key file that ends in a newline pass; a newline inside the key still
  // fails the next check.
  const auto key = vesk::trim_white_space(raw);
  if (key.empty()) return vesk::fail(std::string(where) + " is empty");
  for (unsigned char c : key) {
    // CR or LF here could end the header early; bytes of 0x80 and up are left to the UTF-8 check.
    if (c < 0x20 || c == 0x7f) return vesk::fail(std::string(where) + " holds control characters");
  }
  if (!vesk::utf8::valid(key)) return vesk::fail(std::string(where) + " is not UTF-8");
  return ApiKey(std::string(key));
}

vesk::Result<ApiKey> key_from_environment(const std::string& name) {
  const std::string where = "environment variable " + name;
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return vesk::fail(where + " is not set");
  return usable_key(value, where);
}

vesk::Result<ApiKey> key_from_file(const std::string& written) {
  const auto path = expand_home(written);
  const std::string where = "key file " + path.string();
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // This is tested before `error` because a missing file also sets `error`, and it gives the
  // plainer message.
  if (status.type() == std::filesystem::file_type::not_found) return vesk::fail(where + " does not exist");
  if (error) return vesk::fail(where + ": " + error.message());
  if (status.type() != std::filesystem::file_type::regular) return vesk::fail(where + " is not a regular file");
  const auto size = std::filesystem::file_size(path, error);
  if (error) return vesk::fail(where + ": " + error.message());
  if (size > kMaxKeyFileBytes) {
    return vesk::fail(where + " holds " + std::to_string(size) + " bytes, more than a key file may (" +
                      std::to_string(kMaxKeyFileBytes) + ")");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return vesk::fail(where + " could not be opened");
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Keeps only the bytes actually read, in case the file shrank after its size was taken.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return usable_key(text, where);
}

}  // namespace

vesk::Result<std::optional<ApiKey>> resolve_key(const ProviderProfile& profile) {
  const auto context = "find the API key of provider " + profile.provider_id;
  switch (profile.key.kind) {
    case KeySource::Kind::None:
      return std::optional<ApiKey>();
    case KeySource::Kind::Environment:
      return std::optional<ApiKey>(VESK_TRY_CONTEXT(key_from_environment(profile.key.location), context));
    case KeySource::Kind::File:
      return std::optional<ApiKey>(VESK_TRY_CONTEXT(key_from_file(profile.key.location), context));
  }
  return std::optional<ApiKey>();
}

}  // namespace kestrow
