#include "chat/action_json.h"

#include <array>
#include <limits>

#include "action_fields.h"
#include "json_members.h"
#include "vesk/log.h"

namespace chat {
namespace {

namespace members = json_members;

constexpr std::array<const char*, 22> kVariantNames = {
    "SendMessage",   "EditMessage",     "DeleteMessage",  "AddReaction",    "RemoveReaction",
    "PinMessage",    "CreateChannel",   "CreateCategory", "RenameCategory", "DeleteCategory",
    "SetCategoryCollapsed", "ReorderChannel", "RenameChannel", "DeleteChannel", "ArchiveChannel",
    "MarkRead",      "SetAgentWork",    "JoinCall",       "LeaveCall",      "SetCallState",
    "SetScreenShare", "SetCallTicket"};
static_assert(kVariantNames.size() == std::variant_size_v<ChatAction>);

constexpr std::array<const char*, 3> kAttachmentNames = {"Image", "Video", "File"};

template <typename T> constexpr const char* record_name();
template <> constexpr const char* record_name<Mention>() { return "Mention"; }
template <> constexpr const char* record_name<Span>() { return "Span"; }
template <> constexpr const char* record_name<ResourceRef>() { return "ResourceRef"; }

std::string_view unit_name(SpanUnit unit) { return unit == SpanUnit::Chars ? "Chars" : "Bytes"; }
std::string_view kind_name(ChannelKind kind) { return kind == ChannelKind::Text ? "Text" : "Voice"; }

std::string unknown_variant(const std::string& name, auto const& known) {
  std::string message = "unknown variant `" + name + "`, expected one of ";
  for (std::size_t i = 0; i < known.size(); ++i) message += std::string(i ? ", " : "") + "`" + known[i] + "`";
  return message;
}

// ---- Writing.

Json write_value(const std::string& v) { return v; }
Json write_value(bool v) { return v; }
Json write_value(std::uint32_t v) { return static_cast<std::uint64_t>(v); }
Json write_value(std::uint64_t v) { return v; }
Json write_value(SpanUnit v) { return std::string(unit_name(v)); }
Json write_value(ChannelKind v) { return std::string(kind_name(v)); }
Json write_value(const AgentWork& v) { return to_json(v); }
Json write_value(const Attachment& v) { return to_json(v); }
template <typename T> Json write_value(const std::optional<T>& v);
template <typename T> Json write_value(const std::vector<T>& v);
template <typename T> Json write_value(const T& record);

struct Writer {
  Json out = Json::object();
  template <typename T>
  void operator()(const char* name, const T& member) { out[name] = write_value(member); }
};

template <typename T> Json write_value(const std::optional<T>& v) { return v ? write_value(*v) : Json(nullptr); }
template <typename T> Json write_value(const std::vector<T>& v) {
  Json out = Json::array();
  for (const auto& item : v) out.push_back(write_value(item));
  return out;
}
template <typename T> Json write_value(const T& record) {
  Writer writer;
  fields::visit(writer, const_cast<T&>(record));  // the writer only reads
  return std::move(writer.out);
}

// ---- Reading.

vesk::Result<void> read_value(const Json& in, std::string& out);
vesk::Result<void> read_value(const Json& in, bool& out);
vesk::Result<void> read_value(const Json& in, std::uint32_t& out);
vesk::Result<void> read_value(const Json& in, std::uint64_t& out);
vesk::Result<void> read_value(const Json& in, SpanUnit& out);
vesk::Result<void> read_value(const Json& in, ChannelKind& out);
vesk::Result<void> read_value(const Json& in, AgentWork& out);
vesk::Result<void> read_value(const Json& in, Attachment& out);
template <typename T> vesk::Result<void> read_value(const Json& in, std::optional<T>& out);
template <typename T> vesk::Result<void> read_value(const Json& in, std::vector<T>& out);
template <typename T> vesk::Result<void> read_value(const Json& in, T& record);

std::string invalid_type(const Json& in, std::string_view expected) {
  return std::string("invalid type: ") + vesk::json::type_name(in) + ", expected " + std::string(expected);
}

vesk::Result<void> read_value(const Json& in, std::string& out) {
  if (!in.is_string()) return vesk::fail(invalid_type(in, "a string"));
  out = in.get<std::string>();
  return {};
}
vesk::Result<void> read_value(const Json& in, bool& out) {
  if (!in.is_boolean()) return vesk::fail(invalid_type(in, "a boolean"));
  out = in.get<bool>();
  return {};
}
vesk::Result<void> read_value(const Json& in, std::uint64_t& out) {
  if (in.is_number_unsigned()) out = in.get<std::uint64_t>();
  else if (in.is_number_integer() && in.get<std::int64_t>() >= 0) out = static_cast<std::uint64_t>(in.get<std::int64_t>());
  else return vesk::fail(invalid_type(in, "an unsigned integer"));
  return {};
}
vesk::Result<void> read_value(const Json& in, std::uint32_t& out) {
  std::uint64_t wide = 0;
  VESK_TRY(read_value(in, wide));
  if (wide > std::numeric_limits<std::uint32_t>::max()) {
    return vesk::fail("invalid value: " + std::to_string(wide) + ", expected an unsigned integer of 32 bits");
  }
  out = static_cast<std::uint32_t>(wide);
  return {};
}
vesk::Result<void> read_value(const Json& in, SpanUnit& out) {
  if (in == "Chars") out = SpanUnit::Chars;
  else if (in == "Bytes") out = SpanUnit::Bytes;
  else return vesk::fail(in.is_string() ? "unknown variant `" + in.get<std::string>() + "`, expected `Chars` or `Bytes`"
                                        : invalid_type(in, "enum SpanUnit"));
  return {};
}
vesk::Result<void> read_value(const Json& in, ChannelKind& out) {
  if (in == "Text") out = ChannelKind::Text;
  else if (in == "Voice") out = ChannelKind::Voice;
  else return vesk::fail(in.is_string() ? "unknown variant `" + in.get<std::string>() + "`, expected `Text` or `Voice`"
                                        : invalid_type(in, "enum ChannelKind"));
  return {};
}
vesk::Result<void> read_value(const Json& in, AgentWork& out) {
  out = VESK_TRY(work_from_json(in));
  return {};
}

template <typename T> constexpr bool is_optional = false;
template <typename T> constexpr bool is_optional<std::optional<T>> = true;

struct Reader {
  const Json& in;
  vesk::Result<void> status;
  template <typename T>
  void operator()(const char* name, T& member) {
    if (!status) return;
    auto it = in.find(name);
    bool absent = it == in.end() || it->is_null();
    if (absent) {
      if constexpr (!is_optional<T>) status = vesk::fail(std::string("missing field `") + name + "`");
      return;
    }
    if (auto read = read_value(*it, member); !read) {
      status = vesk::fail(std::move(read.error()).context(std::string("field `") + name + "`"));
    }
  }
};

template <typename T> vesk::Result<void> read_record(const Json& in, T& record, std::string_view what) {
  if (!in.is_object()) return vesk::fail(invalid_type(in, what));
  Reader reader{in, {}};
  fields::visit(reader, record);
  return reader.status;
}

template <typename T> vesk::Result<void> read_value(const Json& in, std::optional<T>& out) {
  if (in.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  VESK_TRY(read_value(in, value));
  out = std::move(value);
  return {};
}
template <typename T> vesk::Result<void> read_value(const Json& in, std::vector<T>& out) {
  if (!in.is_array()) return vesk::fail(invalid_type(in, "a sequence"));
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    T item{};
    VESK_TRY_CONTEXT(read_value(in[i], item), "element " + std::to_string(i));
    out.push_back(std::move(item));
  }
  return {};
}
template <typename T> vesk::Result<void> read_value(const Json& in, T& record) {
  return read_record(in, record, std::string("struct ") + record_name<T>());
}

template <std::size_t I = 0>
vesk::Result<Attachment> attachment_variant(const std::string& name, const Json& payload) {
  if constexpr (I == std::variant_size_v<Attachment>) {
    return vesk::fail(unknown_variant(name, kAttachmentNames));
  } else {
    if (name != kAttachmentNames[I]) return attachment_variant<I + 1>(name, payload);
    std::variant_alternative_t<I, Attachment> value;
    VESK_TRY_CONTEXT(read_record(payload, value, "struct variant Attachment::" + name), "variant " + name);
    return Attachment(std::move(value));
  }
}

vesk::Result<void> read_value(const Json& in, Attachment& out) {
  auto tagged = VESK_TRY(members::tagged(in, "Attachment"));
  out = VESK_TRY(attachment_variant(tagged.name, *tagged.payload));
  return {};
}

template <std::size_t I = 0>
vesk::Result<ChatAction> action_variant(const std::string& name, const Json& payload) {
  if constexpr (I == std::variant_size_v<ChatAction>) {
    return vesk::fail(unknown_variant(name, kVariantNames));
  } else {
    if (name != kVariantNames[I]) return action_variant<I + 1>(name, payload);
    std::variant_alternative_t<I, ChatAction> value;
    VESK_TRY_CONTEXT(read_record(payload, value, "struct variant ChatAction::" + name), "variant " + name);
    return ChatAction(std::move(value));
  }
}

// ---- Debug rendering.

std::string debug_value(const std::string& v) { return vesk::log::quoted(v); }
std::string debug_value(bool v) { return v ? "true" : "false"; }
std::string debug_value(std::uint32_t v) { return std::to_string(v); }
std::string debug_value(std::uint64_t v) { return std::to_string(v); }
std::string debug_value(SpanUnit v) { return std::string(unit_name(v)); }
std::string debug_value(ChannelKind v) { return std::string(kind_name(v)); }
std::string debug_value(const AgentWork& v) { return "AgentWork(" + to_json(v).dump() + ")"; }
std::string debug_value(const Attachment& v);
template <typename T> std::string debug_value(const std::optional<T>& v);
template <typename T> std::string debug_value(const std::vector<T>& v);
template <typename T> std::string debug_value(const T& record);

struct Debugger {
  std::string out;
  bool first = true;
  template <typename T>
  void operator()(const char* name, const T& member) {
    out += first ? " " : ", ";
    first = false;
    out += std::string(name) + ": " + debug_value(member);
  }
};

template <typename T> std::string debug_fields(const char* name, const T& record) {
  Debugger debugger;
  fields::visit(debugger, const_cast<T&>(record));  // the debugger only reads
  return std::string(name) + " {" + debugger.out + (debugger.first ? "}" : " }");
}

template <typename T> std::string debug_value(const std::optional<T>& v) {
  return v ? "Some(" + debug_value(*v) + ")" : "None";
}
template <typename T> std::string debug_value(const std::vector<T>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + debug_value(v[i]);
  return out + "]";
}
template <typename T> std::string debug_value(const T& record) { return debug_fields(record_name<T>(), record); }
std::string debug_value(const Attachment& v) {
  return std::visit([&](const auto& a) { return debug_fields(kAttachmentNames[v.index()], a); }, v);
}

}  // namespace

std::string_view variant_name(const ChatAction& action) { return kVariantNames[action.index()]; }

Json to_json(const ChatAction& action) {
  Json out = Json::object();
  std::visit([&](const auto& value) { out[kVariantNames[action.index()]] = write_value(value); }, action);
  return out;
}

std::string encode_action(const ChatAction& action) { return to_json(action).dump(); }

vesk::Result<ChatAction> action_from_json(const Json& json) {
  auto tagged = VESK_TRY(members::tagged(json, "ChatAction"));
  return action_variant(tagged.name, *tagged.payload);
}

vesk::Result<ChatAction> decode_action(std::string_view json_text) {
  auto json = VESK_TRY(vesk::json::parse_strict(json_text));
  return action_from_json(json);
}

std::string debug_render(const ChatAction& action) {
  return std::visit([&](const auto& value) { return debug_fields(kVariantNames[action.index()], value); }, action);
}

Json to_json(const Attachment& attachment) {
  Json out = Json::object();
  std::visit([&](const auto& value) { out[kAttachmentNames[attachment.index()]] = write_value(value); }, attachment);
  return out;
}

Json to_json(const ResourceRef& reference) { return write_value(reference); }

vesk::Result<Attachment> attachment_from_json(const Json& json) {
  Attachment out;
  VESK_TRY(read_value(json, out));
  return out;
}

vesk::Result<ResourceRef> reference_from_json(const Json& json) {
  ResourceRef out;
  VESK_TRY(read_value(json, out));
  return out;
}

}  // namespace chat
