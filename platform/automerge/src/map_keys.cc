#include "map_keys.h"

namespace automerge::detail {

void MapKeys::insert(Ops& k, std::size_t pos, std::uint32_t op) {
  if (k.list == kNoOp && k.one == kNoOp) {
    k.one = op;
    return;
  }
  if (k.list == kNoOp) {
    // A second operation: the key's operations move to a list of their own.
    if (!lists_) lists_ = std::make_unique<std::vector<std::vector<std::uint32_t>>>();
    k.list = static_cast<std::uint32_t>(lists_->size());
    lists_->push_back({k.one});
    k.one = kNoOp;
  }
  auto& list = (*lists_)[k.list];
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(pos), op);
}

}  // namespace automerge::detail
