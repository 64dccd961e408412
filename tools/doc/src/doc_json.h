// JSON views of a document for vesk-doc: its state, its history, its marks.
#pragma once

#include <nlohmann/json.hpp>

#include "automerge/document.h"

namespace vesk::doc {

using Json = nlohmann::ordered_json;

// Milliseconds since the epoch as ISO-8601 UTC with milliseconds ("2024-01-02T03:04:05.678Z").
std::string iso8601(std::int64_t millis);

// A scalar as JSON: numbers for integers, floats and counters, ISO strings for timestamps,
// arrays of numbers for bytes.
Json scalar_json(const automerge::ScalarValue& v);

// Nesting deeper than this many levels is written at this level's indentation, so that the text
// of a deeply nested document grows with its size, not with the square of its depth.
inline constexpr std::size_t kMaxIndentLevels = 64;

// The state under `obj` as indented JSON text (two spaces a level): maps as objects, lists as
// arrays, text as strings, winning values only. Written with a loop over an explicit stack rather
// than by recursion, so any nesting depth a document may hold is written without exhausting the
// call stack.
std::string state_text(const automerge::Document& doc, const automerge::ObjId& obj);

// {"heads", "actors", "changes", "ops"}.
Json info_json(const automerge::Document& doc);

// The changes in causal order, each {"hash","actor","seq","start_op","time","message","deps"}.
Json changes_json(const automerge::Document& doc);

}  // namespace vesk::doc
