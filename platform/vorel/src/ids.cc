/*
 * Mints ids by hashing the seed, a per-generator counter and an optional salt, keeping the first
 * 24 characters. Because the seed comes from the document heads, two generators over the same
 * heads mint the same ids for the same sequence of calls.
 */
#include "vorel/ids.h"

#include "vorel/blobstore.h"

namespace vorel::model {

std::string IdGen::mint() {
  std::string input = seed_ + "/" + std::to_string(counter_++);
  return blobstore::hash_bytes(input).substr(0, 24);
}

std::string IdGen::mint(std::string_view salt) {
  std::string input = seed_ + "/" + std::to_string(counter_++) + "/";
  input.append(salt);
  return blobstore::hash_bytes(input).substr(0, 24);
}

IdGen seeded_id_gen(std::span<const automerge::ChangeHash> heads) {
  std::string seed = "heads:";
  for (std::size_t i = 0; i < heads.size(); ++i) {
    if (i) seed += ',';
    seed += heads[i].hex();
  }
  return IdGen(std::move(seed));
}

IdGen seeded_id_gen(const automerge::Document& doc) {
  auto heads = doc.heads();  // sorted, so the seed does not depend on arrival order
  return seeded_id_gen(std::span<const automerge::ChangeHash>(heads));
}

}  // namespace vorel::model
