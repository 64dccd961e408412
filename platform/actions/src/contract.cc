/*
 * Converts contracts and their parts between JSON and debug text, and maps permissions to numeric
 * levels. Plain enums travel as variant names looked up by position in fixed name tables; variants
 * with payloads are externally tagged, a bare name when there are no fields and a one-member
 * object {"Name": {fields}} otherwise. to_json writes exactly the forms contract_from_json
 * accepts, so a written contract reads back unchanged, and the reader lets members be left out or
 * unknown.
 */
#include "vesk_actions/contract.h"

#include <array>
#include <fmt/format.h>

#include "vesk/log.h"

namespace vesk_actions::contract {
namespace {

// Both reading and debug text use a name's index as the enum value, so each table's order must
// match its enum's values.
constexpr std::array<const char*, 6> kPermissionNames = {"None", "Read", "Comment", "Write", "Invite", "Admin"};
constexpr std::array<const char*, 5> kRiskNames = {"None", "Low", "Destructive", "Privileged", "Sensitive"};
constexpr std::array<const char*, 3> kRetryNames = {"Idempotent", "RetryWithInvocationId", "AtMostOnce"};

template <typename Enum, std::size_t N>
vesk::Result<Enum> enum_from_json(const Json& json, const std::array<const char*, N>& names, const char* what) {
  if (json.is_string()) {
    const auto& text = json.get_ref<const std::string&>();
    for (std::size_t i = 0; i < N; ++i) {
      if (text == names[i]) return static_cast<Enum>(i);
    }
    return vesk::fail(fmt::format("unknown {} {}", what, vesk::log::quoted(text)));
  }
  return vesk::fail(fmt::format("{} must be a variant name", what));
}

// The one member of an externally tagged value: {"Name": {fields}}.
struct Tagged {
  // Holds the variant name and, for the object form, a pointer to its payload; the bare-string
  // form leaves the pointer null.
  std::string name;
  const Json* fields = nullptr;
};

// Example: "Confirm" gives name Confirm with no fields, {"Phrase": {...}} gives Phrase with its
// payload, and an object with two members or a number gives nothing.
std::optional<Tagged> tagged(const Json& json) {
  if (json.is_string()) return Tagged{json.get<std::string>(), nullptr};
  if (json.is_object() && json.size() == 1) {
    auto it = json.begin();
    return Tagged{it.key(), &it.value()};
  }
  return std::nullopt;
}

vesk::Result<const Json*> field(const Tagged& t, const char* name) {
  // A bare-name variant or a payload that is not an object has no fields to look up.
  if (t.fields == nullptr || !t.fields->is_object()) {
    return vesk::fail(fmt::format("{} needs its fields", t.name));
  }
  auto it = t.fields->find(name);
  if (it == t.fields->end()) return vesk::fail(fmt::format("{} is missing the field {}", t.name, name));
  return &*it;
}

vesk::Result<bool> bool_field(const Tagged& t, const char* name) {
  auto f = VESK_TRY(field(t, name));
  if (!(f)->is_boolean()) return vesk::fail(fmt::format("{}.{} must be a boolean", t.name, name));
  return (f)->get<bool>();
}

vesk::Result<std::string> text_field(const Tagged& t, const char* name) {
  auto f = VESK_TRY(field(t, name));
  if (!(f)->is_string()) return vesk::fail(fmt::format("{}.{} must be a string", t.name, name));
  return (f)->get<std::string>();
}

vesk::Result<Confirmation> confirmation_from_json(const Json& json) {
  auto t = tagged(json);
  if (!t) return vesk::fail("confirmation must be a variant");
  // Fieldless variants are accepted only as bare names: {"None": {}} carries fields, so it falls
  // through and fails as an unknown confirmation.
  if (t->name == "None" && !t->fields) return Confirmation::none();
  if (t->name == "Confirm" && !t->fields) return Confirmation::confirm();
  if (t->name == "Phrase") {
    auto phrase = VESK_TRY(text_field(*t, "phrase"));
    return Confirmation::phrase(phrase);
  }
  return vesk::fail(fmt::format("unknown confirmation {}", vesk::log::quoted(t->name)));
}

vesk::Result<Execution> execution_from_json(const Json& json) {
  auto t = tagged(json);
  if (!t) return vesk::fail("execution must be a variant");
  if (t->name == "Immediate" && !t->fields) return Execution::immediate();
  if (t->name == "Background") {
    // Only the named fields are read; any other members of the payload are ignored.
    auto c = VESK_TRY(bool_field(*t, "cancellable"));
    return Execution::background(c);
  }
  if (t->name == "Streaming") {
    auto c = VESK_TRY(bool_field(*t, "cancellable"));
    auto schema = VESK_TRY(field(*t, "item_schema"));
    // The item schema is kept as whatever JSON value was given, without checking it.
    return Execution::streaming(c, *schema);
  }
  return vesk::fail(fmt::format("unknown execution {}", vesk::log::quoted(t->name)));
}

vesk::Result<ResultKind> result_from_json(const Json& json) {
  auto t = tagged(json);
  if (!t) return vesk::fail("result must be a variant");
  if (t->name == "None" && !t->fields) return ResultKind::none();
  if (t->name == "Job" && !t->fields) return ResultKind::job();
  if (t->name == "Json") {
    auto schema = VESK_TRY(field(*t, "schema"));
    return ResultKind::json(*schema);
  }
  if (t->name == "Resource") {
    auto kind = VESK_TRY(text_field(*t, "resource_kind"));
    return ResultKind::resource(kind);
  }
  return vesk::fail(fmt::format("unknown result {}", vesk::log::quoted(t->name)));
}

}  // namespace

// None and Read both need level 0; a value outside the listed cases gets the highest level, 4.
int required_level(Permission permission) {
  switch (permission) {
    case Permission::None:
    case Permission::Read: return 0;
    case Permission::Comment: return 1;
    case Permission::Write: return 2;
    case Permission::Invite: return 3;
    case Permission::Admin: return 4;
  }
  return 4;
}

// at() throws std::out_of_range for an enum value past the end of its name table.
std::string debug(Permission value) { return kPermissionNames.at(static_cast<std::size_t>(value)); }
std::string debug(Risk value) { return kRiskNames.at(static_cast<std::size_t>(value)); }
std::string debug(Retry value) { return kRetryNames.at(static_cast<std::size_t>(value)); }

std::string debug(const Confirmation& value) {
  struct V {
    std::string operator()(const Confirmation::None&) const { return "None"; }
    std::string operator()(const Confirmation::Confirm&) const { return "Confirm"; }
    std::string operator()(const Confirmation::Phrase& p) const {
      return "Phrase { phrase: " + vesk::log::quoted(p.phrase) + " }";
    }
  };
  return std::visit(V{}, value.value);
}

std::string debug(const Execution& value) {
  struct V {
    std::string operator()(const Execution::Immediate&) const { return "Immediate"; }
    std::string operator()(const Execution::Background& b) const {
      return fmt::format("Background {{ cancellable: {} }}", b.cancellable);
    }
    std::string operator()(const Execution::Streaming& s) const {
      return fmt::format("Streaming {{ cancellable: {}, item_schema: {} }}", s.cancellable, s.item_schema.dump());
    }
  };
  return std::visit(V{}, value.value);
}

std::string debug(const ResultKind& value) {
  struct V {
    std::string operator()(const ResultKind::None&) const { return "None"; }
    std::string operator()(const ResultKind::JsonResult& j) const {
      return fmt::format("Json {{ schema: {} }}", j.schema.dump());
    }
    std::string operator()(const ResultKind::Resource& r) const {
      return "Resource { resource_kind: " + vesk::log::quoted(r.resource_kind) + " }";
    }
    std::string operator()(const ResultKind::Job&) const { return "Job"; }
  };
  return std::visit(V{}, value.value);
}

// Doubled braces print literal braces through fmt; facets are quoted one by one and joined with
// commas.
std::string debug(const Contract& value) {
  std::string facets = "[";
  for (std::size_t i = 0; i < value.facets.size(); ++i) {
    if (i > 0) facets += ", ";
    facets += vesk::log::quoted(value.facets[i]);
  }
  facets += "]";
  return fmt::format(
      "Contract {{ permission: {}, risk: {}, confirmation: {}, retry: {}, reversible: {}, execution: {}, "
      "result: {}, facets: {} }}",
      debug(value.permission), debug(value.risk), debug(value.confirmation), debug(value.retry), value.reversible,
      debug(value.execution), debug(value.result), facets);
}

Json to_json(const Contract& c) {
  Json out = Json::object();
  out["permission"] = debug(c.permission);
  out["risk"] = debug(c.risk);
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Confirmation::Phrase>) {
          out["confirmation"] = Json{{"Phrase", Json{{"phrase", v.phrase}}}};
        } else {
          // For None and Confirm the debug text is just the variant name, which is the bare form
          // confirmation_from_json reads.
          out["confirmation"] = debug(c.confirmation);
        }
      },
      c.confirmation.value);
  out["retry"] = debug(c.retry);
  out["reversible"] = c.reversible;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Execution::Immediate>) {
          out["execution"] = "Immediate";
        } else if constexpr (std::is_same_v<T, Execution::Background>) {
          out["execution"] = Json{{"Background", Json{{"cancellable", v.cancellable}}}};
        } else {
          out["execution"] = Json{{"Streaming", Json{{"cancellable", v.cancellable}, {"item_schema", v.item_schema}}}};
        }
      },
      c.execution.value);
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ResultKind::JsonResult>) {
          out["result"] = Json{{"Json", Json{{"schema", v.schema}}}};
        } else if constexpr (std::is_same_v<T, ResultKind::Resource>) {
          // Example: a result Resource with kind "vesk.content" is written as {"Resource":
          // {"resource_kind": "vesk.content"}}.
          out["result"] = Json{{"Resource", Json{{"resource_kind", v.resource_kind}}}};
        } else {
          // None and Job debug to their bare names, the form result_from_json accepts for
          // fieldless variants.
          out["result"] = debug(c.result);
        }
      },
      c.result.value);
  out["facets"] = c.facets;
  return out;
}

