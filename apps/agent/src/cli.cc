/*
 * Parses the agent's command line with CLI11, producing either a Cli value or a CliExit that holds
 * an exit code and text to print. A Table owns the parser, the Cli the parser writes into, and the
 * raw text of the options that are converted after parsing. parse_cli first scans the raw
 * arguments and refuses flags given a value and an empty --endpoint=. It then passes the rest to
 * the parser in reverse order and maps the parser's help and error exceptions to exits. Finally it
 * converts the workspace, record and endpoint text. Usage errors exit with code 2 and help exits
 * with 0.
 */
#include "cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vesk_agent {
namespace {

constexpr const char* kDescription =
    "A participant without a window: joins a word-processor document through the session's "
    "collaboration broker and carries out instructions written to it (\"Claude: turn the bullets into a table\")";

constexpr const char* kModelTimeoutShort =
    "How long a model may take to choose before the keyword vocabulary decides instead. Short on "
    "purpose: an instruction must never wait on the network";

constexpr const char* kModelTimeoutLongTail =
    "Bounds the retries too: a request an overloaded service turns away is made again with a short "
    "backoff, carved out of this deadline rather than added to it, so shortening this also shortens "
    "how long the agent will wait out a busy service.";

constexpr const char* kEmptyEndpoint = "invalid value for '--endpoint <ENDPOINT>': the path is empty";

std::optional<std::uint64_t> parse_millis(const std::string& text) {
  std::uint64_t value = 0;
  // An explicit plus sign is still a plain unsigned number; a minus sign never is.
  std::string_view digits = text;
  // Only one leading plus is stripped, and only when digits could follow it. "+5" gives 5. "+" and
  // "++5" still start with a plus, or are empty after stripping, and give nullopt.
  if (digits.size() > 1 && digits.front() == '+') digits.remove_prefix(1);
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  // "-5" fails because an unsigned parse refuses the minus sign. "5ms" fails because ptr stops
  // short of the end. A value above the 64-bit range fails through ec.
  if (digits.empty() || digits.front() == '+' || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::string program_name(const std::vector<std::string>& args) {
  // With no arguments or an empty argv[0], help and usage show "vesk-agent". Otherwise they show
  // only the file-name part of argv[0].
  if (args.empty() || args.front().empty()) return "vesk-agent";
  return std::filesystem::path(args.front()).filename().string();
}

// The option table, in the order the help shows it.
struct Table {
  CLI::App app;
  Cli cli;
  // The raw text is converted after parsing, so an empty or malformed value gets this program's
  // own message.
  std::string workspace_text;
  std::string record_text;
  std::string endpoint_text;
  // The option is kept so that after parsing its count can tell an option given with an empty
  // value from one not given at all.
  CLI::Option* record = nullptr;
  CLI::Option* endpoint = nullptr;
  // The option is kept so that show_long_help can extend its description for --help.
  CLI::Option* model_timeout = nullptr;

  explicit Table(const std::string& name) : app(kDescription, name) {
    app.set_help_flag("-h", "Print help (see more with '--help')");
    app.set_help_all_flag("--help", "Print help");
    app.get_formatter()->column_width(30);

    app.add_option("--workspace", workspace_text,
                   "The room (workspace) the document lives in — the `VESK_WORKSPACE_ID` the app was launched with")
        ->type_name("<WORKSPACE>")
        ->required()
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
              // CLI11 treats an empty string from a validator as success and any other string as
              // the error message.
              return vesk::Uuid::parse(value) ? std::string() : "invalid UUID: " + value;
            },
            "", "UUID"));
    record = app.add_option("--record", record_text,
                            "The record the app announced for the document, e.g. "
                            "`file:/var/workspace/Demo/brief.docx`. Omit for an untitled document")
                 ->type_name("<RECORD>");
    app.add_option("--app", cli.app, "The app whose document this is (its manifest package id)")
        ->type_name("<APP>")
        ->default_val(cli.app);
    app.add_option("--name", cli.name,
                   "The agent's name: its caret pill, its history author, and the word an instruction starts with")
        ->type_name("<NAME>")
        ->default_val(cli.name);
    endpoint = app.add_option("--endpoint", endpoint_text,
                              "Explicit typed Cap'n Proto broker socket for headless diagnostics. Normal "
                              "launched sessions inherit `VESK_SVC_COLLAB_FD` instead")
                   ->type_name("<ENDPOINT>");
    add_millis("--pace-ms", "<PACE_MS>", cli.pace_ms, "Pause between edits, in milliseconds, so the caret can be watched");
    add_flag("--once", cli.once, "Exit after the first instruction has been carried out");
    add_flag("--task-runs", cli.task_runs,
             "Receive broker-minted Zuvi Ravire leases instead of watching a document. This mode uses "
             "only the agent's admitted, permission- filtered action catalogue and cannot infer work "
             "from room traffic");
    add_flag("--no-model", cli.no_model,
             "Decide by keyword only, without asking a model. The run is then reproducible and needs no "
             "network — and says so in its log");
    model_timeout = add_millis("--model-timeout-ms", "<MODEL_TIMEOUT_MS>", cli.model_timeout_ms, kModelTimeoutShort);
    add_millis("--await-document-ms", "<AWAIT_DOCUMENT_MS>", cli.await_document_ms,
               "How long to wait for the room to answer with the document before giving up and naming "
               "the address nobody answered on. `0` waits forever, which is right when the document "
               "may not be open yet and wrong in a script");
    add_millis("--settle-ms", "<SETTLE_MS>", cli.settle_ms,
               "How long a paragraph must stop changing before it is read as a finished request, in "
               "milliseconds. `0` acts on first sight, right for a page seeded before the agent joins");
  }

