// The chunk container: magic bytes, checksum, type, length, contents.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "automerge/types.h"
#include "encoding.h"
#include "vesk/error.h"

namespace automerge::detail {

enum ChunkType : std::uint8_t { kDocumentChunk = 0, kChangeChunk = 1, kCompressedChangeChunk = 2 };

struct RawChunk {
  ChunkType type = kChangeChunk;
  std::array<std::uint8_t, 4> checksum{};
  std::span<const std::uint8_t> contents;
  std::span<const std::uint8_t> whole;  // header included
};

// Reads the chunk at the front of `in` (header and contents, not validated beyond lengths).
vesk::Result<RawChunk> read_chunk(Reader& in);

// SHA-256 over type, length and contents: the hash of a change, and the checksum source.
ChangeHash chunk_hash(ChunkType type, std::span<const std::uint8_t> contents);

// A whole chunk with its header; returns the hash too.
Bytes make_chunk(ChunkType type, std::span<const std::uint8_t> contents, ChangeHash* hash_out = nullptr);

// Raw DEFLATE (no zlib header), as the format's compressed columns and chunks use.
Bytes deflate_raw(std::span<const std::uint8_t> data);
// Inflates at most `max_out` bytes; more is an error (guards against decompression bombs).
vesk::Result<Bytes> inflate_raw(std::span<const std::uint8_t> data, std::size_t max_out);

// Upper bound on what one chunk may inflate to.
constexpr std::size_t kMaxInflated = std::size_t(1) << 30;

}  // namespace automerge::detail
