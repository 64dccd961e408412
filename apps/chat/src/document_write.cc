/*
 * Applies chat changes to an automerge document through a transaction. Existing objects are found
 * by reading `document`, and new ones are created through `tx`. Records are maps under root maps
 * that ensure_record and root_map create on demand. Most setters first look up an existing record,
 * message or call state and return success without writing when it is absent. Field updates mostly
 * go through the *_if_changed helpers, while new messages, reactions and history entries write
 * every field directly. Transaction errors propagate through VESK_TRY, with a short context string
 * naming the write.
 */
#include <algorithm>

#include "chat/action_json.h"
#include "chat/document.h"
#include "values.h"
#include "vesk_ui/text_splice.h"

namespace chat {

using namespace values;

namespace {

vesk::Result<ObjId> root_map(const Document& document, Transaction& tx, const char* key) {
  return ensure_map(document, tx, ObjId::root(), key);
}

// The map `root` → `id`, created when missing.
vesk::Result<ObjId> ensure_record(const Document& document, Transaction& tx, const char* root, std::string_view id) {
  auto map = VESK_TRY(root_map(document, tx, root));
  return ensure_map(document, tx, map, id);
}

// Puts a new map at the end of a list (`what` names the write in a diagnostic).
vesk::Result<ObjId> append_map(const Document& document, Transaction& tx, const ObjId& list, const char* what) {
  // The new map is inserted at the list's current length as read from `document`, so it goes after
  // the last element seen there.
  auto length = VESK_TRY_CONTEXT(document.length(list), what);
  return VESK_TRY_CONTEXT(tx.insert_object(list, length, automerge::ObjType::map), what);
}

vesk::Result<void> put(Transaction& tx, const ObjId& obj, const char* key, automerge::ScalarValue value, const char* what) {
  VESK_TRY_CONTEXT(tx.put(obj, std::string(key), std::move(value)), what);
  return {};
}

std::int64_t as_int(std::uint64_t value) {
  // Automerge integers are signed, so values above INT64_MAX are clamped. For example, 2^63 is
  // stored as INT64_MAX, and smaller values are stored unchanged.
  return value > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(value);
}

vesk::Result<void> put_attachment(Transaction& tx, const ObjId& message, const Attachment& attachment) {
  // put_object replaces any attachment map already on the message.
  auto map = VESK_TRY_CONTEXT(tx.put_object(message, std::string("attachment"), automerge::ObjType::map), "att");
  return std::visit(
      [&](const auto& a) -> vesk::Result<void> {
        using A = std::decay_t<decltype(a)>;
        // Image maps to "image", Video to "video", and any other alternative to "file".
        const char* kind = std::is_same_v<A, attachment::Image> ? "image" : std::is_same_v<A, attachment::Video> ? "video" : "file";
        VESK_TRY(put(tx, map, "kind", std::string(kind), "att"));
        VESK_TRY(put(tx, map, "name", a.name, "att"));
        VESK_TRY(put(tx, map, "blob", a.blob, "att"));
        // Width and height are written for every alternative except File, and size for every
        // alternative except Image.
        if constexpr (!std::is_same_v<A, attachment::File>) {
          VESK_TRY(put(tx, map, "w", static_cast<std::int64_t>(a.w), "att"));
          VESK_TRY(put(tx, map, "h", static_cast<std::int64_t>(a.h), "att"));
        }
        if constexpr (!std::is_same_v<A, attachment::Image>) VESK_TRY(put(tx, map, "size", as_int(a.size), "att"));
        return {};
      },
      attachment);
}

}  // namespace

vesk::Result<void> ensure_root_maps(const Document& document, Transaction& tx) {
  // Only these four roots are created here. Messages, voice, drafts and read roots are created by
  // the writes that need them.
  for (const char* key : {kWorkspaces, kCategories, kChannels, kUsers}) VESK_TRY(root_map(document, tx, key));
  return {};
}

vesk::Result<void> write_channel(const Document& document, Transaction& tx, std::string_view id, const ChannelFields& f) {
  // Creates the channel record if it is missing, then writes only the fields whose values differ.
  // The archived flag and parent are not written here.
  auto channel = VESK_TRY(ensure_record(document, tx, kChannels, id));
  VESK_TRY(put_text_if_changed(document, tx, channel, "workspace", f.workspace));
  VESK_TRY(put_text_if_changed(document, tx, channel, "category", f.category));
  VESK_TRY(put_text_if_changed(document, tx, channel, "name", f.name));
  VESK_TRY(put_text_if_changed(document, tx, channel, "topic", f.topic));
  VESK_TRY(put_text_if_changed(document, tx, channel, "kind", f.kind));
  return put_int_if_changed(document, tx, channel, "order", f.order);
}

vesk::Result<void> write_category(const Document& document, Transaction& tx, std::string_view id, const CategoryFields& f) {
  auto category = VESK_TRY(ensure_record(document, tx, kCategories, id));
  VESK_TRY(put_text_if_changed(document, tx, category, "workspace", f.workspace));
  VESK_TRY(put_text_if_changed(document, tx, category, "name", f.name));
  VESK_TRY(put_int_if_changed(document, tx, category, "order", f.order));
  return put_bool_if_changed(document, tx, category, "collapsed", f.collapsed);
}

vesk::Result<void> rename(const Document& document, Transaction& tx, std::string_view root, std::string_view id,
                          std::string_view name) {
  auto target = record(document, root, id);
  // An unknown record makes rename a successful no-op; it never creates one.
  if (!target) return {};
  return put_text_if_changed(document, tx, *target, "name", name);
}

vesk::Result<void> set_record_flag(const Document& document, Transaction& tx, std::string_view root, std::string_view id,
                                   std::string_view key, bool value) {
  auto target = record(document, root, id);
  if (!target) return {};
  return put_bool_if_changed(document, tx, *target, key, value);
}

namespace {

// Siblings as people see them: by `order`, equal orders by id.
void sort_as_shown(std::vector<Channel>& channels) {
  // Missing orders count as 0 and ties are broken by id, so every distinct id has one place. For
  // example, (b,1), (a,1), (c,0) sorts to c, a, b.
  std::stable_sort(channels.begin(), channels.end(), [](const Channel& a, const Channel& b) {
    auto x = a.order.value_or(0), y = b.order.value_or(0);
    return x != y ? x < y : a.id < b.id;
  });
}

bool same_sequence(const std::vector<Channel>& a, const std::vector<Channel>& b) {
  // True only when both lists have the same length and the same ids in the same positions.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Channel& x, const Channel& y) { return x.id == y.id; });
}

// Orders that show `wanted` as it stands: consecutive from the smallest stored order, moved down
// as far as needed to fit below the largest integer.
std::vector<std::int64_t> consecutive_orders(const std::vector<Channel>& wanted) {
  // For example, orders {5, 3, 9} give base 3 and orders 3, 4, 5. With three channels and a
  // smallest order of INT64_MAX-1, base is clamped to INT64_MAX-2. An empty list gives a span of
  // -1 and no orders.
  std::int64_t base = INT64_MAX;
  for (const auto& channel : wanted) base = std::min(base, channel.order.value_or(0));
  const auto span = static_cast<std::int64_t>(wanted.size()) - 1;
  base = std::min(base, INT64_MAX - span);
  std::vector<std::int64_t> orders;
  for (std::int64_t i = 0; i <= span; ++i) orders.push_back(base + i);
  return orders;
}

}  // namespace

vesk::Result<void> reorder_channel(const Document& document, Transaction& tx, std::string_view id, bool up) {
  auto moved = read_channel(document, id);
  // An unknown channel is a successful no-op.
  if (!moved) return {};
  std::vector<Channel> siblings;
  for (auto& channel : read_channels(document)) {
    // Siblings share both the workspace and the category, where two absent values also count as
    // equal.
    if (channel.workspace == moved->workspace && channel.category == moved->category) siblings.push_back(std::move(channel));
  }
  sort_as_shown(siblings);
  // The moved channel was read from the same channels map, so it is among its own siblings.
  auto at = static_cast<std::size_t>(
      std::find_if(siblings.begin(), siblings.end(), [&](const Channel& c) { return c.id == id; }) - siblings.begin());
  // Moving the first channel up or the last channel down changes nothing.
  if (up ? at == 0 : at + 1 == siblings.size()) return {};
  const std::size_t other = up ? at - 1 : at + 1;
  auto wanted = siblings;
  std::swap(wanted[at], wanted[other]);

  auto channels = VESK_TRY(root_map(document, tx, kChannels));
  // Exchanging the two orders is enough unless equal orders around them would let the channel
  // step past more than one neighbour (or not move at all).
  auto swapped = siblings;
  // For example, with A=1, B=1, C=2 shown as A, B, C, moving B up wants B, A, C. Swapping A's and
  // B's orders leaves both at 1 and still sorts as A, B, C, so the renumbering path below is taken
  // instead.
  std::swap(swapped[at].order, swapped[other].order);
  sort_as_shown(swapped);
  if (same_sequence(swapped, wanted)) {
    auto moved_map = VESK_TRY(ensure_map(document, tx, channels, id));
    auto neighbour_map = VESK_TRY(ensure_map(document, tx, channels, siblings[other].id));
    // Both orders are written directly, so the two channels exchange their stored orders exactly.
    VESK_TRY(tx.put(moved_map, std::string("order"), siblings[other].order.value_or(0)));
    return tx.put(neighbour_map, std::string("order"), siblings[at].order.value_or(0));
  }
  // Otherwise the siblings are numbered afresh in their new sequence; only changed orders are written.
  auto orders = consecutive_orders(wanted);
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    auto map = VESK_TRY(ensure_map(document, tx, channels, wanted[i].id));
    VESK_TRY(put_int_if_changed(document, tx, map, "order", orders[i]));
  }
  return {};
}

