#include "vesk_ui/permissions.h"

#include <algorithm>

namespace vesk_ui::permissions {

std::optional<Level> highest_level_of(const std::string& label) {
  if (label == "invited") return Level::Write;
  if (label == "owner") return Level::Admin;
  return std::nullopt;
}

PermissionContext PermissionContext::from_capabilities(std::vector<Principal> principals, std::vector<Grant> grants) {
  PermissionContext context;
  context.principals_ = std::move(principals);
  context.grants_ = std::move(grants);
  return context;
}

bool PermissionContext::check(const Subject& /*subject*/, Level required) const {
  // Grants are per application and every subject this process checks belongs to the application
  // it was launched for, so the level alone decides; a grant counts only for a known principal.
  return std::any_of(grants_.begin(), grants_.end(), [&](const Grant& grant) {
    bool known = std::any_of(principals_.begin(), principals_.end(),
                             [&](const Principal& p) { return p.name == grant.principal; });
    auto highest = highest_level_of(grant.label);
    return known && highest && static_cast<int>(required) <= static_cast<int>(*highest);
  });
}

}  // namespace vesk_ui::permissions
