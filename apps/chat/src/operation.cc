/*
 * Encodes and decodes ChatOperation, a variant of operation records, as JSON through per-variant
 * field tables. Decoding first takes the single variant name and its payload from the tagged form.
 * Then variant_from walks the variant's alternatives at compile time until one's table name equals
 * that name, and reads the payload into that alternative as a record. to_json uses the same codec,
 * so writing and reading share one set of tables.
 */
#include "chat/operation.h"

#include "json_values.h"

namespace chat {
namespace {

using Json = vesk::json::Json;

// The operations' field tables; every field is a required text.
struct OperationCodec : JsonValues {
  static constexpr auto table(Of<operation::OpenWorkspace>) {
    return record("OpenWorkspace", field("workspace", &operation::OpenWorkspace::workspace));
  }
  static constexpr auto table(Of<operation::OpenPerson>) {
    return record("OpenPerson", field("user", &operation::OpenPerson::user));
  }
  static constexpr auto table(Of<operation::OpenCategory>) {
    return record("OpenCategory", field("workspace", &operation::OpenCategory::workspace),
                  field("category", &operation::OpenCategory::category));
  }
  static constexpr auto table(Of<operation::RevealMessage>) {
    return record("RevealMessage", field("workspace", &operation::RevealMessage::workspace),
                  field("channel", &operation::RevealMessage::channel),
                  field("message", &operation::RevealMessage::message),
                  field("parent", &operation::RevealMessage::parent));
  }
  static constexpr auto table(Of<operation::OpenChannel>) {
    return record("OpenChannel", field("workspace", &operation::OpenChannel::workspace),
                  field("channel", &operation::OpenChannel::channel));
  }
  static constexpr auto table(Of<operation::ImportAttachment>) {
    return record("ImportAttachment", field("channel", &operation::ImportAttachment::channel),
                  field("path", &operation::ImportAttachment::path));
  }
};

template <std::size_t I = 0>
vesk::Result<ChatOperation> variant_from(const std::string& name, const Json& payload) {
  // This branch is reached only after every alternative's table name failed to match, so an
  // unrecognised name fails at run time with this message.
  if constexpr (I == std::variant_size_v<ChatOperation>) {
    return vesk::fail("unknown variant `" + name + "` of ChatOperation");
  } else {
    using V = std::variant_alternative_t<I, ChatOperation>;
    // Each mismatch recurses with the next index, so the depth is bounded by the number of
    // alternatives and the first matching table wins.
    if (name != json_fields::table_name<OperationCodec, V>()) return variant_from<I + 1>(name, payload);
    // V must be default-constructible because read_record fills an existing value field by field.
    V value;
    // A payload error is wrapped with the variant name, so the message says which operation's
    // member was wrong.
    VESK_TRY_CONTEXT(json_fields::read_record<OperationCodec>(payload, value, "struct variant"), "variant " + name);
    return ChatOperation(std::move(value));
  }
}

}  // namespace

Json to_json(const ChatOperation& op) { return json_fields::write_variant<OperationCodec>(op); }

vesk::Result<ChatOperation> operation_from_json(const Json& json) {
  auto tagged = VESK_TRY(json_fields::tagged<OperationCodec>(json, "ChatOperation"));
  return variant_from(tagged.name, *tagged.payload);
}

}  // namespace chat
