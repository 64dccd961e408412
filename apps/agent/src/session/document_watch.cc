#include "session/document_watch.h"

#include "vesk/log.h"

namespace vesk_agent::session {
namespace {

constexpr const char* kTarget = "vesk_agent::session";

std::size_t action_count(const std::vector<vesk_ui::ProviderRecord>& providers) {
  std::size_t n = 0;
  for (const auto& p : providers) n += p.actions.size();
  return n;
}

// Whether a document event belongs to the agent's own document.
bool is_own(const AgentConfig& config, const vesk_ui::event::DocumentMutation& mutation) {
  return mutation.app == config.app && mutation.record == config.record;
}

}  // namespace

std::string no_participant_text(const AgentConfig& config) {
  std::string record = config.record ? "record " + vesk::log::quoted(*config.record) : "no record (an untitled document)";
  return "no participant answered with a document in " + std::to_string(config.document_wait.secs) +
         "s. Announced app=" + vesk::log::quoted(config.app) + " room=" + config.workspace.to_string() + " and " +
         record +
         ". The broker matches all three and drops what does not match, so if the app has a file open its record "
         "is `file:<path>` and this agent must be given the same one with --record.";
}

vesk::Result<StepOutcome> step(WatchState& state, std::chrono::steady_clock::duration wait) {
  using Clock = std::chrono::steady_clock;
  if (!state.own_document && Clock::now() - state.last_document_request >= kDocumentAskInterval) {
    state.link.request_document();
    state.last_document_request = Clock::now();
    vesk::log::event(spdlog::level::debug, kTarget, "asked the room for the document again");
  }

  auto event = state.link.next_event(wait);
  if (!event) return StepOutcome{};

  if (auto* failure = event->as<vesk_ui::event::LinkFailure>()) return vesk::fail(failure->error);
  if (event->is<vesk_ui::event::DocumentRequest>()) {
    // Answering needs a replica to save; until the replica layer exists there is nothing to send.
    return StepOutcome{};
  }
  if (auto* catalogue = event->as<vesk_ui::ActionCatalogueMessage>()) {
    state.broker_catalogue = catalogue->providers;
    vesk::log::event(spdlog::level::debug, kTarget, "updated broker action catalogue",
                     {vesk::log::field("actions", static_cast<std::uint64_t>(action_count(state.broker_catalogue)))});
    return StepOutcome{};
  }
  if (auto* mutation = event->as<vesk_ui::event::DocumentMutation>()) {
    auto payload = event->document_mutation();
    if (!payload) return vesk::fail("document event lost its mutation");
    if (!*payload) return vesk::fail(payload->error().text);
    if (auto* full = std::get_if<vesk_ui::FullState>(&**payload); full && is_own(state.config, *mutation)) {
      state.own_document = full->bytes;
    }
    return StepOutcome{};
  }
  return StepOutcome{};
}

vesk::Result<void> run(WatchState& state) {
  using Clock = std::chrono::steady_clock;
  state.started = Clock::now();
  const auto document_wait = state.config.document_wait.to_steady_saturating();
  while (true) {
    auto outcome = step(state, kTurnWait);
    if (!outcome) return vesk::fail(std::move(outcome.error()));
    if (outcome->done && state.config.once) return {};
    if (state.own_document || state.config.document_wait.is_zero()) continue;
    if (Clock::now() - state.started >= document_wait) return vesk::fail(no_participant_text(state.config));
  }
}

}  // namespace vesk_agent::session
