// The chunk container: magic bytes, checksum, type, length, contents.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <new>
#include <stdexcept>
#include <string>
#include <algorithm>

#include "automerge/change.h"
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

// The contents of the chunk `whole` (one whole chunk, header included); empty when it is not one.
std::span<const std::uint8_t> chunk_contents(std::span<const std::uint8_t> whole);

// SHA-256 over type, length and contents: the hash of a change, and the checksum source.
ChangeHash chunk_hash(ChunkType type, std::span<const std::uint8_t> contents);

// A whole chunk with its header; returns the hash too.
Bytes make_chunk(ChunkType type, std::span<const std::uint8_t> contents, ChangeHash* hash_out = nullptr);

// What is left of a load's limits: every decoder of the load draws on one budget, so that many
// chunks or many columns together cannot spend more than one could.
class DecodeBudget {
 public:
  explicit DecodeBudget(const LoadLimits& limits = {})
      : limits_(limits), inflate_left_(limits.max_inflated_bytes), ops_left_(limits.max_operations), refs_left_(limits.max_operations) {}

  std::size_t inflate_left() const { return inflate_left_; }
  void spend_inflated(std::size_t n) { inflate_left_ -= std::min(n, inflate_left_); }
  // Operations (or changes) about to be decoded; an error past the limit.
  vesk::Result<void> take_operations(std::uint64_t n);
  // Predecessor or successor references about to be decoded.
  vesk::Result<void> take_references(std::uint64_t n);
  std::uint64_t operations_left() const { return ops_left_; }
  const LoadLimits& limits() const { return limits_; }

 private:
  LoadLimits limits_;
  std::size_t inflate_left_;
  std::uint64_t ops_left_, refs_left_;
};

// How hard a compression searches for repeats. Columns of numbers (LEB128 deltas and counts)
// hold few long repeats, and a quick search finds nearly all of them in half the time; text is
// where a thorough search pays for itself.
enum class DeflateEffort : std::uint8_t { quick, thorough };

// Raw DEFLATE (no zlib header), as the format's compressed columns and chunks use.
Bytes deflate_raw(std::span<const std::uint8_t> data, DeflateEffort effort = DeflateEffort::thorough);
// Inflates what the budget still allows and spends it; more is an error naming the limit.
vesk::Result<Bytes> inflate_raw(std::span<const std::uint8_t> data, DecodeBudget& budget);

// Runs `f`, turning a failed allocation into an error: whatever the input, the library returns a
// value rather than aborting the process.
template <typename F>
auto guard_allocation(const char* what, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return vesk::fail(std::string(what) + ": out of memory");
  } catch (const std::length_error&) {
    return vesk::fail(std::string(what) + ": out of memory (size beyond what can be held)");
  }
}

}  // namespace automerge::detail
