// Applying a chat action to the chat document.
//
// Application never fails for a reason of the action: a target that does not exist, or a message
// that fails the posting checks, changes nothing and the outcome says so. An error is returned only
// when a write into the document itself fails (a document damaged by another participant).
#pragma once

#include <string>
#include <variant>

#include "automerge/document.h"
#include "automerge/transaction.h"
#include "chat/action.h"
#include "vesk/error.h"

namespace chat {

// Why a message was not posted.
enum class PostRefusal {
  NoSuchChannel,
  BadMessageId,        // not 1 to 128 bytes of ASCII letters, digits, "-" and "_"
  DuplicateMessageId,  // the channel already has a message of that id
  TextTooLong,         // more than 65,536 bytes
  BadAttachment,
  BadParent,           // no such message, or a reply to a reply
};

struct Applied {
  bool operator==(const Applied&) const = default;
};
struct NotPosted {
  PostRefusal why;
  bool operator==(const NotPosted&) const = default;
};
using ApplyOutcome = std::variant<Applied, NotPosted>;

inline constexpr std::size_t kMaxMessageTextBytes = 65536;
inline constexpr std::size_t kMaxIdBytes = 128;

// Whether `id` is 1 to 128 bytes of ASCII letters, digits, "-" and "_".
bool is_valid_id(std::string_view id);
// The posting checks of a message against the document; nothing when it may be posted.
std::optional<PostRefusal> check_post(const automerge::Document& document, const action::SendMessage& message);
// Whether an attachment passes its checks (name, blob, dimensions and size).
bool is_valid_attachment(const Attachment& attachment);

vesk::Result<ApplyOutcome> apply_action(const ChatAction& action, automerge::Document& document, automerge::Transaction& tx);

}  // namespace chat
