// ActionCatalogue: the agent's flattened view, at one moment, of every operation it may perform.
//
// Built afresh before each planning request from the documents open in the agent (their adapters'
// registries, surveyed) and the broker's latest catalogue message, filtered by what the agent's
// permissions admit. Planners, the discovery tools and task runs consult nothing else, so an
// operation absent here cannot be planned. Read-only once built.
//
// An entry is named by its operation id, derived and never stored: "{resource}#{action}" for a
// local entry, "broker:{route}:{resource}#{action}" for one a broker provider publishes. A local
// operation also published through the broker appears once, under its broker id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "adapters/app_adapter.h"
#include "vesk_actions/contract.h"
#include "vesk_actions/params.h"
#include "vesk_actions/resource.h"
#include "vesk_ui/broker_messages.h"
#include "vesk_ui/permissions.h"

namespace vesk_agent::planning {

using Json = vesk_actions::Json;

// The operation id that names no entry: a step whose operation cannot be named yet.
inline constexpr std::string_view kNoOperation = "none";

struct LocalSource {
  bool operator==(const LocalSource&) const = default;
};
struct BrokerSource {
  std::uint64_t route = 0;  // the provider's route number; broker requests name the publisher by it
  bool operator==(const BrokerSource&) const = default;
};
using EntrySource = std::variant<LocalSource, BrokerSource>;

struct CatalogueEntry {
  EntrySource source;
  std::string application;  // adapter short name for local entries, the provider's application otherwise
  std::string resource_id;
  std::string action_id;
  std::string resource_kind;
  std::string resource_label;
  std::string action_label;
  std::optional<vesk_actions::Unavailable> availability;  // absent = available
  vesk_actions::Contract contract;
  std::vector<vesk_actions::ActionParam> parameters;
  std::optional<std::string> note;
  std::optional<vesk_actions::ContentBinding> content_binding;

  std::string operation_id() const;
  bool is_broker() const { return std::holds_alternative<BrokerSource>(source); }
  // The input is produced content from an earlier step, never words.
  bool takes_produced_content() const { return content_binding && content_binding->from_previous_step; }
  // For an "open" action: the short name of the application it opens ("app.photos" and
  // "photos.app" both open photos); nothing for any other entry.
  std::optional<std::string> opener() const;

  bool operator==(const CatalogueEntry&) const = default;
};

// What a local publishing resource says about itself: the labels of its children that carry no
// actions (facts an application states without hanging them on an operation).
struct ResourceNote {
  std::string resource_id;
  std::string resource_kind;
  std::string resource_label;
  std::vector<std::string> facts;
  bool operator==(const ResourceNote&) const = default;
};

// One application as the discovery tools list it.
struct ApplicationSummary {
  std::string name;   // namespace / short name
  std::string label;  // the adapter table's phrase for the known three, else the namespace
  bool open = false;
  std::size_t operation_count = 0;  // entries of it whose resource kind is not "applications.app"
  const CatalogueEntry* opener = nullptr;  // first entry of it (catalogue order) that opens something
};

// A document open in the agent, with the adapter that claims it, in document order (the own
// replica first, then the peers').
struct OpenDocument {
  const adapters::AppAdapter* adapter = nullptr;
  const automerge::Document* document = nullptr;
};

class ActionCatalogue {
 public:
  ActionCatalogue() = default;
  // A catalogue from parts already in catalogue order (tests, diagnostics).
  ActionCatalogue(std::vector<CatalogueEntry> entries, std::vector<ResourceNote> notes,
                  std::vector<std::string> open_applications);

  // Local entries (surveyed and permission-checked), synthetic openers for the known applications
  // that are not open, broker entries of live providers; merged so broker entries come first.
  static ActionCatalogue build(std::span<const OpenDocument> documents,
                               const vesk_ui::permissions::PermissionContext& permissions,
                               std::span<const vesk_ui::ProviderRecord> broker_providers,
                               const adapters::CatalogueScope& scope = {});

  const std::vector<CatalogueEntry>& entries() const { return entries_; }
  const std::vector<ResourceNote>& resource_notes() const { return notes_; }
  const std::vector<std::string>& open_applications() const { return open_applications_; }

  // The first entry whose operation id is `operation_id`; nullptr when none is. Looked up in an
  // index made when the catalogue is, since planning and carrying out look ids up per step.
  const CatalogueEntry* find(std::string_view operation_id) const;
  // The note of the resource `resource_id`; nullptr when none is.
  const ResourceNote* note_for(std::string_view resource_id) const;
  // Every application named by an entry, open here, or known, in plain text order.
  std::vector<ApplicationSummary> applications() const;

 private:
  std::vector<CatalogueEntry> entries_;
  std::vector<ResourceNote> notes_;
  std::vector<std::string> open_applications_;
  // Operation id to the position of its first entry (positions, not pointers: copies stay right).
  std::map<std::string, std::size_t, std::less<>> by_operation_id_;
};

}  // namespace vesk_agent::planning
