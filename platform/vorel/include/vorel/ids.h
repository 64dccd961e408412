// Deterministic id minting. Two peers that apply the same action to the same document state mint
// the same ids, so an action replayed on another replica produces identical blocks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "automerge/document.h"

namespace vorel::model {

// Mints ids from a seed and a counter: the first 24 lowercase hex digits of
// SHA-256(seed "/" counter), or of SHA-256(seed "/" counter "/" salt) when a salt is given. Ids are
// valid identifiers (ASCII letters and digits).
class IdGen {
 public:
  explicit IdGen(std::string seed) : seed_(std::move(seed)) {}
  std::string mint();
  // The salt is what the new thing is (where a block goes, its kind): replicas applying the same
  // edit still agree, while different edits made concurrently on the same state do not collide.
  std::string mint(std::string_view salt);
  const std::string& seed() const { return seed_; }
  std::uint64_t minted() const { return counter_; }

 private:
  std::string seed_;
  std::uint64_t counter_ = 0;
};

// A generator seeded with the document's current heads (sorted hex hashes).
IdGen seeded_id_gen(const automerge::Document& doc);
IdGen seeded_id_gen(std::span<const automerge::ChangeHash> heads);

}  // namespace vorel::model

namespace vorel {
using model::IdGen;
using model::seeded_id_gen;
}  // namespace vorel
