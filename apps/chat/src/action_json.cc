/*
 * Converts chat actions, attachments and resource references to and from externally tagged JSON,
 * and renders them for debugging. ActionCodec extends JsonValues with one record table per struct,
 * plus hand-written read, write and debug overloads for the two enums, AgentWork and the
 * Attachment variant. The json_fields helpers walk those tables and overloads. Decoding takes two
 * steps: json_fields::tagged splits out the variant name and its payload, then read_variant
 * decodes the payload as the alternative of that name. ChatAction and a nested Attachment both
 * follow this path.
 */
#include "chat/action_json.h"

#include "json_values.h"

namespace chat {
namespace {

// Every value other than Chars is named "Bytes", and every ChannelKind other than Text is named
// "Voice". The read overloads below accept exactly these strings, so the names written here read
// back as the same enums.
std::string_view unit_name(SpanUnit unit) { return unit == SpanUnit::Chars ? "Chars" : "Bytes"; }
std::string_view kind_name(ChannelKind kind) { return kind == ChannelKind::Text ? "Text" : "Voice"; }

// The action's codec: one field table per record (its JSON name and members, in order) drives
// reading, writing and the debug rendering; the enums, the attachment and the agent's work have
// forms of their own.
struct ActionCodec : JsonValues {
  using JsonValues::debug;
  using JsonValues::read;
  using JsonValues::write;

