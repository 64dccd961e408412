/*
 * Keeps, for each thread, a current locale and a map from locale to message id to text.
 * add_resource fills that map, but only once a whole resource has parsed. try_lookup searches it
 * along the locale's fallback chain and passes the text it finds to format_message, which fills in
 * the placeholders. lookup adds the rule that an unknown id shows as itself.
 */
#include "vesk_ui/i18n.h"

#include <vector>

#include <fmt/format.h>

namespace vesk_ui {
namespace {

constexpr std::string_view kDefaultLocale = "en-US";
// 1 << 20 is 1,048,576 bytes; add_resource rejects only sizes above it, so a resource of exactly
// this size is accepted.
constexpr std::size_t kMaxResourceBytes = 1 << 20;

struct ThreadCatalog {
  std::string locale{kDefaultLocale};
  // locale → id → text
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> messages;
};

ThreadCatalog& catalog() {
  // Each thread gets its own catalogue on its first call, starting at kDefaultLocale with no
  // messages; reset replaces it whole.
  thread_local ThreadCatalog c;
  return c;
}

bool is_id_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_id_char(char c) { return is_id_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '_'; }

// Strips spaces and tabs at both ends and a trailing carriage return, so resources with CRLF line
// ends parse the same as LF ones.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Fills `{ $name }` placeholders; anything else in braces is left as written.
std::string format_message(std::string_view text, const I18nManager::Args& args) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '{') {
      auto close = text.find('}', i);
      if (close != std::string_view::npos) {
        auto inner = trim(text.substr(i + 1, close - i - 1));
        // Only braces holding "$" and at least one more character count as a placeholder; "{$}",
        // "{}" and "{ x }" fall through and are copied byte by byte. The name after "$" is not
        // trimmed, so "{ $ user }" looks up " user". For example, "Hi { $user }!" with user=Ana
        // gives "Hi Ana!", and without that argument gives "Hi {$user}!".
        if (inner.size() > 1 && inner.front() == '$') {
          auto name = inner.substr(1);
          if (auto it = args.find(name); it != args.end()) {
            out += it->second;
          } else {
            out += "{$";
            out += name;
            out += "}";
          }
          i = close + 1;
          continue;
        }
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

std::vector<std::string_view> fallback_chain(std::string_view locale) {
  // "de-CH" gives de-CH, de, en-US; "fr" gives fr, en-US; "en-US" gives en-US, en, en-US, where
  // the repeat only costs one more failed search.
  std::vector<std::string_view> chain{locale};
  if (auto dash = locale.find('-'); dash != std::string_view::npos) chain.push_back(locale.substr(0, dash));
  chain.push_back(kDefaultLocale);
  return chain;
}

}  // namespace

void I18nManager::init(std::string_view locale) { catalog().locale = std::string(locale); }

std::string I18nManager::locale() { return catalog().locale; }

vesk::Result<void> I18nManager::add_resource(std::string_view locale, std::string_view text) {
  if (text.size() > kMaxResourceBytes) {
    return vesk::fail(fmt::format("add the {} messages: the resource is {} bytes, more than the {} allowed", locale,
                                  text.size(), kMaxResourceBytes));
  }
  auto& existing = catalog().messages[std::string(locale)];
  std::map<std::string, std::string, std::less<>> added;
  std::size_t line_number = 0;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    // With no newline left, the rest of the text is the last line; a trailing newline leaves text
    // empty and ends the loop, so it adds no extra line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Every line is counted from 1, blank and comment lines too, so an error names the line as an
    // editor shows it.
    ++line_number;

    auto content = trim(line);
    // The "#" test runs on the trimmed line, so indented comment lines are skipped as well.
    if (content.empty() || content.front() == '#') continue;
    auto fail_line = [&](std::string_view why) {
      return vesk::fail(fmt::format("add the {} messages: line {}: {}", locale, line_number, why));
    };
    auto eq = content.find('=');
    if (eq == std::string_view::npos) return fail_line("expected `id = text`");
    auto id = trim(content.substr(0, eq));
    if (id.empty() || !is_id_start(id.front())) return fail_line("a message id must start with a letter");
    for (char c : id) {
      if (!is_id_char(c)) return fail_line("a message id holds only letters, digits, \"-\" and \"_\"");
    }
    // Checking both maps catches an id repeated inside this resource as well as one added earlier
    // for the same locale.
    if (existing.contains(id) || added.contains(id)) {
      return fail_line(fmt::format("the message {} is already defined", id));
    }
    // Only the first "=" splits the line, so "x = a = b" stores "a = b"; a line "x =" stores an
    // empty text.
    added.emplace(std::string(id), std::string(trim(content.substr(eq + 1))));
  }
  // Merging only after every line has passed is what makes a failure add nothing; since no id in
  // added is already in existing, every node moves across.
  existing.merge(added);
  return {};
}

std::optional<std::string> I18nManager::try_lookup(std::string_view id, const Args& args) {
  const auto& c = catalog();
  for (auto locale : fallback_chain(c.locale)) {
    auto messages = c.messages.find(locale);
    if (messages == c.messages.end()) continue;
    auto it = messages->second.find(id);
    if (it != messages->second.end()) return format_message(it->second, args);
  }
  return std::nullopt;
}

std::string I18nManager::lookup(std::string_view id, const Args& args) {
  // A message whose text is empty returns that empty text, not the id.
  if (auto text = try_lookup(id, args)) return *text;
  return std::string(id);
}

void I18nManager::reset() { catalog() = ThreadCatalog{}; }

}  // namespace vesk_ui
