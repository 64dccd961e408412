/*
 * Keeps blobs as files in one directory, each named by the lowercase hex SHA-256 of its bytes. put
 * hashes the bytes and writes them through a temporary file unless get already returns a verified
 * copy. get accepts only well-formed hash names and returns a file's bytes only when their hash
 * still matches its name. sniff tells PNG, JPEG, GIF and WebP apart by their leading bytes. The
 * free put and get use a directory picked from the environment.
 */
#include "vorel/blobstore.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "vesk/file_write.h"

namespace vorel::blobstore {
namespace {

// Two digits per byte, high nibble first: 0xA3 becomes "a3".
std::string hex(const unsigned char* data, std::size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 0xF];
  }
  return out;
}

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix, std::size_t at = 0) {
  // Input shorter than at + prefix simply does not match, so memcmp never reads past the end.
  if (bytes.size() < at + prefix.size()) return false;
  return std::memcmp(bytes.data() + at, prefix.data(), prefix.size()) == 0;
}

}  // namespace

std::string hash_bytes(std::span<const std::uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  // SHA-256 gives 32 bytes, so the result is 64 hex digits, the form is_hash accepts.
  return hex(digest, len);
}

std::string hash_bytes(std::string_view bytes) {
  return hash_bytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool is_hash(std::string_view text) {
  // Uppercase hex is rejected, so a name must match hash_bytes output exactly.
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::optional<std::string> sniff(std::span<const std::uint8_t> bytes) {
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with(bytes, "\xFF\xD8\xFF")) return "image/jpeg";
  if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return "image/gif";
  // "WEBP" is checked at offset 8, skipping the four bytes after "RIFF".
  if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8)) return "image/webp";
  return std::nullopt;
}

vesk::Result<std::string> Store::put(std::span<const std::uint8_t> bytes) const {
  if (bytes.size() > kMaxBlobBytes) return vesk::fail(fmt::format("store a blob: {} bytes is over 64 MiB", bytes.size()));
  std::string hash = hash_bytes(bytes);
  // A file with this name that fails verification is not counted, so it gets rewritten.
  if (get(hash)) return hash;
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec) return vesk::fail(fmt::format("store a blob: create {}: {}", dir_.string(), ec.message()));
  // Written beside the final name and renamed, so a reader never sees a partial blob.
  auto final_path = dir_ / hash;
  // The process id keeps two processes storing the same blob from sharing one temporary file.
  auto temp_path = dir_ / fmt::format(".{}.{}.tmp", hash, ::getpid());
  VESK_TRY_CONTEXT(vesk::write_file_whole(final_path, bytes, temp_path), "store a blob");
  return hash;
}

std::optional<std::vector<std::uint8_t>> Store::get(std::string_view hash) const {
  if (!is_hash(hash)) return std::nullopt;  // also keeps the name inside the directory
  auto path = dir_ / std::string(hash);
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  // The size is checked before the buffer is allocated.
  if (ec || size > kMaxBlobBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes(size);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  if (static_cast<std::uintmax_t>(in.gcount()) != size) return std::nullopt;
  // A file changed on disk reads as missing rather than returning wrong bytes.
  if (hash_bytes(bytes) != hash) return std::nullopt;
  return bytes;
}

std::filesystem::path default_dir() {
  // Order: VESK_BLOB_DIR, then XDG_DATA_HOME, then HOME, then the temp directory; empty variables
  // are skipped.
  if (const char* dir = std::getenv("VESK_BLOB_DIR"); dir && *dir) return dir;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return std::filesystem::path(data) / "vesk" / "blobs";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "vesk" / "blobs";
  return std::filesystem::temp_directory_path() / "vesk-blobs";
}

Store default_store() { return Store(default_dir()); }

// Each call reads the environment again through default_store.
vesk::Result<std::string> put(std::span<const std::uint8_t> bytes) { return default_store().put(bytes); }

std::optional<std::vector<std::uint8_t>> get(std::string_view hash) { return default_store().get(hash); }

}  // namespace vorel::blobstore
