// The blob store: immutable bytes addressed by their SHA-256 (lowercase hex).
//
// Blobs live in a local content-addressed directory (one file per hash) and, for images placed in
// a document, in the document's `blobs` map. The default directory is $VESK_BLOB_DIR, else
// $XDG_DATA_HOME/vesk/blobs, else $HOME/.local/share/vesk/blobs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/error.h"

namespace vorel::blobstore {

inline constexpr std::size_t kMaxBlobBytes = 64u * 1024u * 1024u;

std::string hash_bytes(std::span<const std::uint8_t> bytes);
std::string hash_bytes(std::string_view bytes);
// Whether `text` has the form of a hash (64 lowercase hex digits).
bool is_hash(std::string_view text);

// The image type by its signature: "image/png", "image/jpeg", "image/gif", "image/webp".
std::optional<std::string> sniff(std::span<const std::uint8_t> bytes);

class Store {
 public:
  explicit Store(std::filesystem::path dir) : dir_(std::move(dir)) {}
  const std::filesystem::path& dir() const { return dir_; }
  // Writes the bytes (once; an existing blob is kept) and returns their hash.
  vesk::Result<std::string> put(std::span<const std::uint8_t> bytes) const;
  // The bytes of a blob; none when absent, unreadable, oversized or not matching its hash.
  std::optional<std::vector<std::uint8_t>> get(std::string_view hash) const;

 private:
  std::filesystem::path dir_;
};

std::filesystem::path default_dir();
Store default_store();
// Shorthands on the default store.
vesk::Result<std::string> put(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> get(std::string_view hash);

}  // namespace vorel::blobstore
