#include "session/document_watch.h"

#include <algorithm>

#include "planning/catalogue.h"
#include "session/carry_out.h"
#include "session/instruction_scope.h"
#include "session/replica_edit.h"
#include "vesk/log.h"
#include "vorel/model.h"

namespace vesk_agent::session {
namespace {

constexpr const char* kTarget = "vesk_agent::session";

std::size_t action_count(const std::vector<vesk_ui::ProviderRecord>& providers) {
  std::size_t n = 0;
  for (const auto& p : providers) n += p.actions.size();
  return n;
}

// Sends the whole document held for `requested` (all asking for the same document) once: to the
// room for the own document, else to each route that asked.
void send_document(WatchState& state, const std::vector<vesk_ui::Route>& requested) {
  if (requested.empty()) return;
  auto answer = state.replicas.answer_request(requested.front(), state.config.app, state.config.record);
  if (!answer) return;
  vesk_ui::message::DocumentState message{false, std::move(answer->state)};
  if (!answer->to_route) {
    state.link.send(message);
    return;
  }
  for (const auto& route : requested) state.link.send_to_route(route, message);
}

// Answers a participant's request for a document this process holds, at once or, when that
// document was answered only just now, once its interval has passed; sends nothing for a document
// it does not hold.
void answer_document_request(WatchState& state, const vesk_ui::event::DocumentRequest& request) {
  const auto holder = state.replicas.holder_of(request.route, state.config.app, state.config.record);
  if (!holder) return;
  if (state.document_answers.ask(*holder, request.route, std::chrono::steady_clock::now())) {
    send_document(state, {request.route});
  }
}

void answer_waiting_requests(WatchState& state) {
  for (const auto& due : state.document_answers.due(std::chrono::steady_clock::now())) {
    send_document(state, due.requested);
  }
}

// A document mutation that cannot be read is the sender's fault, not the agent's: it is reported
// with the route it came for and dropped, and the watch goes on.
void drop_unreadable(const vesk_ui::event::DocumentMutation& mutation, const std::string& reason) {
  vesk::log::event(spdlog::level::warn, kTarget, "dropped a document mutation that cannot be read",
                   {vesk::log::field("app", mutation.app), vesk::log::field("record", mutation.record),
                    vesk::log::field("reason", reason)});
}

template <typename Outcome>
bool report(const adapters::Received<Outcome>& received, const vesk_ui::event::DocumentMutation& mutation) {
  if (received.unreadable) drop_unreadable(mutation, received.unreadable->display_chain());
  return adapters::changed(received.outcome);
}

// The documents open in the agent, in document order: the own replica, then the peers.
std::vector<planning::OpenDocument> open_documents(const WatchState& state) {
  std::vector<planning::OpenDocument> documents;
  if (const auto* own = state.replicas.own()) documents.push_back({&own->adapter(), &own->document()});
  for (const auto& [name, peer] : state.replicas.peers()) documents.push_back({&peer.adapter(), &peer.document()});
  return documents;
}

std::vector<planning::DocumentBlock> document_blocks(const std::vector<vorel::Block>& body) {
  std::vector<planning::DocumentBlock> blocks;
  blocks.reserve(body.size());
  for (const auto& block : body) blocks.push_back({block.kind, block.text});
  return blocks;
}

// Decides the instruction and carries the decision out; how the run ended.
vesk::Result<CarryOutEnd> act_on(WatchState& state, const pick_up::Start& start, const std::vector<vorel::Block>& body) {
  using vesk::log::field;
  const auto documents = open_documents(state);
  const auto catalogue = planning::ActionCatalogue::build(documents, state.config.permissions, state.broker_catalogue,
                                                          instruction_scope(body, start.block_id));
  const auto blocks = document_blocks(body);
  auto decision = planning::decide_instruction(state.planner.setup, state.planner.gateway, start.instruction, blocks,
                                               catalogue);
  const bool by_model = std::holds_alternative<planning::decision_status::ByModel>(decision.status);
  const std::string description = planning::describe(decision.status);
  vesk::log::event(spdlog::level::info, kTarget, description,
                   {field("block", start.block_id), field("asked", start.instruction),
                    field("steps", static_cast<std::uint64_t>(decision.steps.size())),
                    field("offers", static_cast<std::uint64_t>(catalogue.entries().size())),
                    field("decided_by", by_model ? "model" : "keywords"), field("live", by_model)});
  state.last_decision = decision.status;
  const auto* own = state.replicas.own();
  state.current_run = start_agent_run(start.instruction, description, start.block_id,
                                      assigned_by(own->document(), own->actor()));
  return carry_out(state, start.block_id, decision.steps);
}

}  // namespace

vesk::Result<bool> receive_mutation(WatchState& state, const vesk_ui::CollabEvent& event) {
  return receive_mutation(state.replicas, event);
}

vesk::Result<bool> receive_mutation(adapters::Replicas& replicas, const vesk_ui::CollabEvent& event) {
  const auto& mutation = *event.as<vesk_ui::event::DocumentMutation>();
  auto payload = event.document_mutation();
  if (!payload) return vesk::fail("document event lost its mutation");
  if (!*payload) {
    drop_unreadable(mutation, payload->error().text);
    return false;
  }
  if (auto* full = std::get_if<vesk_ui::FullState>(&**payload)) {
    return report(replicas.receive_full_state(full->bytes), mutation);
  }
  const auto& changes = std::get<vesk_ui::IncrementalChanges>(**payload);
  return report(replicas.receive_changes(changes.bytes), mutation);
}

WatchState initial_watch_state(const AgentConfig& config, wire::BrokerLink& link, Planner planner,
                               std::chrono::steady_clock::time_point requested_at) {
  return WatchState{config,
                    link,
                    planner,
                    {},
                    adapters::Replicas(config.name),
                    requested_at,
                    requested_at,
                    wire::RequestCounter(),
                    InstructionPickUp(config.settle.to_steady_saturating()),
                    InstructionScan(config.name),
                    std::nullopt,
                    planning::decision_status::Undecided{},
                    {},
                    false};
}

std::string no_participant_text(const AgentConfig& config) {
  std::string record = config.record ? "record " + vesk::log::quoted(*config.record) : "no record (an untitled document)";
  return "no participant answered with a document in " + std::to_string(config.document_wait.secs) +
         "s. Announced app=" + vesk::log::quoted(config.app) + " room=" + config.workspace.to_string() + " and " +
         record +
         ". The broker matches all three and drops what does not match, so if the app has a file open its record "
         "is `file:<path>` and this agent must be given the same one with --record.";
}

vesk::Result<StepOutcome> look_for_instruction(WatchState& state) {
  auto* own = state.replicas.own();
  if (own == nullptr) return StepOutcome{};
  // The document is the room's, and a peer can break it (its body no list, say): that costs the
  // instructions it hides until a readable state arrives, never the watch.
  auto found = state.instruction_scan.look(*own);
  if (!found) {
    vesk::log::event(spdlog::level::warn, kTarget, "cannot look for an instruction: the document cannot be read",
                     {vesk::log::field("error", found.error().display_chain())});
    // Whatever was settling cannot be seen now: the watch waits for the next change.
    state.pick_up.consider(std::nullopt, std::chrono::steady_clock::now());
    return StepOutcome{};
  }
  auto outcome = state.pick_up.consider(std::move(*found), std::chrono::steady_clock::now());
  const auto* start = std::get_if<pick_up::Start>(&outcome);
  if (start == nullptr) return StepOutcome{};
  // Whatever happens from here on ends this run only. The document changed while it ran (the
  // run's own edits, what peers sent meanwhile), so it is looked at again at the next turn.
  state.look_again = true;
  // Deciding reads the whole document anyway; only then is it materialized. A block a peer broke
  // (a value of the wrong type) costs this instruction: it stays unanswered and the watch goes on.
  auto view = own->materialize();
  if (!view) {
    vesk::log::event(spdlog::level::warn, kTarget, "left an instruction unanswered: the document cannot be read",
                     {vesk::log::field("block", start->block_id), vesk::log::field("error", view.error().display_chain())});
    return StepOutcome{};
  }
  // The agent's reply stands where an instruction stood and begins with its name: it reads as an
  // instruction to an agent that did not write it in this process. What the agent wrote carries
  // its authorship mark; a paragraph with any of it is the agent's and is never acted on.
  const auto block = std::ranges::find(view->body, start->block_id, &vorel::Block::id);
  if (block != view->body.end() && written_by(*block, state.config.name)) {
    vesk::log::event(spdlog::level::info, kTarget, "left alone a paragraph the agent wrote",
                     {vesk::log::field("block", start->block_id)});
    return StepOutcome{};
  }
  const auto end = VESK_TRY(act_on(state, *start, view->body));
  return StepOutcome{succeeded(end)};
}

vesk::Result<StepOutcome> step(WatchState& state, std::chrono::steady_clock::duration wait) {
  using Clock = std::chrono::steady_clock;
  if (state.replicas.own() == nullptr && Clock::now() - state.last_document_request >= kDocumentAskInterval) {
    state.link.request_document();
    state.last_document_request = Clock::now();
    vesk::log::event(spdlog::level::debug, kTarget, "asked the room for the document again");
  }

  if (state.look_again) {
    state.look_again = false;
    return look_for_instruction(state);
  }

  answer_waiting_requests(state);
  if (const auto due = state.document_answers.next_due()) {
    wait = std::clamp(*due - Clock::now(), Clock::duration::zero(), wait);
  }
  auto event = state.link.next_event(wait);
  if (!event) return StepOutcome{};

  if (auto* failure = event->as<vesk_ui::event::LinkFailure>()) return vesk::fail(failure->error);
  if (auto* request = event->as<vesk_ui::event::DocumentRequest>()) {
    answer_document_request(state, *request);
    return StepOutcome{};
  }
  if (auto* catalogue = event->as<vesk_ui::ActionCatalogueMessage>()) {
    state.broker_catalogue = catalogue->providers;
    vesk::log::event(spdlog::level::debug, kTarget, "updated broker action catalogue",
                     {vesk::log::field("actions", static_cast<std::uint64_t>(action_count(state.broker_catalogue)))});
    return StepOutcome{};
  }
  if (event->is<vesk_ui::event::DocumentMutation>()) {
    const bool changed = VESK_TRY(receive_mutation(state, *event));
    if (!changed) return StepOutcome{};
    return look_for_instruction(state);
  }
  return StepOutcome{};
}

vesk::Result<void> run(WatchState& state) {
  using Clock = std::chrono::steady_clock;
  state.started = Clock::now();
  const auto document_wait = state.config.document_wait.to_steady_saturating();
  while (true) {
    const auto outcome = VESK_TRY(step(state, kTurnWait));
    if (outcome.done && state.config.once) {
      // The run's last edits are still on their way: the run has succeeded only once the room has
      // them, and a connection the room dropped meanwhile must not pass for success.
      VESK_TRY_CONTEXT(state.link.finish(kFinishLimit), "hand the run's last edits to the room");
      return {};
    }
    if (state.replicas.own() != nullptr || state.config.document_wait.is_zero()) continue;
    if (Clock::now() - state.started >= document_wait) return vesk::fail(no_participant_text(state.config));
  }
}

}  // namespace vesk_agent::session
