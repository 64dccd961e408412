/*
 * Applies chat actions to an automerge document inside a caller's transaction, and validates what
 * a new message may carry. apply_action separates SendMessage from every other action. A post is
 * checked by check_post first, and a refusal comes back as NotPosted without touching the
 * document. Every other action goes through change, which calls one document helper per
 * alternative. Helper predicates check ids, attachment names, blob digests and sizes against fixed
 * limits.
 */
#include "chat/application.h"

#include <algorithm>
#include <cstdint>

#include "chat/document.h"
#include "values.h"

namespace chat {
namespace {

// The largest width or height accepted for images and videos.
constexpr std::uint32_t kMaxSide = 16384;
// 32 << 20 is 33,554,432 bytes, the size limit for videos and files.
constexpr std::uint64_t kMaxAttachmentBytes = std::uint64_t{32} << 20;
// The name limit counts bytes, not characters.
constexpr std::size_t kMaxAttachmentNameBytes = 255;

// Requires exactly 64 hexadecimal digits, in upper or lower case.
bool is_hex_digest(std::string_view blob) {
  return blob.size() == 64 && std::all_of(blob.begin(), blob.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// Decodes one UTF-8 code point at `i`, advancing it; invalid bytes read as themselves.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  auto byte = static_cast<unsigned char>(text[i]);
  // The length comes from the lead byte: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3 and
  // 11110xxx gives 4. Any other lead byte counts as one byte. Continuation bytes are not checked,
  // only masked to their low six bits.
  std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the text reads as its lone lead byte. i therefore always
  // advances and never passes text.size().
  if (i + length > text.size()) length = 1;
  // The lead byte keeps its low 7 - length bits. For example, 0xC3 with length 2 is masked with
  // 0x1F to 0x03, and a following 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
  char32_t cp = length == 1 ? byte : byte & (0xFF >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += length;
  return cp;
}

bool is_valid_attachment_name(std::string_view name) {
  // An empty name or one longer than 255 bytes is rejected.
  if (name.empty() || name.size() > kMaxAttachmentNameBytes) return false;
  for (std::size_t i = 0; i < name.size();) {
    char32_t cp = next_code_point(name, i);
    // Rejects C0 controls, DEL and the C1 range. Invalid bytes read as their own value, so a stray
    // 0x85 is rejected as C1 while a stray 0xFF passes.
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
  }
  return true;
}

// The order that places a new record after every record of the workspace (0 when there is none).
// A peer may store any number as an order: the largest reads as the largest integer, and a record
// placed after it takes that same order rather than wrapping round to the front.
template <typename R>
std::int64_t order_after(const std::vector<R>& records, const std::string& workspace) {
  // For example, orders 3 and 7 in the workspace give 8. Records without an order are skipped, and
  // the result never goes below 0: if every order is -5, it stays 0.
  std::int64_t order = 0;
  for (const auto& r : records) {
    if (r.workspace == workspace && r.order) order = std::max(order, *r.order == INT64_MAX ? INT64_MAX : *r.order + 1);
  }
  return order;
}

// A parent that is present but empty counts as no parent.
bool has_parent(const Message& message) { return message.parent && !message.parent->empty(); }

vesk::Result<ApplyOutcome> post(automerge::Document& document, automerge::Transaction& tx, const action::SendMessage& m) {
  // The refusal returns before insert_message, so a refused post writes nothing.
  if (auto refusal = check_post(document, m)) return NotPosted{*refusal};
  VESK_TRY_CONTEXT(insert_message(document, tx, m), "post a message to " + m.channel);
  return Applied{};
}

// Every other variant: its document change, a no-op when its target is missing.
vesk::Result<void> change(const ChatAction& action, automerge::Document& d, automerge::Transaction& tx) {
  using namespace action;
  // SendMessage never reaches the final branch through apply_action, which sends it to post first.
  return std::visit(
      [&](const auto& a) -> vesk::Result<void> {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, EditMessage>) return edit_message(d, tx, a.channel, a.id, a.text, a.ts);
        else if constexpr (std::is_same_v<A, DeleteMessage>) return delete_message(d, tx, a.channel, a.id);
        else if constexpr (std::is_same_v<A, AddReaction>) return add_reaction(d, tx, a.channel, a.msg, a.emoji, a.user);
        else if constexpr (std::is_same_v<A, RemoveReaction>) return remove_reaction(d, tx, a.channel, a.msg, a.emoji, a.user);
        else if constexpr (std::is_same_v<A, PinMessage>) return set_message_pinned(d, tx, a.channel, a.msg, a.pinned);
        else if constexpr (std::is_same_v<A, CreateChannel>) {
          // Re-creating an existing id rewrites the channel but keeps its topic, and keeps its
          // order when it has one. Otherwise the topic is "" and the order comes from order_after.
          // The kind is stored as "voice" or "text".
          auto existing = read_channel(d, a.id);
          ChannelFields fields{a.workspace, a.category, a.name, existing ? existing->topic.value_or("") : "",
                               a.kind == ChannelKind::Voice ? "voice" : "text", 0};
          // A new channel goes after every channel of its workspace.
          fields.order = existing && existing->order ? *existing->order : order_after(read_channels(d), a.workspace);
          return write_channel(d, tx, a.id, fields);
        } else if constexpr (std::is_same_v<A, CreateCategory>) {
          CategoryFields fields{a.workspace, a.name, 0, false};
          bool found = false;
          // The loop does not stop at a match, so if ids repeat, the last matching category's
          // order and collapsed flag are kept.
          for (const auto& c : read_categories(d)) {
            if (c.id == a.id) {
              found = true;
              fields.order = c.order.value_or(0);
              fields.collapsed = c.collapsed.value_or(false);
            }
          }
          // A new category goes after every category of its workspace; an existing one keeps its
          // order and collapsed state.
          if (!found) fields.order = order_after(read_categories(d), a.workspace);
          return write_category(d, tx, a.id, fields);
        } else if constexpr (std::is_same_v<A, RenameCategory>) return rename(d, tx, values::kCategories, a.id, a.name);
        else if constexpr (std::is_same_v<A, DeleteCategory>) return remove_category(d, tx, a.id);
        else if constexpr (std::is_same_v<A, SetCategoryCollapsed>)
          return set_record_flag(d, tx, values::kCategories, a.id, "collapsed", a.collapsed);
        else if constexpr (std::is_same_v<A, ReorderChannel>) return reorder_channel(d, tx, a.id, a.up);
        else if constexpr (std::is_same_v<A, RenameChannel>) return rename(d, tx, values::kChannels, a.id, a.name);
        else if constexpr (std::is_same_v<A, DeleteChannel>) return remove_channel(d, tx, a.id);
        else if constexpr (std::is_same_v<A, ArchiveChannel>)
          return set_record_flag(d, tx, values::kChannels, a.id, "archived", a.archived);
        else if constexpr (std::is_same_v<A, MarkRead>) return mark_read(d, tx, a.user, a.channel, a.count);
        else if constexpr (std::is_same_v<A, SetAgentWork>) return set_agent_work(d, tx, a.channel, a.msg, a.work, a.say);
        else if constexpr (std::is_same_v<A, JoinCall>) return set_call_state(d, tx, a.channel, a.user, CallFlags{});
        else if constexpr (std::is_same_v<A, LeaveCall>) return leave_call(d, tx, a.channel, a.user);
        else if constexpr (std::is_same_v<A, SetCallState>)
          return set_call_state(d, tx, a.channel, a.user, CallFlags{a.talking, a.muted, a.deafened, a.audio_only});
        else if constexpr (std::is_same_v<A, SetScreenShare>) return set_sharing(d, tx, a.channel, a.user, a.sharing);
        else if constexpr (std::is_same_v<A, SetCallTicket>) return set_call_ticket(d, tx, a.channel, a.user, a.ticket);
        else return vesk::fail("a message is posted, not changed");
      },
      action);
}

}  // namespace

// An id is 1 to kMaxIdBytes bytes of ASCII letters, digits, "-" and "_".
bool is_valid_id(std::string_view id) {
  return !id.empty() && id.size() <= kMaxIdBytes && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

bool is_valid_attachment(const Attachment& attachment) {
  return std::visit(
      [](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        // The name and digest rules apply to all three attachment kinds.
        if (!is_valid_attachment_name(a.name) || !is_hex_digest(a.blob)) return false;
        // Images need both sides between 1 and 16384. Videos may have a side of 0 but need a size
        // between 1 byte and 32 MiB, and so do files.
        if constexpr (std::is_same_v<A, attachment::Image>) return a.w >= 1 && a.w <= kMaxSide && a.h >= 1 && a.h <= kMaxSide;
        else if constexpr (std::is_same_v<A, attachment::Video>)
          return a.size >= 1 && a.size <= kMaxAttachmentBytes && a.w <= kMaxSide && a.h <= kMaxSide;
        else return a.size >= 1 && a.size <= kMaxAttachmentBytes;
      },
      attachment);
}

std::optional<PostRefusal> check_post(const automerge::Document& document, const action::SendMessage& m) {
  // The checks run in this order, so when several problems apply, the earliest one is reported; a
  // bad id in a missing channel reports NoSuchChannel.
  if (!values::record(document, values::kChannels, m.channel)) return PostRefusal::NoSuchChannel;
  if (!is_valid_id(m.id)) return PostRefusal::BadMessageId;
  if (values::find_message(document, m.channel, m.id)) return PostRefusal::DuplicateMessageId;
  // The text limit counts bytes.
  if (m.text.size() > kMaxMessageTextBytes) return PostRefusal::TextTooLong;
  if (m.attachment && !is_valid_attachment(*m.attachment)) return PostRefusal::BadAttachment;
  if (m.parent && !m.parent->empty()) {
    auto parent = read_message(document, m.channel, *m.parent);
    // Replies are one level deep.
    if (!parent || has_parent(*parent)) return PostRefusal::BadParent;
  }
  return std::nullopt;
}

vesk::Result<ApplyOutcome> apply_action(const ChatAction& action, automerge::Document& document, automerge::Transaction& tx) {
  // Only SendMessage can be refused; every other action either fails with an error or reports
  // Applied.
  if (const auto* send = std::get_if<action::SendMessage>(&action)) return post(document, tx, *send);
  VESK_TRY(change(action, document, tx));
  return Applied{};
}

}  // namespace chat
