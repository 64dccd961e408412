/*
 * Reads and writes the chunk container and hashes a chunk's type, length and contents with
 * SHA-256. It also compresses and decompresses raw DEFLATE data and enforces a load's shared
 * budget. `read_chunk` checks only the header and lengths. `make_chunk` writes a header whose
 * checksum is the first four bytes of `chunk_hash`. `inflate_raw` grows its output step by step,
 * capped by the bytes the `DecodeBudget` still allows, and spends what it produced.
 */
#include "chunk.h"

#include <openssl/evp.h>
#include <zlib.h>
#ifdef AUTOMERGE_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <array>
#include <memory>

namespace automerge::detail {

namespace {
constexpr std::array<std::uint8_t, 4> kMagic{0x85, 0x6f, 0x4a, 0x83};
}

// Checks are ordered: magic, then the header fields, then the type, then the length against the
// bytes left. On any failure, nothing is returned.
vesk::Result<RawChunk> read_chunk(Reader& in) {
  std::size_t start = in.pos();
  auto magic = in.take(4);
  if (!in.ok() || !std::equal(magic.begin(), magic.end(), kMagic.begin())) return vesk::fail("not an Automerge chunk (bad magic bytes)");
  RawChunk chunk;
  auto sum = in.take(4);
  std::uint8_t type = in.byte();
  std::uint64_t length = in.uleb_strict();
  if (!in.ok()) return vesk::fail("truncated chunk header, or its length not in its shortest form");
  if (type > kCompressedChangeChunk) return vesk::fail("unknown chunk type " + std::to_string(type));
  if (length > in.remaining()) return vesk::fail("chunk length " + std::to_string(length) + " exceeds the " + std::to_string(in.remaining()) + " bytes left");
  std::copy(sum.begin(), sum.end(), chunk.checksum.begin());
  chunk.type = static_cast<ChunkType>(type);
  chunk.contents = in.take(length);
  // `whole` spans from the magic to the end of the contents, so it can be kept or re-sent as
  // received.
  chunk.whole = in.slice(start, in.pos());
  return chunk;
}

std::span<const std::uint8_t> chunk_contents(std::span<const std::uint8_t> whole) {
  Reader in(whole);
  auto chunk = read_chunk(in);
  // Only the front chunk is read, and any bytes after it are ignored.
  return chunk ? chunk->contents : std::span<const std::uint8_t>();
}

ChangeHash chunk_hash(ChunkType type, std::span<const std::uint8_t> contents) {
  // The digest is looked up once and each thread keeps one context: looking the digest up and
  // making a context cost more than hashing a typical change, and a document loads thousands.
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  thread_local const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_MD_CTX* ctx = context.get();
  EVP_DigestInit_ex(ctx, sha256, nullptr);
  // One type byte plus at most 10 bytes of ULEB128 for a 64-bit length.
  std::uint8_t header[11];
  header[0] = type;
  Bytes len;
  write_uleb(len, contents.size());
  std::copy(len.begin(), len.end(), header + 1);
  EVP_DigestUpdate(ctx, header, 1 + len.size());
  EVP_DigestUpdate(ctx, contents.data(), contents.size());
  ChangeHash h;
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx, h.bytes.data(), &n);
  return h;
}

Bytes make_chunk(ChunkType type, std::span<const std::uint8_t> contents, ChangeHash* hash_out) {
  ChangeHash h = chunk_hash(type, contents);
  if (hash_out) *hash_out = h;
  Bytes out;
  out.reserve(contents.size() + 16);
  write_bytes(out, std::span<const std::uint8_t>(kMagic.data(), kMagic.size()));
  // The checksum field is only the first four bytes of the hash.
  write_bytes(out, std::span<const std::uint8_t>(h.bytes.data(), 4));
  out.push_back(type);
  write_uleb(out, contents.size());
  write_bytes(out, contents);
  return out;
}

