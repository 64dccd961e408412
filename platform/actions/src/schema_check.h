// The part of JSON Schema that action parameters use to constrain their values.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vesk_actions::detail {

using Json = nlohmann::ordered_json;

// Nothing when `value` satisfies `schema`, else what it breaks, phrased to follow "the argument
// `x` " ("must have at most 256 items"). Keywords checked: type, enum, const, minLength,
// maxLength (characters), pattern, minimum, maximum, exclusiveMinimum, exclusiveMaximum, minItems,
// maxItems, uniqueItems, items. Other keywords are ignored.
std::optional<std::string> schema_violation(const Json& value, const Json& schema);

}  // namespace vesk_actions::detail
