#include "word_processor/limits.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>

namespace word_processor::limits {
namespace {

bool is_identifier_byte(unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; }

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool is_unicode_space_at(std::string_view text, std::size_t pos) {
  // The white space a link must not start or end with includes the non-ASCII spaces people paste.
  static constexpr std::string_view kWide[] = {"\u00a0", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
                                               "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a",
                                               "\u2028", "\u2029", "\u202f", "\u205f", "\u3000", "\u0085",
                                               "\u1680"};
  if (is_space(static_cast<unsigned char>(text[pos]))) return true;
  return std::any_of(std::begin(kWide), std::end(kWide), [&](std::string_view w) { return text.substr(pos).starts_with(w); });
}

bool ends_with_unicode_space(std::string_view text) {
  std::size_t last = text.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
  return is_unicode_space_at(text, last) && text.size() - last <= 3;
}

bool is_bookmark(std::string_view target) {
  if (!target.starts_with('#')) return false;
  return is_identifier(target.substr(1));
}

bool starts_with_scheme(std::string_view target, std::string_view scheme) {
  if (target.size() <= scheme.size() || target[scheme.size()] != ':') return false;
  return std::equal(scheme.begin(), scheme.end(), target.begin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

bool is_mailto(std::string_view target) {
  if (!starts_with_scheme(target, "mailto")) return false;
  std::string_view path = target.substr(7);
  path = path.substr(0, std::min(path.find('?'), path.find('#')));
  const auto at = path.find('@');
  return at != std::string_view::npos && at > 0 && at + 1 < path.size();
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

bool url_part_present(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  CURLUcode code = curl_url_get(url, part, &raw, 0);
  std::unique_ptr<char, CurlTextDeleter> text(raw);
  return code == CURLUE_OK && text && *text;
}

bool is_https_url(std::string_view target) {
  if (!starts_with_scheme(target, "https")) return false;
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return false;
  const std::string text(target);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  if (!url_part_present(url.get(), CURLUPART_HOST)) return false;
  // A user name or password in a link is how look-alike links hide where they really go.
  return !url_part_present(url.get(), CURLUPART_USER) && !url_part_present(url.get(), CURLUPART_PASSWORD);
}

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

std::size_t char_count(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool is_identifier(std::string_view text) {
  return !text.empty() && text.size() <= kMaxIdentifierBytes &&
         std::all_of(text.begin(), text.end(), [](char c) { return is_identifier_byte(static_cast<unsigned char>(c)); });
}

bool within_text_limit(std::string_view text) {
  // Bytes bound characters from above: only count when the bytes alone do not decide.
  return text.size() <= kMaxTextChars || char_count(text) <= kMaxTextChars;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && is_space(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool is_valid_author(std::string_view author) {
  return !trim(author).empty() && char_count(author) <= kMaxAuthorChars;
}

bool is_valid_date(std::string_view date) { return char_count(date) <= kMaxDateChars; }

bool is_hyperlink_target(std::string_view target) {
  if (target.empty() || char_count(target) > kMaxLinkChars) return false;
  if (is_unicode_space_at(target, 0) || ends_with_unicode_space(target)) return false;
  return is_bookmark(target) || is_https_url(target) || is_mailto(target);
}

bool attr_accepted(AttrPlace place, std::string_view key, const AttrValue& value) {
  const bool block = place == AttrPlace::Block;
  const bool style = place == AttrPlace::Style;
  if (key == "align") return str_one_of(value, {"left", "center", "right", "justify"});
  if (key == "page_break_before" || key == "flip_h" || key == "flip_v") return block && as<bool>(value);
  if (key == "indent") return finite_between(value, 0, 10'000);
  if (key == "line_spacing") {
    const double* f = as<double>(value);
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
    return i && *i >= 1 && *i <= 100'000;
  }
  return false;
}

bool is_valid_margin(double value) { return std::isfinite(value) && value >= 4.0 && value <= 10'000.0; }

std::string margin_text(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

}  // namespace word_processor::limits