vesk::Result<void> remove_channel(const Document& document, Transaction& tx, std::string_view id) {
  // Deletes the channel's record, its message list, its call and its drafts entry, each when
  // present. Read marks sit under person keys and are left untouched.
  for (const char* root : {kChannels, kMessages, kVoice, kDrafts}) {
    if (auto map = map_at(document, ObjId::root(), std::string(root))) VESK_TRY(delete_if_present(document, tx, *map, id));
  }
  return {};
}

vesk::Result<void> remove_category(const Document& document, Transaction& tx, std::string_view id) {
  auto map = map_at(document, ObjId::root(), std::string(kCategories));
  if (!map) return {};
  return delete_if_present(document, tx, *map, id);
}

vesk::Result<void> insert_message(const Document& document, Transaction& tx, const action::SendMessage& m) {
  auto messages = VESK_TRY(root_map(document, tx, kMessages));
  auto list = VESK_TRY(ensure_list(document, tx, messages, m.channel));
  auto message = VESK_TRY(append_map(document, tx, list, "insert msg"));
  VESK_TRY(put(tx, message, "id", m.id, "insert msg"));
  VESK_TRY(put(tx, message, "author", m.author, "insert msg"));
  VESK_TRY(put(tx, message, "ts", as_int(m.ts), "insert msg"));
  // A parent is stored only when non-empty, which matches the top-level test on read, where absent
  // and empty mean the same.
  if (m.parent && !m.parent->empty()) VESK_TRY(put(tx, message, "parent", *m.parent, "insert msg"));
  VESK_TRY(put(tx, message, "edited", false, "insert msg"));
  // The text becomes a text object so later edits can splice into it. Empty text leaves the object
  // empty.
  auto text = VESK_TRY_CONTEXT(tx.put_object(message, std::string("text"), automerge::ObjType::text), "text");
  if (!m.text.empty()) VESK_TRY_CONTEXT(tx.splice_text(text, 0, 0, m.text), "text");
  // Empty reaction and history lists are created up front, and the mention list is filled in
  // order, entry i at index i.
  VESK_TRY_CONTEXT(tx.put_object(message, std::string("reactions"), automerge::ObjType::list), "rx");
  auto mentions = VESK_TRY_CONTEXT(tx.put_object(message, std::string("mentions"), automerge::ObjType::list), "mentions");
  for (std::size_t i = 0; i < m.mentions.size(); ++i) {
    const Mention& mention = m.mentions[i];
    auto entry = VESK_TRY_CONTEXT(tx.insert_object(mentions, i, automerge::ObjType::map), "mention");
    VESK_TRY(put(tx, entry, "user", mention.user, "mention"));
    VESK_TRY(put(tx, entry, "start", as_int(mention.start), "mention"));
    VESK_TRY(put(tx, entry, "len", as_int(mention.len), "mention"));
    VESK_TRY(put(tx, entry, "agent", mention.is_agent, "mention"));
  }
  VESK_TRY_CONTEXT(tx.put_object(message, std::string("history"), automerge::ObjType::list), "hist");
  if (m.attachment) VESK_TRY(put_attachment(tx, message, *m.attachment));
  // The reference is stored as its JSON text.
  if (m.reference) VESK_TRY(put(tx, message, "reference", to_json(*m.reference).dump(), "insert msg"));
  return {};
}

