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

// The state under `obj`: maps as objects, lists as arrays, text as strings, winning values only.
Json state_json(const automerge::Document& doc, const automerge::ObjId& obj);

// {"heads", "actors", "changes", "ops"}.
Json info_json(const automerge::Document& doc);

// The changes in causal order, each {"hash","actor","seq","start_op","time","message","deps"}.
Json changes_json(const automerge::Document& doc);

}  // namespace vesk::doc
