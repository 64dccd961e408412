/*
 * Performs the agent's opening moves on an open broker link. It joins the workspace room, requests
 * the document, and sends a Joined notice. It then logs the transport and identity, and whether a
 * model or the keyword vocabulary will choose actions.
 */
#include "session/start_up.h"

#include "vesk/log.h"
#include "vesk_ui/broker_messages.h"

namespace vesk_agent::session {

std::chrono::steady_clock::time_point start_up(wire::BrokerLink& link, const AgentConfig& config,
                                               const PlannerReadiness& planner) {
  using vesk::log::field;
  link.join(config.workspace);
  // The time returned is taken after both log events, so it falls shortly after this request.
  link.request_document();
  link.send(vesk_ui::message::Notice{vesk_ui::notice::Joined{config.workspace.to_string()}});

  vesk::log::event(spdlog::level::info, "vesk_agent::session", "joined the room; waiting for the document",
                   {field("transport", wire::transport_name(link.transport())), field("app", config.app),
                    vesk::log::raw_field("room", config.workspace.to_string()), field("record", config.record),
                    field("name", config.name)});

  // Only model_available decides the wording. The model id is logged as given and may be absent.
  std::string choice = planner.model_available ? "a model chooses from the app's exported actions"
                                               : "no model available; the keyword vocabulary chooses";
  vesk::log::event(spdlog::level::info, "vesk_agent::session", "action choice: " + choice,
                   {field("live", planner.model_available), field("model", planner.model),
                    field("timeout_ms", config.model_timeout.as_millis_saturating())});
  return std::chrono::steady_clock::now();
}

}  // namespace vesk_agent::session
