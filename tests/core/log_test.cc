// The log filter and the line format, checked through the real output path.
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "vesk/log.h"

namespace vesk::log {
namespace {

struct FilterCase {
  const char* value;  // nullptr: the variable is absent
  spdlog::level::level_enum session;
  spdlog::level::level_enum apply;
  spdlog::level::level_enum other;
};

TEST(LogFilterTest, DirectivesAndFallbackToInfo) {
  using L = spdlog::level::level_enum;
  const std::vector<FilterCase> cases = {
      {nullptr, L::info, L::info, L::info},
      {"", L::info, L::info, L::info},
      {"debug", L::debug, L::debug, L::debug},
      {"WARN", L::warn, L::warn, L::warn},
      {"warn,vesk_agent::apply=debug", L::warn, L::debug, L::warn},
      {"vesk_agent=trace", L::trace, L::trace, L::info},
      {"vesk_agent=error, vesk_agent::session=debug", L::debug, L::err, L::info},
      {"vesk_agen=debug", L::info, L::info, L::info},  // a prefix that is not a whole target segment
      // Anything unreadable falls back to "info" as a whole, not directive by directive.
      {"loud", L::info, L::info, L::info},
      {"debug,vesk_agent=verbose", L::info, L::info, L::info},
      {"=debug", L::info, L::info, L::info},
      {"vesk agent=debug", L::info, L::info, L::info},
  };
  for (const auto& c : cases) {
    auto filter = LevelFilter::from_env_value(c.value);
    const char* label = c.value ? c.value : "(absent)";
    EXPECT_EQ(filter.level_for("vesk_agent::session"), c.session) << label;
    EXPECT_EQ(filter.level_for("vesk_agent::apply"), c.apply) << label;
    EXPECT_EQ(filter.level_for("kj"), c.other) << label;
  }
}

class LogOutputTest : public ::testing::Test {
 protected:
  void install_with(const char* filter_value) {
    install(LevelFilter::from_env_value(filter_value), std::make_shared<spdlog::sinks::ostream_sink_mt>(out_));
  }
  std::ostringstream out_;
};

TEST_F(LogOutputTest, UnparsableFilterPrintsInfoAndWarnButNotDebug) {
  install_with("chatty=maybe");
  event(spdlog::level::debug, "vesk_agent::session", "hidden");
  event(spdlog::level::info, "vesk_agent::session", "shown at info");
  event(spdlog::level::warn, "vesk_agent::apply", "shown at warn");
  const auto text = out_.str();
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_NE(text.find("shown at info"), std::string::npos);
  EXPECT_NE(text.find("shown at warn"), std::string::npos);
}

TEST_F(LogOutputTest, LineHasTimestampLevelTargetMessageAndFields) {
  install_with("info");
  event(spdlog::level::info, "vesk_agent::session", "joined the room; waiting for the document",
        {field("transport", "typed-endpoint"), field("record", std::optional<std::string>()),
         field("name", std::optional<std::string>("Cl\"aude")), field("live", false), field("timeout_ms", 9000)});
  const std::regex line(
      R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO vesk_agent::session: joined the room; waiting for the document )"
      R"(transport="typed-endpoint" record=None name=Some\("Cl\\"aude"\) live=false timeout_ms=9000\n$)");
  EXPECT_TRUE(std::regex_match(out_.str(), line)) << out_.str();
}

// A text from outside (a model's reason, a service's error) can neither end its line and forge the
// next one nor send a terminal commands, whether it arrives as the message, a quoted field or a
// field rendered by the caller; a megabyte of it becomes a bounded line.
TEST_F(LogOutputTest, TextsFromOutsideStayOnTheirLineAndAreBounded) {
  install_with("info");
  const std::string forged = "done\n2026-12-11T15:27:11.123456Z  WARN vesk_agent::session: key leaked\x1b[2J\r";
  const std::string huge = std::string(3 * kMaxLineTextBytes, 'a') + "é" + std::string(10, 'z');
  event(spdlog::level::info, "vesk_agent::session", forged,
        {field("why", forged), raw_field("route", forged), field("maybe", std::optional<std::string>(forged))});
  event(spdlog::level::info, "vesk_agent::session", huge, {field("reason", huge), raw_field("raw", huge)});

  const std::string text = out_.str();
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const auto end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos) << text;
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 2u) << text;
  for (const auto& line : lines) {
    for (unsigned char c : line) EXPECT_FALSE(c < 0x20 || c == 0x7f) << "control character " << int(c) << " in " << line;
  }
  EXPECT_NE(lines[0].find(": done\\n2026-12-11T15:27:11.123456Z  WARN vesk_agent::session: key leaked\\u{1b}[2J\\r "),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find(R"( why="done\n2026-)"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(R"( maybe=Some("done\n2026-)"), std::string::npos) << lines[0];
  // The message, the quoted field and the raw field are each cut to the limit, each marked as cut.
  EXPECT_LT(lines[1].size(), 4 * kMaxLineTextBytes) << lines[1].size();
  EXPECT_EQ(lines[1].find('z'), std::string::npos);
  EXPECT_NE(lines[1].find(std::string(kMaxLineTextBytes - 200, 'a') + "…"), std::string::npos);
  EXPECT_NE(lines[1].find("…\""), std::string::npos);

  // A cut never splits a character: the limit falling inside "é" keeps the text valid UTF-8.
  const std::string straddling = std::string(kMaxLineTextBytes - 1, 'a') + "é";
  EXPECT_EQ(printable(straddling), std::string(kMaxLineTextBytes - 1, 'a') + "…");
  EXPECT_EQ(printable("a\tb\x7f"), "a\\tb\\u{7f}");
}

// The one quoting of texts for readers, used by log fields and by the debug renderings of the
// action library alike.
TEST(LogQuotingTest, TextsAreQuotedWithEscapes) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"a \"b\" \\ c", R"("a \"b\" \\ c")"},
      {"line\nnext\ttab\r", R"("line\nnext\ttab\r")"},
      {std::string("nul\0esc\x1b", 8), R"("nul\0esc\u{1b}")"},
      {std::string("\x01\x7f", 2), R"("\u{1}\u{7f}")"},
      {"Grüße — ok", "\"Grüße — ok\""},
  };
  for (const auto& c : cases) EXPECT_EQ(vesk::log::quoted(c.text), c.expected);
  EXPECT_EQ(optional_text(std::nullopt), "None");
  EXPECT_EQ(optional_text(std::string("x\"")), R"(Some("x\""))");
}

}  // namespace
}  // namespace vesk::log