vesk::Result<void> edit_message(Document& document, Transaction& tx, std::string_view channel, std::string_view id,
                                std::string_view text, std::uint64_t ts) {
  auto slot = find_message(document, channel, id);
  if (!slot) return {};
  // The old text goes into the history before the splice; missing text is recorded as "".
  auto old_text = text_object_at(document, slot->message, "text").value_or("");
  auto history = VESK_TRY(ensure_list(document, tx, slot->message, "history"));
  auto entry = VESK_TRY(append_map(document, tx, history, "hrec"));
  VESK_TRY(put(tx, entry, "ts", as_int(ts), "hrec"));
  VESK_TRY(put(tx, entry, "text", old_text, "hrec"));
  auto text_id = text_id_at(document, slot->message, "text");
  if (!text_id) {
    // A text kept as a plain string (or missing) becomes the collaborative text object.
    text_id = VESK_TRY_CONTEXT(tx.put_object(slot->message, std::string("text"), automerge::ObjType::text), "text");
  }
  // The new content is applied through vesk_ui's diffed splice into the existing text object, and
  // the message is then marked edited.
  VESK_TRY_CONTEXT(vesk_ui::doc::splice_text_diffed(document, tx, *text_id, text), "text");
  return put_bool_if_changed(document, tx, slot->message, "edited", true);
}

