/*
 * Checks I18nManager, which registers resources of "id = text" lines per locale and resolves
 * messages by id. The tests cover placeholder filling, fallback from the locale to its language to
 * en-US to the id itself, resources that are added whole or not at all, a size limit, and
 * registrations that belong to the calling thread. Registrations persist across calls, so the
 * fixture resets before and after each test.
 */
#include <thread>

#include <gtest/gtest.h>

#include "vesk_ui/i18n.h"

namespace vesk_ui {
namespace {

// A few messages in the shape the photo editor registers, including a non-ASCII dash.
constexpr std::string_view kEnUs =
    "photos-open = Open\n"
    "photos-crop-noop = Zoom in first \xE2\x80\x94 cropping to the whole photograph would change nothing\n"
    "\n"
    "# counts\n"
    "photos-count = { $n } photographs in {$album}\n"
    "photos-braces = Use {braces} and { $missing } as written\n";

class I18n : public ::testing::Test {
 protected:
  void SetUp() override { I18nManager::reset(); }
  void TearDown() override { I18nManager::reset(); }
};

TEST_F(I18n, LooksUpRegisteredMessages) {
  I18nManager::init("en-US");
  ASSERT_TRUE(I18nManager::add_resource("en-US", kEnUs).has_value());
  // The non-ASCII dash passes through unchanged as UTF-8 bytes.
  EXPECT_EQ(I18nManager::lookup("photos-open"), "Open");
  EXPECT_EQ(I18nManager::lookup("photos-crop-noop"),
            "Zoom in first \xE2\x80\x94 cropping to the whole photograph would change nothing");
  // Both "{ $n }" and "{$album}" are filled from the arguments, so spaces inside the braces do not
  // matter.
  EXPECT_EQ(I18nManager::lookup("photos-count", {{"n", "3"}, {"album", "Holiday"}}), "3 photographs in Holiday");
  // "{braces}" has no $ and stays literal. "{ $missing }" has no argument and is written back as
  // "{$missing}", with its inner spaces dropped.
  EXPECT_EQ(I18nManager::lookup("photos-braces"), "Use {braces} and {$missing} as written");
}

TEST_F(I18n, FallsBackThroughLanguageThenDefaultThenId) {
  // Resources are added before init and are still found afterwards, so init does not clear
  // registrations.
  ASSERT_TRUE(I18nManager::add_resource("en-US", "greeting = Hello\nfarewell = Goodbye\nonly-en = English\n").has_value());
  ASSERT_TRUE(I18nManager::add_resource("de", "greeting = Hallo\nfarewell = Tschüss\n").has_value());
  ASSERT_TRUE(I18nManager::add_resource("de-CH", "greeting = Grüezi\n").has_value());
  I18nManager::init("de-CH");

  struct Case {
    const char* id;
    const char* text;
  } cases[] = {
      {"greeting", "Grüezi"},   // the locale itself
      {"farewell", "Tschüss"},  // its language
      {"only-en", "English"},   // the default locale
      {"unknown", "unknown"},   // nowhere: the id
  };
  for (const auto& c : cases) EXPECT_EQ(I18nManager::lookup(c.id), c.text) << c.id;
  // try_lookup reports a miss as empty, whereas lookup falls back to returning the id.
  EXPECT_FALSE(I18nManager::try_lookup("unknown").has_value());

  I18nManager::init("fr-FR");
  // Neither fr-FR nor fr is registered, so the lookup falls through to en-US.
  EXPECT_EQ(I18nManager::lookup("greeting"), "Hello");
}

TEST_F(I18n, MalformedResourcesAddNothing) {
  struct Case {
    const char* text;
    const char* error_part;
  } cases[] = {
      {"good = Yes\nno separator here\n", "line 2: expected `id = text`"},
      {"good = Yes\n = empty id\n", "line 2: a message id must start with a letter"},
      {"9lives = Cat\n", "line 1: a message id must start with a letter"},
      {"has space = x\n", "line 1: a message id holds only letters"},
      {"a = 1\nb = 2\na = 3\n", "line 3: the message a is already defined"},
  };
  // reset runs between cases so that no case sees what an earlier one registered.
  for (const auto& c : cases) {
    I18nManager::reset();
    auto added = I18nManager::add_resource("en-US", c.text);
    ASSERT_FALSE(added.has_value()) << c.text;
    EXPECT_NE(added.error().message().find(c.error_part), std::string::npos) << added.error().message();
    // The "good = Yes" line comes before the error yet is not kept, so a failing resource adds
    // none of its lines.
    EXPECT_FALSE(I18nManager::try_lookup("good").has_value()) << "a failed resource must add nothing";
    EXPECT_FALSE(I18nManager::try_lookup("a").has_value());
  }
}

TEST_F(I18n, ASecondResourceCannotRedefineAMessage) {
  ASSERT_TRUE(I18nManager::add_resource("en-US", "title = First\n").has_value());
  // The clash with the existing title fails the whole resource, so "other", which comes before the
  // clash, is not added either.
  EXPECT_FALSE(I18nManager::add_resource("en-US", "other = Other\ntitle = Second\n").has_value());
  EXPECT_EQ(I18nManager::lookup("title"), "First");
  EXPECT_FALSE(I18nManager::try_lookup("other").has_value());
  // The same id in another locale is no clash.
  EXPECT_TRUE(I18nManager::add_resource("fr", "title = Premier\n").has_value());
}

TEST_F(I18n, HandlesWindowsLineEndingsAndTextsWithEqualsSigns) {
  // The \r of a CRLF ending is dropped, only the first " = " separates id from text, and a final
  // line without a newline still counts.
  ASSERT_TRUE(I18nManager::add_resource("en-US", "sum = 1 + 1 = 2\r\nlast = no newline at end").has_value());
  EXPECT_EQ(I18nManager::lookup("sum"), "1 + 1 = 2");
  EXPECT_EQ(I18nManager::lookup("last"), "no newline at end");
}

TEST_F(I18n, OversizedResourceIsRefused) {
  // 2 << 20 is 2,097,152 '#' characters. That is comment-only content, so the refusal comes from
  // size alone.
  std::string big(2 << 20, '#');
  auto added = I18nManager::add_resource("en-US", big);
  ASSERT_FALSE(added.has_value());
  EXPECT_NE(added.error().message().find("bytes"), std::string::npos);
}

TEST_F(I18n, EachThreadKeepsItsOwnRegistration) {
  I18nManager::init("en-US");
  ASSERT_TRUE(I18nManager::add_resource("en-US", "title = Main thread\n").has_value());
  std::optional<std::string> seen_before;
  std::string seen_after;
  // The new thread sees none of the main thread's registration. Its own registration then does not
  // change what the main thread reads afterwards.
  std::thread other([&] {
    seen_before = I18nManager::try_lookup("title");
    I18nManager::init("en-US");
    (void)I18nManager::add_resource("en-US", "title = Other thread\n");
    seen_after = I18nManager::lookup("title");
  });
  other.join();
  EXPECT_FALSE(seen_before.has_value());
  EXPECT_EQ(seen_after, "Other thread");
  EXPECT_EQ(I18nManager::lookup("title"), "Main thread");
}

}  // namespace
}  // namespace vesk_ui
