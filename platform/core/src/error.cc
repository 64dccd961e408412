/*
 * Renders an error chain as one line, outermost message first, joined by ": ".
 */
#include "vesk/error.h"

namespace vesk {

std::string Error::display_chain() const {
  std::string out;
  for (const auto& part : chain_) {
    if (!out.empty()) out += ": ";
    out += part;
  }
  return out;
}

}  // namespace vesk
