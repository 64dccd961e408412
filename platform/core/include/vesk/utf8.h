// Texts from outside are UTF-8 or made so where they enter.
//
// A participant, a document, a model service, a file or the environment may hand over any bytes.
// Each boundary either refuses a text that is not UTF-8 or repairs it, replacing every byte that
// does not belong to a well-formed sequence by U+FFFD; past the boundary every text is UTF-8, so
// serialising it, logging it or storing it in a document cannot fail on it.
#pragma once

#include <string>
#include <string_view>

namespace vesk::utf8 {

// True when `text` is well-formed UTF-8 (no surrogates, no overlong forms, nothing past U+10FFFF).
bool valid(std::string_view text);

// `text` with each byte that is not part of a well-formed sequence replaced by U+FFFD; a valid
// text is returned as it is, without a copy.
std::string repaired(std::string text);

}  // namespace vesk::utf8
