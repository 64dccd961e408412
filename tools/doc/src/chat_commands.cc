/*
 * Turns a JSON description into a new chat document, and renders a chat document back as JSON.
 * new_chat_document reads the description and opens one transaction. In it, it marks the root as
 * seeded, writes workspaces, categories, channels and people through write_records as maps keyed
 * by id, and then posts each message through the chat application's SendMessage action. If any
 * step fails, the transaction is rolled back and no output file is written. show_chat goes the
 * other way: it reads through the chat library's readers and nests each channel's messages,
 * reactions and work records under that channel.
 */
#include "chat_commands.h"

#include "chat/action_json.h"
#include "chat/application.h"
#include "chat/document.h"
#include "commands.h"
#include "read_file.h"

namespace vesk::doc {
namespace {

using Json = vesk::json::Json;

// The entries of the list `key` (none when absent), each an object with a valid "id".
vesk::Result<std::vector<Json>> entries(const Json& description, const char* key) {
  std::vector<Json> out;
  auto it = description.find(key);
  // An absent or null list gives no entries rather than an error, so every list in the description
  // may be left out.
  if (it == description.end() || it->is_null()) return out;
  if (!it->is_array()) return vesk::fail(std::string(key) + ": expected a list");
  for (std::size_t i = 0; i < it->size(); ++i) {
    const Json& entry = (*it)[i];
    // Errors name the failing entry by list and index, for example "channels[2]: expected an
    // object".
    std::string where = std::string(key) + "[" + std::to_string(i) + "]";
    if (!entry.is_object()) return vesk::fail(where + ": expected an object");
    auto id = entry.find("id");
    if (id == entry.end() || !id->is_string() || !chat::is_valid_id(id->get<std::string>())) {
      return vesk::fail(where + ": \"id\" must be 1 to 128 ASCII letters, digits, \"-\" or \"_\"");
    }
    out.push_back(entry);
  }
  return out;
}

// Copies the listed members of `entry` that have the expected JSON type into the map.
vesk::Result<void> put_fields(automerge::Transaction& tx, const automerge::ObjId& map, const Json& entry,
                              const std::string& where, std::initializer_list<std::pair<const char*, char>> fields) {
  // Each field pairs a member name with a type code: 's' is a string, 'i' an integer and 'b' a
  // boolean. Members of the entry that are not listed are ignored.
  for (const auto& [name, type] : fields) {
    auto it = entry.find(name);
    // Absent or null members are skipped, so a record holds only the listed fields the description
    // actually gives.
    if (it == entry.end() || it->is_null()) continue;
    // For example, "order": "3" listed as 'i' is a string, not an integer, so it fails with the
    // entry's position and "order" in the message.
    bool ok = (type == 's' && it->is_string()) || (type == 'i' && it->is_number_integer()) || (type == 'b' && it->is_boolean());
    if (!ok) return vesk::fail(where + ": \"" + name + "\" has the wrong type");
    automerge::ScalarValue value;
    if (type == 's') value = it->get<std::string>();
    else if (type == 'i') value = it->get<std::int64_t>();
    else value = it->get<bool>();
    VESK_TRY(tx.put(map, std::string(name), std::move(value)));
  }
  return {};
}

// Writes each entry of the description list `list` as a map under the root key `root`, keyed by
// the entry's id, and copies the typed `fields` into it. An absent or empty list writes nothing
// and leaves the root key untouched.
vesk::Result<void> write_records(automerge::Document& doc, automerge::Transaction& tx, const Json& description,
                                 const char* list, const char* root,
                                 std::initializer_list<std::pair<const char*, char>> fields) {
  auto records = VESK_TRY(entries(description, list));
  if (records.empty()) return {};
  auto existing = doc.get(automerge::ObjId::root(), std::string(root));
  // Reuses the object already stored at `root` when there is one, and creates a new map there only
  // otherwise.
  automerge::ObjId map = existing && *existing && std::holds_alternative<automerge::ObjectRef>(**existing)
                             ? std::get<automerge::ObjectRef>(**existing).id
                             : VESK_TRY(tx.put_object(automerge::ObjId::root(), std::string(root), automerge::ObjType::map));
  for (std::size_t i = 0; i < records.size(); ++i) {
    // entries has already checked that every "id" is a string, so this get<std::string> cannot
    // throw.
    auto record = VESK_TRY(tx.put_object(map, records[i]["id"].get<std::string>(), automerge::ObjType::map));
    VESK_TRY(put_fields(tx, record, records[i], std::string(list) + "[" + std::to_string(i) + "]", fields));
  }
  return {};
}

// Posts each message through the chat library's SendMessage action, so a message is written only
// if apply_action accepts it.
vesk::Result<void> post_messages(automerge::Document& doc, automerge::Transaction& tx, const Json& description) {
  auto messages = VESK_TRY(entries(description, "messages"));
  for (std::size_t i = 0; i < messages.size(); ++i) {
    std::string where = "messages[" + std::to_string(i) + "]";
    Json fields = messages[i];
    // Supplies defaults for mentions, ts and author when the entry leaves them out, before the
    // entry is converted into a SendMessage action.
    if (!fields.contains("mentions")) fields["mentions"] = Json::array();
    if (!fields.contains("ts")) fields["ts"] = 0;
    if (!fields.contains("author")) fields["author"] = "";
    auto action = VESK_TRY_CONTEXT(chat::action_from_json(Json{{"SendMessage", fields}}), where);
    auto outcome = VESK_TRY_CONTEXT(chat::apply_action(action, doc, tx), where);
    // A NotPosted outcome is turned into an error, so a single rejected message fails the whole
    // description.
    if (std::holds_alternative<chat::NotPosted>(outcome)) {
      return vesk::fail(where + ": the message fails the posting checks (channel, id, text, attachment or parent)");
    }
  }
  return {};
}

// An engaged optional becomes its JSON value, and an empty one becomes JSON null.
Json optional_json(const auto& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

vesk::Result<void> new_chat_document(const std::string& description_file, const std::string& out,
                                     const std::optional<std::string>& actor) {
  const Json description = VESK_TRY(read_description(description_file, "a chat description"));
  // A given actor string names the writer; otherwise the default Document constructor chooses one.
  automerge::Document doc = actor ? automerge::Document(automerge::ActorId::from_string(*actor)) : automerge::Document();
  {
    auto tx = doc.transaction();
    // All writes run inside this lambda so that any VESK_TRY failure returns to one place, where
    // the transaction is rolled back.
    auto written = [&]() -> vesk::Result<void> {
      VESK_TRY(tx.put(automerge::ObjId::root(), std::string("seeded"), true));
      VESK_TRY(chat::ensure_root_maps(doc, tx));
      VESK_TRY(write_records(doc, tx, description, "workspaces", "workspaces",
                             {{"name", 's'}, {"glyph", 's'}, {"color_idx", 'i'}, {"order", 'i'}}));
      VESK_TRY(write_records(doc, tx, description, "categories", "categories",
                             {{"workspace", 's'}, {"name", 's'}, {"order", 'i'}, {"collapsed", 'b'}}));
      VESK_TRY(write_records(doc, tx, description, "channels", "channels",
                             {{"workspace", 's'}, {"category", 's'}, {"name", 's'}, {"topic", 's'}, {"kind", 's'},
                              {"order", 'i'}, {"archived", 'b'}, {"parent", 's'}}));
      // The description's "people" list is stored under the root key "users".
      VESK_TRY(write_records(doc, tx, description, "people", "users",
                             {{"name", 's'}, {"initials", 's'}, {"color_idx", 'i'}, {"status", 's'}, {"agent", 'b'}}));
      // Messages are written last, after the channels they name are already in the transaction.
      return post_messages(doc, tx, description);
    }();
    if (!written) {
      tx.rollback();
      // The error gains the description file's name as context.
      return vesk::fail(std::move(written.error()).context(description_file));
    }
    tx.commit();
  }
  // The document is saved and written to disk only after a successful commit.
  return write_file(out, doc.save());
}

std::optional<std::string> show_chat(const automerge::Document& doc) {
  // Returns nothing for a document the chat library does not claim, which lets the caller try
  // another reader.
  if (!chat::claims_document(doc)) return std::nullopt;

  Json out = Json::object();
  Json workspaces = Json::array();
  for (const auto& w : chat::read_workspaces(doc)) {
    workspaces.push_back({{"id", w.id}, {"name", optional_json(w.name)}, {"order", optional_json(w.order)}});
  }
  out["workspaces"] = std::move(workspaces);
  Json categories = Json::array();
  for (const auto& c : chat::read_categories(doc)) {
    categories.push_back({{"id", c.id}, {"workspace", optional_json(c.workspace)}, {"name", optional_json(c.name)},
                          {"collapsed", optional_json(c.collapsed)}});
  }
  out["categories"] = std::move(categories);
  Json channels = Json::array();
  for (const auto& c : chat::read_channels(doc)) {
    Json channel = {{"id", c.id},
                    {"workspace", optional_json(c.workspace)},
                    {"name", optional_json(c.name)},
                    {"kind", optional_json(c.kind)},
                    {"archived", optional_json(c.archived)}};
    Json messages = Json::array();
    for (const auto& m : chat::read_messages(doc, c.id)) {
      // Absent message fields show as null, except pinned, which reads as false.
      Json message = {{"id", optional_json(m.id)},     {"author", optional_json(m.author)},
                      {"ts", optional_json(m.ts)},     {"parent", optional_json(m.parent)},
                      {"text", optional_json(m.text)}, {"edited", optional_json(m.edited)},
                      {"pinned", m.pinned.value_or(false)}};
      Json reactions = Json::array();
      for (const auto& r : m.reactions) reactions.push_back({{"emoji", optional_json(r.emoji)}, {"user", optional_json(r.user)}});
      message["reactions"] = std::move(reactions);
      message["work"] = m.work ? chat::to_json(*m.work) : Json(nullptr);
      messages.push_back(std::move(message));
    }
    channel["messages"] = std::move(messages);
    channels.push_back(std::move(channel));
  }
  out["channels"] = std::move(channels);
  Json people = Json::array();
  for (const auto& p : chat::read_people(doc)) {
    // agent defaults to false, in the same way as a message's pinned flag.
    people.push_back({{"id", p.id}, {"name", optional_json(p.name)}, {"agent", p.agent.value_or(false)}});
  }
  out["people"] = std::move(people);
  return out.dump(2);
}

}  // namespace vesk::doc
