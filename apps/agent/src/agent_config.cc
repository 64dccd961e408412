/*
 * Turns the parsed command line into the run's configuration, converting millisecond counts into
 * durations and inverting the no-model flag.
 */
#include "agent_config.h"

namespace vesk_agent {

vesk_ui::permissions::PermissionContext agent_permissions(const std::string& name, const std::string& app) {
  using namespace vesk_ui::permissions;
  // The principal and the grant both use the agent's name, so the agent acts with the invited
  // grant only on the application it was launched for.
  return PermissionContext::from_capabilities({Principal{name}}, {Grant{name, app, "invited"}});
}

AgentConfig AgentConfig::from_cli(const Cli& cli) {
  AgentConfig config;
  config.permissions = agent_permissions(cli.name, cli.app);
  config.app = cli.app;
  config.name = cli.name;
  config.endpoint = cli.endpoint;
  config.record = cli.record;
  config.workspace = cli.workspace;
  config.pace = vesk::Duration::from_millis(cli.pace_ms);
  config.model_timeout = vesk::Duration::from_millis(cli.model_timeout_ms);
  config.document_wait = vesk::Duration::from_millis(cli.await_document_ms);
  config.settle = vesk::Duration::from_millis(cli.settle_ms);
  config.once = cli.once;
  config.use_model = !cli.no_model;
  return config;
}

}  // namespace vesk_agent
