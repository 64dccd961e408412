/*
 * Parses SPDLOG_LEVEL-style directives into a LevelFilter, formats each event line, and hands out
 * one spdlog logger per target over a single shared sink. install stores the filter and sink in a
 * process-wide State and drops all registered loggers, so the next logger call creates each
 * target's logger again with the new filter's level. event gets a target's logger, skips the event
 * when the level is filtered out, and otherwise renders the message and fields into one line.
 * Every text goes through append_escaped, and messages and string fields are also cut by
 * line_share, so no outside text can break a line.
 */
#include "vesk/log.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "vesk/utf8.h"

namespace vesk::log {
namespace {

// Matching ignores ASCII case, so "DEBUG" and "Warning" are accepted; any other name, "critical"
// included, yields nullopt.
std::optional<spdlog::level::level_enum> parse_level(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "trace") return spdlog::level::trace;
  if (lower == "debug") return spdlog::level::debug;
  if (lower == "info") return spdlog::level::info;
  if (lower == "warn" || lower == "warning") return spdlog::level::warn;
  if (lower == "error") return spdlog::level::err;
  if (lower == "off") return spdlog::level::off;
  return std::nullopt;
}

// Only ASCII white space is removed around directives and their parts.
std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Letters, digits and _ : - . only; an empty target is refused.
bool valid_target(std::string_view target) {
  if (target.empty()) return false;
  return std::all_of(target.begin(), target.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.';
  });
}

// A target directive covers the target itself and every target below it ("a" covers "a::b").
bool covers(std::string_view directive, std::string_view target) {
  // The "::" check stops "a" from covering "ab" while still covering "a::b".
  if (!target.starts_with(directive)) return false;
  return target.size() == directive.size() || target.substr(directive.size()).starts_with("::");
}

// The level column: upper case, right-aligned to five characters.
class UpperLevelFlag : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view name;
    switch (msg.level) {
      case spdlog::level::trace: name = "TRACE"; break;
      case spdlog::level::debug: name = "DEBUG"; break;
      case spdlog::level::info: name = " INFO"; break;
      case spdlog::level::warn: name = " WARN"; break;
      case spdlog::level::err: name = "ERROR"; break;
      // Any other level, critical included, shows as ERROR.
      default: name = "ERROR"; break;
    }
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperLevelFlag>(); }
};

// Shared by install and logger under the mutex; the function-local static is built on first use.
struct State {
  std::mutex mutex;
  LevelFilter filter;
  std::shared_ptr<spdlog::sinks::sink> sink;
};

State& state() {
  static State s;
  return s;
}

std::unique_ptr<spdlog::formatter> line_format() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  // UTC time with microseconds (%f), then the five-character level from the '*' flag, the logger
  // name, and the message.
  formatter->add_flag<UpperLevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %* %n: %v");
  return formatter;
}

}  // namespace

std::optional<LevelFilter> LevelFilter::parse(std::string_view directives) {
  LevelFilter filter;
  bool any = false;
  std::size_t start = 0;
  // Using <= lets the piece after a trailing comma be looked at; empty pieces are skipped, so
  // "debug,,a=trace," reads as two directives.
  while (start <= directives.size()) {
    std::size_t end = directives.find(',', start);
    if (end == std::string_view::npos) end = directives.size();
    std::string_view directive = trim(directives.substr(start, end - start));
    start = end + 1;
    if (directive.empty()) continue;
    std::size_t eq = directive.find('=');
    if (eq == std::string_view::npos) {
      auto level = parse_level(directive);
      if (!level) return std::nullopt;
      // A later bare level replaces an earlier one, so "info,debug" leaves debug as the default.
      filter.default_level_ = *level;
    } else {
      std::string_view target = trim(directive.substr(0, eq));
      auto level = parse_level(trim(directive.substr(eq + 1)));
      if (!level || !valid_target(target)) return std::nullopt;
      filter.directives_.push_back({std::string(target), *level});
    }
    any = true;
  }
  // An empty or all-blank value is refused, so from_env_value falls back to info.
  if (!any) return std::nullopt;
  return filter;
}

LevelFilter LevelFilter::from_env_value(const char* value) {
  if (value == nullptr) return LevelFilter();
  return parse(value).value_or(LevelFilter());
}

spdlog::level::level_enum LevelFilter::level_for(std::string_view target) const {
  const Directive* best = nullptr;
  for (const auto& d : directives_) {
    // With >=, the longest covering target wins, and a later directive wins a tie: for
    // "a=debug,a::b=trace", target "a::b::c" gets trace.
    if (covers(d.target, target) && (best == nullptr || d.target.size() >= best->target.size())) best = &d;
  }
  return best ? best->level : default_level_;
}

spdlog::level::level_enum LevelFilter::most_verbose() const {
  auto level = default_level_;
  // spdlog's levels rise from trace to off, so the smallest is the most verbose.
  for (const auto& d : directives_) level = std::min(level, d.level);
  return level;
}

void install() {
  install(LevelFilter::from_env_value(std::getenv("SPDLOG_LEVEL")),
          std::make_shared<spdlog::sinks::stdout_sink_mt>());
}

