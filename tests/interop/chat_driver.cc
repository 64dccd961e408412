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
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "adapters/app_adapter.h"
#include "automerge/document.h"
#include "chat/action_json.h"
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

std::string apply_one(const std::string& in, const std::string& action_text, const std::string& out,
                      const std::string& actor) {
  auto doc = automerge::Document::load(read_file(in));
  if (!doc) return doc.error().display_chain();
  doc->set_actor(automerge::ActorId::from_string(actor));
  const auto* adapter = vesk_agent::adapters::claim(*doc);
  if (adapter == nullptr || adapter->short_name != "chat") return "the document is not claimed as chat";
  const auto registry = vesk_agent::adapters::action_registry(*adapter, {}, *doc);
  auto action = registry.decode(chat::kActionKind, action_text);
  if (!action) return action.error().message;
  auto tx = doc->transaction();
  vesk_actions::ApplyScope scope{*doc, tx, "", ""};
  if (auto applied = (*action)->apply(scope); !applied) {
    tx.rollback();
    return applied.error().display_chain();
  }
  tx.commit(std::nullopt, 1'700'000'000'000);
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

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "catalogue") return catalogue(args[1], args[2]);
  if (args.size() == 5 && args[0] == "apply") return apply(args[1], args[2], args[3], args[4]);
  std::cerr << "usage: chat_interop_driver catalogue IN VALUE | apply IN ACTIONS OUT ACTOR\n";
  return 2;
}
