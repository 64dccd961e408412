#include "session/carry_out.h"

#include "automerge/transaction.h"
#include "planning/catalogue.h"
#include "session/broker_step.h"
#include "session/instruction_scope.h"
#include "session/local_edit.h"
#include "session/replica_edit.h"
#include "session/run_undo.h"
#include "vesk/characters.h"
#include "vesk/json.h"
#include "vesk/log.h"
#include "vesk/utf8.h"
#include "vesk_ui/history_source.h"
#include "vorel/history.h"
#include "word_processor/catalogue.h"

namespace vesk_agent::session {
namespace {

using Json = vesk_actions::Json;
constexpr const char* kTarget = "vesk_agent::session";

operation_outcome::Failed failed(std::string text) { return operation_outcome::Failed{std::move(text)}; }

std::string_view without_broker_prefix(std::string_view operation_id) {
  if (!operation_id.starts_with("broker:")) return operation_id;
  const auto colon = operation_id.find(':', 7);
  return colon == std::string_view::npos ? operation_id : operation_id.substr(colon + 1);
}

// The resource and action an operation id names (split at its last "#").
std::optional<std::pair<std::string, std::string>> split_operation(std::string_view operation_id) {
  const std::string_view id = without_broker_prefix(operation_id);
  const auto hash = id.rfind('#');
  if (hash == std::string_view::npos || hash == 0 || hash + 1 == id.size()) return std::nullopt;
  return std::pair{std::string(id.substr(0, hash)), std::string(id.substr(hash + 1))};
}

const vorel::Block* find_block(const std::vector<vorel::Block>& blocks, const std::string& id) {
  for (const auto& block : blocks) {
    if (block.id == id) return &block;
  }
  return nullptr;
}

vesk::Result<std::vector<vorel::Block>> body_of_own(WatchState& state) {
  auto* own = state.replicas.own();
  if (own == nullptr) return vesk::fail("no document");
  auto view = VESK_TRY(own->materialize());
  return std::move(view.body);
}

// What a reply quotes (a refusal, a failure) may come from a model or a participant; it goes into the
// document as UTF-8 whatever bytes it held.
std::string reply_text(const WatchState& state, const std::string& text) {
  // One character is kept for the "…" that marks a cut.
  return vesk::cut_characters(vesk::utf8::repaired(state.config.name + ": " + text), kMaxReplyCharacters - 1);
}

// While it lives, the own replica's commits are marked as handling the instruction paragraph
// only, so that undoing the run leaves them; the run's own attribution comes back after.
class InstructionEdit {
 public:
  explicit InstructionEdit(WatchState& state) : state_(state) {
    if (auto* own = state_.replicas.own(); own != nullptr && state_.current_run)
      own->set_attribution(instruction_attribution_of(*state_.current_run, state_.config));
  }
  ~InstructionEdit() {
    if (auto* own = state_.replicas.own(); own != nullptr && state_.current_run)
      own->set_attribution(attribution_of(*state_.current_run, state_.config));
  }
  InstructionEdit(const InstructionEdit&) = delete;
  InstructionEdit& operator=(const InstructionEdit&) = delete;

