// The room's documents as the page draws them: each held document read through the model its
// application uses (the rich-text model, the chat document, the photo library) and written out as a
// JSON view, so that the page shows what the applications would show without reading the CRDT
// format itself. Texts are passed on as they are; the page shows them as text.
//
// {"route": "…", "app": "so.vesk.word-processor", "kind": "word-processor" | "chat" | "photos" |
//  "unknown", "error"?: "…" (the document could not be read as its kind), then per kind:
//   word-processor: "blocks": [{id, kind, text, attrs, marks: [{start, end, name, value}]}] (the body
//                   in order), "changes": [{id, kind, author, date, block, start, end}]
//   chat:           "channels": [{id, name, topic, kind, messages: [{id, author, ts, text, parent,
//                   work?}]}], "people": [{id, name, agent}]
//   photos:         "library": {photos: [...], albums: [...]}
//  and for every kind "runs": the agent runs recorded in it, newest first: [{run_id, actor,
//  instruction, decision, recorded_at, steps: [{application, resource, summary}], undone (taken
//  back by an undo that stands), undoes? (for an undo run)}]}
#pragma once

#include "automerge/document.h"
#include "vesk/json.h"
#include "vesk_ui/route.h"

namespace vesk_room {

vesk::json::Json render_document(const vesk_ui::Route& route, const automerge::Document& document);

}  // namespace vesk_room
