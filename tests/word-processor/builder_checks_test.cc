// The checks builders make on a planner's words, and the refusals they hand back.
#include <gtest/gtest.h>

#include "vesk_actions/params.h"
#include "word_processor/builder_checks.h"

namespace word_processor::builder_checks {
namespace {

using vesk_actions::ActionArgs;
using vesk_actions::ActionParam;
using vesk_actions::Json;

// Binds `arguments` against optional text parameters of the given names, the way the door binds
// a planner's words before a builder runs.
ActionArgs bind(const std::vector<std::string>& names, const Json& arguments) {
  // Each name becomes an optional text parameter, so binding never refuses a missing key. The
  // checks under test have to notice absence themselves and refuse it.
  std::vector<ActionParam> params;
  for (const auto& name : names) params.push_back(ActionParam::text(name, false, name));
  auto bound = ActionArgs::bind_json(params, arguments);
  // A binding failure is reported, but the test still goes on with empty arguments. Every check
  // then treats those as absent, so a later expectation also fails visibly.
  EXPECT_TRUE(bound.has_value()) << bound.error().display();
  return bound.value_or(ActionArgs{});
}

template <typename T>
void expect_refused(const Checked<T>& checked, std::string_view message, const std::string& what) {
  // ASSERT inside this helper only returns from the helper. A refused-case failure marks the test
  // but lets the caller's loop run its remaining cases.
  ASSERT_FALSE(checked.has_value()) << what;
  ASSERT_TRUE(checked.error().is_failure()) << what;
  // Every refusal from these checks is a failure with the same code. Only the message tells which
  // check refused.
  EXPECT_EQ(checked.error().failure_value().code, "vesk.invalid_arguments") << what;
  EXPECT_EQ(checked.error().failure_value().message, message) << what;
}

TEST(BuilderChecksTest, HyperlinkTargets) {
  struct Case {
    Json target;
    std::optional<std::string> accepted;  // the target the link gets, nothing when refused
  };
  // Each case pairs the raw target with the trimmed text the link should get. Nullopt means a
  // refusal, and all refusals share the one message checked below.
  const std::vector<Case> cases = {
      {"https://example.org/a?b=c", "https://example.org/a?b=c"},
      {"mailto:ada@example.org", "mailto:ada@example.org"},
      {"#a-b_1", "#a-b_1"},
      // the builder trims before it checks
      {"  https://example.org  ", "https://example.org"},
      {"\u00a0\u3000https://example.org/a b\u2003\n", "https://example.org/a b"},
      {"\u2028#intro\u00a0", "#intro"},
      {"http://example.org", std::nullopt},
      {"https://user@example.org", std::nullopt},
      {"https://user:pw@example.org", std::nullopt},
      {"mailto:@example.org", std::nullopt},
      {"mailto:ada@", std::nullopt},
      {"#", std::nullopt},
      {"#has space", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"\u00a0\u3000", std::nullopt},
      {"https://example.org/" + std::string(2048, 'a'), std::nullopt},
      {Json(), std::nullopt},  // absent
  };
  for (const auto& c : cases) {
    Json args = Json::object();
    // A null Json marks the absent case: no "target" key is written, so the parameter stays
    // unbound rather than bound to null.
    if (!c.target.is_null()) args["target"] = c.target;
    // The check sees only the bound arguments. Trimming, scheme choice and the length limit are
    // all decided inside hyperlink_target.
    auto checked = hyperlink_target(bind({"target"}, args));
    if (c.accepted) {
      ASSERT_TRUE(checked.has_value()) << c.target.dump();
      EXPECT_EQ(*checked, *c.accepted);
    } else {
      // The dumped target names the failing case, so one loop can report every refused input
      // separately.
      expect_refused(checked, "hyperlink target must use https:, mailto:, or #bookmark", c.target.dump());
    }
  }
}

TEST(BuilderChecksTest, ReplacementTextMayBeEmptyButNotAbsent) {
  // value_or("?") turns a refusal into a visible mismatch. The next line shows that an empty
  // string is accepted as real text, while the absent key below is refused.
  EXPECT_EQ(replacement_text(bind({"text"}, {{"text", "new words"}})).value_or("?"), "new words");
  EXPECT_EQ(replacement_text(bind({"text"}, {{"text", ""}})).value_or("?"), "");
  expect_refused(replacement_text(bind({"text"}, Json::object())), "replacement text is required", "absent");
}

TEST(BuilderChecksTest, CommentAndReplyWords) {
  // One byte past a million in single-byte characters is refused. The wide string below has
  // exactly a million two-byte characters (two million bytes) and must pass, so the limit counts
  // characters, not bytes.
  const std::string too_long(1'000'001, 'x');
  std::string longest_wide;
  for (int i = 0; i < 1'000'000; ++i) longest_wide += "é";  // a million characters, two million bytes
  struct Case {
    Json args;
    bool accepted;
    const char* what;
  };
  const std::vector<Case> cases = {
      {{{"author", "Ada"}, {"text", "Looks good"}}, true, "plain"},
      {{{"author", "Ada"}, {"text", ""}}, true, "empty text"},
      {{{"author", "Ada"}, {"text", longest_wide}}, true, "text at the limit in characters"},
      {{{"author", "  "}, {"text", "short"}}, false, "blank author"},
      {{{"author", ""}, {"text", "short"}}, false, "empty author"},
      {{{"author", "\t\n"}, {"text", "short"}}, false, "white space author"},
      {{{"author", "\u00a0\u3000\u2003"}, {"text", "short"}}, false, "Unicode white space author"},
      {{{"author", "Ada"}, {"text", too_long}}, false, "text over the limit"},
      {{{"text", "short"}}, false, "no author"},
      {{{"author", "Ada"}}, false, "no text"},
  };
  for (const auto& c : cases) {
    // All cases bind the same three parameters and feed both builders the same arguments. Comment
    // and reply words are therefore held to identical rules and differ only in their messages.
    const ActionArgs args = bind({"author", "text", "date"}, c.args);
    auto comment = comment_words(args);
    auto reply = reply_words(args);
    if (c.accepted) {
      ASSERT_TRUE(comment.has_value()) << c.what;
      ASSERT_TRUE(reply.has_value()) << c.what;
      EXPECT_EQ(comment->author, "Ada");
      EXPECT_EQ(comment->text, c.args["text"].get<std::string>());
      // Without a date argument the checked words carry no date. The later add-comment builder
      // fills one in itself.
      EXPECT_FALSE(comment->date.has_value());
    } else {
      // Both failure conditions share one message, so a blank author and an overlong text produce
      // identical refusals.
      expect_refused(comment, "comment author is required and comment text is too long", c.what);
      expect_refused(reply, "reply author is required and reply text is too long", c.what);
    }
  }
  // A supplied date passes through unchanged; no format check on it is exercised here.
  auto dated = comment_words(bind({"author", "text", "date"}, {{"author", "Ada"}, {"text", "x"}, {"date", "2026-01-02"}}));
  ASSERT_TRUE(dated.has_value());
  EXPECT_EQ(dated->date, "2026-01-02");
}

TEST(BuilderChecksTest, ContentReferences) {
  const std::string hash(64, 'a');
  // A reference is accepted as exactly 64 lowercase characters, bare or after the vesk.content:
  // prefix, which is stripped. Uppercase, 63 characters, free text or absence all give nullopt
  // rather than a refusal.
  EXPECT_EQ(content_reference(bind({"value"}, {{"value", hash}})), hash);
  EXPECT_EQ(content_reference(bind({"value"}, {{"value", "vesk.content:" + hash}})), hash);
  EXPECT_EQ(content_reference(bind({"value"}, {{"value", std::string(64, 'A')}})), std::nullopt);
  EXPECT_EQ(content_reference(bind({"value"}, {{"value", std::string(63, 'a')}})), std::nullopt);
  EXPECT_EQ(content_reference(bind({"value"}, {{"value", "a picture of a cat"}})), std::nullopt);
  EXPECT_EQ(content_reference(bind({"value"}, Json::object())), std::nullopt);

  // A reference that is well formed but not stored gets this separate refusal, which quotes the
  // hash between backticks.
  const auto refused = content_unavailable(hash);
  ASSERT_TRUE(refused.is_failure());
  EXPECT_EQ(refused.failure_value().code, "vesk.invalid_arguments");
  EXPECT_EQ(refused.failure_value().message, "content `" + hash + "` is not available on this machine");
}

}  // namespace
}  // namespace word_processor::builder_checks
