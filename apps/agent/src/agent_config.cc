#include "agent_config.h"

namespace vesk_agent {

AgentConfig AgentConfig::from_cli(const Cli& cli) {
  using namespace vesk_ui::permissions;
  AgentConfig config;
  config.permissions = PermissionContext::from_capabilities({Principal{cli.name}}, {Grant{cli.name, cli.app, "invited"}});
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
