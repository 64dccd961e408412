/*
 * Turns the actions surveyed from each open document's adapter and those published by live broker
 * providers into one list of CatalogueEntry, keeping only what the permission context admits.
 * build walks the open documents first, collecting local entries, resource notes and the open
 * application names. It then adds an opener for each adapter-table application that published no
 * resources here, converts the broker records, and drops any local entry whose resource and action
 * pair a broker also publishes. The constructor indexes operation ids to positions for find, and
 * applications() summarises the finished list per application.
 */
#include "planning/catalogue.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <utility>

#include "vesk_actions/door.h"
#include "vesk_ui/catalogue_json.h"

namespace vesk_agent::planning {
namespace {

namespace permissions = vesk_ui::permissions;
using vesk_actions::contract::Permission;

// Marks the synthetic opener entries; applications() leaves entries of this kind out of its
// operation counts and does not let them mark an application open.
constexpr std::string_view kOpenerKind = "applications.app";

// The part of a resource id that names its application: up to the first dot, or the whole id.
std::string_view resource_namespace(std::string_view resource_id) {
  // find returns npos when there is no dot, and substr(0, npos) keeps the whole id: "photos.app"
  // gives "photos", while "photos" stays "photos".
  return resource_id.substr(0, resource_id.find('.'));
}

// What performing the entry would do, as the permission check knows it: opening an application,
// or an action in a resource namespace.
permissions::Subject subject_of(const CatalogueEntry& entry) {
  // An entry that opens something is checked as opening that application rather than as an action
  // in a namespace, so "app.photos#open" is checked as OpenApplication{"photos"}.
  if (auto opened = entry.opener()) return permissions::OpenApplication{std::move(*opened)};
  return permissions::PerformAction{std::string(resource_namespace(entry.resource_id)), entry.action_id};
}

bool admitted(const CatalogueEntry& entry, const permissions::PermissionContext& context) {
  // The contract's permission becomes a required level, which is cast into the permission module's
  // Level before the context checks it against the subject.
  auto level = static_cast<permissions::Level>(vesk_actions::contract::required_level(entry.contract.permission));
  return context.check(subject_of(entry), level);
}

// Takes the surveyed action by rvalue and moves every field out of it; the application comes from
// the adapter's short name, not from the action.
CatalogueEntry local_entry(vesk_actions::door::SurveyedAction&& action, const adapters::AppAdapter& adapter) {
  CatalogueEntry entry;
  entry.source = LocalSource{};
  entry.application = adapter.short_name;
  entry.resource_id = std::move(action.resource_id);
  entry.action_id = std::move(action.action_id);
  entry.resource_kind = std::move(action.resource_kind);
  entry.resource_label = std::move(action.resource_label);
  entry.action_label = std::move(action.action_label);
  entry.availability = std::move(action.availability);
  entry.contract = std::move(action.contract);
  entry.parameters = std::move(action.parameters);
  entry.note = std::move(action.note);
  entry.content_binding = std::move(action.content_binding);
  return entry;
}

// The entry that offers to open an application that is not open here (so that its own operations
// come onto the list).
CatalogueEntry synthetic_opener(const adapters::AppAdapter& adapter, bool content_to_open_onto) {
  CatalogueEntry entry;
  entry.source = LocalSource{};
  entry.application = adapter.short_name;
  // With action "open", the "{short}.app" form makes opener() return the short name, and
  // kOpenerKind keeps the entry out of operation counts.
  entry.resource_id = adapter.short_name + ".app";
  entry.action_id = "open";
  entry.resource_kind = std::string(kOpenerKind);
  entry.resource_label = adapter.phrase;
  entry.action_label = "open " + adapter.phrase;
  entry.note = adapter.phrase +
               " is not open in this room, so none of what it can do is here to be named yet. Opening it is what "
               "puts its own operations on this list.";
  // Write is the permission admitted() checks for this opener, so a context that refuses writing
  // to the application drops its opener.
  entry.contract = vesk_actions::Contract{}
                       .with_permission(Permission::Write)
                       .with_risk(vesk_actions::contract::Risk::Low)
                       .with_confirmation(vesk_actions::contract::Confirmation::none())
                       .with_retry(vesk_actions::contract::Retry::AtMostOnce)
                       .with_reversible(false)
                       .with_execution(vesk_actions::contract::Execution::immediate())
                       .with_result(vesk_actions::contract::ResultKind::none());
  // The binding is added only when some open document had content, and then every opener gets it;
  // the true flag makes takes_produced_content() hold, so the input comes from an earlier step.
  if (content_to_open_onto) {
    entry.content_binding = vesk_actions::ContentBinding{"content", "The content to open it onto", true};
  }
  return entry;
}

// ---- Broker records into the action library's vocabulary ----------------------------------------

vesk_actions::contract::Confirmation confirmation_of(const vesk_ui::Confirmation& confirmation) {
  using vesk_actions::contract::Confirmation;
  // Any confirmation that is neither Confirm nor Phrase maps to none.
  if (std::holds_alternative<vesk_ui::confirmation::Confirm>(confirmation)) return Confirmation::confirm();
  if (const auto* phrase = std::get_if<vesk_ui::confirmation::Phrase>(&confirmation)) {
    return Confirmation::phrase(phrase->phrase);
  }
  return Confirmation::none();
}

vesk_actions::contract::Execution execution_of(const vesk_ui::Execution& execution) {
  using vesk_actions::contract::Execution;
  if (const auto* background = std::get_if<vesk_ui::execution::Background>(&execution)) {
    return Execution::background(background->cancellable);
  }
  if (const auto* streaming = std::get_if<vesk_ui::execution::Streaming>(&execution)) {
    return Execution::streaming(streaming->cancellable, vesk_ui::embedded_json(streaming->item_schema_json));
  }
  return Execution::immediate();
}

vesk_actions::contract::ResultKind result_of(const vesk_ui::ResultKind& kind) {
  using vesk_actions::contract::ResultKind;
  if (const auto* json = std::get_if<vesk_ui::result::Json>(&kind)) return ResultKind::json(vesk_ui::embedded_json(json->schema_json));
  if (const auto* resource = std::get_if<vesk_ui::result::Resource>(&kind)) {
    return ResultKind::resource(resource->resource_kind);
  }
  if (std::holds_alternative<vesk_ui::result::Job>(kind)) return ResultKind::job();
  return ResultKind::none();
}

// The two vocabularies list their enumerations in the same order; the wire decoder has already
// refused any value outside them.
vesk_actions::Contract contract_of(const vesk_ui::Contract& contract) {
  vesk_actions::Contract out;
  out.permission = static_cast<Permission>(contract.permission);
  out.risk = static_cast<vesk_actions::contract::Risk>(contract.risk);
  out.confirmation = confirmation_of(contract.confirmation);
  out.retry = static_cast<vesk_actions::contract::Retry>(contract.retry);
  out.reversible = contract.reversible;
  out.execution = execution_of(contract.execution);
  out.result = result_of(contract.result);
  return out;
}

vesk_actions::ActionParam parameter_of(const vesk_ui::Parameter& parameter) {
  vesk_actions::ActionParam out(parameter.name, static_cast<vesk_actions::ParamKind>(parameter.kind),
                                parameter.required, parameter.description);
  out.choices = parameter.choices;
  if (parameter.constraints_json) {
    // Constraints that are not JSON constrain nothing the agent could check; they are left out.
    Json schema = vesk_ui::embedded_json(*parameter.constraints_json);
    if (!schema.is_null()) out.schema = std::move(schema);
  }
  return out;
}

CatalogueEntry broker_entry(const vesk_ui::ProviderRecord& provider, const vesk_ui::PublishedAction& action) {
  CatalogueEntry entry;
  // The route number is what operation_id() puts after "broker:", so route 7 with "notes.doc" and
  // "append" is named "broker:7:notes.doc#append".
  entry.source = BrokerSource{provider.route_number};
  entry.application = provider.application;
  entry.resource_id = action.resource_id;
  entry.action_id = action.action_id;
  entry.resource_kind = action.resource_kind;
  entry.resource_label = action.resource_label;
  entry.action_label = action.action_label;
  if (action.unavailable) entry.availability = vesk_actions::Unavailable{action.unavailable->code, action.unavailable->message};
  entry.contract = contract_of(action.contract);
  entry.parameters.reserve(action.parameters.size());
  for (const auto& parameter : action.parameters) entry.parameters.push_back(parameter_of(parameter));
  entry.note = action.note;
  if (action.content_binding) {
    // A broker binding carries no name, so the first field is empty; produced_content becomes the
    // flag that takes_produced_content() reads.
    entry.content_binding =
        vesk_actions::ContentBinding{"", action.content_binding->description, action.content_binding->produced_content};
  }
  return entry;
}

// ---- Resource notes -----------------------------------------------------------------------------

ResourceNote note_of(const vesk_actions::Resource& resource) {
  // Only children without actions become facts; children that carry actions add nothing to this
  // note, though add_notes still gives them notes of their own.
  ResourceNote note{resource.id, resource.kind, resource.label, {}};
  for (const auto& child : resource.children) {
    if (child.actions.empty()) note.facts.push_back(child.label);
  }
  return note;
}

// One note per resource, each resource before its children, depth first, in publishing order.
void add_notes(const std::vector<vesk_actions::Resource>& resources, std::vector<ResourceNote>& notes) {
  // An explicit stack replaces recursion. Each sibling list is pushed in reverse so its first
  // member pops first: for [A, B] where A has child A1, the notes come out as A, A1, B. The
  // pointers stay valid because nothing is modified during the walk.
  std::vector<const vesk_actions::Resource*> pending;
  for (auto it = resources.rbegin(); it != resources.rend(); ++it) pending.push_back(&*it);
  while (!pending.empty()) {
    const auto* resource = pending.back();
    pending.pop_back();
    notes.push_back(note_of(*resource));
    for (auto it = resource->children.rbegin(); it != resource->children.rend(); ++it) pending.push_back(&*it);
  }
}

// Linear search of the adapter table; gives nullptr for names it lacks, such as a provider's
// application.
const adapters::AppAdapter* known_adapter(std::string_view short_name) {
  for (const auto& adapter : adapters::adapter_table()) {
    if (adapter.short_name == short_name) return &adapter;
  }
  return nullptr;
}

}  // namespace

std::string CatalogueEntry::operation_id() const {
  // A local entry with resource "notes.doc" and action "append" is named "notes.doc#append".
  std::string local = resource_id + "#" + action_id;
  if (const auto* broker = std::get_if<BrokerSource>(&source)) {
    return "broker:" + std::to_string(broker->route) + ":" + local;
  }
  return local;
}

std::optional<std::string> CatalogueEntry::opener() const {
  // Examples: "app.photos" gives "photos"; a bare "app." gives nothing; "photos.app" gives
  // "photos"; ".app" gives nothing because the dot is at 0; "a.b.app" gives nothing because only
  // the text after the first dot is compared with "app".
  if (action_id != "open") return std::nullopt;
  constexpr std::string_view kPrefix = "app.";
  std::string_view id = resource_id;
  if (id.starts_with(kPrefix)) {
    if (id.size() > kPrefix.size()) return std::string(id.substr(kPrefix.size()));
    return std::nullopt;
  }
  const auto dot = id.find('.');
  if (dot != std::string_view::npos && dot > 0 && id.substr(dot + 1) == "app") return std::string(id.substr(0, dot));
  return std::nullopt;
}

ActionCatalogue::ActionCatalogue(std::vector<CatalogueEntry> entries, std::vector<ResourceNote> notes,
                                 std::vector<std::string> open_applications)
    : entries_(std::move(entries)), notes_(std::move(notes)), open_applications_(std::move(open_applications)) {
  // try_emplace keeps the first position when ids repeat, which is why find returns the first
  // matching entry.
  for (std::size_t i = 0; i < entries_.size(); ++i) by_operation_id_.try_emplace(entries_[i].operation_id(), i);
}

ActionCatalogue ActionCatalogue::build(std::span<const OpenDocument> documents,
                                       const vesk_ui::permissions::PermissionContext& permissions,
                                       std::span<const vesk_ui::ProviderRecord> broker_providers,
                                       const adapters::CatalogueScope& scope) {
  std::vector<CatalogueEntry> locals;
  std::vector<ResourceNote> notes;
  std::vector<std::string> open_applications;
  std::set<std::string, std::less<>> publishing;  // short names of open adapters with resources
  // Set once any open document yields content for the scope; it decides the binding for every
  // synthetic opener added below.
  bool content_to_open_onto = false;
  for (const auto& open : documents) {
    // A pair missing its adapter or its document adds no entries or notes and does not count as
    // open.
    if (open.adapter == nullptr || open.document == nullptr) continue;
    const auto& adapter = *open.adapter;
    auto registry = adapters::action_registry(adapter, scope, *open.document);
    for (auto& action : vesk_actions::door::survey(registry)) {
      auto entry = local_entry(std::move(action), adapter);
      if (admitted(entry, permissions)) locals.push_back(std::move(entry));
    }
    // An adapter that is open but has no resources is left out of this set, so it still gets a
    // synthetic opener below.
    if (!registry.resources().empty()) publishing.insert(adapter.short_name);
    add_notes(registry.resources(), notes);
    // Several documents can share an adapter; each short name is listed once, in order of first
    // appearance.
    if (std::find(open_applications.begin(), open_applications.end(), adapter.short_name) == open_applications.end()) {
      open_applications.push_back(adapter.short_name);
    }
    if (adapter.content(scope, *open.document)) content_to_open_onto = true;
  }
  for (const auto& adapter : adapters::adapter_table()) {
    if (publishing.contains(adapter.short_name)) continue;
    auto opener = synthetic_opener(adapter, content_to_open_onto);
    if (admitted(opener, permissions)) locals.push_back(std::move(opener));
  }

  std::vector<CatalogueEntry> entries;
  for (const auto& provider : broker_providers) {
    // Providers that are not live contribute nothing, not even their admitted actions.
    if (!provider.live) continue;
    for (const auto& action : provider.actions) {
      auto entry = broker_entry(provider, action);
      if (admitted(entry, permissions)) entries.push_back(std::move(entry));
    }
  }
  // A local operation the broker also publishes is named by its broker id only. The set holds
  // views into `entries`, which is not touched until the locals that stay are known.
  std::set<std::pair<std::string_view, std::string_view>> published;
  for (const auto& entry : entries) published.emplace(entry.resource_id, entry.action_id);
  std::vector<CatalogueEntry> kept;
  kept.reserve(locals.size());
  for (auto& entry : locals) {
    // Only resource and action ids are compared, not the application, so a synthetic opener is
    // dropped too if a broker publishes the same pair.
    if (!published.contains({entry.resource_id, entry.action_id})) kept.push_back(std::move(entry));
  }
  // Emptied before entries grows, because growing could reallocate the strings the views point
  // into and leave the set dangling.
  published.clear();
  entries.reserve(entries.size() + kept.size());
  // The result holds broker entries first, then local ones, each group in the order it was
  // gathered.
  std::move(kept.begin(), kept.end(), std::back_inserter(entries));
  return ActionCatalogue(std::move(entries), std::move(notes), std::move(open_applications));
}

std::vector<ApplicationSummary> ActionCatalogue::applications() const {
  std::map<std::string, ApplicationSummary, std::less<>> by_name;
  auto summary = [&](const std::string& name) -> ApplicationSummary& {
    // A name is seeded once: its label is the adapter table's phrase when the name is known, and
    // otherwise the name itself.
    auto [it, added] = by_name.try_emplace(name);
    if (added) {
      const auto* known = known_adapter(name);
      it->second.name = name;
      it->second.label = known ? known->phrase : name;
    }
    return it->second;
  };
  // Seeding from the adapter table lists known applications even when no entry names them; the map
  // yields names in sorted order.
  for (const auto& adapter : adapters::adapter_table()) summary(adapter.short_name);
  for (const auto& name : open_applications_) summary(name).open = true;
  for (const auto& entry : entries_) {
    auto& application = summary(entry.application);
    // A real operation implies its application is open here, even when it was not in
    // open_applications_.
    if (entry.resource_kind != kOpenerKind) {
      application.open = true;
      ++application.operation_count;
    }
    // Takes the first entry in catalogue order whose opener() is set, filed under that entry's own
    // application. The pointer refers into entries_, so it is only valid while those entries are.
    if (application.opener == nullptr && entry.opener()) application.opener = &entry;
  }
  std::vector<ApplicationSummary> out;
  out.reserve(by_name.size());
  for (auto& [name, application] : by_name) out.push_back(std::move(application));
  return out;
}

const CatalogueEntry* ActionCatalogue::find(std::string_view operation_id) const {
  const auto it = by_operation_id_.find(operation_id);
  // The index stores positions, so the pointer is taken from entries_ at lookup time.
  return it == by_operation_id_.end() ? nullptr : &entries_[it->second];
}

const ResourceNote* ActionCatalogue::note_for(std::string_view resource_id) const {
  // Linear scan returning the first note with this id; when several documents publish the same
  // resource, the earlier note wins.
  for (const auto& note : notes_) {
    if (note.resource_id == resource_id) return &note;
  }
  return nullptr;
}

}  // namespace vesk_agent::planning
