// The JSON form of a broker action catalogue: what a person writes to describe the operations
// other participants publish (for the room to send, or for diagnostics to plan against).
//
// The text is a JSON array of provider records, each an object:
//
//   {"application": "so.vesk.files",          package id of the publisher
//    "route": 7,                              the broker's number for it (unsigned 64-bit)
//    "live": true,                            connected now
//    "actions": [ ...published actions... ]}
//
// A published action:
//
//   {"resource_id": "files.home", "action_id": "list", "resource_kind": "files.entry",
//    "resource_label": "Home folder", "action_label": "list the folder",
//    "unavailable": {"code": "busy", "message": "The folder is being copied."},   optional
//    "contract": {...},
//    "parameters": [...],                                                         optional, []
//    "note": "Lists one level only.",                                             optional
//    "content_binding": {"description": "...", "produced_content": true}}         optional
//
// A contract names every field; enumerations are written by their variant names, a variant with
// fields as an object with one member named by the variant holding its fields:
//
//   {"permission": "None" | "Read" | "Comment" | "Write" | "Invite" | "Admin",
//    "risk": "None" | "Low" | "Destructive" | "Privileged" | "Sensitive",
//    "confirmation": "None" | "Confirm" | {"Phrase": {"phrase": "delete it all"}},
//    "retry": "Idempotent" | "RetryWithInvocationId" | "AtMostOnce",
//    "reversible": false,
//    "execution": "Immediate" | {"Background": {"cancellable": true}}
//                 | {"Streaming": {"cancellable": true, "item_schema": <any JSON>}},
//    "result": "None" | "Job" | {"Json": {"schema": <any JSON>}} | {"Resource": {"resource_kind": "vesk.content"}}}
//
// A parameter:
//
//   {"name": "path", "kind": "Text" | "Integer" | "Number" | "Boolean" | "Object" | "Array"
//                            | "Resource" | "Datetime" | "Secret",
//    "required": true, "description": "Where to look",
//    "choices": ["a", "b"],            optional, []
//    "constraints": <any JSON>}        optional (a JSON schema the value must meet)
//
// Schemas and constraints are JSON values here and their compact JSON text in the records; a text
// that is not JSON (the empty text of a default record, say) is written as null.
//
// Reading is strict: a member of the wrong type, an unknown variant name, a missing required
// member, an unknown member or one given twice is refused with a message naming where it is
// ("providers[0].actions[2].contract.risk: ..."), and nothing is returned. Optional members may
// also be given as null. The text is refused before parsing when it is larger than
// kMaxCatalogueJsonBytes, and while parsing when it nests deeper than kMaxCatalogueJsonDepth.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/error.h"
#include "vesk/json.h"
#include "vesk_ui/broker_messages.h"

namespace vesk_ui {

inline constexpr std::size_t kMaxCatalogueJsonBytes = 8 * 1024 * 1024;
inline constexpr std::size_t kMaxCatalogueJsonDepth = 64;

vesk::Result<std::vector<ProviderRecord>> providers_from_json(std::string_view json_text);
// A JSON text a published record carries (a schema, constraints), as the value it holds: null when
// it holds none, is not JSON, or nests deeper than kMaxCatalogueJsonDepth. Every reader of these
// texts goes through here, so a schema from a peer is never read, copied or walked past that depth.
vesk::json::Json embedded_json(std::string_view json_text);

// Indented by two blanks, members in the order shown above; absent optional members left out.
std::string providers_to_json(const std::vector<ProviderRecord>& providers);

}  // namespace vesk_ui
