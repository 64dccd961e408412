#include "json_location.h"

#include <algorithm>

#include "vesk/json.h"

namespace kestrow::detail {
namespace {

// A reader over text already known to be well-formed JSON: it only needs to find where values
// begin and end, never to judge them.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::size_t at() const { return at_; }

  void skip_blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  void step() { ++at_; }

  // At an opening quote: the decoded string, leaving the scanner after its closing quote.
  std::string read_string() {
    const auto start = at_;
    ++at_;
    while (at_ < text_.size() && text_[at_] != '"') at_ += text_[at_] == '\\' ? 2 : 1;
    ++at_;
    const auto literal = text_.substr(start, std::min(at_, text_.size()) - start);
    auto decoded = vesk::json::parse_strict(literal);
    return decoded && decoded->is_string() ? decoded->get<std::string>() : std::string();
  }

  void skip_value() {
    skip_blanks();
    switch (peek()) {
      case '"':
        read_string();
        return;
      case '{':
      case '[': {
        const char close = peek() == '{' ? '}' : ']';
        step();
        skip_blanks();
        if (peek() == close) {
          step();
          return;
        }
        while (at_ < text_.size()) {
          skip_blanks();
          if (close == '}') {
            read_string();
            skip_blanks();
            step();  // ':'
          }
          skip_value();
          skip_blanks();
          const char separator = peek();
          step();
          if (separator != ',') return;
        }
        return;
      }
      default:
        while (at_ < text_.size() && std::string_view(",]} \t\r\n").find(text_[at_]) == std::string_view::npos) ++at_;
    }
  }

  // At an object or array: moves to the start of the member or element the step names and
  // returns true, or returns false (position unspecified) when there is none.
  bool enter(const PathStep& path_step) {
    skip_blanks();
    const bool object = peek() == '{';
    if (!object && peek() != '[') return false;
    if (object != std::holds_alternative<std::string>(path_step)) return false;
    step();
    skip_blanks();
    if (peek() == (object ? '}' : ']')) return false;
    for (std::size_t index = 0; at_ < text_.size(); ++index) {
      skip_blanks();
      if (object) {
        const auto name = read_string();
        skip_blanks();
        step();  // ':'
        skip_blanks();
        if (name == std::get<std::string>(path_step)) return true;
      } else {
        skip_blanks();
        if (index == std::get<std::size_t>(path_step)) return true;
      }
      skip_value();
      skip_blanks();
      if (peek() != ',') return false;
      step();
    }
    return false;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::size_t line_at(std::string_view text, std::size_t offset) {
  const auto end = std::min(offset, text.size());
  return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
}

std::size_t value_offset(std::string_view text, const JsonPath& path) {
  Scanner scanner(text);
  scanner.skip_blanks();
  std::size_t reached = scanner.at();
  for (const auto& path_step : path) {
    if (!scanner.enter(path_step)) break;
    reached = scanner.at();
  }
  return reached;
}

}  // namespace kestrow::detail
