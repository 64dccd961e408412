// PermissionContext: what the participants of this process may do in the room.
//
// Built once from who the process acts as (its principals) and the grants the room gave them.
// A grant is labelled with a role; the role fixes the highest permission level it admits:
//   "invited": read, comment, write and opening an application (levels 0-2), never invite or admin;
//   "owner":   every level.
// Unknown labels admit nothing, so a grant the room invents later fails closed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vesk_ui::permissions {

enum class Level : std::uint8_t { Read = 0, Comment = 1, Write = 2, Invite = 3, Admin = 4 };

// Someone the process acts as.
struct Principal {
  std::string name;
};

// A role the room granted a principal for one application.
struct Grant {
  std::string principal;
  std::string app;
  std::string label;
};

// Opening an application (by its package id or short name).
struct OpenApplication {
  std::string app;
};

// Performing an action on a resource namespace ("word-processor", "photos", …).
struct PerformAction {
  std::string resource_namespace;
  std::string action;
};

using Subject = std::variant<OpenApplication, PerformAction>;

class PermissionContext {
 public:
  // A context that admits nothing.
  PermissionContext() = default;

  static PermissionContext from_capabilities(std::vector<Principal> principals, std::vector<Grant> grants);

  // Whether what would be done, at the required level, is admitted for some principal of this
  // context by one of its grants.
  bool check(const Subject& subject, Level required) const;

  const std::vector<Principal>& principals() const { return principals_; }
  const std::vector<Grant>& grants() const { return grants_; }

 private:
  std::vector<Principal> principals_;
  std::vector<Grant> grants_;
};

// The highest level a grant label admits; nullopt for a label that admits nothing.
std::optional<Level> highest_level_of(const std::string& label);

}  // namespace vesk_ui::permissions