  // Each overload is picked by its empty Of<T> tag, so json_fields can find a type's table at
  // compile time. Each table gives the record a name and pairs every JSON key with its member
  // pointer.
  static constexpr auto table(Of<Mention>) {
    return record("Mention",
                  field("user", &Mention::user), field("start", &Mention::start), field("len", &Mention::len),
                  field("is_agent", &Mention::is_agent));
  }
  static constexpr auto table(Of<Span>) {
    return record("Span", field("start", &Span::start), field("end", &Span::end), field("unit", &Span::unit));
  }
  // The span field is a nested Span, so it is read and written through the Span table above.
  static constexpr auto table(Of<ResourceRef>) {
    return record("ResourceRef",
                  field("kind", &ResourceRef::kind), field("id", &ResourceRef::id),
                  field("label", &ResourceRef::label), field("span", &ResourceRef::span));
  }
  // These three tables serve the alternatives of Attachment. read_variant in read(Json,
  // Attachment&) below decodes with one of them once the tag has been split off.
  static constexpr auto table(Of<attachment::Image>) {
    return record("Image",
                  field("name", &attachment::Image::name), field("blob", &attachment::Image::blob),
                  field("w", &attachment::Image::w), field("h", &attachment::Image::h));
  }
  static constexpr auto table(Of<attachment::Video>) {
    return record("Video",
                  field("name", &attachment::Video::name), field("blob", &attachment::Video::blob),
                  field("w", &attachment::Video::w), field("h", &attachment::Video::h),
                  field("size", &attachment::Video::size));
  }
  static constexpr auto table(Of<attachment::File>) {
    return record("File",
                  field("name", &attachment::File::name), field("blob", &attachment::File::blob),
                  field("size", &attachment::File::size));
  }
  // attachment reaches the Attachment overloads below, while mentions and reference reach the
  // Mention and ResourceRef tables above.
  static constexpr auto table(Of<action::SendMessage>) {
    return record("SendMessage",
                  field("channel", &action::SendMessage::channel), field("id", &action::SendMessage::id),
                  field("author", &action::SendMessage::author), field("ts", &action::SendMessage::ts),
                  field("text", &action::SendMessage::text), field("parent", &action::SendMessage::parent),
                  field("attachment", &action::SendMessage::attachment),
                  field("mentions", &action::SendMessage::mentions),
                  field("reference", &action::SendMessage::reference));
  }
  static constexpr auto table(Of<action::EditMessage>) {
    return record("EditMessage",
                  field("channel", &action::EditMessage::channel), field("id", &action::EditMessage::id),
                  field("text", &action::EditMessage::text), field("ts", &action::EditMessage::ts));
  }
  static constexpr auto table(Of<action::DeleteMessage>) {
    return record("DeleteMessage",
                  field("channel", &action::DeleteMessage::channel), field("id", &action::DeleteMessage::id));
  }
  static constexpr auto table(Of<action::AddReaction>) {
    return record("AddReaction",
                  field("channel", &action::AddReaction::channel), field("msg", &action::AddReaction::msg),
                  field("emoji", &action::AddReaction::emoji), field("user", &action::AddReaction::user));
  }
  static constexpr auto table(Of<action::RemoveReaction>) {
    return record("RemoveReaction",
                  field("channel", &action::RemoveReaction::channel), field("msg", &action::RemoveReaction::msg),
                  field("emoji", &action::RemoveReaction::emoji), field("user", &action::RemoveReaction::user));
  }
  static constexpr auto table(Of<action::PinMessage>) {
    return record("PinMessage",
                  field("channel", &action::PinMessage::channel), field("msg", &action::PinMessage::msg),
                  field("pinned", &action::PinMessage::pinned));
  }
  static constexpr auto table(Of<action::CreateChannel>) {
    return record("CreateChannel",
                  field("workspace", &action::CreateChannel::workspace),
                  field("category", &action::CreateChannel::category), field("id", &action::CreateChannel::id),
                  field("name", &action::CreateChannel::name), field("kind", &action::CreateChannel::kind));
  }
  static constexpr auto table(Of<action::CreateCategory>) {
    return record("CreateCategory",
                  field("workspace", &action::CreateCategory::workspace),
                  field("id", &action::CreateCategory::id), field("name", &action::CreateCategory::name));
  }
  static constexpr auto table(Of<action::RenameCategory>) {
    return record("RenameCategory",
                  field("id", &action::RenameCategory::id), field("name", &action::RenameCategory::name));
  }
  static constexpr auto table(Of<action::DeleteCategory>) {
    return record("DeleteCategory", field("id", &action::DeleteCategory::id));
  }
  static constexpr auto table(Of<action::SetCategoryCollapsed>) {
    return record("SetCategoryCollapsed",
                  field("id", &action::SetCategoryCollapsed::id),
                  field("collapsed", &action::SetCategoryCollapsed::collapsed));
  }
  static constexpr auto table(Of<action::ReorderChannel>) {
    return record("ReorderChannel",
                  field("id", &action::ReorderChannel::id), field("up", &action::ReorderChannel::up));
  }
  static constexpr auto table(Of<action::RenameChannel>) {
    return record("RenameChannel",
                  field("id", &action::RenameChannel::id), field("name", &action::RenameChannel::name));
  }
  static constexpr auto table(Of<action::DeleteChannel>) {
    return record("DeleteChannel", field("id", &action::DeleteChannel::id));
  }
  static constexpr auto table(Of<action::ArchiveChannel>) {
    return record("ArchiveChannel",
                  field("id", &action::ArchiveChannel::id), field("archived", &action::ArchiveChannel::archived));
  }
  static constexpr auto table(Of<action::MarkRead>) {
    return record("MarkRead",
                  field("channel", &action::MarkRead::channel), field("user", &action::MarkRead::user),
                  field("count", &action::MarkRead::count));
  }
  // work is an AgentWork, which goes through the hand-written read, write and debug overloads
  // further down rather than a table.
  static constexpr auto table(Of<action::SetAgentWork>) {
    return record("SetAgentWork",
                  field("channel", &action::SetAgentWork::channel), field("msg", &action::SetAgentWork::msg),
                  field("work", &action::SetAgentWork::work), field("say", &action::SetAgentWork::say));
  }
  static constexpr auto table(Of<action::JoinCall>) {
    return record("JoinCall",
                  field("channel", &action::JoinCall::channel), field("user", &action::JoinCall::user));
  }
  static constexpr auto table(Of<action::LeaveCall>) {
    return record("LeaveCall",
                  field("channel", &action::LeaveCall::channel), field("user", &action::LeaveCall::user));
  }
  static constexpr auto table(Of<action::SetCallState>) {
    return record("SetCallState",
                  field("channel", &action::SetCallState::channel), field("user", &action::SetCallState::user),
                  field("talking", &action::SetCallState::talking), field("muted", &action::SetCallState::muted),
                  field("deafened", &action::SetCallState::deafened),
                  field("audio_only", &action::SetCallState::audio_only));
  }
  static constexpr auto table(Of<action::SetScreenShare>) {
    return record("SetScreenShare",
                  field("channel", &action::SetScreenShare::channel),
                  field("user", &action::SetScreenShare::user),
                  field("sharing", &action::SetScreenShare::sharing));
  }
  // This is the last of the 22 action tables, one for each alternative counted by the
  // static_assert below.
  static constexpr auto table(Of<action::SetCallTicket>) {
    return record("SetCallTicket",
                  field("channel", &action::SetCallTicket::channel), field("user", &action::SetCallTicket::user),
                  field("ticket", &action::SetCallTicket::ticket));
  }