  // Millisecond values are read as text and converted here: the parser's own unsigned conversion
  // wraps "-5" around instead of refusing it.
  CLI::Option* add_millis(const std::string& flag, const std::string& value_name, std::uint64_t& target,
                          const std::string& help) {
    return app
        .add_option_function<std::string>(
            flag, [&target](const std::string& text) { target = *parse_millis(text); }, help)
        ->type_name(value_name)
        ->default_str(std::to_string(target))
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
              return parse_millis(text) ? std::string() : "not an unsigned 64-bit number of milliseconds: " + text;
            },
            "", "MILLISECONDS"));
  }

  void add_flag(const std::string& flag, bool& target, const std::string& help) {
    // A flag takes no value: "--once=1" is refused rather than read as a setting.
    app.add_flag(flag, target, help)->disable_flag_override();
  }

  void show_long_help() {
    // Only the --help path calls this, so -h prints the short sentence and --help adds the retry
    // paragraph.
    model_timeout->description(std::string(kModelTimeoutShort) + ".\n\n" + kModelTimeoutLongTail);
  }
};

// The flags: they take no value, not even an empty or a "true" one, which the parser would let
// through as the flag's own setting.
constexpr std::string_view kFlags[] = {"--once", "--task-runs", "--no-model"};

// The first argument that gives a flag a value ("--once=", "--no-model=true"), if any.
std::optional<std::string> flag_given_a_value(const std::vector<std::string>& args) {
  // The scan starts at index 1 to skip the program name. A match needs the exact flag followed by
  // '=', so "--once=" (empty value) and "--no-model=true" are caught while "--onceX" is left to
  // the parser.
  for (std::size_t i = 1; i < args.size(); ++i) {
    for (auto flag : kFlags) {
      if (args[i].size() > flag.size() && args[i].starts_with(flag) && args[i][flag.size()] == '=') {
        return "unexpected value '" + args[i].substr(flag.size() + 1) + "' for '" + std::string(flag) +
               "': the flag takes no value";
      }
    }
  }
  return std::nullopt;
}

std::string usage_line(const Table& table) {
  return "Usage: " + table.app.get_name() + " [OPTIONS] --workspace <WORKSPACE>\n";
}

CliExit usage_error(const Table& table, const std::string& message) {
  return CliExit{2, true, "error: " + message + "\n\n" + usage_line(table) + "\nFor more information, try '--help'.\n"};
}

}  // namespace

CliOutcome parse_cli(const std::vector<std::string>& args) {
  Table table(program_name(args));
  if (auto refused = flag_given_a_value(args)) return usage_error(table, *refused);
  // Only the exact argument "--endpoint=" is caught here. "--endpoint" followed by an empty
  // separate argument is caught by the check after parsing.
  if (std::ranges::find(args, "--endpoint=") != args.end()) return usage_error(table, kEmptyEndpoint);
  // CLI11 reads the arguments back to front.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  // After the reversal, argv[0] is the last element, and pop_back drops it so it is not read as an
  // argument.
  if (!reversed.empty()) reversed.pop_back();
  try {
    table.app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // The help flags set up in Table make -h raise CallForHelp and --help raise CallForAllHelp.
    // The second path lengthens one description before printing.
    return CliExit{0, false, table.app.help()};
  } catch (const CLI::CallForAllHelp&) {
    table.show_long_help();
    return CliExit{0, false, table.app.help()};
  } catch (const CLI::RequiredError& e) {
    // An empty workspace text means --workspace was missing, so the message names only that
    // option. Otherwise CLI11's own text is kept.
    if (table.workspace_text.empty()) {
      return usage_error(table, "the following required arguments were not provided:\n  --workspace <WORKSPACE>");
    }
    return usage_error(table, e.what());
  } catch (const CLI::ParseError& e) {
    return usage_error(table, e.what());
  }

  Cli cli = table.cli;
  auto workspace = vesk::Uuid::parse(table.workspace_text);
  // The validator has already accepted this text, so parsing it again here mainly yields the
  // value; the failure branch still gives a usage error.
  if (!workspace) return usage_error(table, "invalid value for '--workspace <WORKSPACE>': not a UUID");
  cli.workspace = *workspace;
  // count() separates --record "" from an absent option: the first gives an empty record, the
  // second leaves record unset for an untitled document.
  if (table.record->count() > 0) cli.record = table.record_text;
  if (table.endpoint->count() > 0) {
    // An empty path names no socket; refused here rather than failing later as a connect error.
    if (table.endpoint_text.empty()) return usage_error(table, kEmptyEndpoint);
    cli.endpoint = table.endpoint_text;
  }
  return cli;
}

}  // namespace vesk_agent
