// The checks a catalogue builder makes on a planner's bound words before any action exists.
//
// Binding (vesk_actions::ActionArgs::bind_json) has already checked presence and JSON types; these
// checks are the word processor's own: what a link may point to, who a comment is by, how long its
// text may be, whether produced content is really on this machine. A failed check is the platform's
// failure outcome with the code "vesk.invalid_arguments" and one fixed sentence, so a builder can
// return it as it is.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vesk_actions/encoded_action.h"
#include "vesk_actions/params.h"

namespace word_processor::builder_checks {

inline constexpr std::string_view kHyperlinkRefused = "hyperlink target must use https:, mailto:, or #bookmark";
inline constexpr std::string_view kReplacementRequired = "replacement text is required";
inline constexpr std::string_view kCommentRefused = "comment author is required and comment text is too long";
inline constexpr std::string_view kReplyRefused = "reply author is required and reply text is too long";

// A checked value, or the failure outcome a builder hands back unchanged.
template <typename T>
using Checked = std::expected<T, vesk_actions::EncodedAction>;

// The argument `target`, trimmed, when it passes the hyperlink rule.
Checked<std::string> hyperlink_target(const vesk_actions::ActionArgs& args);

// The argument `text`, which may be empty but must be there.
Checked<std::string> replacement_text(const vesk_actions::ActionArgs& args);

// The words of a comment or a reply: `author` (not blank), `text` (within the text limit) and the
// optional `date`.
struct CommentWords {
  std::string author;
  std::string text;
  std::optional<std::string> date;
};
Checked<CommentWords> comment_words(const vesk_actions::ActionArgs& args);
Checked<CommentWords> reply_words(const vesk_actions::ActionArgs& args);

// The content hash a produced-content argument (`value`) names: either the 64 lowercase hex digits
// themselves or a "vesk.content:" resource id. Nothing for anything else.
std::optional<std::string> content_reference(const vesk_actions::ActionArgs& args);

// "content `{hash}` is not available on this machine".
vesk_actions::EncodedAction content_unavailable(std::string_view hash);

}  // namespace word_processor::builder_checks
