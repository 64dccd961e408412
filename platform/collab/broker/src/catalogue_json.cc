/*
 * Converts the broker's catalogue between JSON text and ProviderRecord values, both directions.
 * Reading parses the text strictly under a byte and depth limit, then walks it with one reader per
 * record type, each building on the member and type helpers; every helper takes the path of the
 * value it looks at, such as providers[2].actions[0].contract.risk, so the first mismatch is
 * reported with its exact place and reading stops there. Enumerations are spelled as names from
 * fixed tables, and variants as a bare name or a one-member object holding their fields. Writing
 * produces the same shapes, so written output reads back.
 */
#include "vesk_ui/catalogue_json.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vesk/json.h"
#include "vesk/log.h"

namespace vesk_ui {
namespace {

using Json = vesk::json::Json;

// The position of each name is the enumeration's numeric value: read_name casts the index to the
// enum and name_of indexes by the enum, so these tables must list names in the enums' declared
// order.
constexpr std::array<std::string_view, 6> kPermissionNames = {"None", "Read", "Comment", "Write", "Invite", "Admin"};
constexpr std::array<std::string_view, 5> kRiskNames = {"None", "Low", "Destructive", "Privileged", "Sensitive"};
constexpr std::array<std::string_view, 3> kRetryNames = {"Idempotent", "RetryWithInvocationId", "AtMostOnce"};
constexpr std::array<std::string_view, 9> kParameterKindNames = {"Text",   "Integer",  "Number",   "Boolean", "Object",
                                                                 "Array",  "Resource", "Datetime", "Secret"};

// ---- Reading ----------------------------------------------------------------------------------

std::unexpected<vesk::Error> refuse(const std::string& path, std::string_view problem) {
  // Every reading failure goes through here, so messages always begin with the path of the
  // offending value.
  return vesk::fail(path + ": " + std::string(problem));
}

// Lists names for error texts, e.g. kRetryNames gives "Idempotent, RetryWithInvocationId,
// AtMostOnce".
std::string joined(std::span<const std::string_view> names) {
  std::string out;
  for (auto name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

std::string quote_text(std::string_view text) { return vesk::log::quoted(text); }

vesk::Result<void> expect_type(const Json& value, const std::string& path, Json::value_t type, const char* what) {
  // A present null member also fails here, since null is its own type; only optional() treats null
  // as absent.
  if (value.type() != type) return refuse(path, std::string("must be ") + what + ", not " + vesk::json::type_name(value));
  return {};
}

// An object whose members are read by name; every member it has must be one of `known`.
vesk::Result<void> expect_object(const Json& value, const std::string& path,
                                 std::initializer_list<std::string_view> known) {
  VESK_TRY(expect_type(value, path, Json::value_t::object, "an object"));
  // Only unknown members are refused here; whether the needed members are present is left to
  // required() in each reader.
  for (auto it = value.begin(); it != value.end(); ++it) {
    bool listed = false;
    for (auto name : known) listed = listed || it.key() == name;
    if (!listed) return refuse(path, "has no member " + quote_text(it.key()));
  }
  return {};
}

std::string member_path(const std::string& path, std::string_view name) { return path + "." + std::string(name); }
std::string index_path(const std::string& path, std::size_t index) { return path + "[" + std::to_string(index) + "]"; }

// Presence only: a member set to null is returned and then fails the type check of whatever reads
// it.
vesk::Result<const Json*> required(const Json& object, const std::string& path, std::string_view name) {
  auto it = object.find(std::string(name));
  if (it == object.end()) return refuse(path, "is missing the member " + quote_text(name));
  return &*it;
}

// nullptr when the member is absent or null.
const Json* optional(const Json& object, std::string_view name) {
  // Absent and null are treated alike, so "note": null reads as no note.
  auto it = object.find(std::string(name));
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

vesk::Result<std::string> read_text(const Json& value, const std::string& path) {
  VESK_TRY(expect_type(value, path, Json::value_t::string, "a string"));
  return value.get<std::string>();
}

vesk::Result<bool> read_bool(const Json& value, const std::string& path) {
  VESK_TRY(expect_type(value, path, Json::value_t::boolean, "true or false"));
  return value.get<bool>();
}

vesk::Result<std::string> text_member(const Json& object, const std::string& path, std::string_view name) {
  const Json* value = VESK_TRY(required(object, path, name));
  return read_text(*value, member_path(path, name));
}

vesk::Result<bool> bool_member(const Json& object, const std::string& path, std::string_view name) {
  const Json* value = VESK_TRY(required(object, path, name));
  return read_bool(*value, member_path(path, name));
}

template <typename Enum, std::size_t N>
vesk::Result<Enum> read_name(const Json& value, const std::string& path, const std::array<std::string_view, N>& names,
                             std::string_view what) {
  // Compares the whole word exactly and case-sensitively; "none" is refused, "None" matches index
  // 0.
  auto word = VESK_TRY(read_text(value, path));
  for (std::size_t i = 0; i < N; ++i) {
    if (word == names[i]) return static_cast<Enum>(i);
  }
  return refuse(path, "unknown " + std::string(what) + " " + quote_text(word) + "; one of " + joined(names));
}

template <typename Enum, std::size_t N>
vesk::Result<Enum> name_member(const Json& object, const std::string& path, std::string_view name,
                               const std::array<std::string_view, N>& names) {
  const Json* value = VESK_TRY(required(object, path, name));
  // The member name doubles as the kind word in the error, as in "unknown risk ...".
  return read_name<Enum>(*value, member_path(path, name), names, name);
}

// A variant value: a bare name ("None"), or {"Name": {fields}} for the variants that have fields.
struct Tagged {
  // Holds exactly one name from the bare or with_fields list passed to read_tagged.
  std::string name;
  // Not yet checked to be an object; each caller passes it to expect_object, which does that
  // check.
  const Json* fields = nullptr;  // an object; nullptr for a bare name
  std::string fields_path;
};

vesk::Result<Tagged> read_tagged(const Json& value, const std::string& path, std::string_view what,
                                 std::initializer_list<std::string_view> bare,
                                 std::initializer_list<std::string_view> with_fields) {
  // The full list of accepted names, bare ones first, used only in the "unknown" error texts.
  std::string all;
  for (auto names : {bare, with_fields}) {
    for (auto name : names) all += (all.empty() ? "" : ", ") + std::string(name);
  }
  auto is_one_of = [](std::string_view name, std::initializer_list<std::string_view> names) {
    for (auto n : names) {
      if (n == name) return true;
    }
    return false;
  };
  if (value.is_string()) {
    const auto& name = value.get_ref<const std::string&>();
    if (is_one_of(name, bare)) return Tagged{name, nullptr, {}};
    // A name that needs fields, given bare, gets its own message showing the object form rather
    // than a plain "unknown".
    if (is_one_of(name, with_fields)) return refuse(path, name + " needs its fields: {" + quote_text(name) + ": {...}}");
    return refuse(path, "unknown " + std::string(what) + " " + quote_text(name) + "; one of " + all);
  }
  // Exactly one member is required, so {"Background": {...}, "Streaming": {...}} is refused before
  // any name is looked at.
  if (!value.is_object() || value.size() != 1) {
    return refuse(path, "must be a " + std::string(what) + " name or an object of one member naming it");
  }
  auto it = value.begin();
  if (!is_one_of(it.key(), with_fields)) {
    // The reverse mistake, e.g. {"Confirm": {}}, is told to use the bare name.
    if (is_one_of(it.key(), bare)) return refuse(path, it.key() + " has no fields: write it as " + quote_text(it.key()));
    return refuse(path, "unknown " + std::string(what) + " " + quote_text(it.key()) + "; one of " + all);
  }
  return Tagged{it.key(), &it.value(), member_path(path, it.key())};
}

vesk::Result<Outcome> read_outcome(const Json& value, const std::string& path) {
  VESK_TRY(expect_object(value, path, {"code", "message"}));
  auto code = VESK_TRY(text_member(value, path, "code"));
  auto message = VESK_TRY(text_member(value, path, "message"));
  return Outcome{std::move(code), std::move(message)};
}

vesk::Result<Confirmation> read_confirmation(const Json& value, const std::string& path) {
  auto tag = VESK_TRY(read_tagged(value, path, "confirmation", {"None", "Confirm"}, {"Phrase"}));
  if (tag.name == "None") return confirmation::None{};
  if (tag.name == "Confirm") return confirmation::Confirm{};
  // Only "Phrase" remains, since read_tagged admits no other name here.
  VESK_TRY(expect_object(*tag.fields, tag.fields_path, {"phrase"}));
  auto phrase = VESK_TRY(text_member(*tag.fields, tag.fields_path, "phrase"));
  return confirmation::Phrase{std::move(phrase)};
}

vesk::Result<Execution> read_execution(const Json& value, const std::string& path) {
  auto tag = VESK_TRY(read_tagged(value, path, "execution", {"Immediate"}, {"Background", "Streaming"}));
  if (tag.name == "Immediate") return execution::Immediate{};
  if (tag.name == "Background") {
    VESK_TRY(expect_object(*tag.fields, tag.fields_path, {"cancellable"}));
    auto cancellable = VESK_TRY(bool_member(*tag.fields, tag.fields_path, "cancellable"));
    return execution::Background{cancellable};
  }
  // Reached only for "Streaming", the one name left after Immediate and Background.
  VESK_TRY(expect_object(*tag.fields, tag.fields_path, {"cancellable", "item_schema"}));
  auto cancellable = VESK_TRY(bool_member(*tag.fields, tag.fields_path, "cancellable"));
  // The schema may be any JSON value; it is kept as compact text from dump(), not interpreted.
  const Json* schema = VESK_TRY(required(*tag.fields, tag.fields_path, "item_schema"));
  return execution::Streaming{cancellable, schema->dump()};
}

vesk::Result<ResultKind> read_result(const Json& value, const std::string& path) {
  auto tag = VESK_TRY(read_tagged(value, path, "result", {"None", "Job"}, {"Json", "Resource"}));
  if (tag.name == "None") return result::None{};
  if (tag.name == "Job") return result::Job{};
  if (tag.name == "Json") {
    VESK_TRY(expect_object(*tag.fields, tag.fields_path, {"schema"}));
    const Json* schema = VESK_TRY(required(*tag.fields, tag.fields_path, "schema"));
    // Like the streaming item schema, any JSON value is accepted and stored as its text.
    return result::Json{schema->dump()};
  }
  // Reached only for "Resource".
  VESK_TRY(expect_object(*tag.fields, tag.fields_path, {"resource_kind"}));
  auto kind = VESK_TRY(text_member(*tag.fields, tag.fields_path, "resource_kind"));
  return result::Resource{std::move(kind)};
}

vesk::Result<Contract> read_contract(const Json& value, const std::string& path) {
  VESK_TRY(expect_object(value, path,
                         {"permission", "risk", "confirmation", "retry", "reversible", "execution", "result"}));
  Contract contract;
  // Members are read in this fixed order, so when several are wrong the error names the first of
  // them in this sequence, not in document order.
  contract.permission = VESK_TRY(name_member<Permission>(value, path, "permission", kPermissionNames));
  contract.risk = VESK_TRY(name_member<Risk>(value, path, "risk", kRiskNames));
  const Json* confirmation = VESK_TRY(required(value, path, "confirmation"));
  contract.confirmation = VESK_TRY(read_confirmation(*confirmation, member_path(path, "confirmation")));
  contract.retry = VESK_TRY(name_member<Retry>(value, path, "retry", kRetryNames));
  contract.reversible = VESK_TRY(bool_member(value, path, "reversible"));
  const Json* execution = VESK_TRY(required(value, path, "execution"));
  contract.execution = VESK_TRY(read_execution(*execution, member_path(path, "execution")));
  const Json* result = VESK_TRY(required(value, path, "result"));
  contract.result = VESK_TRY(read_result(*result, member_path(path, "result")));
  return contract;
}

// The members of an optional array (absent or null: none), each read by `read_one`.
template <typename T, typename ReadOne>
vesk::Result<std::vector<T>> array_member(const Json& object, const std::string& path, std::string_view name,
                                          bool is_required, ReadOne read_one) {
  // A required list must be present, though null passes that check and then fails as not an array;
  // an optional list that is absent or null yields an empty vector.
  const Json* list = nullptr;
  if (is_required) {
    list = VESK_TRY(required(object, path, name));
  } else {
    list = optional(object, name);
  }
  std::vector<T> out;
  if (list == nullptr) return out;
  const std::string list_path = member_path(path, name);
  VESK_TRY(expect_type(*list, list_path, Json::value_t::array, "an array"));
  out.reserve(list->size());  // the parsed array already holds that many values
  for (std::size_t i = 0; i < list->size(); ++i) {
    // The first element that fails ends the read; its error path carries the index, e.g.
    // actions[3].
    auto one = VESK_TRY(read_one((*list)[i], index_path(list_path, i)));
    out.push_back(std::move(one));
  }
  return out;
}

vesk::Result<Parameter> read_parameter(const Json& value, const std::string& path) {
  // choices and constraints are optional; the other four members must be present.
  VESK_TRY(expect_object(value, path, {"name", "kind", "required", "description", "choices", "constraints"}));
  Parameter parameter;
  parameter.name = VESK_TRY(text_member(value, path, "name"));
  parameter.kind = VESK_TRY(name_member<ParameterKind>(value, path, "kind", kParameterKindNames));
  parameter.required = VESK_TRY(bool_member(value, path, "required"));
  parameter.description = VESK_TRY(text_member(value, path, "description"));
  // Each choice must be a string; any other element fails with its indexed path.
  parameter.choices = VESK_TRY(array_member<std::string>(value, path, "choices", false, read_text));
  // Any JSON value is accepted as constraints and kept as its text.
  if (const Json* constraints = optional(value, "constraints")) parameter.constraints_json = constraints->dump();
  return parameter;
}

vesk::Result<ContentBinding> read_content_binding(const Json& value, const std::string& path) {
  VESK_TRY(expect_object(value, path, {"description", "produced_content"}));
  auto description = VESK_TRY(text_member(value, path, "description"));
  auto produced = VESK_TRY(bool_member(value, path, "produced_content"));
  return ContentBinding{std::move(description), produced};
}

vesk::Result<PublishedAction> read_action(const Json& value, const std::string& path) {
  VESK_TRY(expect_object(value, path,
                         {"resource_id", "action_id", "resource_kind", "resource_label", "action_label", "unavailable",
                          "contract", "parameters", "note", "content_binding"}));
  PublishedAction action;
  action.resource_id = VESK_TRY(text_member(value, path, "resource_id"));
  action.action_id = VESK_TRY(text_member(value, path, "action_id"));
  action.resource_kind = VESK_TRY(text_member(value, path, "resource_kind"));
  action.resource_label = VESK_TRY(text_member(value, path, "resource_label"));
  action.action_label = VESK_TRY(text_member(value, path, "action_label"));
  // unavailable, note and content_binding may each be absent or null, which leaves the field
  // unset.
  if (const Json* unavailable = optional(value, "unavailable")) {
    action.unavailable = VESK_TRY(read_outcome(*unavailable, member_path(path, "unavailable")));
  }
  const Json* contract = VESK_TRY(required(value, path, "contract"));
  action.contract = VESK_TRY(read_contract(*contract, member_path(path, "contract")));
  // An absent or null parameters member reads as an action without parameters.
  action.parameters = VESK_TRY(array_member<Parameter>(value, path, "parameters", false, read_parameter));
  if (const Json* note = optional(value, "note")) action.note = VESK_TRY(read_text(*note, member_path(path, "note")));
  if (const Json* binding = optional(value, "content_binding")) {
    action.content_binding = VESK_TRY(read_content_binding(*binding, member_path(path, "content_binding")));
  }
  return action;
}

vesk::Result<std::uint64_t> read_route(const Json& value, const std::string& path) {
  // Zero is accepted; only values the parser stored as unsigned integers pass.
  if (!value.is_number_unsigned()) {
    // A negative number reads as signed, one past 2^64 - 1 or with a fraction as floating point.
    return refuse(path, std::string("must be an unsigned 64-bit integer, not ") +
                            (value.is_number() ? value.dump() : vesk::json::type_name(value)));
  }
  return value.get<std::uint64_t>();
}

vesk::Result<ProviderRecord> read_provider(const Json& value, const std::string& path) {
  VESK_TRY(expect_object(value, path, {"application", "route", "live", "actions"}));
  ProviderRecord provider;
  provider.application = VESK_TRY(text_member(value, path, "application"));
  const Json* route = VESK_TRY(required(value, path, "route"));
  provider.route_number = VESK_TRY(read_route(*route, member_path(path, "route")));
  provider.live = VESK_TRY(bool_member(value, path, "live"));
  // Unlike parameters, a provider's actions member must be present and an array, even when empty.
  provider.actions = VESK_TRY(array_member<PublishedAction>(value, path, "actions", true, read_action));
  return provider;
}

// ---- Writing ----------------------------------------------------------------------------------

template <typename Enum, std::size_t N>
Json name_of(Enum value, const std::array<std::string_view, N>& names) {
  // An enum value with no table entry is written as null rather than read out of bounds; reading
  // that null back fails.
  auto index = static_cast<std::size_t>(value);
  return index < N ? Json(std::string(names[index])) : Json(nullptr);
}

Json one_member(std::string_view name, Json fields) {
  Json out = Json::object();
  out[std::string(name)] = std::move(fields);
  return out;
}

// Any alternative other than Confirm and Phrase is written as "None".
Json write_confirmation(const Confirmation& confirmation) {
  if (std::holds_alternative<confirmation::Confirm>(confirmation)) return "Confirm";
  if (const auto* phrase = std::get_if<confirmation::Phrase>(&confirmation)) {
    return one_member("Phrase", Json{{"phrase", phrase->phrase}});
  }
  return "None";
}

Json write_execution(const Execution& execution) {
  if (const auto* background = std::get_if<execution::Background>(&execution)) {
    return one_member("Background", Json{{"cancellable", background->cancellable}});
  }
  if (const auto* streaming = std::get_if<execution::Streaming>(&execution)) {
    Json fields = Json::object();
    fields["cancellable"] = streaming->cancellable;
    // The stored text is parsed back so the schema appears as JSON, not as a quoted string.
    fields["item_schema"] = embedded_json(streaming->item_schema_json);
    return one_member("Streaming", std::move(fields));
  }
  return "Immediate";
}

Json write_result(const ResultKind& kind) {
  if (const auto* json = std::get_if<result::Json>(&kind)) {
    return one_member("Json", Json{{"schema", embedded_json(json->schema_json)}});
  }
  if (const auto* resource = std::get_if<result::Resource>(&kind)) {
    return one_member("Resource", Json{{"resource_kind", resource->resource_kind}});
  }
  // Json and Resource are tested first; anything other than Job then falls through to "None".
  if (std::holds_alternative<result::Job>(kind)) return "Job";
  return "None";
}

Json write_contract(const Contract& contract) {
  Json out = Json::object();
  out["permission"] = name_of(contract.permission, kPermissionNames);
  out["risk"] = name_of(contract.risk, kRiskNames);
  out["confirmation"] = write_confirmation(contract.confirmation);
  out["retry"] = name_of(contract.retry, kRetryNames);
  out["reversible"] = contract.reversible;
  out["execution"] = write_execution(contract.execution);
  out["result"] = write_result(contract.result);
  return out;
}

Json write_parameter(const Parameter& parameter) {
  Json out = Json::object();
  out["name"] = parameter.name;
  out["kind"] = name_of(parameter.kind, kParameterKindNames);
  out["required"] = parameter.required;
  out["description"] = parameter.description;
  // Always written, as an empty array when there are no choices, which reading accepts.
  out["choices"] = parameter.choices;
  // Left out when unset, matching the optional read.
  if (parameter.constraints_json) out["constraints"] = embedded_json(*parameter.constraints_json);
  return out;
}

Json write_action(const PublishedAction& action) {
  Json out = Json::object();
  out["resource_id"] = action.resource_id;
  out["action_id"] = action.action_id;
  out["resource_kind"] = action.resource_kind;
  out["resource_label"] = action.resource_label;
  out["action_label"] = action.action_label;
  // Written as the object read_outcome expects, with code and message.
  if (action.unavailable) out["unavailable"] = Json{{"code", action.unavailable->code}, {"message", action.unavailable->message}};
  out["contract"] = write_contract(action.contract);
  // Written as an array even when empty, though reading also accepts it absent.
  Json parameters = Json::array();
  for (const auto& parameter : action.parameters) parameters.push_back(write_parameter(parameter));
  out["parameters"] = std::move(parameters);
  if (action.note) out["note"] = *action.note;
  if (action.content_binding) {
    Json binding = Json::object();
    binding["description"] = action.content_binding->description;
    binding["produced_content"] = action.content_binding->produced_content;
    out["content_binding"] = std::move(binding);
  }
  return out;
}

Json write_provider(const ProviderRecord& provider) {
  Json out = Json::object();
  out["application"] = provider.application;
  // Written as a JSON unsigned integer, which read_route accepts.
  out["route"] = provider.route_number;
  out["live"] = provider.live;
  Json actions = Json::array();
  // Always an array, as read_provider requires for actions.
  for (const auto& action : provider.actions) actions.push_back(write_action(action));
  out["actions"] = std::move(actions);
  return out;
}

}  // namespace

// Parses stored JSON text under the catalogue limits; text that fails the strict parse, for
// instance by exceeding those limits, is written as null rather than failing the whole catalogue.
Json embedded_json(std::string_view json_text) {
  // The same limits as providers_from_json, so embedded text over the catalogue limits is written
  // as null.
  auto value = vesk::json::parse_strict(json_text, {.max_bytes = kMaxCatalogueJsonBytes, .max_depth = kMaxCatalogueJsonDepth});
  return value ? std::move(*value) : Json(nullptr);
}

vesk::Result<std::vector<ProviderRecord>> providers_from_json(std::string_view json_text) {
  // A parse failure carries this context; the limits apply to the whole text before any record is
  // looked at.
  auto json = VESK_TRY_CONTEXT(
      vesk::json::parse_strict(json_text, {.max_bytes = kMaxCatalogueJsonBytes, .max_depth = kMaxCatalogueJsonDepth}),
      "read the broker catalogue as JSON");
  // Root of every error path, so the second provider's fault reads as providers[1]...
  const std::string path = "providers";
  VESK_TRY(expect_type(json, path, Json::value_t::array, "an array of provider records"));
  std::vector<ProviderRecord> providers;
  // Sized from the parsed array, which already holds that many elements.
  providers.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    // Stops at the first bad provider; none of the records read so far is returned.
    auto provider = VESK_TRY(read_provider(json[i], index_path(path, i)));
    providers.push_back(std::move(provider));
  }
  return providers;
}

std::string providers_to_json(const std::vector<ProviderRecord>& providers) {
  Json out = Json::array();
  // The output keeps array order, so providers appear as given.
  for (const auto& provider : providers) out.push_back(write_provider(provider));
  // Texts from the wire are not checked for UTF-8; a stray byte is shown as U+FFFD, never thrown.
  return out.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vesk_ui
