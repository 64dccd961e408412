// Drives the agent's chat adapter for the interop test:
//   catalogue IN VALUE            prints the short name of the application that claims the document
//                                 (null when none does) and, when it is the chat application, its
//                                 catalogue tree: each resource with its actions, each action's
//                                 parameters, destructive mark and what its builder makes of
//                                 {"value": VALUE} (of no arguments when it takes no `value`)
//   apply IN ACTIONS OUT ACTOR    applies each chat action of a JSON array to its own copy of IN,
//                                 through the decoder the chat adapter registers, in one change, and
//                                 writes that copy to OUT-<index>.automerge; prints one entry per
//                                 action: "applied" or the error
//   act IN ACTIONS OUT ACTOR      applies the chat actions of a JSON array one after another, each
//                                 in its own change, to IN and writes the result to OUT; prints the
//                                 outcomes as `apply` does
//   merge IN OTHER OUT            merges OTHER into IN, writes the result to OUT and prints what the
//                                 chat adapter's readers read of it: channels, categories, people,
//                                 each channel's messages and each voice channel's call
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "adapters/app_adapter.h"
#include "automerge/document.h"
#include "chat/action_json.h"
#include "chat/document.h"
#include "vesk/json.h"
#include "vesk_actions/params.h"
#include "driver_files.h"