 private:
  WatchState& state_;
};

// Replaces the whole text of the instruction paragraph with `reply`; the run then ends as
// `answered`. When somebody removed the paragraph meanwhile there is nowhere to answer: the reply
// goes to the log instead and the run ends unanswered.
vesk::Result<CarryOutEnd> answer_with(WatchState& state, const std::string& block_id, const std::string& reply,
                                      CarryOutEnd answered) {
  InstructionEdit marked(state);
  auto body = VESK_TRY(body_of_own(state));
  const auto* block = find_block(body, block_id);
  if (block == nullptr) {
    vesk::log::event(spdlog::level::warn, kTarget, "could not answer: the instruction paragraph is gone",
                     {vesk::log::field("block", block_id), vesk::log::field("reply", reply)});
    return CarryOutEnd::Unanswered;
  }
  word_processor::wp::SpliceText splice;
  splice.region = word_processor::Region::Body;
  splice.block = block_id;
  splice.at = 0;
  splice.del = vesk::count_characters(block->text);
  splice.ins = reply;
  VESK_TRY(apply_local_edit(state, block_id, std::move(splice)));
  return answered;
}

// Writes the run's record into the own replica and broadcasts it. The edits the run made are
// already in the room, so a record that cannot be written costs only the record: it is logged.
void record_run(WatchState& state, adapters::Replica& own, const AgentRun& run) {
  using vesk::log::field;
  auto& document = own.document();
  document.set_actor(own.actor());
  automerge::Transaction tx = document.transaction();
  auto stamp = vesk_ui::history_source::runs::record_run_with_details(document, tx, own.actor().hex(), run.details);
  if (!stamp) {
    tx.rollback();
    vesk::log::event(spdlog::level::warn, kTarget, "left the run unrecorded",
                     {field("run_id", run.details.run_id), field("error", stamp.error().display_chain())});
    return;
  }
  if (!*stamp) {
    tx.rollback();
    return;
  }
  if ((*stamp)->replaced_other_value) {
    vesk::log::event(spdlog::level::warn, kTarget, "replaced a root agent_runs that was not a map with the run records",
                     {field("run_id", run.details.run_id)});
  }
  vorel::history::commit_stamped(tx);
  auto change = own.save_incremental();
  if (!change.empty()) state.link.send(vesk_ui::message::DocumentState{true, std::move(change)});
}

// Records the finished run in the own replica and broadcasts it; no run is current afterwards.
void finish_run(WatchState& state) {
  std::optional<AgentRun> run = std::move(state.current_run);
  state.current_run.reset();
  if (auto* own = state.replicas.own()) {
    own->set_attribution(std::nullopt);
    if (run && !run->details.steps.empty()) record_run(state, *own, *run);
  }
  for (auto& [name, peer] : state.replicas.peers()) peer.set_attribution(std::nullopt);
}

// The Text step met before any opener, if the sequence is refused whole.
const planning::TextStep* refused_sequence(const std::vector<planning::ResolvedStep>& decision) {
  for (const auto& step : decision) {
    if (const auto* op = std::get_if<planning::OperationStep>(&step)) {
      if (is_opener(op->operation_id)) return nullptr;
    } else {
      return &std::get<planning::TextStep>(step);
    }
  }
  return nullptr;
}

// The replica that holds the application's document: the own one when its adapter is that
// application, else the peer kept under its short name.
adapters::Replica* replica_for(WatchState& state, std::string_view short_name) {
  if (auto* own = state.replicas.own(); own != nullptr && own->adapter().short_name == short_name) return own;
  auto& peers = state.replicas.peers();
  auto found = peers.find(std::string(short_name));
  return found == peers.end() ? nullptr : &found->second;
}

// Where the current run stands in `replica`, read again before each step since earlier steps and
// other people's edits move things: the instruction paragraph in the own replica; nobody in
// particular elsewhere, or when there is no run.
adapters::CatalogueScope scope_of_run(const WatchState& state, const adapters::Replica& replica) {
  if (!state.current_run || &replica != state.replicas.own()) return {};
  auto view = replica.materialize();
  if (!view) return {};
  return instruction_scope(view->body, state.current_run->instruction_block);
}

std::string namespace_of(std::string_view resource_id) {
  return std::string(resource_id.substr(0, resource_id.find('.')));
}

vesk::Result<OperationOutcome> perform_operation(WatchState& state, const planning::OperationStep& step,
                                            const std::optional<StepResult>& previous) {
  Json arguments = step.arguments;
  if (step.takes_produced_content) {
    auto bound = bind_produced_content(previous, std::move(arguments));
    if (!bound) return failed("I couldn't do that - " + bound.error());
    arguments = std::move(*bound);
  }
  std::pair<std::string, std::string> key{step.operation_id, vesk::json::to_text(step.arguments)};
  if (state.performed.contains(key)) return operation_outcome::Skipped{};

  auto entry = VESK_TRY(find_broker_entry(state, step.operation_id, kCatalogueWait));
  auto outcome = entry ? VESK_TRY(perform_through_broker(state, step, *entry, arguments))
                       : VESK_TRY(perform_locally(state, step, arguments));
  if (std::holds_alternative<operation_outcome::Succeeded>(outcome)) state.performed.insert(std::move(key));
  return outcome;
}

// Everything of a carry-out but finishing the run: the sequence check, the steps, the answer.
vesk::Result<CarryOutEnd> perform_decision(WatchState& state, const std::string& block_id,
                                           const std::vector<planning::ResolvedStep>& decision) {
  using vesk::log::field;
  state.performed.clear();
  auto* own = state.replicas.own();
  if (own == nullptr) return vesk::fail("no document");
  if (state.current_run) own->set_attribution(attribution_of(*state.current_run, state.config));
  VESK_TRY(own->materialize());

  if (const auto* refused = refused_sequence(decision)) {
    vesk::log::event(spdlog::level::warn, kTarget, "refused a sequence whole; nothing was touched",
                     {field("what", refused->text), field("steps", static_cast<std::uint64_t>(decision.size()))});
    return answer_with(state, block_id, reply_text(state, "I can't \"" + refused->text + "\", so I haven't done any of it."),
                       CarryOutEnd::RefusedWhole);
  }

  std::optional<StepResult> previous;
  for (const auto& step : decision) {
    const auto body = VESK_TRY(body_of_own(state));
    if (find_block(body, block_id) == nullptr) return CarryOutEnd::InstructionGone;
    if (const auto* text = std::get_if<planning::TextStep>(&step)) {
      return answer_with(state, block_id, reply_text(state, "I can't \"" + text->text + "\"."), CarryOutEnd::Replied);
    }
    const auto outcome = VESK_TRY(perform_operation(state, std::get<planning::OperationStep>(step), previous));
    if (const auto* failure = std::get_if<operation_outcome::Failed>(&outcome)) {
      return answer_with(state, block_id, reply_text(state, failure->text), CarryOutEnd::Replied);
    }
    if (const auto* done = std::get_if<operation_outcome::Succeeded>(&outcome)) previous = done->result;
  }

  const auto body = VESK_TRY(body_of_own(state));
  if (find_block(body, block_id) != nullptr) {
    InstructionEdit marked(state);
    VESK_TRY(apply_local_edit(state, block_id, word_processor::wp::RemoveBlocks{{block_id}}));
  }
  return CarryOutEnd::Removed;
}

}  // namespace

bool is_opener(std::string_view operation_id) {
  auto parts = split_operation(operation_id);
  if (!parts || parts->second != "open") return false;
  const std::string_view resource = parts->first;
  if (resource.starts_with("app.")) return resource.size() > 4;
  return resource.size() > 4 && resource.ends_with(".app");
}

vesk::Result<OperationOutcome> perform_locally(WatchState& state, const planning::OperationStep& step,
                                          const Json& arguments) {
  using vesk::log::field;
  auto parts = split_operation(step.operation_id);
  if (!parts) return failed("that no longer names anything I can find");
  const auto& [resource_id, action_id] = *parts;
  adapters::Replica* replica = replica_for(state, namespace_of(resource_id));
  if (replica == nullptr) return failed("that isn't open here, so I can't act on it");
  if (state.current_run) replica->set_attribution(attribution_of(*state.current_run, state.config));
  const auto history_before = latest_history_entry(replica->document());

  const auto& adapter = replica->adapter();
  const auto scope = scope_of_run(state, *replica);
  const auto registry = adapters::action_registry(adapter, scope, replica->document());
  const planning::OpenDocument open[] = {{&adapter, &replica->document()}};
  const auto catalogue = planning::ActionCatalogue::build(open, state.config.permissions, {}, scope);
  const planning::CatalogueEntry* entry = nullptr;
  for (const auto& candidate : catalogue.entries()) {
    if (!candidate.is_broker() && candidate.resource_id == resource_id && candidate.action_id == action_id) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) return failed("that no longer names anything I can find");
  if (!confirmation_met(entry->contract, step.confirmation)) return failed("that action requires explicit confirmation");

  // Taking back an earlier run reaches every document it changed, not only this one.
  if (action_id == "undo" && resource_id.starts_with(word_processor::kAgentRunResourcePrefix) &&
      replica == state.replicas.own()) {
    return undo_run_everywhere(state, std::string_view(resource_id).substr(word_processor::kAgentRunResourcePrefix.size()),
                               entry->resource_label, entry->action_label);
  }

  auto prepared = vesk_actions::door::prepare_json(registry, resource_id, action_id, arguments, step.confirmation);
  if (!prepared) {
    const std::string why = prepared.error().display();
    vesk::log::event(spdlog::level::warn, kTarget, "refused: " + why, {field("id", step.operation_id)});
    return failed("I couldn't do that - " + why);
  }
  auto edit = edit_replica(*replica, **prepared, resource_id, action_id);
  if (!edit) {
    const std::string why =
        vesk_actions::door::DoorError(vesk_actions::door::DoorError::Kind::ApplyFailed, edit.error()).display();
    vesk::log::event(spdlog::level::warn, kTarget, "refused: " + why, {field("id", step.operation_id)});
    return failed("I couldn't do that - " + why);
  }
  if (!edit->changed()) {
    vesk::log::event(spdlog::level::warn, kTarget, "the operation changed nothing", {field("id", step.operation_id)});
    return failed("that didn't change anything");
  }

  send_replica_change(state, *replica, std::move(edit->change));
  vesk::log::event(spdlog::level::info, kTarget, "performed a discovered operation", {field("id", step.operation_id)});
  if (auto after = latest_history_entry(replica->document()); state.current_run && after != history_before) {
    state.current_run->details.steps.push_back(
        {adapter.short_name, entry->resource_label, entry->action_label, history_before, std::move(after)});
  }
  pause_for_pace(state.config);
  return operation_outcome::Succeeded{};
}

void send_replica_change(WatchState& state, const adapters::Replica& replica, std::vector<std::uint8_t> change) {
  vesk_ui::message::DocumentState state_change{true, std::move(change)};
  if (&replica == state.replicas.own()) {
    state.link.send(state_change);
  } else {
    state.link.send_to_route(vesk_ui::Route{replica.adapter().package_id, std::nullopt, state.config.workspace},
                             state_change);
  }
}

vesk::Result<CarryOutEnd> carry_out(WatchState& state, const std::string& block_id,
                                    const std::vector<planning::ResolvedStep>& decision) {
  auto end = perform_decision(state, block_id, decision);
  if (!end) {
    // Without the link the watch cannot go on; anything else ends this run only.
    if (state.link.closed()) return vesk::fail(std::move(end.error()));
    vesk::log::event(spdlog::level::err, kTarget, "the agent run failed; the watch goes on",
                     {vesk::log::field("block", block_id), vesk::log::field("error", end.error().display_chain())});
    end = CarryOutEnd::Failed;
  }
  finish_run(state);
  return *end;
}

bool succeeded(CarryOutEnd end) { return end != CarryOutEnd::Unanswered && end != CarryOutEnd::Failed; }

}  // namespace vesk_agent::session
