// ListBudget: how many list entries the rest of a frame may still decode into.
//
// Cap'n Proto's traversal limit counts the words a reader visits, but a list of empty structs
// visits none of its elements' bytes: a few hundred bytes can claim millions of records, and each
// becomes a decoded value in memory. Every list the codec reads is therefore counted here before
// anything is decoded or set aside for it. A record that carries anything takes at least one word
// of the frame, so all the lists of a frame together hold no more entries than the frame has
// words; and no frame holds more than FrameLimits::max_list_entries, however large it is.
// Not installed: only the codec's own sources include it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk_ui::wire::codec {

class ListBudget {
 public:
  ListBudget(std::size_t frame_words, std::uint64_t max_entries);

  // Counts a list of `count` entries (named by `what`, plural) against the frame; throws Malformed
  // when the frame cannot hold them.
  void take(std::uint64_t count, const char* what);

 private:
  std::uint64_t frame_bytes_;
  std::uint64_t max_entries_;
  std::uint64_t by_size_left_;
  std::uint64_t by_limit_left_;
};

}  // namespace vesk_ui::wire::codec
