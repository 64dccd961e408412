// EncodedAction: what an action's builder produces from bound arguments.
//
// Either an action of some kind ("word-processor.action", "photos.operation", …) written as JSON
// text, which a registry decoder can turn back into something to apply; or a failure with a short
// code and a sentence, when the arguments cannot make an action. The code
// "vesk.invalid_arguments" marks arguments that were bound but make no sense to the application.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace vesk_actions {

using Json = nlohmann::ordered_json;

namespace outcome {

inline constexpr std::string_view kInvalidArguments = "vesk.invalid_arguments";

class EncodedAction {
 public:
  struct Encoded {
    std::string kind;
    std::string json;
    bool operator==(const Encoded&) const = default;
  };
  struct Failure {
    std::string code;
    std::string message;
    bool operator==(const Failure&) const = default;
  };

  static EncodedAction encoded(std::string kind, std::string json_text) {
    return EncodedAction(Encoded{std::move(kind), std::move(json_text)});
  }
  // The value written as compact JSON text.
  static EncodedAction from_json(std::string kind, const Json& value);
  static EncodedAction failure(std::string code, std::string message) {
    return EncodedAction(Failure{std::move(code), std::move(message)});
  }
  static EncodedAction invalid_arguments(std::string message) {
    return failure(std::string(kInvalidArguments), std::move(message));
  }

  bool is_encoded() const { return std::holds_alternative<Encoded>(value_); }
  bool is_failure() const { return std::holds_alternative<Failure>(value_); }
  // Valid only for the matching alternative.
  const Encoded& encoded_value() const { return std::get<Encoded>(value_); }
  const Failure& failure_value() const { return std::get<Failure>(value_); }

  // `Encoded { kind: "…", json: "…" }` or `Failure { code: "…", message: "…" }`.
  std::string debug() const;

  bool operator==(const EncodedAction&) const = default;

 private:
  explicit EncodedAction(std::variant<Encoded, Failure> v) : value_(std::move(v)) {}
  std::variant<Encoded, Failure> value_;
};

}  // namespace outcome

using outcome::EncodedAction;

}  // namespace vesk_actions
