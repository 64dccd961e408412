// One field list per record of the chat actions (its JSON names and members, in order) drives
// reading, writing and the debug rendering, so the three cannot drift apart.
#pragma once

#include "chat/action.h"

namespace chat::fields {

// Calls `v(name, member)` for each field of the record, in declaration order.
template <typename V> void visit(V& v, Mention& m) {
  // The names passed to `v` are the JSON keys, and they match the ActionCodec tables in
  // action_json.cc name for name and in the same order. A field added, renamed or moved here has
  // to change there as well.
  v("user", m.user); v("start", m.start); v("len", m.len); v("is_agent", m.is_agent);
}
// start comes before end, so a visitor that emits keys in call order writes them in that order.
// unit is a SpanUnit enum rather than a scalar.
template <typename V> void visit(V& v, Span& s) { v("start", s.start); v("end", s.end); v("unit", s.unit); }
template <typename V> void visit(V& v, ResourceRef& r) {
  // span is a nested record with its own field list above, so a ResourceRef carries its Span
  // inside it.
  v("kind", r.kind); v("id", r.id); v("label", r.label); v("span", r.span);
}
// All three attachment records start with name and blob. Image adds w and h, Video adds w, h and
// size, and File adds only size.
template <typename V> void visit(V& v, attachment::Image& a) { v("name", a.name); v("blob", a.blob); v("w", a.w); v("h", a.h); }
template <typename V> void visit(V& v, attachment::Video& a) {
  v("name", a.name); v("blob", a.blob); v("w", a.w); v("h", a.h); v("size", a.size);
}
template <typename V> void visit(V& v, attachment::File& a) { v("name", a.name); v("blob", a.blob); v("size", a.size); }

namespace a = action;
// SendMessage has nine fields, the most of any action, and three of them are nested records: the
// attachment variant, the list of mentions and the reference.
template <typename V> void visit(V& v, a::SendMessage& x) {
  v("channel", x.channel); v("id", x.id); v("author", x.author); v("ts", x.ts); v("text", x.text);
  v("parent", x.parent); v("attachment", x.attachment); v("mentions", x.mentions); v("reference", x.reference);
}
// In EditMessage ts comes after text, whereas SendMessage puts ts before text. The order here is
// the order a visitor sees.
template <typename V> void visit(V& v, a::EditMessage& x) { v("channel", x.channel); v("id", x.id); v("text", x.text); v("ts", x.ts); }
template <typename V> void visit(V& v, a::DeleteMessage& x) { v("channel", x.channel); v("id", x.id); }
// AddReaction and RemoveReaction list identical fields, so only the alternative they belong to
// tells them apart.
template <typename V> void visit(V& v, a::AddReaction& x) { v("channel", x.channel); v("msg", x.msg); v("emoji", x.emoji); v("user", x.user); }
template <typename V> void visit(V& v, a::RemoveReaction& x) { v("channel", x.channel); v("msg", x.msg); v("emoji", x.emoji); v("user", x.user); }
template <typename V> void visit(V& v, a::PinMessage& x) { v("channel", x.channel); v("msg", x.msg); v("pinned", x.pinned); }
template <typename V> void visit(V& v, a::CreateChannel& x) {
  v("workspace", x.workspace); v("category", x.category); v("id", x.id); v("name", x.name); v("kind", x.kind);
}
template <typename V> void visit(V& v, a::CreateCategory& x) { v("workspace", x.workspace); v("id", x.id); v("name", x.name); }
template <typename V> void visit(V& v, a::RenameCategory& x) { v("id", x.id); v("name", x.name); }
template <typename V> void visit(V& v, a::DeleteCategory& x) { v("id", x.id); }
template <typename V> void visit(V& v, a::SetCategoryCollapsed& x) { v("id", x.id); v("collapsed", x.collapsed); }
// up is passed unchanged to reorder_channel in application.cc.
template <typename V> void visit(V& v, a::ReorderChannel& x) { v("id", x.id); v("up", x.up); }
template <typename V> void visit(V& v, a::RenameChannel& x) { v("id", x.id); v("name", x.name); }
template <typename V> void visit(V& v, a::DeleteChannel& x) { v("id", x.id); }
template <typename V> void visit(V& v, a::ArchiveChannel& x) { v("id", x.id); v("archived", x.archived); }
// count goes straight to mark_read in application.cc.
template <typename V> void visit(V& v, a::MarkRead& x) { v("channel", x.channel); v("user", x.user); v("count", x.count); }
template <typename V> void visit(V& v, a::SetAgentWork& x) { v("channel", x.channel); v("msg", x.msg); v("work", x.work); v("say", x.say); }
template <typename V> void visit(V& v, a::JoinCall& x) { v("channel", x.channel); v("user", x.user); }
template <typename V> void visit(V& v, a::LeaveCall& x) { v("channel", x.channel); v("user", x.user); }
// These four flags are copied in this order into CallFlags{talking, muted, deafened, audio_only}
// in application.cc.
template <typename V> void visit(V& v, a::SetCallState& x) {
  v("channel", x.channel); v("user", x.user); v("talking", x.talking); v("muted", x.muted);
  v("deafened", x.deafened); v("audio_only", x.audio_only);
}
template <typename V> void visit(V& v, a::SetScreenShare& x) { v("channel", x.channel); v("user", x.user); v("sharing", x.sharing); }
template <typename V> void visit(V& v, a::SetCallTicket& x) { v("channel", x.channel); v("user", x.user); v("ticket", x.ticket); }

}  // namespace chat::fields
