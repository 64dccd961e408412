// AgentConfig: the run configuration, built once from the command line and owned by the run.
#pragma once

#include <optional>
#include <string>

#include "cli.h"
#include "vesk/duration.h"
#include "vesk/uuid.h"
#include "vesk_ui/permissions.h"

namespace vesk_agent {

struct AgentConfig {
  vesk_ui::permissions::PermissionContext permissions;
  std::string app;
  std::string name;
  std::optional<std::string> endpoint;
  std::optional<std::string> record;
  vesk::Uuid workspace;
  vesk::Duration pace;
  vesk::Duration model_timeout;
  vesk::Duration document_wait;
  vesk::Duration settle;
  bool once = false;
  bool use_model = true;

  // The agent acts as itself (its name) with the room's "invited" grant for its application.
  static AgentConfig from_cli(const Cli& cli);
};

// What an agent called `name`, launched for the application `app` (package id), may do in the room:
// it acts as itself with the room's "invited" grant for that application. Diagnostics that show
// what the agent would decide use the same context.
vesk_ui::permissions::PermissionContext agent_permissions(const std::string& name, const std::string& app);

}  // namespace vesk_agent
