/*
 * Converts actor ids and change hashes to and from lowercase hex, formats object ids and object
 * types as text, and decodes encoded changes. Hex parsing goes through from_hex_bytes, which
 * reports odd lengths and non-hex characters as failures instead of throwing. Change decoding
 * reads chunks from one Reader and keeps only each chunk's metadata.
 */
#include "automerge/types.h"

#include <random>

#include "automerge/change.h"
#include "change_codec.h"
#include "chunk.h"

namespace automerge {

namespace {
constexpr char kHex[] = "0123456789abcdef";

// High nibble first, lowercase: byte 0xa5 gives "a5".
std::string to_hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

vesk::Result<std::vector<std::uint8_t>> from_hex_bytes(std::string_view hex) {
  if (hex.size() % 2) return vesk::fail("odd number of hex digits");
  // Both cases are accepted: "0aFf" gives bytes 0x0a and 0xff.
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return vesk::fail("not a hex digit in \"" + std::string(hex) + "\"");
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}
}  // namespace

// Uses the string's bytes as they are, not read as hex.
ActorId ActorId::from_string(std::string_view utf8) { return ActorId(std::vector<std::uint8_t>(utf8.begin(), utf8.end())); }

vesk::Result<ActorId> ActorId::from_hex(std::string_view hex) {
  auto b = VESK_TRY_CONTEXT(from_hex_bytes(hex), "parse actor id");
  return ActorId(std::move(b));
}

ActorId ActorId::random() {
  std::random_device rd;
  std::vector<std::uint8_t> b(16);
  // Each of the 16 bytes keeps the low 8 bits of one random_device draw.
  for (auto& x : b) x = static_cast<std::uint8_t>(rd());
  return ActorId(std::move(b));
}

std::string ActorId::hex() const { return to_hex(bytes_); }

vesk::Result<ChangeHash> ChangeHash::from_hex(std::string_view hex) {
  auto b = VESK_TRY_CONTEXT(from_hex_bytes(hex), "parse change hash");
  // Only exactly 32 bytes are accepted, so the copy into bytes fits.
  if (b.size() != 32) return vesk::fail("a change hash has 32 bytes, not " + std::to_string(b.size()));
  ChangeHash h;
  std::copy(b.begin(), b.end(), h.bytes.begin());
  return h;
}

std::string ChangeHash::hex() const { return to_hex(bytes); }

std::string ObjId::to_string() const {
  // Other objects print as counter@actor-hex, e.g. 5@0a1b.
  if (is_root()) return "_root";
  return std::to_string(counter) + "@" + actor.hex();
}

std::string_view to_string(ObjType type) {
  switch (type) {
    case ObjType::map:
      return "map";
    case ObjType::list:
      return "list";
    case ObjType::text:
      return "text";
  }
  // Reached only for a value outside the three enumerators.
  return "map";
}

vesk::Result<Change> decode_change(std::span<const std::uint8_t> bytes) {
  detail::Reader in(bytes);
  auto chunk = VESK_TRY(detail::read_chunk(in));
  auto data = VESK_TRY(detail::decode_change_chunk(chunk));
  // Only the first chunk is read; any bytes after it are left unread.
  return std::move(data.meta);
}

vesk::Result<std::vector<Change>> decode_changes(std::span<const std::uint8_t> bytes) {
  detail::Reader in(bytes);
  std::vector<Change> out;
  // Reads chunks until the reader is exhausted; errors name the chunk by its 1-based position.
  while (!in.done()) {
    auto chunk = VESK_TRY_CONTEXT(detail::read_chunk(in), "read chunk " + std::to_string(out.size() + 1));
    auto data = VESK_TRY_CONTEXT(detail::decode_change_chunk(chunk), "read chunk " + std::to_string(out.size() + 1));
    out.push_back(std::move(data.meta));
  }
  return out;
}

}  // namespace automerge
