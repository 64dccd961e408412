// Unicode white space at the ends of texts.
//
// Wherever a text from outside is "trimmed" (authors, link targets, labels, instructions), the
// white space removed is every code point with the Unicode White_Space property, not only ASCII
// blanks: a no-break space or an ideographic space pasted around a name is as blank as a space.
#pragma once

#include <string_view>

namespace vesk {

// `utf8` without the white space at its start and end. Bytes that are not valid UTF-8 are not
// white space, so trimming stops at them.
std::string_view trim_white_space(std::string_view utf8);

}  // namespace vesk
