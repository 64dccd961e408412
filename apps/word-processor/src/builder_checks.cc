/*
 * Turns an action's raw arguments into checked values for the catalogue's builders, or into an
 * invalid-arguments EncodedAction that carries a fixed refusal sentence. Each check reads text
 * arguments by name from ActionArgs. When a check fails, the builder returns that error in place
 * of its edit, so nothing is encoded from a refused argument. content_reference turns a value into
 * a content hash, and content_unavailable reports a value or hash whose bytes cannot be had.
 */
#include "word_processor/builder_checks.h"

#include <fmt/format.h>

#include "vesk_actions/outcome.h"
#include "vesk/white_space.h"
#include "word_processor/limits.h"

namespace word_processor::builder_checks {
namespace {

// Wraps the message as an invalid-arguments action inside std::unexpected, so it converts into the
// failure of any Checked result. The message is copied into an owned string.
std::unexpected<vesk_actions::EncodedAction> refuse(std::string_view message) {
  return std::unexpected(vesk_actions::EncodedAction::invalid_arguments(std::string(message)));
}

// A comment and a reply are refused by the same rule; only the sentence differs.
Checked<CommentWords> words_of(const vesk_actions::ActionArgs& args, std::string_view refusal) {
  // Author and text are both required. A missing argument, an author of only white space and text
  // beyond the text limit all give the same sentence, so the person is not told which rule failed.
  auto author = args.text("author");
  auto text = args.text("text");
  if (!author || !text) return refuse(refusal);
  if (vesk::trim_white_space(*author).empty() || !limits::within_text_limit(*text)) return refuse(refusal);
  // The author is checked after trimming but stored as given. The date is kept unchecked, and when
  // it is absent the builders fill in the current UTC time.
  CommentWords words{std::move(*author), std::move(*text), std::nullopt};
  if (auto date = args.text("date")) words.date = std::move(*date);
  return words;
}

// True only for exactly 64 characters from 0-9 and a-f. One uppercase letter fails the test, and
// content_reference then hashes the text as content rather than taking it as a hash.
bool is_lower_hex_sha256(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

// A missing target and one that is_hyperlink_target rejects give the same refusal. The target is
// checked trimmed and returned trimmed, so surrounding spaces never reach the mark.
Checked<std::string> hyperlink_target(const vesk_actions::ActionArgs& args) {
  auto target = args.text("target");
  if (!target) return refuse(kHyperlinkRefused);
  const std::string_view trimmed = vesk::trim_white_space(*target);
  if (!limits::is_hyperlink_target(trimmed)) return refuse(kHyperlinkRefused);
  return std::string(trimmed);
}

// Only presence is checked. An empty string passes and, as the parameter says, deletes the
// selection.
Checked<std::string> replacement_text(const vesk_actions::ActionArgs& args) {
  auto text = args.text("text");
  if (!text) return refuse(kReplacementRequired);
  return std::move(*text);
}

Checked<CommentWords> comment_words(const vesk_actions::ActionArgs& args) { return words_of(args, kCommentRefused); }

Checked<CommentWords> reply_words(const vesk_actions::ActionArgs& args) { return words_of(args, kReplyRefused); }

// Returns nullopt only when value is missing. A value already in hash form is passed through
// unchanged. Any other value is treated as the content itself and replaced by its content_hash. A
// 64-character lowercase hex text is therefore always taken as a hash, never hashed.
std::optional<std::string> content_reference(const vesk_actions::ActionArgs& args) {
  auto value = args.text("value");
  if (!value) return std::nullopt;
  if (is_lower_hex_sha256(*value)) return std::move(*value);
  return vesk_actions::outcome::content_hash(*value);
}

// The hash is quoted in backticks inside the message. When no value was given, place-image passes
// an empty string here.
vesk_actions::EncodedAction content_unavailable(std::string_view hash) {
  return vesk_actions::EncodedAction::invalid_arguments(fmt::format("content `{}` is not available on this machine", hash));
}

}  // namespace word_processor::builder_checks
