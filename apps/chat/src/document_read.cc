/*
 * Reads chat records out of an automerge document into plain structs. Workspaces, categories,
 * channels and people are each a root map of id-keyed maps; read_records walks such a root and
 * turns each map entry into a record, and fields missing from a map stay empty. Messages live in
 * one list per channel under the messages root, call states under the voice root keyed by channel
 * then person, and read marks under the read root keyed by person then channel. A missing root,
 * list or record gives an empty vector, nullopt or zero rather than an error.
 */
#include <algorithm>

#include "chat/document.h"
#include "values.h"

namespace chat {

using namespace values;

// True only when the seeded flag is stored and is exactly true; a missing or false flag gives
// false.
bool claims_document(const Document& document) { return bool_at(document, ObjId::root(), kSeeded) == true; }

namespace {

// Each map record under the root map `root`, read by `read`, in key order.
template <typename R, typename F>
std::vector<R> read_records(const Document& document, const char* root, F read) {
  std::vector<R> out;
  auto map = map_at(document, ObjId::root(), std::string(root));
  // A missing root or a failed key listing gives an empty result, and entries that are not maps
  // are skipped.
  if (!map) return out;
  auto keys = document.keys(*map);
  if (!keys) return out;
  for (const auto& key : *keys) {
    if (auto entry = map_at(document, *map, key)) out.push_back(read(key, *entry));
  }
  return out;
}

Channel channel_record(const Document& d, const std::string& id, const ObjId& m) {
  // Values are placed in the order of Channel's members, so this list must follow that
  // declaration.
  return Channel{id,
                 text_at(d, m, "workspace"),
                 text_at(d, m, "category"),
                 text_at(d, m, "name"),
                 text_at(d, m, "topic"),
                 text_at(d, m, "kind"),
                 int_at(d, m, "order"),
                 bool_at(d, m, "archived"),
                 text_at(d, m, "parent")};
}

// The map elements of a list, in order.
template <typename F>
void each_map_element(const Document& document, std::optional<ObjId> list, F f) {
  // A missing list or failed length calls f on nothing. Elements that are not maps are skipped, so
  // the calls can be fewer than the list's length.
  if (!list) return;
  auto length = document.length(*list);
  if (!length) return;
  for (std::size_t i = 0; i < *length; ++i) {
    if (auto element = map_at(document, *list, i)) f(*element);
  }
}

std::optional<StoredAttachment> attachment_record(const Document& d, const ObjId& message) {
  auto m = map_at(d, message, std::string("attachment"));
  if (!m) return std::nullopt;
  StoredAttachment a;
  a.kind = text_at(d, *m, "kind");
  a.name = text_at(d, *m, "name");
  a.content = text_at(d, *m, "blob");
  // Content prefers the "blob" field and falls back to "path" only when no blob text is stored.
  if (!a.content) a.content = text_at(d, *m, "path");
  a.w = int_at(d, *m, "w");
  a.h = int_at(d, *m, "h");
  a.size = int_at(d, *m, "size");
  return a;
}

Message message_record(const Document& d, const ObjId& m) {
  Message message;
  message.id = text_at(d, m, "id");
  message.author = text_at(d, m, "author");
  message.ts = int_at(d, m, "ts");
  message.parent = text_at(d, m, "parent");
  // The message text is read as a text object, not as a plain scalar field.
  message.text = text_object_at(d, m, "text");
  message.edited = bool_at(d, m, "edited");
  each_map_element(d, list_at(d, m, "history"),
                   [&](const ObjId& e) { message.history.push_back({int_at(d, e, "ts"), text_at(d, e, "text")}); });
  each_map_element(d, list_at(d, m, "reactions"),
                   [&](const ObjId& e) { message.reactions.push_back({text_at(d, e, "emoji"), text_at(d, e, "user")}); });
  each_map_element(d, list_at(d, m, "mentions"), [&](const ObjId& e) {
    message.mentions.push_back({text_at(d, e, "user"), int_at(d, e, "start"), int_at(d, e, "len"), bool_at(d, e, "agent")});
  });
  message.reference = text_at(d, m, "reference");
  message.attachment = attachment_record(d, m);
  message.pinned = bool_at(d, m, "pinned");
  message.work = read_agent_work(d, m);
  return message;
}

}  // namespace

std::vector<Workspace> read_workspaces(const Document& d) {
  return read_records<Workspace>(d, kWorkspaces, [&](const std::string& id, const ObjId& m) {
    return Workspace{id, text_at(d, m, "name"), text_at(d, m, "glyph"), int_at(d, m, "color_idx"), int_at(d, m, "order")};
  });
}

std::vector<Category> read_categories(const Document& d) {
  return read_records<Category>(d, kCategories, [&](const std::string& id, const ObjId& m) {
    return Category{id, text_at(d, m, "workspace"), text_at(d, m, "name"), int_at(d, m, "order"),
                    bool_at(d, m, "collapsed")};
  });
}

std::vector<Channel> read_channels(const Document& d) {
  return read_records<Channel>(d, kChannels, [&](const std::string& id, const ObjId& m) { return channel_record(d, id, m); });
}

std::vector<Person> read_people(const Document& d) {
  return read_records<Person>(d, kUsers, [&](const std::string& id, const ObjId& m) {
    return Person{id, text_at(d, m, "name"), text_at(d, m, "initials"), int_at(d, m, "color_idx"),
                  text_at(d, m, "status"), bool_at(d, m, "agent")};
  });
}

std::optional<Channel> read_channel(const Document& d, std::string_view id) {
  auto m = record(d, kChannels, id);
  if (!m) return std::nullopt;
  return channel_record(d, std::string(id), *m);
}

std::vector<Message> read_messages(const Document& d, std::string_view channel) {
  std::vector<Message> out;
  auto messages = map_at(d, ObjId::root(), std::string(kMessages));
  if (!messages) return out;
  // A channel with no message list yields an empty vector.
  each_map_element(d, list_at(d, *messages, channel), [&](const ObjId& m) { out.push_back(message_record(d, m)); });
  return out;
}

std::optional<Message> read_message(const Document& d, std::string_view channel, std::string_view id) {
  auto slot = find_message(d, channel, id);
  if (!slot) return std::nullopt;
  return message_record(d, slot->message);
}

std::optional<CallState> read_call_state(const Document& d, std::string_view channel, std::string_view person) {
  auto call = record(d, kVoice, channel);
  if (!call) return std::nullopt;
  // A missing person map means that person is not in the call, and nullopt is returned.
  auto m = map_at(d, *call, std::string(person));
  if (!m) return std::nullopt;
  return CallState{bool_at(d, *m, "talking"),    bool_at(d, *m, "muted"),   bool_at(d, *m, "deafened"),
                   bool_at(d, *m, "audio_only"), bool_at(d, *m, "sharing"), text_at(d, *m, "ticket")};
}

std::vector<std::string> read_call_members(const Document& d, std::string_view channel) {
  std::vector<std::string> out;
  auto call = record(d, kVoice, channel);
  if (!call) return out;
  auto keys = d.keys(*call);
  if (!keys) return out;
  for (const auto& key : *keys) {
    // Only keys holding a map count as members, so a scalar stored under the call is not reported.
    if (map_at(d, *call, key)) out.push_back(key);
  }
  return out;
}

std::optional<std::int64_t> read_read_count(const Document& d, std::string_view person, std::string_view channel) {
  auto marks = record(d, kRead, person);
  if (!marks) return std::nullopt;
  // Nullopt when the person has no read marks, or when int_at finds no value under the channel.
  return int_at(d, *marks, channel);
}

std::uint64_t top_level_message_count(const Document& d, std::string_view channel) {
  auto messages = map_at(d, ObjId::root(), std::string(kMessages));
  std::uint64_t count = 0;
  if (!messages) return count;
  each_map_element(d, list_at(d, *messages, channel), [&](const ObjId& m) {
    auto parent = text_at(d, m, "parent");
    // A message with no parent, or an empty one, is top level. For example, three messages of
    // which one has parent "m_x" give a count of 2.
    if (!parent || parent->empty()) ++count;
  });
  return count;
}

}  // namespace chat
