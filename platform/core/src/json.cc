#include "vesk/json.h"

#include <iterator>
#include <type_traits>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/utf8.h"

namespace vesk::json {
namespace {

// Walks the text for the parser and remembers how far it has read, so that a refusal can say
// where it happened (the parser's events are not told).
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

// Builds the value from the parser's events, bottom up: a container is collected in its frame
// while it is open and becomes a value of its parent when it closes. An object's members are
// gathered in a plain vector and its names in a hash set, and moved into the ordered map once, when
// the object is complete: the map's own insertion searches every member before it, which made
// reading an object of n members cost n^2, and its vector would copy whole members (their key is
// const) each time it grew.
class StrictBuilder final : public nlohmann::json_sax<Json> {
 public:
  explicit StrictBuilder(const ReadLimits& limits) : limits_(limits) {}

  Json take() { return std::move(root_); }
  const std::string& problem() const { return problem_; }

  bool null() override { return scalar(Json(nullptr)); }
  bool boolean(bool v) override { return scalar(Json(v)); }
  bool number_integer(number_integer_t v) override { return scalar(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return scalar(Json(v)); }
  bool string(string_t& v) override { return scalar(Json(std::move(v))); }
  bool binary(binary_t& v) override { return scalar(Json(std::move(v))); }

  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }

  bool key(string_t& name) override {
    Frame& frame = frames_.back();
    if (!frame.names.insert(name).second) return refuse("duplicate field `" + name + "`");
    frame.members.emplace_back(std::move(name), Json());
    return true;
  }

  bool end_object() override {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    Json object = Json::object();
    auto& map = static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
    map.reserve(frame.members.size());
    for (auto& [name, value] : frame.members) map.emplace_back(std::move(name), std::move(value));
    place(std::move(object));
    return true;
  }

  bool end_array() override {
    Json array(std::move(frames_.back().elements));
    frames_.pop_back();
    place(std::move(array));
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // The parser quotes what it last read, which may be the very byte that is not UTF-8.
    return refuse(utf8::repaired(e.what()));
  }

 private:
  struct Frame {
    bool object = false;
    Json::array_t elements;
    std::vector<std::pair<std::string, Json>> members;
    std::unordered_set<std::string> names;
  };
  // Frames move when the stack grows; a copy would copy every value gathered in them.
  static_assert(std::is_nothrow_move_constructible_v<Frame>);

  bool refuse(std::string message) {
    if (problem_.empty()) problem_ = std::move(message);
    return false;
  }

  bool counted() {
    if (++values_ <= limits_.max_values) return true;
    return refuse("JSON text holds more than " + std::to_string(limits_.max_values) + " values");
  }

  bool open(bool object) {
    if (frames_.size() >= limits_.max_depth) {
      return refuse("JSON nesting deeper than " + std::to_string(limits_.max_depth) + " levels");
    }
    if (!counted()) return false;
    frames_.emplace_back().object = object;
    return true;
  }

  bool scalar(Json v) {
    if (!counted()) return false;
    place(std::move(v));
    return true;
  }

  // Puts a complete value where the next value goes.
  void place(Json v) {
    if (frames_.empty()) {
      root_ = std::move(v);
    } else if (Frame& parent = frames_.back(); parent.object) {
      parent.members.back().second = std::move(v);
    } else {
      parent.elements.push_back(std::move(v));
    }
  }

  const ReadLimits& limits_;
  Json root_;
  std::vector<Frame> frames_;
  std::size_t values_ = 0;
  std::string problem_;
};

}  // namespace

std::expected<Json, LocatedFailure> parse_strict_located(std::string_view text, ReadLimits limits) {
  if (text.size() > limits.max_bytes) {
    return std::unexpected(LocatedFailure{Error("JSON text of " + std::to_string(text.size()) +
                                                " bytes exceeds the limit of " + std::to_string(limits.max_bytes)),
                                          0});
  }
  if (auto nul = refuse_nul_byte(text)) return std::unexpected(std::move(*nul));
  StrictBuilder builder(limits);
  const char* furthest = text.data();
  const bool read = Json::sax_parse(CountingIterator(text.data(), &furthest),
                                    CountingIterator(text.data() + text.size(), &furthest), &builder,
                                    nlohmann::json::input_format_t::json, /*strict=*/true, /*ignore_comments=*/false);
  if (!read) {
    const std::size_t last_read = furthest == text.data() ? 0 : static_cast<std::size_t>(furthest - text.data()) - 1;
    std::string problem = builder.problem().empty() ? "the text is not valid JSON" : builder.problem();
    return std::unexpected(LocatedFailure{Error(std::move(problem)), last_read});
  }
  return builder.take();
}

std::optional<LocatedFailure> refuse_nul_byte(std::string_view text) {
  const auto at = text.find('\0');
  if (at == std::string_view::npos) return std::nullopt;
  return LocatedFailure{Error("the text is not valid JSON: a NUL byte at offset " + std::to_string(at)), at};
}

Result<Json> parse_strict(std::string_view text, ReadLimits limits) {
  auto parsed = parse_strict_located(text, limits);
  if (!parsed) return fail(std::move(parsed.error().error));
  return std::move(*parsed);
}

std::string to_text(const Json& value, int indent) {
  return value.dump(indent, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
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
