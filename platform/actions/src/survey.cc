/*
 * Flattens a tree of resources into one list of surveyed actions, and converts each entry to JSON
 * and back. survey walks the resources depth-first, in pre-order, with an explicit stack, and
 * record copies each action together with its owning resource's id, kind and label. to_json writes
 * the optional members only when they are set. surveyed_action_from_json reads that form back: an
 * absent or null optional member counts as unset, and the first member of the wrong kind ends the
 * read with an error that carries context.
 */
#include <fmt/format.h>

#include "vesk_actions/door.h"

namespace vesk_actions::door {
namespace {

// contract takes the value that effective_contract() returns. Every other member is copied from
// the resource or the action as it stands.
SurveyedAction record(const Resource& r, const ActionSpec& a) {
  SurveyedAction s;
  s.resource_id = r.id;
  s.resource_kind = r.kind;
  s.resource_label = r.label;
  s.action_id = a.id;
  s.action_label = a.label;
  s.description = a.description;
  s.availability = a.availability;
  s.contract = a.effective_contract();
  s.parameters = a.parameters;
  s.note = a.note;
  s.argument_prompt = a.argument_prompt;
  s.content_binding = a.content_binding;
  s.destructive = a.is_destructive;
  s.result_kind = a.result_kind;
  s.changes_document = a.changes_document;
  return s;
}

// An absent member and a null member both fail here, because these members are required.
vesk::Result<std::string> text_member(const Json& json, const char* name) {
  auto it = json.find(name);
  if (it == json.end() || !it->is_string()) return vesk::fail(fmt::format("`{}` must be a string", name));
  return it->get<std::string>();
}

// An absent or null member reads as an empty optional. Only a present value that is not a string
// is an error.
vesk::Result<std::optional<std::string>> optional_text_member(const Json& json, const char* name) {
  auto it = json.find(name);
  if (it == json.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return vesk::fail(fmt::format("`{}` must be a string", name));
  return std::optional<std::string>(it->get<std::string>());
}

// An absent or null flag reads as false, so an older or smaller document still loads.
vesk::Result<bool> bool_member(const Json& json, const char* name) {
  auto it = json.find(name);
  if (it == json.end() || it->is_null()) return false;
  if (!it->is_boolean()) return vesk::fail(fmt::format("`{}` must be a boolean", name));
  return it->get<bool>();
}

}  // namespace

// Roots are pushed in reverse so the first root is popped first. Children are pushed in reverse so
// they are visited in order, before the next sibling. For roots A (children A1, A2) and B, the
// visit order is A, A1, A2, B. A resource's own actions come before its children's.
std::vector<SurveyedAction> survey(std::span<const Resource> resources) {
  std::vector<SurveyedAction> out;
  std::vector<const Resource*> stack;
  for (auto it = resources.rbegin(); it != resources.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    const Resource* r = stack.back();
    stack.pop_back();
    for (const auto& a : r->actions) out.push_back(record(*r, a));
    for (auto it = r->children.rbegin(); it != r->children.rend(); ++it) stack.push_back(&*it);
  }
  return out;
}

std::vector<SurveyedAction> survey(const ActionRegistry& registry) { return survey(registry.resources()); }

// description, contract, parameters, destructive and changes_document are always written, even
// when empty or false. The optional members are left out when unset.
Json to_json(const SurveyedAction& s) {
  Json out = Json::object();
  out["resource_id"] = s.resource_id;
  out["resource_kind"] = s.resource_kind;
  out["resource_label"] = s.resource_label;
  out["action_id"] = s.action_id;
  out["action_label"] = s.action_label;
  out["description"] = s.description;
  if (s.availability) out["availability"] = Json{{"code", s.availability->code}, {"message", s.availability->message}};
  out["contract"] = contract::to_json(s.contract);
  Json params = Json::array();
  for (const auto& p : s.parameters) params.push_back(params::to_json(p));
  out["parameters"] = std::move(params);
  if (s.note) out["note"] = *s.note;
  if (s.argument_prompt) out["argument_prompt"] = *s.argument_prompt;
  if (s.content_binding) {
    out["content_binding"] = Json{{"name", s.content_binding->name},
                                  {"description", s.content_binding->description},
                                  {"from_previous_step", s.content_binding->from_previous_step}};
  }
  out["destructive"] = s.destructive;
  if (s.result_kind) out["result_kind"] = *s.result_kind;
  out["changes_document"] = s.changes_document;
  return out;
}

vesk::Result<SurveyedAction> surveyed_action_from_json(const Json& json) {
  if (!json.is_object()) return vesk::fail("a published action must be a JSON object");
  SurveyedAction s;
  // Every error returned below passes through this lambda, so each one carries the context "read a
  // published action".
  auto fail = [](vesk::Error e) { return std::unexpected(std::move(e).context("read a published action")); };
  // The five identity strings are required; the first one that is missing or not a string ends the
  // read.
  for (auto [field, name] : {std::pair{&s.resource_id, "resource_id"}, std::pair{&s.resource_kind, "resource_kind"},
                             std::pair{&s.resource_label, "resource_label"}, std::pair{&s.action_id, "action_id"},
                             std::pair{&s.action_label, "action_label"}}) {
    auto t = text_member(json, name);
    if (!t) return fail(t.error());
    *field = std::move(*t);
  }
  auto description = optional_text_member(json, "description");
  if (!description) return fail(description.error());
  // A missing description reads back as "", which matches what to_json writes for an empty one.
  s.description = description->value_or("");
  // A null availability means available. When present, both code and message must be strings.
  if (auto it = json.find("availability"); it != json.end() && !it->is_null()) {
    if (!it->is_object()) return fail(vesk::Error("`availability` must be an object"));
    auto code = text_member(*it, "code");
    if (!code) return fail(code.error());
    auto message = text_member(*it, "message");
    if (!message) return fail(message.error());
    s.availability = Unavailable{*code, *message};
  }
  if (auto it = json.find("contract"); it != json.end() && !it->is_null()) {
    auto c = contract::contract_from_json(*it);
    if (!c) return fail(c.error());
    s.contract = std::move(*c);
  }
  // A missing or null parameters list leaves the action with none. A parameter that fails to read
  // rejects the whole action.
  if (auto it = json.find("parameters"); it != json.end() && !it->is_null()) {
    if (!it->is_array()) return fail(vesk::Error("`parameters` must be an array"));
    for (const auto& p : *it) {
      auto param = params::param_from_json(p);
      if (!param) return fail(param.error());
      s.parameters.push_back(std::move(*param));
    }
  }
  for (auto [field, name] : {std::pair{&s.note, "note"}, std::pair{&s.argument_prompt, "argument_prompt"},
                             std::pair{&s.result_kind, "result_kind"}}) {
    auto t = optional_text_member(json, name);
    if (!t) return fail(t.error());
    *field = std::move(*t);
  }
  // Every member of a binding is optional: {} reads as an empty name and description with
  // from_previous_step false.
  if (auto it = json.find("content_binding"); it != json.end() && !it->is_null()) {
    if (!it->is_object()) return fail(vesk::Error("`content_binding` must be an object"));
    ContentBinding b;
    auto name = optional_text_member(*it, "name");
    if (!name) return fail(name.error());
    b.name = name->value_or("");
    auto text = optional_text_member(*it, "description");
    if (!text) return fail(text.error());
    b.description = text->value_or("");
    auto flag = bool_member(*it, "from_previous_step");
    if (!flag) return fail(flag.error());
    b.from_previous_step = *flag;
    s.content_binding = std::move(b);
  }
  auto destructive = bool_member(json, "destructive");
  if (!destructive) return fail(destructive.error());
  s.destructive = *destructive;
  auto changes = bool_member(json, "changes_document");
  if (!changes) return fail(changes.error());
  s.changes_document = *changes;
  return s;
}

}  // namespace vesk_actions::door