namespace {

// The level each effort compresses at, with either library.
int level_of(DeflateEffort effort) { return effort == DeflateEffort::quick ? 1 : 6; }

Bytes deflate_with_zlib(std::span<const std::uint8_t> data, DeflateEffort effort) {
  z_stream zs{};
  // A negative window size makes zlib write raw DEFLATE with no header or trailer.
  deflateInit2(&zs, level_of(effort), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // `deflateBound` sizes the buffer so that a single Z_FINISH call can finish the stream.
  Bytes out(deflateBound(&zs, data.size()));
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}
}  // namespace

Bytes deflate_raw(std::span<const std::uint8_t> data, DeflateEffort effort) {
#ifdef AUTOMERGE_HAVE_LIBDEFLATE
  // Several times faster than zlib at the same level, and files no bigger. A compressor holds
  // large match-finder tables: one per thread and effort, set up on first use, rather than one
  // per column.
  struct FreeCompressor {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
  };
  using Compressor = std::unique_ptr<libdeflate_compressor, FreeCompressor>;
  thread_local std::array<Compressor, 2> compressors;
  // Indexed by the enum's value: quick is 0, thorough is 1.
  Compressor& compressor = compressors[static_cast<std::size_t>(effort)];
  if (!compressor) compressor.reset(libdeflate_alloc_compressor(level_of(effort)));
  if (compressor) {
    Bytes out(libdeflate_deflate_compress_bound(compressor.get(), data.size()));
    // A zero result, or a failed allocation, falls through to zlib.
    if (std::size_t n = libdeflate_deflate_compress(compressor.get(), data.data(), data.size(), out.data(), out.size())) {
      out.resize(n);
      return out;
    }
  }
#endif
  return deflate_with_zlib(data, effort);
}

vesk::Result<void> DecodeBudget::take_operations(std::uint64_t n) {
  // Taking exactly what is left succeeds and leaves zero.
  if (n > ops_left_)
    return vesk::fail("more than " + std::to_string(limits_.max_operations) + " operations in one load (the load's limit)");
  ops_left_ -= n;
  return {};
}

vesk::Result<void> DecodeBudget::take_references(std::uint64_t n) {
  // The reference allowance starts from max_operations as well, so the message names that limit.
  if (n > refs_left_)
    return vesk::fail("more than " + std::to_string(limits_.max_operations) +
                      " predecessor or successor references in one load (the load's limit)");
  refs_left_ -= n;
  return {};
}

vesk::Result<Bytes> inflate_raw(std::span<const std::uint8_t> data, DecodeBudget& budget) {
  const std::size_t max_out = budget.inflate_left();
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) return vesk::fail("inflate: cannot initialise zlib");
  struct End {
    z_stream* zs;
    ~End() { inflateEnd(zs); }
  } end{&zs};
  Bytes out;
  // Output grows as it is produced (never from a size the input announces), in steps that keep
  // copying cheap; compressed columns usually expand a few times over.
  out.resize(std::min(max_out, std::max<std::size_t>(data.size() * 4, 4096)));
  zs.next_in = const_cast<Bytef*>(data.data());
  std::size_t in_left = data.size();
  std::size_t produced = 0;
  while (true) {
    if (produced == out.size()) {
      if (out.size() >= max_out) {
        // Full: the stream must end here, without another byte.
        std::uint8_t probe;
        zs.next_out = &probe;
        zs.avail_out = 1;
        zs.avail_in = static_cast<uInt>(std::min<std::size_t>(in_left, UINT32_MAX));
        std::size_t before = zs.avail_in;
        int rc = inflate(&zs, Z_NO_FLUSH);
        in_left -= before - zs.avail_in;
        // The stream ended without writing the probe, so the output fits exactly.
        if (rc == Z_STREAM_END && zs.avail_out == 1) break;
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return vesk::fail("inflate: corrupt compressed data");
        if (zs.avail_out == 0)
          return vesk::fail("inflate: compressed data expands beyond the load's limit of " +
                            std::to_string(budget.limits().max_inflated_bytes) + " bytes");
        return vesk::fail("inflate: truncated compressed data");
      }
      // Doubling keeps copying amortised, and the cap keeps the output within the budget.
      out.resize(std::min(max_out, out.size() * 2));
    }
    zs.next_out = out.data() + produced;
    zs.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - produced, UINT32_MAX));
    zs.avail_in = static_cast<uInt>(std::min<std::size_t>(in_left, UINT32_MAX));
    std::size_t before_in = zs.avail_in, before_out = zs.avail_out;
    int rc = inflate(&zs, Z_NO_FLUSH);
    in_left -= before_in - zs.avail_in;
    produced += before_out - zs.avail_out;
    if (rc == Z_STREAM_END) break;
    // zlib could make no progress and there is no input left, so the stream stops short.
    if (rc == Z_BUF_ERROR && in_left == 0) return vesk::fail("inflate: truncated compressed data");
    if (rc != Z_OK && rc != Z_BUF_ERROR) return vesk::fail("inflate: corrupt compressed data");
  }
  out.resize(produced);
  // Only what was actually produced is spent, never the size of the buffer.
  budget.spend_inflated(produced);
  return out;
}

}  // namespace automerge::detail
