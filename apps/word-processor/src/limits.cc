/*
 * Decides whether values carried by word processor actions stay within fixed limits: text measured
 * in characters, identifiers, author and date fields, hyperlink targets, block and style
 * attributes, and page margins. A hyperlink target passes only as a same-document bookmark, as an
 * https URL that curl parses after the lenient rewriting a standard parser applies, or as a mailto
 * address. Attribute checks depend on the key and on where the attribute is written, and each key
 * expects one exact alternative of the value variant.
 */
#include "word_processor/limits.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>

#include "vesk/white_space.h"

namespace word_processor::limits {
namespace {

bool is_identifier_byte(unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; }

// A bookmark is '#' followed by an identifier, so "#intro" passes and a lone "#" fails because the
// identifier after it is empty.
bool is_bookmark(std::string_view target) {
  if (!target.starts_with('#')) return false;
  return is_identifier(target.substr(1));
}

// The scheme must be given in lower case, because each of its bytes is compared with the lowered
// target byte, so "HTTPS:x" matches "https"; the byte right after the scheme must be the colon.
bool starts_with_scheme(std::string_view target, std::string_view scheme) {
  if (target.size() <= scheme.size() || target[scheme.size()] != ':') return false;
  return std::equal(scheme.begin(), scheme.end(), target.begin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

bool is_mailto(std::string_view target) {
  if (!starts_with_scheme(target, "mailto")) return false;
  // Seven bytes is the length of "mailto:". The address stops at the first '?' or '#'; when
  // neither occurs, both finds give npos and the whole rest is kept.
  std::string_view path = target.substr(7);
  path = path.substr(0, std::min(path.find('?'), path.find('#')));
  const auto at = path.find('@');
  // The '@' needs at least one byte on each side: "mailto:a@b" passes, while "mailto:@b" and
  // "mailto:a@" fail.
  return at != std::string_view::npos && at > 0 && at + 1 < path.size();
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

// True only when curl reports the part and it is not an empty string; the unique_ptr releases the
// returned copy through curl_free on every path.
bool url_part_present(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  CURLUcode code = curl_url_get(url, part, &raw, 0);
  std::unique_ptr<char, CurlTextDeleter> text(raw);
  return code == CURLUE_OK && text && *text;
}

// What a standard URL parser forgives in a URL of a special scheme such as https, and curl's URL
// parser does not: ASCII tab and newline anywhere are dropped, a backslash stands for a slash, and
// any run of slashes after the scheme leads to the host, so "https:example.org" and
// "https:\\example.org" name the same place as "https://example.org". The result is only
// parsed, never stored.
std::string forgiven_special_url(std::string_view target, std::string_view scheme) {
  std::string out;
  out.reserve(target.size() + 2);
  for (char c : target) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    out += c == '\\' ? '/' : c;
  }
  std::size_t rest = scheme.size() + 1;  // after "scheme:"
  while (rest < out.size() && out[rest] == '/') ++rest;
  return std::string(scheme) + "://" + out.substr(rest);
}

bool is_https_url(std::string_view target) {
  if (!starts_with_scheme(target, "https")) return false;
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return false;
  // Spaces inside a URL are accepted (and would be sent percent-encoded), as by a standard parser.
  const std::string text = forgiven_special_url(target, "https");
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK) return false;
  if (!url_part_present(url.get(), CURLUPART_HOST)) return false;
  // A user name or password in a link is how look-alike links hide where they really go.
  return !url_part_present(url.get(), CURLUPART_USER) && !url_part_present(url.get(), CURLUPART_PASSWORD);
}

// Points at the held value only when the variant holds exactly T, and is otherwise null; there is
// no conversion, so an int64 never satisfies a rule for doubles.
template <typename T>
const T* as(const AttrValue& value) {
  return std::get_if<T>(&value.value);
}

bool finite_between(const AttrValue& value, double low, double high) {
  const double* f = as<double>(value);
  return f && std::isfinite(*f) && *f >= low && *f <= high;
}

bool str_one_of(const AttrValue& value, std::initializer_list<std::string_view> allowed) {
  const std::string* s = as<std::string>(value);
  return s && std::find(allowed.begin(), allowed.end(), *s) != allowed.end();
}

}  // namespace

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "é" (C3 A9) counts as
// one; it does not check that the text is well formed.
std::size_t char_count(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Between one and kMaxIdentifierBytes bytes, each an ASCII letter or digit under the C locale, '-'
// or '_'.
bool is_identifier(std::string_view text) {
  return !text.empty() && text.size() <= kMaxIdentifierBytes &&
         std::all_of(text.begin(), text.end(), [](char c) { return is_identifier_byte(static_cast<unsigned char>(c)); });
}

std::size_t max_action_json_bytes(std::string_view variant) {
  return variant == "InsertImage" ? kMaxImageActionJsonBytes : kMaxActionJsonBytes;
}

bool within_text_limit(std::string_view text) {
  // Bytes bound characters from above: only count when the bytes alone do not decide.
  return text.size() <= kMaxTextChars || char_count(text) <= kMaxTextChars;
}

// The author must hold something besides white space, but the character limit counts the untrimmed
// text.
bool is_valid_author(std::string_view author) {
  return !vesk::trim_white_space(author).empty() && char_count(author) <= kMaxAuthorChars;
}

bool is_valid_date(std::string_view date) { return char_count(date) <= kMaxDateChars; }

bool is_hyperlink_target(std::string_view target) {
  if (target.empty() || char_count(target) > kMaxLinkChars) return false;
  // If trimming changes the size, the target has leading or trailing white space and is refused.
  if (vesk::trim_white_space(target).size() != target.size()) return false;
  return is_bookmark(target) || is_https_url(target) || is_mailto(target);
}

// A key not listed here is refused in every place. Some keys need a block or style place and
// others pass anywhere; a bool key only needs the value to hold a bool, so false passes as well as
// true.
bool attr_accepted(AttrPlace place, std::string_view key, const AttrValue& value) {
  const bool block = place == AttrPlace::Block;
  const bool style = place == AttrPlace::Style;
  if (key == "align") return str_one_of(value, {"left", "center", "right", "justify"});
  if (key == "page_break_before" || key == "flip_h" || key == "flip_v") return block && as<bool>(value);
  if (key == "indent") return finite_between(value, 0, 10'000);
  if (key == "line_spacing") {
    const double* f = as<double>(value);
    // Zero is allowed on its own; any other value must be a normal positive number, so subnormals
    // such as 1e-310, NaN and the infinities fail.
    return block && f && (*f == 0.0 || (std::isnormal(*f) && *f > 0 && *f <= 10'000.0));
  }
  if (key == "name") {
    const std::string* s = as<std::string>(value);
    return style && s && char_count(*s) <= kMaxStyleNameChars;
  }
  if (key == "font") return style && str_one_of(value, {"sans", "serif", "mono"});
  if (key == "size") return style && finite_between(value, 6.0, 200.0);
  if (key == "bold" || key == "italic") return style && as<bool>(value);
  if (key == "color") {
    const std::string* s = as<std::string>(value);
    return style && s && s->size() == 7 && s->front() == '#';
  }
  if (key == "first_line_indent") return finite_between(value, -10'000, 10'000);
  if (key == "tab_stops" || key == "style") {
    const std::string* s = as<std::string>(value);
    return s && s->size() <= 4096;
  }
  if (key == "space_before" || key == "space_after") return finite_between(value, 0, 10'000);
  if (key == "width" || key == "height") {
    const std::int64_t* i = as<std::int64_t>(value);
    // Only whole numbers pass, so a double width fails even when it lies between 1 and 100 000.
    return i && *i >= 1 && *i <= 100'000;
  }
  return false;
}

bool is_valid_margin(double value) { return std::isfinite(value) && value >= 4.0 && value <= 10'000.0; }

// std::to_chars writes the shortest text that reads back as the same double, so 72.0 gives "72"
// and 12.5 gives "12.5".
std::string margin_text(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

}  // namespace word_processor::limits
