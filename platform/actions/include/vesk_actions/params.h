// Parameters of an action and the argument values bound to them.
//
// An application declares each parameter (`ActionParam`); a caller's JSON argument object is bound
// to those declarations once (`ActionArgs::bind_json`), which checks presence, JSON type, choices
// and the parameter's schema constraints. Builders then read the bound values by name. Everything
// that goes wrong is an `ArgError` whose display text can be shown to the person or model that
// supplied the arguments.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk/error.h"

namespace vesk_actions {

using Json = nlohmann::ordered_json;

namespace params {

// The kind of value a parameter takes, shown by its word: "text", "integer", "number", "boolean",
// "object", "array", "resource", "datetime", "secret".
enum class ParamKind { Text, Integer, Number, Boolean, Object, Array, Resource, Datetime, Secret };

std::string_view kind_word(ParamKind kind);
std::optional<ParamKind> kind_from_word(std::string_view word);

struct ActionParam {
  std::string name;
  ParamKind kind = ParamKind::Text;
  bool required = false;
  std::string description;
  // Allowed texts; empty when any value of the kind is allowed.
  std::vector<std::string> choices;
  // A JSON schema the value must also satisfy (type, enum, string lengths and pattern, numeric
  // bounds, array item counts, uniqueness and item schema are checked).
  std::optional<Json> schema;
  // What a person would type, shown next to the field ("channel name…").
  std::optional<std::string> placeholder;
  // A sample value the application offers ("report.pdf").
  std::optional<std::string> example;

  ActionParam() = default;
  ActionParam(std::string name, ParamKind kind, bool required, std::string description)
      : name(std::move(name)), kind(kind), required(required), description(std::move(description)) {}

  static ActionParam text(std::string name, bool required, std::string description) {
    return {std::move(name), ParamKind::Text, required, std::move(description)};
  }

  ActionParam with_schema(Json s) && { schema = std::move(s); return std::move(*this); }
  ActionParam& with_schema(Json s) & { schema = std::move(s); return *this; }
  ActionParam with_choices(std::vector<std::string> c) && { choices = std::move(c); return std::move(*this); }
  ActionParam& with_choices(std::vector<std::string> c) & { choices = std::move(c); return *this; }
  ActionParam with_placeholder(std::string p) && { placeholder = std::move(p); return std::move(*this); }
  ActionParam with_example(std::string e) && { example = std::move(e); return std::move(*this); }

  bool operator==(const ActionParam&) const = default;
};

// The JSON form used in catalogue messages: name, kind (its word), required, description, choices,
// and schema, placeholder and example when present.
Json to_json(const ActionParam& param);
vesk::Result<ActionParam> param_from_json(const Json& json);

// The most characters of a value an ArgError repeats: argument names and values come from models
// and peers, and a sentence for a person must not carry megabytes of them.
inline constexpr std::size_t kMaxQuotedCharacters = 120;

class ArgError {
 public:
  enum class Kind {
    NotAnObject,   // the arguments are not a JSON object
    Missing,       // a required argument is absent (or null)
    Unknown,       // an argument no parameter declares
    WrongType,     // the value is not of the parameter's kind
    NotAChoice,    // the text is none of the parameter's choices
    Constraint,    // the value breaks the parameter's schema
  };

  static ArgError not_an_object(std::string json_type);
  static ArgError missing(std::string name);
  static ArgError unknown(std::string name);
  static ArgError wrong_type(std::string name, std::string expected, std::string found);
  static ArgError not_a_choice(std::string name, std::string value, std::vector<std::string> choices);
  static ArgError constraint(std::string name, std::string detail);

  Kind kind() const { return kind_; }
  // The argument concerned (empty for NotAnObject).
  const std::string& name() const { return name_; }
  // One sentence for the person or model that gave the arguments.
  std::string display() const;

  bool operator==(const ArgError&) const = default;

 private:
  Kind kind_ = Kind::Missing;
  std::string name_;
  std::string expected_;
  std::string found_;
  std::vector<std::string> choices_;
};

class ActionArgs {
 public:
  ActionArgs() = default;

  // Binds a JSON argument object to declared parameters: every member must name a parameter, every
  // required parameter must be present and not null, and each value must be of its parameter's kind,
  // one of its choices when it has any, and satisfy its schema. A null optional argument counts as
  // absent.
  static std::expected<ActionArgs, ArgError> bind_json(std::span<const ActionParam> params, const Json& object);

  // Readers. An absent argument is `Missing`; a value of another JSON type is `WrongType`.
  std::expected<std::string, ArgError> text(std::string_view name) const;
  std::expected<double, ArgError> number(std::string_view name) const;
  std::expected<bool, ArgError> boolean(std::string_view name) const;
  std::expected<Json, ArgError> array(std::string_view name) const;

  bool contains(std::string_view name) const;
  // The raw bound value, or nullptr when absent.
  const Json* get(std::string_view name) const;
  // The bound values as one object, in the order the caller gave them.
  const Json& values() const { return values_; }

 private:
  explicit ActionArgs(Json values) : values_(std::move(values)) {}
  Json values_ = Json::object();
};

}  // namespace params

using params::ActionArgs;
using params::ActionParam;
using params::ArgError;
using params::ParamKind;

}  // namespace vesk_actions
