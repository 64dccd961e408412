// The chat layout's keys and the typed reading and ensuring of its values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "automerge/document.h"
#include "automerge/transaction.h"
#include "vesk/error.h"

namespace chat::values {

using automerge::Document;
using automerge::ObjId;
using automerge::Transaction;

inline constexpr const char* kSeeded = "seeded";
inline constexpr const char* kWorkspaces = "workspaces";
inline constexpr const char* kCategories = "categories";
inline constexpr const char* kChannels = "channels";
inline constexpr const char* kMessages = "messages";
inline constexpr const char* kUsers = "users";
inline constexpr const char* kVoice = "voice";
inline constexpr const char* kRead = "read";
inline constexpr const char* kDrafts = "drafts";

std::optional<automerge::Value> at(const Document& document, const ObjId& obj, const automerge::Prop& prop);

// Scalars of the expected type; anything else is absent.
std::optional<std::string> text_at(const Document& document, const ObjId& obj, std::string_view key);
std::optional<bool> bool_at(const Document& document, const ObjId& obj, std::string_view key);
// Signed integers, and unsigned (saturating), floats (truncated, saturating) and counters.
std::optional<std::int64_t> int_at(const Document& document, const ObjId& obj, std::string_view key);

std::optional<ObjId> map_at(const Document& document, const ObjId& obj, const automerge::Prop& prop);
std::optional<ObjId> list_at(const Document& document, const ObjId& obj, std::string_view key);
// A text object's content; a plain string is read as the text too.
std::optional<std::string> text_object_at(const Document& document, const ObjId& obj, std::string_view key);
std::optional<ObjId> text_id_at(const Document& document, const ObjId& obj, std::string_view key);

// The map / list at `key`, created empty when the value there is missing or of another kind.
vesk::Result<ObjId> ensure_map(const Document& document, Transaction& tx, const ObjId& obj, std::string_view key);
vesk::Result<ObjId> ensure_list(const Document& document, Transaction& tx, const ObjId& obj, std::string_view key);

// Puts that are skipped when the stored value already equals the new one.
vesk::Result<void> put_text_if_changed(const Document& document, Transaction& tx, const ObjId& obj, std::string_view key,
                                       std::string_view value);
vesk::Result<void> put_bool_if_changed(const Document& document, Transaction& tx, const ObjId& obj, std::string_view key,
                                       bool value);
vesk::Result<void> put_int_if_changed(const Document& document, Transaction& tx, const ObjId& obj, std::string_view key,
                                      std::int64_t value);
// Deletes `key` when the map holds it.
vesk::Result<void> delete_if_present(const Document& document, Transaction& tx, const ObjId& obj, std::string_view key);

// The record map `root` → `id`, when both exist.
std::optional<ObjId> record(const Document& document, std::string_view root, std::string_view id);
// The channel's message list and the index of the message `id` in it.
struct MessageSlot {
  ObjId list;
  std::size_t index = 0;
  ObjId message;
};
std::optional<MessageSlot> find_message(const Document& document, std::string_view channel, std::string_view id);

}  // namespace chat::values
