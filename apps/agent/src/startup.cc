#include "startup.h"

#include "kestrow/provider_config.h"
#include "planning/model_planner.h"
#include "session/document_watch.h"
#include "session/start_up.h"
#include "session/task_runs.h"
#include "vesk/log.h"
#include "vesk_model_gateway/gateway.h"
#include "wire/broker_link.h"

namespace vesk_agent {
namespace {

// The provider configuration; a broken file is reported and the keyword vocabulary decides.
kestrow::ProviderConfig provider_config() {
  auto config = kestrow::ProviderConfig::load();
  if (config) return std::move(*config);
  vesk::log::event(spdlog::level::warn, "vesk_agent::session",
                   "the model provider configuration cannot be read; the keyword vocabulary decides",
                   {vesk::log::field("error", config.error().display_chain())});
  return {};
}

session::PlannerReadiness readiness(const planning::ModelSetup& setup, const vesk_model_gateway::Gateway& gateway) {
  std::optional<std::string> model;
  if (setup.model) model = setup.model->model_id;
  // With --no-model the gateway is not consulted at all.
  const bool live = setup.use_model && setup.model.has_value() && gateway.available();
  return {live, std::move(model)};
}

// The time-out as the planner counts it; a value past what a clock can hold waits as long as one can.
std::chrono::milliseconds model_timeout(const AgentConfig& config) {
  const std::uint64_t millis = config.model_timeout.as_millis_saturating();
  constexpr auto kLongest = static_cast<std::uint64_t>(std::chrono::milliseconds::max().count() / 2);
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(millis, kLongest)));
}

}  // namespace

vesk::Result<void> run(const AgentConfig& config, Mode mode) {
  auto link = VESK_TRY(wire::BrokerLink::connect(config));

  auto providers = provider_config();
  const auto setup = planning::resolve_model_setup(providers, config.use_model, model_timeout(config));
  const vesk_model_gateway::Gateway gateway(std::move(providers));
  auto requested_at = session::start_up(link, config, readiness(setup, gateway));

  if (mode == Mode::TaskRuns) {
    auto runner = session::initial_task_runner(config, link, session::Planner{setup, gateway});
    return session::run_tasks(runner);
  }
  auto state = session::initial_watch_state(config, link, session::Planner{setup, gateway}, requested_at);
  return session::run(state);
}

}  // namespace vesk_agent