vesk::Result<void> delete_message(const Document& document, Transaction& tx, std::string_view channel, std::string_view id) {
  auto slot = find_message(document, channel, id);
  if (!slot) return {};
  // Removes the message from its channel list at the index find_message reported.
  return tx.del(slot->list, slot->index);
}

vesk::Result<void> set_message_pinned(const Document& document, Transaction& tx, std::string_view channel,
                                      std::string_view id, bool pinned) {
  auto slot = find_message(document, channel, id);
  if (!slot) return {};
  return put_bool_if_changed(document, tx, slot->message, "pinned", pinned);
}

vesk::Result<void> add_reaction(const Document& document, Transaction& tx, std::string_view channel, std::string_view id,
                                std::string_view emoji, std::string_view user) {
  auto slot = find_message(document, channel, id);
  if (!slot) return {};
  auto reactions = VESK_TRY(ensure_list(document, tx, slot->message, "reactions"));
  // The entry is appended without checking for an existing one, so the same emoji and user can
  // appear twice.
  auto entry = VESK_TRY(append_map(document, tx, reactions, "rxentry"));
  VESK_TRY(put(tx, entry, "emoji", std::string(emoji), "rxentry"));
  return put(tx, entry, "user", std::string(user), "rxentry");
}

vesk::Result<void> remove_reaction(const Document& document, Transaction& tx, std::string_view channel,
                                   std::string_view id, std::string_view emoji, std::string_view user) {
  auto slot = find_message(document, channel, id);
  if (!slot) return {};
  auto reactions = list_at(document, slot->message, "reactions");
  if (!reactions) return {};
  auto length = VESK_TRY(document.length(*reactions));
  for (std::size_t i = 0; i < length; ++i) {
    auto entry = map_at(document, *reactions, i);
    // Only the first entry matching both emoji and user is removed, and the loop stops there.
    if (entry && text_at(document, *entry, "emoji") == emoji && text_at(document, *entry, "user") == user) {
      return tx.del(*reactions, i);
    }
  }
  return {};
}

