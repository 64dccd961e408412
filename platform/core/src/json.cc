#include "vesk/json.h"

#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace vesk::json {
namespace {

struct Refusal {
  std::string message;
};

// Walks the text for the parser and remembers how far it has read, so that a refusal can say
// where it happened (the parser's callbacks are not told).
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}

  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    if (at_ > *furthest_) *furthest_ = at_;
    return *this;
  }
  CountingIterator operator++(int) {
    auto before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  const char** furthest_;
};

}  // namespace

std::expected<Json, LocatedFailure> parse_strict_located(std::string_view text, ReadLimits limits) {
  if (text.size() > limits.max_bytes) {
    return std::unexpected(LocatedFailure{Error("JSON text of " + std::to_string(text.size()) +
                                                " bytes exceeds the limit of " + std::to_string(limits.max_bytes)),
                                          0});
  }
  std::vector<std::set<std::string>> member_names;
  auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) -> bool {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        if (static_cast<std::size_t>(depth) >= limits.max_depth) {
          throw Refusal{"JSON nesting deeper than " + std::to_string(limits.max_depth) + " levels"};
        }
        if (event == Json::parse_event_t::object_start) member_names.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!member_names.empty()) member_names.pop_back();
        break;
      case Json::parse_event_t::key: {
        const auto& name = parsed.get_ref<const std::string&>();
        if (!member_names.empty() && !member_names.back().insert(name).second) {
          throw Refusal{"duplicate field `" + name + "`"};
        }
        break;
      }
      default:
        break;
    }
    return true;
  };
  const char* furthest = text.data();
  auto last_read = [&] { return furthest == text.data() ? 0 : static_cast<std::size_t>(furthest - text.data()) - 1; };
  try {
    return Json::parse(CountingIterator(text.data(), &furthest), CountingIterator(text.data() + text.size(), &furthest),
                       watch, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const Refusal& refusal) {
    return std::unexpected(LocatedFailure{Error(refusal.message), last_read()});
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(LocatedFailure{Error(e.what()), last_read()});
  }
}

Result<Json> parse_strict(std::string_view text, ReadLimits limits) {
  auto parsed = parse_strict_located(text, limits);
  if (!parsed) return fail(std::move(parsed.error().error));
  return std::move(*parsed);
}

const char* type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "value";
  }
}

}  // namespace vesk::json
