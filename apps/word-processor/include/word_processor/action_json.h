// The JSON form of WordProcessorAction, the encoding that travels between peers:
// externally tagged ({"SpliceText":{"region":"Body","block":"b1","at":12,"del":0,"ins":"hi"}}),
// fields read by name in any order (or, given an array, in declaration order), optional fields
// omitted or null, unknown members ignored, duplicate members refused.
#pragma once

#include <string>
#include <string_view>

#include "vesk/error.h"
#include "vesk/json.h"
#include "word_processor/action.h"

namespace word_processor {

// Parses one JSON value (nothing but white space may follow it) as an action.
vesk::Result<WordProcessorAction> decode_action(std::string_view text);

// The same, from a value already parsed.
vesk::Result<WordProcessorAction> action_from_json(const vesk::json::Json& value);

vesk::json::Json action_to_json(const WordProcessorAction& action);

// Compact JSON text of the action.
std::string encode_action(const WordProcessorAction& action);

// The debug rendering: the variant and its fields by name, e.g.
// SpliceText { region: Body, block: "b1", at: 12, del: 0, ins: "hello" }
std::string debug_render(const WordProcessorAction& action);
std::string debug_render(const MarkValue& value);
std::string debug_render(const AttrValue& value);

// The names of the variants, in declaration order.
const std::vector<std::string>& variant_names();

}  // namespace word_processor
