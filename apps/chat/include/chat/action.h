// ChatAction: every change an agent makes to the chat document, as a value.
//
// Twenty-two variants; their declaration order is the order of the variant names. Actions carry
// what was asked for, unchecked: the posting checks are made when the action is applied
// (chat/application.h), and an action that fails them changes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "chat/agent_work.h"

namespace chat {

namespace attachment {
// Image and Video share name, blob and the two dimension fields; Video adds size, and File keeps
// size without dimensions.
struct Image {
  std::string name;
  std::string blob;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  // The defaulted == compares every member in declaration order; two Attachment variants are equal
  // only when they hold the same alternative and that alternative compares equal.
  bool operator==(const Image&) const = default;
};
struct Video {
  std::string name;
  std::string blob;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::uint64_t size = 0;
  bool operator==(const Video&) const = default;
};
struct File {
  std::string name;
  std::string blob;
  std::uint64_t size = 0;
  bool operator==(const File&) const = default;
};
}  // namespace attachment

using Attachment = std::variant<attachment::Image, attachment::Video, attachment::File>;

// A person named in a message: the range of the message text that names them.
struct Mention {
  std::string user;
  // start and len default to 0, so a default Mention covers an empty range at the start of the
  // text.
  std::uint64_t start = 0;
  std::uint64_t len = 0;
  bool is_agent = false;
  bool operator==(const Mention&) const = default;
};

// The unit decides how a Span's start and end are counted; a Span built without one uses Chars.
enum class SpanUnit { Chars, Bytes };

struct Span {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  SpanUnit unit = SpanUnit::Chars;
  bool operator==(const Span&) const = default;
};

// A resource of another application that a message refers to, and the range it refers to.
struct ResourceRef {
  std::string kind;
  std::string id;
  std::string label;
  // Optional: a reference may name a resource without pointing at a range of it.
  std::optional<Span> span;
  bool operator==(const ResourceRef&) const = default;
};

enum class ChannelKind { Text, Voice };

namespace action {

// The defaults are empty texts, ts 0, no parent, no attachment, no reference and no mentions;
// nothing here is checked until the action is applied.
struct SendMessage {
  std::string channel;
  std::string id;
  std::string author;
  std::uint64_t ts = 0;
  std::string text;
  // A message with a parent is a reply; posting refuses a parent that does not exist or is itself
  // a reply (PostRefusal::BadParent).
  std::optional<std::string> parent;
  std::optional<Attachment> attachment;
  std::vector<Mention> mentions;
  std::optional<ResourceRef> reference;
  bool operator==(const SendMessage&) const = default;
};
struct EditMessage {
  std::string channel;
  std::string id;
  std::string text;
  // edit_message receives this ts together with the new text.
  std::uint64_t ts = 0;
  bool operator==(const EditMessage&) const = default;
};
struct DeleteMessage {
  std::string channel;
  std::string id;
  bool operator==(const DeleteMessage&) const = default;
};
// AddReaction and RemoveReaction have the same fields, so only the variant index tells one from
// the other.
struct AddReaction {
  std::string channel;
  std::string msg;
  std::string emoji;
  std::string user;
  bool operator==(const AddReaction&) const = default;
};
struct RemoveReaction {
  std::string channel;
  std::string msg;
  std::string emoji;
  std::string user;
  bool operator==(const RemoveReaction&) const = default;
};
struct PinMessage {
  std::string channel;
  std::string msg;
  // Defaults to false, so a PinMessage built without it unpins.
  bool pinned = false;
  bool operator==(const PinMessage&) const = default;
};
struct CreateChannel {
  std::string workspace;
  std::string category;
  std::string id;
  std::string name;
  // A channel created without a kind is a text channel.
  ChannelKind kind = ChannelKind::Text;
  bool operator==(const CreateChannel&) const = default;
};
struct CreateCategory {
  std::string workspace;
  std::string id;
  std::string name;
  bool operator==(const CreateCategory&) const = default;
};
struct RenameCategory {
  std::string id;
  std::string name;
  bool operator==(const RenameCategory&) const = default;
};
struct DeleteCategory {
  std::string id;
  bool operator==(const DeleteCategory&) const = default;
};
struct SetCategoryCollapsed {
  std::string id;
  bool collapsed = false;
  bool operator==(const SetCategoryCollapsed&) const = default;
};
struct ReorderChannel {
  std::string id;
  // reorder_channel moves the channel one place among its siblings; a default ReorderChannel (up
  // false) moves it down.
  bool up = false;
  bool operator==(const ReorderChannel&) const = default;
};
struct RenameChannel {
  std::string id;
  std::string name;
  bool operator==(const RenameChannel&) const = default;
};
struct DeleteChannel {
  std::string id;
  bool operator==(const DeleteChannel&) const = default;
};
struct ArchiveChannel {
  std::string id;
  // Defaults to false, so a default ArchiveChannel unarchives.
  bool archived = false;
  bool operator==(const ArchiveChannel&) const = default;
};
struct MarkRead {
  std::string channel;
  std::string user;
  std::uint64_t count = 0;
  bool operator==(const MarkRead&) const = default;
};
// When `say` is given, set_agent_work also replaces the message text by it; the work itself is
// merged into the stored record.
struct SetAgentWork {
  std::string channel;
  std::string msg;
  AgentWork work;
  std::optional<std::string> say;
  bool operator==(const SetAgentWork&) const = default;
};
struct JoinCall {
  std::string channel;
  std::string user;
  bool operator==(const JoinCall&) const = default;
};
struct LeaveCall {
  std::string channel;
  std::string user;
  bool operator==(const LeaveCall&) const = default;
};
// The four flags are written together by set_call_state, which creates the person's call state
// when missing and does nothing unless the channel is a voice channel.
struct SetCallState {
  std::string channel;
  std::string user;
  bool talking = false;
  bool muted = false;
  bool deafened = false;
  bool audio_only = false;
  bool operator==(const SetCallState&) const = default;
};
struct SetScreenShare {
  std::string channel;
  std::string user;
  bool sharing = false;
  bool operator==(const SetScreenShare&) const = default;
};
// Like SetScreenShare, this writes into an existing call state and only when the value differs.
struct SetCallTicket {
  std::string channel;
  std::string user;
  std::string ticket;
  bool operator==(const SetCallTicket&) const = default;
};

}  // namespace action

using ChatAction =
    std::variant<action::SendMessage, action::EditMessage, action::DeleteMessage, action::AddReaction,
                 action::RemoveReaction, action::PinMessage, action::CreateChannel, action::CreateCategory,
                 action::RenameCategory, action::DeleteCategory, action::SetCategoryCollapsed, action::ReorderChannel,
                 action::RenameChannel, action::DeleteChannel, action::ArchiveChannel, action::MarkRead,
                 action::SetAgentWork, action::JoinCall, action::LeaveCall, action::SetCallState,
                 action::SetScreenShare, action::SetCallTicket>;

}  // namespace chat
