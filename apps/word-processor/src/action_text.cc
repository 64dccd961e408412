#include "action_text.h"

#include <unordered_set>
#include <string>
#include <vector>

#include "vesk/utf8.h"
#include "word_processor/limits.h"

namespace word_processor::detail {
namespace {

using vesk::json::Json;

// Builds the value from the reader's events. Containers are open on `open_`; an object's member
// value goes to `member_`, set by the member's name.
class ActionTextBuilder : public nlohmann::json_sax<Json> {
 public:
  explicit ActionTextBuilder(std::size_t text_bytes) : text_bytes_(text_bytes) {}

  Json& value() { return root_; }
  const std::string& problem() const { return problem_; }

  bool null() override { return scalar(Json(nullptr)); }
  bool boolean(bool v) override { return scalar(Json(v)); }
  bool number_integer(number_integer_t v) override { return scalar(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override {
    if (bytes_ && !bytes_->failed && skipped_open_ == 0 && v <= 255) {
      bytes_->bytes.push_back(static_cast<std::uint8_t>(v));
      return true;
    }
    return scalar(Json(v));
  }
  bool number_float(number_float_t v, const string_t&) override { return scalar(Json(v)); }
  bool string(string_t& v) override { return scalar(Json(std::move(v))); }
  bool binary(binary_t& v) override { return scalar(Json(std::move(v))); }

  bool start_object(std::size_t) override {
    if (!within_depth()) return false;
    names_.emplace_back();
    if (bytes_) return skip_container(Json::object());
    open_.push_back(place(Json::object()));
    return true;
  }

  bool key(string_t& name) override {
    if (!names_.back().insert(name).second) return refuse("duplicate field `" + name + "`");
    if (bytes_) return true;
    if (open_.size() == 1) {
      variant_ = name;
      const std::size_t limit = limits::max_action_json_bytes(name);
      if (text_bytes_ > limit) {
        return refuse("JSON text of " + std::to_string(text_bytes_) + " bytes exceeds the limit of " +
                      std::to_string(limit));
      }
    }
    member_name_ = name;
    // The name is known to be new: appended without the map's own search of every member before
    // it, which would make an object of n members cost n^2 to read.
    auto& members = static_cast<Json::object_t::Container&>(open_.back()->get_ref<Json::object_t&>());
    members.emplace_back(name, Json());
    member_ = &members.back().second;
    return true;
  }

  bool end_object() override {
    names_.pop_back();
    if (bytes_) return end_skipped();
    open_.pop_back();
    return true;
  }

  bool start_array(std::size_t) override {
    if (!within_depth() || !root_within_limit()) return false;
    if (bytes_) return skip_container(Json::array());
    const bool image_bytes = open_.size() == 2 && variant_ == "InsertImage" &&
                             (open_.back()->is_object() ? member_name_ == "bytes" : open_.back()->size() == 2);
    Json* array = place(Json::array());
    if (image_bytes) {
      bytes_.emplace();
      bytes_->target = array;
    } else {
      open_.push_back(array);
    }
    return true;
  }

  bool end_array() override {
    if (bytes_ && skipped_open_ > 0) return end_skipped();
    if (bytes_) {
      finish_bytes();
      return true;
    }
    open_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // The parser quotes what it last read, which may be the very byte that is not UTF-8.
    return refuse(vesk::utf8::repaired(e.what()));
  }

 private:
  // The image bytes being read, the first element that is not a byte, and where they go.
  struct ImageBytes {
    Json* target = nullptr;
    std::vector<std::uint8_t> bytes;
    bool failed = false;
    Json first_bad;
  };

  bool refuse(std::string message) {
    if (problem_.empty()) problem_ = std::move(message);
    return false;
  }

  // Every value but an image's bytes (kept as one byte string) counts against the reader's limit.
  bool counted() {
    if (++values_ <= kMaxValues) return true;
    return refuse("JSON text holds more than " + std::to_string(kMaxValues) + " values");
  }

  bool within_depth() {
    if (!counted()) return false;
    if (open_.size() + skipped_open_ + (bytes_ ? 1 : 0) >= kMaxActionJsonDepth) {
      return refuse("JSON nesting deeper than " + std::to_string(kMaxActionJsonDepth) + " levels");
    }
    return true;
  }

  // A root that is not an object names no variant: it gets the limit of every variant but the
  // image (and is refused by the decoder anyway).
  bool root_within_limit() {
    if (!open_.empty() || text_bytes_ <= limits::kMaxActionJsonBytes) return true;
    return refuse("JSON text of " + std::to_string(text_bytes_) + " bytes exceeds the limit of " +
                  std::to_string(limits::kMaxActionJsonBytes));
  }

  // Puts `v` where the next value goes and returns where it is.
  Json* place(Json v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    if (open_.back()->is_array()) {
      open_.back()->push_back(std::move(v));
      return &open_.back()->back();
    }
    *member_ = std::move(v);
    return member_;
  }

  bool scalar(Json v) {
    if (!root_within_limit()) return false;
    if (!counted()) return false;
    if (bytes_) {
      if (skipped_open_ == 0) not_a_byte(std::move(v));
      return true;
    }
    place(std::move(v));
    return true;
  }

  void not_a_byte(Json v) {
    if (bytes_->failed) return;
    bytes_->failed = true;
    bytes_->first_bad = std::move(v);
  }

  // A container inside the image bytes: only what it is matters (it is not a byte).
  bool skip_container(Json kind) {
    if (skipped_open_ == 0) not_a_byte(std::move(kind));
    ++skipped_open_;
    return true;
  }
  bool end_skipped() {
    --skipped_open_;
    return true;
  }

  void finish_bytes() {
    Json read = Json::binary(std::move(bytes_->bytes));
    if (bytes_->failed) read = Json::array({std::move(read), std::move(bytes_->first_bad)});
    *bytes_->target = std::move(read);
    bytes_.reset();
  }

  std::size_t text_bytes_;
  Json root_;
  std::vector<Json*> open_;
  Json* member_ = nullptr;
  std::string member_name_;
  std::string variant_;
  std::vector<std::unordered_set<std::string>> names_;  // member names of every open object
  std::optional<ImageBytes> bytes_;
  std::size_t skipped_open_ = 0;  // containers open inside the image bytes
  static constexpr std::size_t kMaxValues = vesk::json::ReadLimits{}.max_values;
  std::size_t values_ = 0;
  std::string problem_;
};

}  // namespace

vesk::Result<Json> read_action_text(std::string_view text) {
  if (text.size() > limits::kMaxImageActionJsonBytes) {
    return vesk::fail("JSON text of " + std::to_string(text.size()) + " bytes exceeds the limit of " +
                      std::to_string(limits::kMaxImageActionJsonBytes));
  }
  if (auto nul = vesk::json::refuse_nul_byte(text)) return vesk::fail(std::move(nul->error));
  ActionTextBuilder builder(text.size());
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) return vesk::fail(builder.problem());
  return std::move(builder.value());
}

}  // namespace word_processor::detail