void install(const LevelFilter& filter, std::shared_ptr<spdlog::sinks::sink> sink) {
  auto& s = state();
  {
    std::lock_guard lock(s.mutex);
    s.filter = filter;
    s.sink = std::move(sink);
    // The formatter lives on the sink, so every logger sharing it writes the same line format.
    s.sink->set_formatter(line_format());
  }
  // Loggers created under an earlier filter are dropped, so logger() rebuilds them at the new
  // filter's levels.
  spdlog::drop_all();
  auto fallback = std::make_shared<spdlog::logger>("vesk", s.sink);
  fallback->set_level(filter.level_for("vesk"));
  fallback->flush_on(spdlog::level::trace);
  spdlog::set_default_logger(fallback);
}

const LevelFilter& installed_filter() { return state().filter; }

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  auto& s = state();
  std::string name(target);
  // The registry is consulted before and again under the lock, so two threads asking for a new
  // target do not both create and register it.
  if (auto existing = spdlog::get(name)) return existing;
  std::lock_guard lock(s.mutex);
  if (auto existing = spdlog::get(name)) return existing;
  // Without an earlier install, a stdout sink is made here and the default "info" filter applies.
  if (!s.sink) {
    s.sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    s.sink->set_formatter(line_format());
  }
  auto created = std::make_shared<spdlog::logger>(name, s.sink);
  created->set_level(s.filter.level_for(target));
  // Lines must reach a pipe as they happen: people and tests read them while the agent runs.
  created->flush_on(spdlog::level::trace);
  spdlog::register_logger(created);
  return created;
}

namespace {

// Appends `text` to `out` with control characters escaped, and double quotes and backslashes too
// when `quote` (a quoted text must not end early or read as an escape). A text from outside may
// hold bytes that are not UTF-8; the line shows them as U+FFFD.
void append_escaped(std::string& out, std::string_view text, bool quote) {
  // Repairing first turns invalid bytes into U+FFFD; the loop then escapes byte by byte, and bytes
  // of 0x80 and above pass unchanged.
  const std::string valid = utf8::repaired(std::string(text));
  for (unsigned char c : valid) {
    switch (c) {
      case '"': out += quote ? "\\\"" : "\""; break;
      case '\\': out += quote ? "\\\\" : "\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          static constexpr char kDigits[] = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out += kDigits[c >> 4];
          out += kDigits[c & 0x0f];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

// The start of `text` that a line carries, and whether it had to be cut.
std::pair<std::string_view, bool> line_share(std::string_view text) {
  // When the text is longer than the limit, text[cut] exists and the cut backs up off continuation
  // bytes: a three-byte character starting at byte 4095 leaves 4095 bytes.
  if (text.size() <= kMaxLineTextBytes) return {text, false};
  std::size_t cut = kMaxLineTextBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return {text.substr(0, cut), true};
}

std::string quoted_for_line(std::string_view text) {
  const auto [share, cut] = line_share(text);
  std::string out = "\"";
  append_escaped(out, share, true);
  // The "…" goes inside the quotes, so the value still reads as one quoted string.
  if (cut) out += "…";
  out += '"';
  return out;
}

}  // namespace

std::string printable(std::string_view text) {
  const auto [share, cut] = line_share(text);
  std::string out;
  // Only a first guess: escapes can make the output longer than the share.
  out.reserve(share.size() + 4);
  append_escaped(out, share, false);
  if (cut) out += "…";
  return out;
}

// Unlike quoted_for_line this never cuts, so a long text is kept whole.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  append_escaped(out, text, true);
  out += '"';
  return out;
}

std::string optional_text(const std::optional<std::string>& text) {
  return text ? "Some(" + quoted(*text) + ")" : "None";
}

Field field(std::string name, std::string_view text) { return {std::move(name), quoted_for_line(text)}; }
// Without this overload a string literal would convert to bool before string_view and render as
// true.
Field field(std::string name, const char* text) { return {std::move(name), quoted_for_line(text)}; }
Field field(std::string name, const std::string& text) { return {std::move(name), quoted_for_line(text)}; }
Field field(std::string name, const std::optional<std::string>& text) {
  return {std::move(name), text ? "Some(" + quoted_for_line(*text) + ")" : "None"};
}
Field field(std::string name, bool value) { return {std::move(name), value ? "true" : "false"}; }
Field field(std::string name, std::int64_t value) { return {std::move(name), std::to_string(value)}; }
Field field(std::string name, std::uint64_t value) { return {std::move(name), std::to_string(value)}; }
Field field(std::string name, int value) { return {std::move(name), std::to_string(value)}; }
Field field(std::string name, unsigned value) { return {std::move(name), std::to_string(value)}; }
// The caller's rendering is only escaped and cut, not quoted.
Field raw_field(std::string name, std::string rendered) { return {std::move(name), printable(rendered)}; }

std::string render(std::string_view message, const std::vector<Field>& fields) {
  std::string line = printable(message);
  for (const auto& f : fields) {
    line += ' ';
    // Field names are appended as given, without escaping.
    line += f.name;
    line += '=';
    line += f.value;
  }
  return line;
}

void event(spdlog::level::level_enum level, std::string_view target, std::string_view message,
           const std::vector<Field>& fields) {
  auto log = logger(target);
  // Checking first spares rendering for events the filter drops.
  if (!log->should_log(level)) return;
  // The line is passed as an argument to "{}", so braces in outside text are never read as format
  // specifiers.
  log->log(level, "{}", render(message, fields));
}

}  // namespace vesk::log
