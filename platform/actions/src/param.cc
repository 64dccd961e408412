/*
 * Converts action parameter descriptions to and from JSON and renders argument errors as
 * sentences. A parameter kind travels as a word whose position in kKindWords equals its ParamKind
 * value, so kind_word and kind_from_word are inverses over that table. param_from_json requires
 * name and kind strings and validates required and choices, but treats the other members
 * leniently. ArgError is built through one factory per kind, each filling only the fields its
 * display sentence uses. display shortens user-supplied names and values before showing them.
 */
#include <array>

#include <fmt/format.h>

#include "vesk/characters.h"
#include "vesk/log.h"
#include "vesk_actions/params.h"

namespace vesk_actions::params {
namespace {

// Order matters: the index of each word is the ParamKind value it stands for, so these words must
// follow the order of those values.
constexpr std::array<std::string_view, 9> kKindWords = {"text",     "integer",  "number",   "boolean", "object",
                                                        "array",    "resource", "datetime", "secret"};

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += texts[i];
  }
  return out;
}

// A name or value as an error sentence repeats it.
std::string shown(std::string_view text) { return vesk::cut_characters(text, kMaxQuotedCharacters); }

vesk::Result<std::string> text_member(const Json& json, const char* name) {
  auto it = json.find(name);
  // An absent member and a wrongly typed one get the same message, for example parameter kind must
  // be a string.
  if (it == json.end() || !it->is_string()) return vesk::fail(fmt::format("parameter {} must be a string", name));
  return it->get<std::string>();
}

std::optional<std::string> optional_text_member(const Json& json, const char* name) {
  auto it = json.find(name);
  // Unlike text_member, a value that is not a string is treated as absent instead of as an error.
  if (it == json.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// at() throws std::out_of_range for a kind value beyond the nine words instead of reading past the
// array.
std::string_view kind_word(ParamKind kind) { return kKindWords.at(static_cast<std::size_t>(kind)); }

std::optional<ParamKind> kind_from_word(std::string_view word) {
  for (std::size_t i = 0; i < kKindWords.size(); ++i) {
    if (kKindWords[i] == word) return static_cast<ParamKind>(i);
  }
  return std::nullopt;
}

Json to_json(const ActionParam& p) {
  Json out = Json::object();
  out["name"] = p.name;
  out["kind"] = std::string(kind_word(p.kind));
  out["required"] = p.required;
  out["description"] = p.description;
  // choices is always written, as an empty array when there are none, while schema, placeholder
  // and example are left out when unset.
  out["choices"] = p.choices;
  if (p.schema) out["schema"] = *p.schema;
  if (p.placeholder) out["placeholder"] = *p.placeholder;
  if (p.example) out["example"] = *p.example;
  return out;
}

vesk::Result<ActionParam> param_from_json(const Json& json) {
  if (!json.is_object()) return vesk::fail("a parameter must be a JSON object");
  ActionParam p;
  auto name = VESK_TRY(text_member(json, "name"));
  p.name = name;
  auto word = VESK_TRY(text_member(json, "kind"));
  auto kind = kind_from_word(word);
  if (!kind) return vesk::fail(fmt::format("unknown parameter kind {}", vesk::log::quoted(word)));
  p.kind = *kind;
  // When required is absent, it keeps the value of a default-constructed ActionParam.
  if (auto it = json.find("required"); it != json.end()) {
    if (!it->is_boolean()) return vesk::fail("parameter required must be a boolean");
    p.required = it->get<bool>();
  }
  p.description = optional_text_member(json, "description").value_or("");
  // A null choices or schema is treated the same as an absent one.
  if (auto it = json.find("choices"); it != json.end() && !it->is_null()) {
    if (!it->is_array()) return vesk::fail("parameter choices must be an array of strings");
    for (const auto& c : *it) {
      if (!c.is_string()) return vesk::fail("parameter choices must be an array of strings");
      p.choices.push_back(c.get<std::string>());
    }
  }
  if (auto it = json.find("schema"); it != json.end() && !it->is_null()) p.schema = *it;
  p.placeholder = optional_text_member(json, "placeholder");
  p.example = optional_text_member(json, "example");
  return p;
}

ArgError ArgError::not_an_object(std::string json_type) {
  ArgError e;
  e.kind_ = Kind::NotAnObject;
  e.found_ = std::move(json_type);
  return e;
}

ArgError ArgError::missing(std::string name) {
  ArgError e;
  e.kind_ = Kind::Missing;
  e.name_ = std::move(name);
  return e;
}

ArgError ArgError::unknown(std::string name) {
  ArgError e;
  e.kind_ = Kind::Unknown;
  e.name_ = std::move(name);
  return e;
}

ArgError ArgError::wrong_type(std::string name, std::string expected, std::string found) {
  ArgError e;
  e.kind_ = Kind::WrongType;
  e.name_ = std::move(name);
  e.expected_ = std::move(expected);
  e.found_ = std::move(found);
  return e;
}

ArgError ArgError::not_a_choice(std::string name, std::string value, std::vector<std::string> choices) {
  ArgError e;
  e.kind_ = Kind::NotAChoice;
  e.name_ = std::move(name);
  e.found_ = std::move(value);
  e.choices_ = std::move(choices);
  return e;
}

ArgError ArgError::constraint(std::string name, std::string detail) {
  ArgError e;
  e.kind_ = Kind::Constraint;
  e.name_ = std::move(name);
  e.found_ = std::move(detail);
  return e;
}

std::string ArgError::display() const {
  switch (kind_) {
    case Kind::NotAnObject:
      return fmt::format("the arguments must be a JSON object, not {}", found_);
    case Kind::Missing:
      return fmt::format("the argument `{}` is required", shown(name_));
    case Kind::Unknown:
      return fmt::format("there is no argument named `{}`", shown(name_));
    case Kind::WrongType:
      return fmt::format("the argument `{}` must be {}, not {}", shown(name_), expected_, found_);
    case Kind::NotAChoice:
      // The joined choices are cut at four times the per-value limit, and the offending value is
      // first shortened and then quoted.
      return fmt::format("the argument `{}` must be one of {}, not {}", shown(name_),
                         vesk::cut_characters(joined(choices_), 4 * kMaxQuotedCharacters),
                         vesk::log::quoted(shown(found_)));
    case Kind::Constraint:
      return fmt::format("the argument `{}` {}", shown(name_), found_);
  }
  // Reached only if kind_ holds a value outside the listed kinds.
  return "invalid arguments";
}

}  // namespace vesk_actions::params
