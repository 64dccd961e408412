// Replacing the content of a text object with the fewest changed characters.
#pragma once

#include <string_view>

#include "automerge/document.h"
#include "automerge/transaction.h"
#include "vesk/error.h"

namespace vesk_ui::doc {

// Makes the text object read `new_text` with at most one splice: the common prefix and suffix
// (by code point; the suffix never overlaps the prefix) stay, the middle is replaced. Returns
// whether anything changed. `new_text` must be valid UTF-8.
vesk::Result<bool> splice_text_diffed(automerge::Document& doc, automerge::Transaction& tx,
                                      const automerge::ObjId& text, std::string_view new_text);

}  // namespace vesk_ui::doc
