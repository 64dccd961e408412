// The command line as a table: each row is an argument list with the exit status it leads to and,
// for runs that proceed, the configuration it produces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent_config.h"
#include "cli.h"

namespace vesk_agent {
namespace {

const std::string kRoom = "67e55044-10b1-426f-9247-bb680e5fe0c8";

std::vector<std::string> argv_of(std::vector<std::string> rest) {
  rest.insert(rest.begin(), "/usr/libexec/vesk/vesk-agent");
  return rest;
}

struct UsageCase {
  const char* label;
  std::vector<std::string> args;
  int status;
  // A substring that must appear somewhere in the message, not the whole message, so rows stay
  // valid when the surrounding wording changes.
  const char* stderr_contains;
};

TEST(CliTest, RefusedCommandLinesExitWithUsageError) {
  // Every refused row exits with status 2. Switches take no value in either form, and even an
  // empty "--once=" is refused. "uuid too short" drops the first character, leaving 35. "over 64
  // bits" is 18446744073709551616, one past the largest unsigned 64-bit value, so overflow is
  // refused rather than wrapped.
  const std::vector<UsageCase> cases = {
      {"no arguments", {}, 2, "--workspace <WORKSPACE>"},
      {"not a uuid", {"--workspace", "not-a-uuid"}, 2, "--workspace"},
      {"uuid too short", {"--workspace", kRoom.substr(1)}, 2, "--workspace"},
      {"flag with equals value", {"--workspace", kRoom, "--once=1"}, 2, "once"},
      {"flag followed by a word", {"--workspace", kRoom, "--once", "yes"}, 2, "yes"},
      {"once with an empty value", {"--workspace", kRoom, "--once="}, 2, "'--once': the flag takes no value"},
      {"no-model with an empty value", {"--no-model=", "--workspace", kRoom}, 2, "'--no-model': the flag takes no value"},
      {"task-runs with an empty value", {"--workspace", kRoom, "--task-runs="}, 2,
       "'--task-runs': the flag takes no value"},
      {"flag given its own setting", {"--workspace", kRoom, "--no-model=true"}, 2, "unexpected value 'true'"},
      {"empty endpoint", {"--workspace", kRoom, "--endpoint", ""}, 2, "--endpoint <ENDPOINT>': the path is empty"},
      {"empty endpoint with equals", {"--workspace", kRoom, "--endpoint="}, 2, "the path is empty"},
      {"unknown option", {"--workspace", kRoom, "--verbose"}, 2, "--verbose"},
      {"short letter", {"--workspace", kRoom, "-n", "x"}, 2, "-n"},
      {"negative millis", {"--workspace", kRoom, "--pace-ms", "-1"}, 2, "--pace-ms"},
      {"negative millis with equals", {"--workspace", kRoom, "--settle-ms=-1"}, 2, "--settle-ms"},
      {"over 64 bits", {"--workspace", kRoom, "--model-timeout-ms", "18446744073709551616"}, 2, "--model-timeout-ms"},
      {"not a number", {"--workspace", kRoom, "--await-document-ms", "soon"}, 2, "--await-document-ms"},
      {"missing value", {"--workspace", kRoom, "--pace-ms"}, 2, "--pace-ms"},
      {"positional argument", {"--workspace", kRoom, "extra"}, 2, "extra"},
  };
  // The ASSERT stops the whole test at the first row that does not refuse, while EXPECT failures
  // let later rows still run.
  for (const auto& c : cases) {
    auto outcome = parse_cli(argv_of(c.args));
    ASSERT_TRUE(std::holds_alternative<CliExit>(outcome)) << c.label;
    const auto& exit = std::get<CliExit>(outcome);
    EXPECT_EQ(exit.status, c.status) << c.label;
    EXPECT_TRUE(exit.to_stderr) << c.label;
    EXPECT_NE(exit.text.find(c.stderr_contains), std::string::npos) << c.label << ": " << exit.text;
    // Every refusal, whatever its cause, carries the usage line as well as the specific complaint.
    EXPECT_NE(exit.text.find("Usage: vesk-agent"), std::string::npos) << c.label << ": program name from argv[0]";
  }
}

TEST(CliTest, HelpGoesToStdoutAndOnlyLongHelpHasTheSecondParagraph) {
  const std::string description = "A participant without a window: joins a word-processor document";
  const std::string second_paragraph = "Bounds the retries too: a request an overloaded service turns away";
  for (const char* flag : {"-h", "--help"}) {
    // Help wins even when the required workspace is missing.
    auto outcome = parse_cli(argv_of({flag}));
    ASSERT_TRUE(std::holds_alternative<CliExit>(outcome)) << flag;
    const auto& exit = std::get<CliExit>(outcome);
    EXPECT_EQ(exit.status, 0);
    EXPECT_FALSE(exit.to_stderr);
    EXPECT_NE(exit.text.find(description), std::string::npos);
    EXPECT_NE(exit.text.find("Short on purpose: an instruction must never wait on the network"), std::string::npos);
    const bool long_help = std::string(flag) == "--help";
    EXPECT_EQ(exit.text.find(second_paragraph) != std::string::npos, long_help) << flag;
  }
}

TEST(CliTest, HelpListsOptionsInOrderWithValueNamesAndDefaults) {
  // std::get throws if "-h" ever stops producing an exit, so this test relies on the previous one
  // passing.
  auto help = std::get<CliExit>(parse_cli(argv_of({"-h"}))).text;
  const std::vector<std::string> in_order = {
      "--workspace <WORKSPACE>", "--record <RECORD>", "--app <APP>=so.vesk.word-processor", "--name <NAME>=Claude",
      "--endpoint <ENDPOINT>", "--pace-ms <PACE_MS>=250", "--once", "--task-runs", "--no-model",
      "--model-timeout-ms <MODEL_TIMEOUT_MS>=9000", "--await-document-ms <AWAIT_DOCUMENT_MS>=60000",
      "--settle-ms <SETTLE_MS>=0"};
  // Each search starts just past the previous match, so an entry that is missing or printed
  // earlier than the one before it fails. Text after "=" is the default the help shows.
  std::size_t at = 0;
  for (const auto& entry : in_order) {
    auto found = help.find(entry, at);
    ASSERT_NE(found, std::string::npos) << entry << " missing or out of order";
    at = found + entry.size();
  }
  EXPECT_NE(help.find("permission- filtered action catalogue"), std::string::npos);
}

struct ConfigCase {
  const char* label;
  std::vector<std::string> args;
  // A Duration is written as {seconds, nanoseconds}: 250 ms is {0, 250'000'000}, and 1500 ms is
  // {1, 500'000'000}.
  vesk::Duration pace, model_timeout, document_wait, settle;
  bool once, use_model;
  std::optional<std::string> record, endpoint;
  std::string app, name;
};

TEST(CliTest, AcceptedCommandLinesProduceTheConfiguration) {
  using vesk::Duration;
  const std::string kApp = "so.vesk.word-processor";
  // The "largest value" row splits 18446744073709551615 ms into 18446744073709551 s and 615 ms, so
  // the maximum millisecond count must convert without overflow. "flags and texts" shows that
  // options may come before --workspace and that --no-model clears use_model. It also shows that a
  // record with a space passes through unchanged. An empty record is kept as an empty string,
  // unlike an empty endpoint, which is refused.
  const std::vector<ConfigCase> cases = {
      {"defaults", {"--workspace", kRoom}, Duration{0, 250'000'000}, Duration{9, 0}, Duration{60, 0}, Duration{0, 0},
       false, true, std::nullopt, std::nullopt, kApp, "Claude"},
      {"zero durations", {"--workspace", kRoom, "--pace-ms", "0", "--settle-ms", "0", "--await-document-ms", "0"},
       Duration{0, 0}, Duration{9, 0}, Duration{0, 0}, Duration{0, 0}, false, true, std::nullopt, std::nullopt, kApp,
       "Claude"},
      {"1500 ms", {"--workspace", kRoom, "--pace-ms=1500"}, Duration{1, 500'000'000}, Duration{9, 0}, Duration{60, 0},
       Duration{0, 0}, false, true, std::nullopt, std::nullopt, kApp, "Claude"},
      {"largest value", {"--workspace", kRoom, "--model-timeout-ms", "18446744073709551615"},
       Duration{0, 250'000'000}, Duration{18446744073709551ULL, 615'000'000}, Duration{60, 0}, Duration{0, 0}, false,
       true, std::nullopt, std::nullopt, kApp, "Claude"},
      {"flags and texts",
       {"--once", "--no-model", "--task-runs", "--workspace", "{67E55044-10B1-426F-9247-BB680E5FE0C8}", "--record",
        "file:/tmp/a b.docx", "--endpoint", "/run/vesk/broker.sock", "--app", "so.vesk.chat", "--name", "Robin"},
       Duration{0, 250'000'000}, Duration{9, 0}, Duration{60, 0}, Duration{0, 0}, true, false,
       std::string("file:/tmp/a b.docx"), std::string("/run/vesk/broker.sock"), "so.vesk.chat", "Robin"},
      {"empty record is still a record", {"--workspace", kRoom, "--record", ""}, Duration{0, 250'000'000},
       Duration{9, 0}, Duration{60, 0}, Duration{0, 0}, false, true, std::string(""), std::nullopt, kApp, "Claude"},
  };
  for (const auto& c : cases) {
    auto outcome = parse_cli(argv_of(c.args));
    // gtest streams the message only when the assertion fails. std::get<CliExit> therefore runs
    // only when the outcome really is an exit, and it prints that exit's text.
    ASSERT_TRUE(std::holds_alternative<Cli>(outcome))
        << c.label << ": " << std::get<CliExit>(outcome).text;
    // Converts the parsed command line into the configuration. The defaults seen in the help, 250
    // ms, 9 s and 60 s, appear here as Durations.
    auto config = AgentConfig::from_cli(std::get<Cli>(outcome));
    EXPECT_EQ(config.workspace.to_string(), kRoom) << c.label;
    EXPECT_EQ(config.pace, c.pace) << c.label;
    EXPECT_EQ(config.model_timeout, c.model_timeout) << c.label;
    EXPECT_EQ(config.document_wait, c.document_wait) << c.label;
    EXPECT_EQ(config.settle, c.settle) << c.label;
    EXPECT_EQ(config.once, c.once) << c.label;
    EXPECT_EQ(config.use_model, c.use_model) << c.label;
    EXPECT_EQ(config.record, c.record) << c.label;
    EXPECT_EQ(config.endpoint, c.endpoint) << c.label;
    EXPECT_EQ(config.app, c.app) << c.label;
    EXPECT_EQ(config.name, c.name) << c.label;
  }
}

TEST(CliTest, PermissionContextIsTheInvitedGrantOfTheAgent) {
  using namespace vesk_ui::permissions;
  auto cli = std::get<Cli>(parse_cli(argv_of({"--workspace", kRoom, "--name", "Robin"})));
  auto config = AgentConfig::from_cli(cli);
  // from_cli builds exactly one grant, naming the --name value as principal, the default app and
  // the label "invited".
  ASSERT_EQ(config.permissions.grants().size(), 1u);
  EXPECT_EQ(config.permissions.grants()[0].principal, "Robin");
  EXPECT_EQ(config.permissions.grants()[0].app, "so.vesk.word-processor");
  EXPECT_EQ(config.permissions.grants()[0].label, "invited");
  const PerformAction edit{"word-processor", "insert-table"};
  // The grant allows Write, both for an action in the word processor and for opening another
  // application. Invite and Admin are refused, so this grant passes no check above Write.
  EXPECT_TRUE(config.permissions.check(edit, Level::Write));
  EXPECT_TRUE(config.permissions.check(OpenApplication{"photos"}, Level::Write));
  EXPECT_FALSE(config.permissions.check(edit, Level::Invite));
  EXPECT_FALSE(config.permissions.check(edit, Level::Admin));
}

}  // namespace
}  // namespace vesk_agent
