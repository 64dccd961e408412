// Reading the JSON text of one action before its fields are decoded.
//
// The rules are those of strict JSON reading (a member name given twice is refused, nesting is
// bounded, nothing but white space may follow the value), with two additions for actions:
// - the text may be as long as its variant needs (limits::max_action_json_bytes, checked as soon
//   as the variant's name has been read), so an image of the largest allowed size fits;
// - the bytes of an image (`bytes` of `InsertImage`, by name or as the third element of the
//   array form) are kept as one byte string rather than one JSON value per byte, which would take
//   sixteen times their size. When an element is not a number from 0 to 255, the value holds the
//   bytes before it and that element, in that order, as an array, and the elements after it are
//   dropped: the decoder reports the first bad element, at its own index.
#pragma once

#include <string_view>

#include "vesk/error.h"
#include "vesk/json.h"

namespace word_processor::detail {

// The deepest nesting of arrays and objects an action's text may have.
inline constexpr std::size_t kMaxActionJsonDepth = 128;

vesk::Result<vesk::json::Json> read_action_text(std::string_view text);

}  // namespace word_processor::detail
