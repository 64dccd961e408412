// The chat document: the shared Automerge document the chat application keeps per room.
//
// Workspaces, categories and channels; the messages of every channel with their edits, reactions,
// mentions, attachments, references and agent-work records; people, call state, read positions and
// drafts. Readers return each record's fields as typed values, absent when missing or of the wrong
// type (integers also read from unsigned, float and counter values). Writers create the maps,
// lists and texts they need; a write whose target (channel, message, person) is missing does
// nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automerge/document.h"
#include "automerge/transaction.h"
#include "chat/action.h"
#include "vesk/error.h"

namespace chat {

using automerge::Document;
using automerge::ObjId;
using automerge::Transaction;

// Whether the document is a chat document: its root `seeded` is the boolean true.
bool claims_document(const Document& document);

// ---- Records as read.

struct Workspace {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> glyph;
  std::optional<std::int64_t> color_idx;
  std::optional<std::int64_t> order;
};

struct Category {
  std::string id;
  std::optional<std::string> workspace;
  std::optional<std::string> name;
  std::optional<std::int64_t> order;
  std::optional<bool> collapsed;
};

struct Channel {
  std::string id;
  std::optional<std::string> workspace;
  std::optional<std::string> category;
  std::optional<std::string> name;
  std::optional<std::string> topic;
  std::optional<std::string> kind;  // "text" or "voice"
  std::optional<std::int64_t> order;
  std::optional<bool> archived;
  std::optional<std::string> parent;  // the channel a thread channel belongs to
};

struct Person {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> initials;
  std::optional<std::int64_t> color_idx;
  std::optional<std::string> status;
  std::optional<bool> agent;
};

struct CallState {
  std::optional<bool> talking, muted, deafened, audio_only, sharing;
  std::optional<std::string> ticket;
};

struct Reaction {
  std::optional<std::string> emoji;
  std::optional<std::string> user;
};

struct HistoryEntry {
  std::optional<std::int64_t> ts;
  std::optional<std::string> text;
};

struct StoredMention {
  std::optional<std::string> user;
  std::optional<std::int64_t> start;
  std::optional<std::int64_t> len;
  std::optional<bool> agent;
};

struct StoredAttachment {
  std::optional<std::string> kind;  // "image", "video" or "file"
  std::optional<std::string> name;
  // The content reference: `blob`, or `path` in documents that kept one in its place.
  std::optional<std::string> content;
  std::optional<std::int64_t> w, h, size;
};

struct Message {
  std::optional<std::string> id;
  std::optional<std::string> author;
  std::optional<std::int64_t> ts;
  std::optional<std::string> parent;
  std::optional<std::string> text;
  std::optional<bool> edited;
  std::vector<HistoryEntry> history;
  std::vector<Reaction> reactions;
  std::vector<StoredMention> mentions;
  std::optional<std::string> reference;  // the ResourceRef's JSON text
  std::optional<StoredAttachment> attachment;
  std::optional<bool> pinned;
  std::optional<AgentWork> work;
};

// ---- Readers. Maps keyed by id come back in key order.

std::vector<Workspace> read_workspaces(const Document& document);
std::vector<Category> read_categories(const Document& document);
std::vector<Channel> read_channels(const Document& document);
std::vector<Person> read_people(const Document& document);
std::optional<Channel> read_channel(const Document& document, std::string_view id);
// The channel's messages in posting order (none when the channel has no list).
std::vector<Message> read_messages(const Document& document, std::string_view channel);
std::optional<Message> read_message(const Document& document, std::string_view channel, std::string_view id);
// The call state of a person in a voice channel, when there is one.
std::optional<CallState> read_call_state(const Document& document, std::string_view channel, std::string_view person);
// The people with a call state in the channel, in key order.
std::vector<std::string> read_call_members(const Document& document, std::string_view channel);
std::optional<std::int64_t> read_read_count(const Document& document, std::string_view person, std::string_view channel);
// The number of top-level messages (those without a parent) of the channel.
std::uint64_t top_level_message_count(const Document& document, std::string_view channel);

// The agent-work record stored in a message map, when it holds a readable one.
std::optional<AgentWork> read_agent_work(const Document& document, const ObjId& message);

// ---- Writes. Each returns an error naming the write that failed ("put map", "insert msg", …).

// The channel record's fields a write sets.
struct ChannelFields {
  std::string workspace;
  std::string category;
  std::string name;
  std::string topic;
  std::string kind = "text";
  std::int64_t order = 0;
};
struct CategoryFields {
  std::string workspace;
  std::string name;
  std::int64_t order = 0;
  bool collapsed = false;
};

vesk::Result<void> ensure_root_maps(const Document& document, Transaction& tx);
vesk::Result<void> write_channel(const Document& document, Transaction& tx, std::string_view id, const ChannelFields& fields);
vesk::Result<void> write_category(const Document& document, Transaction& tx, std::string_view id, const CategoryFields& fields);
// `root` is "channels" or "categories"; nothing when the record is missing.
vesk::Result<void> rename(const Document& document, Transaction& tx, std::string_view root, std::string_view id,
                          std::string_view name);
// Sets `key` of the record `root` → `id` when it differs; nothing when the record is missing.
vesk::Result<void> set_record_flag(const Document& document, Transaction& tx, std::string_view root, std::string_view id,
                                   std::string_view key, bool value);
// Moves the channel one place up or down among the channels of its workspace and category, as
// they show (by `order`, equal orders by id): the two exchange their orders, or, when equal orders
// would make that move it by more or less than one place, the siblings are numbered afresh.
vesk::Result<void> reorder_channel(const Document& document, Transaction& tx, std::string_view id, bool up);
vesk::Result<void> remove_channel(const Document& document, Transaction& tx, std::string_view id);
vesk::Result<void> remove_category(const Document& document, Transaction& tx, std::string_view id);

// Appends the message record; the caller has made the posting checks.
vesk::Result<void> insert_message(const Document& document, Transaction& tx, const action::SendMessage& message);
vesk::Result<void> edit_message(Document& document, Transaction& tx, std::string_view channel, std::string_view id,
                                std::string_view text, std::uint64_t ts);
vesk::Result<void> delete_message(const Document& document, Transaction& tx, std::string_view channel, std::string_view id);
vesk::Result<void> set_message_pinned(const Document& document, Transaction& tx, std::string_view channel,
                                      std::string_view id, bool pinned);
vesk::Result<void> add_reaction(const Document& document, Transaction& tx, std::string_view channel, std::string_view id,
                                std::string_view emoji, std::string_view user);
vesk::Result<void> remove_reaction(const Document& document, Transaction& tx, std::string_view channel,
                                   std::string_view id, std::string_view emoji, std::string_view user);

struct CallFlags {
  bool talking = false, muted = false, deafened = false, audio_only = false;
};
// Creates the person's call state when missing and writes the four flags; nothing unless the
// channel is a voice channel.
vesk::Result<void> set_call_state(const Document& document, Transaction& tx, std::string_view channel,
                                  std::string_view person, const CallFlags& flags);
vesk::Result<void> leave_call(const Document& document, Transaction& tx, std::string_view channel, std::string_view person);
// `sharing` and `ticket` of an existing call state, written when they differ.
vesk::Result<void> set_sharing(const Document& document, Transaction& tx, std::string_view channel,
                               std::string_view person, bool sharing);
vesk::Result<void> set_call_ticket(const Document& document, Transaction& tx, std::string_view channel,
                                   std::string_view person, std::string_view ticket);
// Nothing when the channel does not exist.
vesk::Result<void> mark_read(const Document& document, Transaction& tx, std::string_view person, std::string_view channel,
                             std::uint64_t count);

// Writes the message's `work` map as the merge of `work` into the stored record; replaces the
// text by `say` when given. Nothing when the message is missing.
vesk::Result<void> set_agent_work(Document& document, Transaction& tx, std::string_view channel, std::string_view id,
                                  const AgentWork& work, const std::optional<std::string>& say);

}  // namespace chat