vesk::Result<Contract> contract_from_json(const Json& json) {
  // Only named members are looked up, so members this reader does not know are ignored.
  if (!json.is_object()) return vesk::fail("a contract must be a JSON object");
  Contract c;
  auto member = [&](const char* name) -> const Json* {
    auto it = json.find(name);
    return it == json.end() ? nullptr : &*it;
  };
  // Members left out keep their defaults, so an older publisher's contract still reads.
  if (auto* m = member("permission")) {
    // The first member that fails to read ends the whole read; members before it are not returned.
    auto v = VESK_TRY(enum_from_json<Permission>(*m, kPermissionNames, "permission"));
    c.permission = v;
  }
  if (auto* m = member("risk")) {
    auto v = VESK_TRY(enum_from_json<Risk>(*m, kRiskNames, "risk"));
    c.risk = v;
  }
  if (auto* m = member("confirmation")) {
    auto v = VESK_TRY(confirmation_from_json(*m));
    c.confirmation = v;
  }
  if (auto* m = member("retry")) {
    auto v = VESK_TRY(enum_from_json<Retry>(*m, kRetryNames, "retry"));
    c.retry = v;
  }
  if (auto* m = member("reversible")) {
    if (!m->is_boolean()) return vesk::fail("reversible must be a boolean");
    c.reversible = m->get<bool>();
  }
  if (auto* m = member("execution")) {
    auto v = VESK_TRY(execution_from_json(*m));
    c.execution = v;
  }
  if (auto* m = member("result")) {
    auto v = VESK_TRY(result_from_json(*m));
    c.result = v;
  }
  if (auto* m = member("facets")) {
    // One non-string facet fails the whole contract rather than being skipped.
    if (!m->is_array()) return vesk::fail("facets must be an array of strings");
    for (const auto& f : *m) {
      if (!f.is_string()) return vesk::fail("facets must be an array of strings");
      c.facets.push_back(f.get<std::string>());
    }
  }
  return c;
}

}  // namespace vesk_actions::contract
