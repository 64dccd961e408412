// release: empties a container and gives its storage back. `v = {}` would not: the braces pick a
// vector's initializer-list assignment, which keeps the capacity, so scratch lists of a large load
// stayed allocated until the load returned.
#pragma once

namespace automerge::detail {

template <class Container>
void release(Container& c) {
  Container().swap(c);
}

}  // namespace automerge::detail
