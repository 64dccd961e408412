// Finding the people a message names with an at sign ("thanks @Ann Lee").
//
// Names are compared without regard to case (full case folding, so "@STRASSE" names Straße and
// "@ﬁsh" names Fish). The text is folded once and every at sign is matched against one index of
// the folded names, so the work grows with the text, not with the number of at signs times the
// number of people.
#pragma once

#include <string_view>
#include <vector>

#include "chat/action.h"
#include "chat/document.h"

namespace chat {

// The people named in `text` by an at sign followed by their name. The longest name that fits wins;
// it must cover whole characters of the text and not run on into a letter, digit or "_". A name
// that holds an at sign itself is never recognised (a mention ends at the next at sign), and a text
// too long to be posted names nobody. Offsets count characters; a mention's length includes its at
// sign.
std::vector<Mention> find_mentions(std::string_view text, const std::vector<Person>& people);

}  // namespace chat
