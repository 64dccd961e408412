/*
 * Counts a frame's list entries against two allowances, one set by the frame's size in words and
 * one by the configured entry cap; take throws Malformed when either would be exceeded.
 */
#include "list_budget.h"

#include <string>

#include <capnp/common.h>

#include "codec.h"

namespace vesk_ui::wire::codec {

ListBudget::ListBudget(std::size_t frame_words, std::uint64_t max_entries)
    : frame_bytes_(std::uint64_t{frame_words} * sizeof(capnp::word)),
      max_entries_(max_entries),
      by_size_left_(frame_words),
      by_limit_left_(max_entries) {}

// Both checks run before either allowance is reduced, so a rejected list leaves the budget as it
// was.
void ListBudget::take(std::uint64_t count, const char* what) {
  if (count > by_size_left_) {
    throw Malformed{"a list of " + std::to_string(count) + " " + what + " is more than a frame of " +
                    std::to_string(frame_bytes_) + " bytes can hold"};
  }
  if (count > by_limit_left_) {
    throw Malformed{"a list of " + std::to_string(count) + " " + what + " takes the frame past " +
                    std::to_string(max_entries_) + " list entries, the most a frame may hold"};
  }
  by_size_left_ -= count;
  by_limit_left_ -= count;
}

}  // namespace vesk_ui::wire::codec
