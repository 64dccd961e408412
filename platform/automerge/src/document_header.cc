/*
 * Reads the actor table and heads at the start of a document chunk, after checking the chunk's
 * checksum. On top of that sit public checks on saved bytes: the heads a single saved document
 * names, and whether a document already holds everything in some bytes. All of these checks work
 * from chunk headers and hashes, without decoding columns.
 */
#include "document_header.h"

#include <algorithm>

#include "automerge/saved_heads.h"

namespace automerge::detail {

vesk::Result<DocumentHeader> read_document_header(const RawChunk& chunk, Reader& in) {
  ChangeHash checksum_src = chunk_hash(kDocumentChunk, chunk.contents);
  // The checksum is compared against the leading bytes of the contents' hash, as many bytes as the
  // checksum holds.
  if (!std::equal(chunk.checksum.begin(), chunk.checksum.end(), checksum_src.bytes.begin()))
    return vesk::fail("document checksum does not match its contents");
  DocumentHeader header;
  std::uint64_t nactors = in.uleb_strict();
  // Each actor takes at least its one length byte, so a count above the bytes left cannot be
  // valid. This check also bounds the loop.
  if (!in.ok() || nactors > in.remaining()) return vesk::fail("bad actor count");
  for (std::uint64_t i = 0; i < nactors && in.ok(); ++i) {
    auto a = in.take(in.uleb_strict());
    header.actors.emplace_back(std::vector<std::uint8_t>(a.begin(), a.end()));
  }
  std::uint64_t nheads = in.uleb_strict();
  // Each head is 32 bytes, so the count is bounded by the bytes left over 32 before the resize
  // allocates.
  if (!in.ok() || nheads > in.remaining() / 32) return vesk::fail("bad head count");
  header.heads.resize(nheads);
  for (auto& h : header.heads) {
    auto b = in.take(32);
    if (in.ok()) std::copy(b.begin(), b.end(), h.bytes.begin());
  }
  if (!in.ok()) return vesk::fail("truncated document header");
  return header;
}

}  // namespace automerge::detail

namespace automerge {

vesk::Result<std::optional<std::vector<ChangeHash>>> saved_heads(std::span<const std::uint8_t> bytes) {
  detail::Reader in(bytes);
  auto chunk = VESK_TRY_CONTEXT(detail::read_chunk(in), "read a saved document's heads");
  // Bytes that are not exactly one document chunk have no saved heads, which is not an error.
  if (chunk.type != detail::kDocumentChunk || !in.done()) return std::nullopt;
  detail::Reader contents(chunk.contents);
  auto header = VESK_TRY_CONTEXT(detail::read_document_header(chunk, contents), "read a saved document's heads");
  return std::move(header.heads);
}

// True only when there is at least one chunk and every chunk reads and is already held. Empty
// input gives false.
bool holds_every_chunk(const Document& doc, std::span<const std::uint8_t> bytes) {
  detail::Reader in(bytes);
  std::size_t chunks = 0;
  for (; !in.done(); ++chunks) {
    auto chunk = detail::read_chunk(in);
    if (!chunk || !detail::chunk_already_held(*chunk, [&](const ChangeHash& h) { return doc.has_change(h); }))
      return false;
  }
  return chunks > 0;
}

bool holds_saved_state(const Document& doc, std::span<const std::uint8_t> bytes) {
  auto heads = saved_heads(bytes);
  // Unreadable bytes, a form other than one document chunk, or a document naming no heads all give
  // false.
  if (!heads || !*heads || (*heads)->empty()) return false;
  return std::ranges::all_of(**heads, [&](const ChangeHash& h) { return doc.has_change(h); });
}

}  // namespace automerge
