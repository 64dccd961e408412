// Structured logging on spdlog: one logger per target, one line per event on standard output:
//   2026-12-11T15:27:11.123456Z  INFO vesk_agent::session: fixed message key=value key=value
//
// The filter comes from SPDLOG_LEVEL: a comma-separated list of directives, each a level
// ("debug") or a target with a level ("vesk_agent::apply=debug"); a target directive also covers
// the targets below it ("vesk_agent=debug" covers "vesk_agent::session"). When the variable is
// absent or any directive cannot be read, the filter is the single directive "info".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

namespace vesk::log {

// A parsed level filter.
class LevelFilter {
 public:
  // The filter "info".
  LevelFilter() = default;

  // nullopt when any directive is not a level or a target=level pair.
  static std::optional<LevelFilter> parse(std::string_view directives);

  // The filter from the environment variable's value (nullptr when absent), falling back to "info".
  static LevelFilter from_env_value(const char* value);

  // The level in force for a target: the most specific matching target directive, else the
  // default directive.
  spdlog::level::level_enum level_for(std::string_view target) const;

  // The least severe level any target may log at; libraries without targets of their own use it.
  spdlog::level::level_enum most_verbose() const;

 private:
  struct Directive {
    std::string target;
    spdlog::level::level_enum level;
  };
  spdlog::level::level_enum default_level_ = spdlog::level::info;
  std::vector<Directive> directives_;
};

// Installs the process-wide output: the line format above on standard output, the filter read from
// SPDLOG_LEVEL, and the default logger. Call once, first thing in main.
void install();

// Same, with an explicit filter and sink (tests capture the output this way).
void install(const LevelFilter& filter, std::shared_ptr<spdlog::sinks::sink> sink);

// The filter installed last.
const LevelFilter& installed_filter();

// The logger of a target, created on first use with the installed filter's level for it.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

// One named field of an event, already rendered.
struct Field {
  std::string name;
  std::string value;
};

// The most bytes of one text, a message or a field's value, that a line carries. Texts from
// outside (a service's error, a model's plan) can be megabytes long; a line cut here still says
// what happened.
inline constexpr std::size_t kMaxLineTextBytes = 4096;

// A text as a line may carry it: control characters escaped as `quoted` escapes them, so that no
// text from outside can end the line, forge the next one or send a terminal commands; cut to
// kMaxLineTextBytes on a character boundary and ended with "…" when longer. Every message passes
// through it on its way into a line, and so does every raw field; `field` cuts a text the same way
// before quoting it.
std::string printable(std::string_view text);

// Renderings used in fields: texts debug-quoted ("…" with escapes), optional texts as
// Some("…") or None, booleans as true/false.
std::string quoted(std::string_view text);
std::string optional_text(const std::optional<std::string>& text);

Field field(std::string name, std::string_view text);
Field field(std::string name, const char* text);
Field field(std::string name, const std::string& text);
Field field(std::string name, const std::optional<std::string>& text);
Field field(std::string name, bool value);
Field field(std::string name, std::int64_t value);
Field field(std::string name, std::uint64_t value);
Field field(std::string name, int value);
Field field(std::string name, unsigned value);
// A value rendered by the caller, written as it is but for `printable`'s escapes and cut.
Field raw_field(std::string name, std::string rendered);

// The line body of an event: the message, then " name=value" for each field.
std::string render(std::string_view message, const std::vector<Field>& fields);

// Emits one event on the target's logger.
void event(spdlog::level::level_enum level, std::string_view target, std::string_view message,
           const std::vector<Field>& fields = {});

}  // namespace vesk::log