namespace {
// Calls belong to voice channels; a call state anywhere else would be an entry nobody shows.
bool is_voice_channel(const Document& document, std::string_view channel) {
  auto record = values::record(document, kChannels, channel);
  return record && text_at(document, *record, "kind") == "voice";
}
}  // namespace

vesk::Result<void> set_call_state(const Document& document, Transaction& tx, std::string_view channel,
                                  std::string_view person, const CallFlags& flags) {
  // Channels that are missing or not of kind "voice" get no call state, and the call returns
  // success.
  if (!is_voice_channel(document, channel)) return {};
  auto call = VESK_TRY(ensure_record(document, tx, kVoice, channel));
  // The person's state map is created on first write, and only flags that differ are written.
  auto state = VESK_TRY(ensure_map(document, tx, call, person));
  VESK_TRY(put_bool_if_changed(document, tx, state, "talking", flags.talking));
  VESK_TRY(put_bool_if_changed(document, tx, state, "muted", flags.muted));
  VESK_TRY(put_bool_if_changed(document, tx, state, "deafened", flags.deafened));
  return put_bool_if_changed(document, tx, state, "audio_only", flags.audio_only);
}

vesk::Result<void> leave_call(const Document& document, Transaction& tx, std::string_view channel, std::string_view person) {
  auto call = record(document, kVoice, channel);
  if (!call) return {};
  return delete_if_present(document, tx, *call, person);
}

namespace {
// Looks up without creating, so set_sharing and set_call_ticket do nothing for a person with no
// call state.
std::optional<ObjId> call_state_map(const Document& document, std::string_view channel, std::string_view person) {
  auto call = record(document, kVoice, channel);
  return call ? map_at(document, *call, std::string(person)) : std::nullopt;
}
}  // namespace

vesk::Result<void> set_sharing(const Document& document, Transaction& tx, std::string_view channel,
                               std::string_view person, bool sharing) {
  auto state = call_state_map(document, channel, person);
  if (!state) return {};
  return put_bool_if_changed(document, tx, *state, "sharing", sharing);
}

vesk::Result<void> set_call_ticket(const Document& document, Transaction& tx, std::string_view channel,
                                   std::string_view person, std::string_view ticket) {
  auto state = call_state_map(document, channel, person);
  if (!state) return {};
  return put_text_if_changed(document, tx, *state, "ticket", ticket);
}

vesk::Result<void> mark_read(const Document& document, Transaction& tx, std::string_view person, std::string_view channel,
                             std::uint64_t count) {
  // Read marks are kept only for channels that exist. The count is clamped by as_int and written
  // only when it changes.
  if (!record(document, kChannels, channel)) return {};
  auto marks = VESK_TRY(ensure_record(document, tx, kRead, person));
  return put_int_if_changed(document, tx, marks, channel, as_int(count));
}

}  // namespace chat
