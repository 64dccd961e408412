/*
 * Builds the catalogue's action specs and the builders that encode what each action does. Document
 * edits are encoded under kEditKind, and application commands (JSON objects with a "command" key)
 * under kCommandKind. action sets the starting marks; edit_action adds the document-edit mark, and
 * application_command adds the destructive and immediate marks. The fixed variants capture one
 * edit or command, so their builders ignore the bound arguments.
 */
#include "catalogue_parts.h"

#include <chrono>
#include <ctime>

#include "vesk_actions/contract.h"
#include "word_processor/action_json.h"

namespace word_processor::catalogue_parts {

vesk_actions::Json command(std::string_view name) {
  vesk_actions::Json object = vesk_actions::Json::object();
  object["command"] = name;
  return object;
}

// Wraps the JSON under kCommandKind, then passes it through enforce_operation_type with that same
// kind.
vesk_actions::EncodedAction encode_command(const vesk_actions::Json& command) {
  return vesk_actions::resource::enforce_operation_type(
      vesk_actions::EncodedAction::from_json(std::string(kCommandKind), command), kCommandKind);
}

vesk_actions::ActionSpec application_command(std::string id, std::string label) {
  return action(std::move(id), std::move(label)).destructive().execution(vesk_actions::contract::Execution::immediate());
}

namespace {

// The command is moved into the lambda, so every build encodes that same object whatever arguments
// are bound.
vesk_actions::ActionSpec fixed_command(std::string id, std::string label, vesk_actions::Json command) {
  return application_command(std::move(id), std::move(label))
      .with_builder([command = std::move(command)](const vesk_actions::ActionArgs&) { return encode_command(command); });
}

}  // namespace

vesk_actions::ActionSpec action(std::string id, std::string label) {
  vesk_actions::ActionSpec spec(std::move(id), std::move(label));
  // Only the exact ids delete and remove get the mark here; application_command marks its specs
  // destructive itself.
  if (spec.id == "delete" || spec.id == "remove") spec.destructive();
  return spec;
}

vesk_actions::EncodedAction encode_edit(const WordProcessorAction& edit) {
  return vesk_actions::resource::enforce_operation_type(
      vesk_actions::EncodedAction::encoded(std::string(kEditKind), encode_action(edit)), kEditKind);
}

vesk_actions::ActionSpec edit_action(std::string id, std::string label, EditBuilder builder) {
  return action(std::move(id), std::move(label)).edits_document().with_builder(std::move(builder));
}

vesk_actions::ActionSpec fixed_edit(std::string id, std::string label, WordProcessorAction edit) {
  return edit_action(std::move(id), std::move(label),
                     [edit = std::move(edit)](const vesk_actions::ActionArgs&) { return encode_edit(edit); });
}

vesk_actions::ActionSpec navigate_to(std::string id, std::string label, std::string block) {
  // For example, block "b1" gives {"command":"NavigateTo","block":"b1"}.
  vesk_actions::Json navigation = command("NavigateTo");
  navigation["block"] = std::move(block);
  return fixed_command(std::move(id), std::move(label), std::move(navigation));
}

vesk_actions::ActionSpec show_revision(std::string id, std::string label, std::uint64_t index) {
  vesk_actions::Json revision = command("ShowRevision");
  revision["index"] = index;
  return fixed_command(std::move(id), std::move(label), std::move(revision));
}

std::string utc_now_iso8601() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm fields{};
  gmtime_r(&now, &fields);
  char text[32];
  // The result has seconds precision, and its 20 characters plus the terminator fit the 32-byte
  // buffer.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &fields);
  return text;
}

WordProcessorAction align(Region region, std::vector<std::string> blocks, std::string value) {
  return wp::SetBlockAttr{region, std::move(blocks), "align", AttrValue{std::move(value)}};
}

}  // namespace word_processor::catalogue_parts
