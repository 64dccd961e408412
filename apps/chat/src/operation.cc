#include "chat/operation.h"

#include <array>

#include "json_members.h"

namespace chat {
namespace {

namespace members = json_members;
using Json = vesk::json::Json;

constexpr std::array<const char*, 6> kNames = {"OpenWorkspace", "OpenPerson",  "OpenCategory",
                                               "RevealMessage", "OpenChannel", "ImportAttachment"};

template <typename V> void visit(V& v, operation::OpenWorkspace& o) { v("workspace", o.workspace); }
template <typename V> void visit(V& v, operation::OpenPerson& o) { v("user", o.user); }
template <typename V> void visit(V& v, operation::OpenCategory& o) { v("workspace", o.workspace); v("category", o.category); }
template <typename V> void visit(V& v, operation::RevealMessage& o) {
  v("workspace", o.workspace); v("channel", o.channel); v("message", o.message); v("parent", o.parent);
}
template <typename V> void visit(V& v, operation::OpenChannel& o) { v("workspace", o.workspace); v("channel", o.channel); }
template <typename V> void visit(V& v, operation::ImportAttachment& o) { v("channel", o.channel); v("path", o.path); }

template <std::size_t I = 0>
vesk::Result<ChatOperation> variant_from(const std::string& name, const Json& payload) {
  if constexpr (I == std::variant_size_v<ChatOperation>) {
    return vesk::fail("unknown variant `" + name + "` of ChatOperation");
  } else {
    if (name != kNames[I]) return variant_from<I + 1>(name, payload);
    const Json& object = *VESK_TRY_CONTEXT(members::object(payload, "struct variant"), "variant " + name);
    std::variant_alternative_t<I, ChatOperation> value;
    vesk::Result<void> status;
    auto read = [&](const char* field, std::string& member) {
      if (!status) return;
      auto text = members::text(object, field);
      if (!text) status = vesk::fail(std::move(text.error()).context("variant " + name));
      else member = std::move(*text);
    };
    visit(read, value);
    VESK_TRY(status);
    return ChatOperation(std::move(value));
  }
}

}  // namespace

Json to_json(const ChatOperation& op) {
  Json fields = Json::object();
  std::visit(
      [&](const auto& value) {
        auto write = [&](const char* field, const std::string& member) { fields[field] = member; };
        visit(write, const_cast<std::decay_t<decltype(value)>&>(value));  // the writer only reads
      },
      op);
  Json out = Json::object();
  out[kNames[op.index()]] = std::move(fields);
  return out;
}

vesk::Result<ChatOperation> operation_from_json(const Json& json) {
  auto tagged = VESK_TRY(members::tagged(json, "ChatOperation"));
  return variant_from(tagged.name, *tagged.payload);
}

}  // namespace chat