namespace {

using interop_driver::read_file;
using interop_driver::write_file;
using interop_driver::fail;

using vesk::json::Json;

bool takes_value(const vesk_actions::ActionSpec& spec) {
  for (const auto& parameter : spec.parameters)
    if (parameter.name == "value") return true;
  return false;
}

Json built_json(const vesk_actions::ActionSpec& spec, const std::string& value) {
  Json arguments = Json::object();
  if (takes_value(spec)) arguments["value"] = value;
  auto bound = vesk_actions::ActionArgs::bind_json(spec.parameters, arguments);
  if (!bound) return Json{{"bind_error", bound.error().display()}};
  const auto built = spec.build(*bound);
  if (built.is_failure()) return Json{{"failure", built.failure_value().code}};
  auto parsed = vesk::json::parse_strict(built.encoded_value().json);
  return Json{{"kind", built.encoded_value().kind},
              {"value", parsed ? *parsed : Json(built.encoded_value().json)}};
}

Json resource_json(const vesk_actions::Resource& resource, const std::string& value) {
  Json actions = Json::array();
  for (const auto& spec : resource.actions) {
    Json parameters = Json::array();
    for (const auto& parameter : spec.parameters) parameters.push_back(vesk_actions::params::to_json(parameter));
    actions.push_back(Json{{"id", spec.id},
                           {"label", spec.label},
                           {"destructive", spec.is_destructive},
                           {"parameters", std::move(parameters)},
                           {"built", built_json(spec, value)}});
  }
  Json children = Json::array();
  for (const auto& child : resource.children) children.push_back(resource_json(child, value));
  return Json{{"id", resource.id},
              {"kind", resource.kind},
              {"label", resource.label},
              {"actions", std::move(actions)},
              {"children", std::move(children)}};
}

int catalogue(const std::string& in, const std::string& value) {
  auto doc = automerge::Document::load(read_file(in));
  if (!doc) return fail(doc.error().display_chain());
  const auto* adapter = vesk_agent::adapters::claim(*doc);
  Json out = Json::object();
  out["claimed_by"] = adapter ? Json(adapter->short_name) : Json(nullptr);
  Json resources = Json::array();
  if (adapter && adapter->short_name == "chat") {
    for (const auto& resource : adapter->catalogue({}, *doc)) resources.push_back(resource_json(resource, value));
  }
  out["resources"] = std::move(resources);
  std::cout << out.dump() << "\n";
  return 0;
}

// Applies one chat action to `doc` through the adapter's decoder, in one change.
std::string apply_to(automerge::Document& doc, const std::string& action_text) {
  const auto* adapter = vesk_agent::adapters::claim(doc);
  if (adapter == nullptr || adapter->short_name != "chat") return "the document is not claimed as chat";
  const auto registry = vesk_agent::adapters::action_registry(*adapter, {}, doc);
  auto action = registry.decode(chat::kActionKind, action_text);
  if (!action) return action.error().message;
  auto tx = doc.transaction();
  vesk_actions::ApplyScope scope{doc, tx, "", ""};
  if (auto applied = (*action)->apply(scope); !applied) {
    tx.rollback();
    return applied.error().display_chain();
  }
  tx.commit(std::nullopt, 1'700'000'000'000);
  return "applied";
}

std::string apply_one(const std::string& in, const std::string& action_text, const std::string& out,
                      const std::string& actor) {
  auto doc = automerge::Document::load(read_file(in));
  if (!doc) return doc.error().display_chain();
  doc->set_actor(automerge::ActorId::from_string(actor));
  auto outcome = apply_to(*doc, action_text);
  if (outcome != "applied") return outcome;
  return write_file(out, doc->save()) ? "applied" : "cannot write " + out;
}

int apply(const std::string& in, const std::string& actions_file, const std::string& out, const std::string& actor) {
  const auto text = read_file(actions_file);
  auto actions = vesk::json::parse_strict(std::string(text.begin(), text.end()));
  if (!actions || !actions->is_array()) return fail("the actions file is not a JSON array");
  Json outcomes = Json::array();
  for (std::size_t i = 0; i < actions->size(); ++i) {
    outcomes.push_back(apply_one(in, (*actions)[i].dump(), out + "-" + std::to_string(i) + ".automerge", actor));
  }
  std::cout << outcomes.dump() << "\n";
  return 0;
}

int act(const std::string& in, const std::string& actions_file, const std::string& out, const std::string& actor) {
  const auto text = read_file(actions_file);
  auto actions = vesk::json::parse_strict(std::string(text.begin(), text.end()));
  if (!actions || !actions->is_array()) return fail("the actions file is not a JSON array");
  auto doc = automerge::Document::load(read_file(in));
  if (!doc) return fail(doc.error().display_chain());
  doc->set_actor(automerge::ActorId::from_string(actor));
  Json outcomes = Json::array();
  for (const auto& action : *actions) outcomes.push_back(apply_to(*doc, action.dump()));
  if (!write_file(out, doc->save())) return fail("cannot write " + out);
  std::cout << outcomes.dump() << "\n";
  return 0;
}

template <typename T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// The keys of the root map `root` (none when it is not a map).
std::vector<std::string> root_keys(const automerge::Document& doc, const char* root) {
  auto value = doc.get(automerge::ObjId::root(), std::string(root));
  if (!value || !*value) return {};
  const auto* object = std::get_if<automerge::ObjectRef>(&**value);
  if (object == nullptr || object->type != automerge::ObjType::map) return {};
  auto keys = doc.keys(object->id);
  return keys ? *keys : std::vector<std::string>{};
}

Json chat_reading(const automerge::Document& doc) {
  Json channels = Json::object();
  for (const auto& c : chat::read_channels(doc)) {
    channels[c.id] = Json{{"workspace", optional_json(c.workspace)}, {"category", optional_json(c.category)},
                          {"name", optional_json(c.name)},           {"kind", optional_json(c.kind)},
                          {"order", optional_json(c.order)},         {"archived", optional_json(c.archived)}};
  }
  Json categories = Json::object();
  for (const auto& c : chat::read_categories(doc)) {
    categories[c.id] = Json{{"workspace", optional_json(c.workspace)}, {"name", optional_json(c.name)},
                            {"order", optional_json(c.order)},         {"collapsed", optional_json(c.collapsed)}};
  }
  Json people = Json::array();
  for (const auto& p : chat::read_people(doc)) people.push_back(p.id);
  Json messages = Json::object();
  for (const auto& channel : root_keys(doc, "messages")) {
    Json list = Json::array();
    for (const auto& m : chat::read_messages(doc, channel)) {
      Json reactions = Json::array();
      for (const auto& r : m.reactions) reactions.push_back(Json::array({optional_json(r.emoji), optional_json(r.user)}));
      list.push_back(Json{{"id", optional_json(m.id)},         {"author", optional_json(m.author)},
                          {"parent", optional_json(m.parent)}, {"text", optional_json(m.text)},
                          {"edited", optional_json(m.edited)}, {"pinned", optional_json(m.pinned)},
                          {"history", m.history.size()},       {"reactions", std::move(reactions)}});
    }
    messages[channel] = std::move(list);
  }
  Json calls = Json::object();
  for (const auto& channel : root_keys(doc, "voice")) {
    Json members = Json::object();
    for (const auto& person : chat::read_call_members(doc, channel)) {
      auto state = chat::read_call_state(doc, channel, person);
      members[person] = Json::array({optional_json(state->talking), optional_json(state->muted),
                                     optional_json(state->deafened), optional_json(state->audio_only),
                                     optional_json(state->sharing), optional_json(state->ticket)});
    }
    calls[channel] = std::move(members);
  }
  return Json{{"channels", std::move(channels)}, {"categories", std::move(categories)}, {"people", std::move(people)},
              {"messages", std::move(messages)}, {"calls", std::move(calls)}};
}

int merge(const std::string& in, const std::string& other, const std::string& out) {
  auto doc = automerge::Document::load(read_file(in));
  if (!doc) return fail(doc.error().display_chain());
  auto theirs = automerge::Document::load(read_file(other));
  if (!theirs) return fail(theirs.error().display_chain());
  if (auto merged = doc->merge(*theirs); !merged) return fail(merged.error().display_chain());
  if (!write_file(out, doc->save())) return fail("cannot write " + out);
  std::cout << chat_reading(*doc).dump() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "catalogue") return catalogue(args[1], args[2]);
  if (args.size() == 5 && args[0] == "apply") return apply(args[1], args[2], args[3], args[4]);
  if (args.size() == 5 && args[0] == "act") return act(args[1], args[2], args[3], args[4]);
  if (args.size() == 4 && args[0] == "merge") return merge(args[1], args[2], args[3]);
  std::cerr << "usage: chat_interop_driver catalogue IN VALUE | apply IN ACTIONS OUT ACTOR | act IN ACTIONS OUT ACTOR"
               " | merge IN OTHER OUT\n";
  return 2;
}
