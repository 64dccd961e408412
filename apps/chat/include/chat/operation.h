// ChatOperation: the chat application's own commands (opening views, importing a file), which the
// agent publishes and forwards but never performs. Externally tagged JSON like the chat actions.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "vesk/error.h"
#include "vesk/json.h"

namespace chat {

inline constexpr const char* kOperationKind = "chat.operation";

namespace operation {
struct OpenWorkspace {
  std::string workspace;
  bool operator==(const OpenWorkspace&) const = default;
};
struct OpenPerson {
  std::string user;
  bool operator==(const OpenPerson&) const = default;
};
struct OpenCategory {
  std::string workspace;
  std::string category;
  bool operator==(const OpenCategory&) const = default;
};
struct RevealMessage {
  std::string workspace;
  std::string channel;
  std::string message;
  std::string parent;
  bool operator==(const RevealMessage&) const = default;
};
struct OpenChannel {
  std::string workspace;
  std::string channel;
  bool operator==(const OpenChannel&) const = default;
};
struct ImportAttachment {
  std::string channel;
  std::string path;  // a filesystem path
  bool operator==(const ImportAttachment&) const = default;
};
}  // namespace operation

using ChatOperation = std::variant<operation::OpenWorkspace, operation::OpenPerson, operation::OpenCategory,
                                   operation::RevealMessage, operation::OpenChannel, operation::ImportAttachment>;

// Encoding cannot fail.
vesk::json::Json to_json(const ChatOperation& operation);
vesk::Result<ChatOperation> operation_from_json(const vesk::json::Json& json);

}  // namespace chat