  // The JSON must equal a variant name exactly, and case matters. A string with another value
  // fails with "unknown variant", quoting it, while a non-string gets the type error from
  // invalid_type. For example, "chars" fails with unknown variant `chars`.
  static vesk::Result<void> read(const Json& in, SpanUnit& out) {
    if (in == "Chars") out = SpanUnit::Chars;
    else if (in == "Bytes") out = SpanUnit::Bytes;
    else return vesk::fail(in.is_string() ? "unknown variant `" + in.get<std::string>() + "`, expected `Chars` or `Bytes`"
                                          : invalid_type(in, "enum SpanUnit"));
    return {};
  }
  // ChannelKind follows the same rules as SpanUnit, with "Text" and "Voice" as the only accepted
  // strings.
  static vesk::Result<void> read(const Json& in, ChannelKind& out) {
    if (in == "Text") out = ChannelKind::Text;
    else if (in == "Voice") out = ChannelKind::Voice;
    else return vesk::fail(in.is_string() ? "unknown variant `" + in.get<std::string>() + "`, expected `Text` or `Voice`"
                                          : invalid_type(in, "enum ChannelKind"));
    return {};
  }
  static vesk::Result<void> read(const Json& in, AgentWork& out) {
    // Delegates to work_from_json in agent_work.cc, so this payload uses the stored-record format
    // (state, since, reasoning, trace). On failure out is left untouched.
    out = VESK_TRY(work_from_json(in));
    return {};
  }
  static vesk::Result<void> read(const Json& in, Attachment& out) {
    // An attachment is itself externally tagged, and a failure at either step returns before out
    // is assigned. The doubled parentheses on the next line stop the comma in the template
    // argument list from splitting the macro argument.
    auto tagged = VESK_TRY(json_fields::tagged<ActionCodec>(in, "Attachment"));
    out = VESK_TRY((json_fields::read_variant<ActionCodec, Attachment>(tagged.name, *tagged.payload, "Attachment")));
    return {};
  }

  // Enums are written with the same names the read overloads accept.
  static Json write(SpanUnit v) { return std::string(unit_name(v)); }
  static Json write(ChannelKind v) { return std::string(kind_name(v)); }
  // This uses agent_work.cc's to_json, the counterpart of work_from_json used by read above.
  static Json write(const AgentWork& v) { return to_json(v); }
  static Json write(const Attachment& v) { return json_fields::write_variant<ActionCodec>(v); }

  static std::string debug(SpanUnit v) { return std::string(unit_name(v)); }
  static std::string debug(ChannelKind v) { return std::string(kind_name(v)); }
  // The debug form embeds the compact JSON dump inside "AgentWork(...)" rather than rendering
  // field by field.
  static std::string debug(const AgentWork& v) { return "AgentWork(" + to_json(v).dump() + ")"; }
  static std::string debug(const Attachment& v) { return json_fields::debug_variant<ActionCodec>(v); }
};

// Pins the number of ChatAction alternatives at 22, one per action table above. Adding or removing
// an alternative stops the build here until the tables, and the dispatch in application.cc's
// change, are brought into line.
static_assert(std::variant_size_v<ChatAction> == 22);

}  // namespace

// Returns the name of the alternative the action holds, taken from the codec's tables.
std::string_view variant_name(const ChatAction& action) { return json_fields::variant_name<ActionCodec>(action); }

Json to_json(const ChatAction& action) { return json_fields::write_variant<ActionCodec>(action); }

// encode_action produces the compact JSON text, and decode_action below reads that text back.
std::string encode_action(const ChatAction& action) { return to_json(action).dump(); }

vesk::Result<ChatAction> action_from_json(const Json& json) {
  // Follows the same two steps as reading an Attachment: split the tag, then decode the payload as
  // the named alternative.
  auto tagged = VESK_TRY(json_fields::tagged<ActionCodec>(json, "ChatAction"));
  return json_fields::read_variant<ActionCodec, ChatAction>(tagged.name, *tagged.payload, "ChatAction");
}

vesk::Result<ChatAction> decode_action(std::string_view json_text) {
  // The text is parsed with vesk's strict parser first, and any parse error returns before
  // action_from_json runs.
  auto json = VESK_TRY(vesk::json::parse_strict(json_text));
  return action_from_json(json);
}

std::string debug_render(const ChatAction& action) { return json_fields::debug_variant<ActionCodec>(action); }

// This goes through the same overload that writes the attachment field inside SendMessage.
Json to_json(const Attachment& attachment) { return ActionCodec::write(attachment); }

Json to_json(const ResourceRef& reference) { return json_fields::write<ActionCodec>(reference); }

vesk::Result<Attachment> attachment_from_json(const Json& json) {
  // out is default-constructed and then filled by read. If read fails, the error is returned and
  // the partly built value is discarded.
  Attachment out;
  VESK_TRY(ActionCodec::read(json, out));
  return out;
}

vesk::Result<ResourceRef> reference_from_json(const Json& json) {
  ResourceRef out;
  // The ResourceRef table drives the read, so its span member is decoded through the Span table.
  VESK_TRY(json_fields::read<ActionCodec>(json, out));
  return out;
}

}  // namespace chat
