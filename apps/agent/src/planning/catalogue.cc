#include "planning/catalogue.h"

namespace vesk_agent::planning {

std::string CatalogueEntry::operation_id() const {
  std::string local = resource_id + "#" + action_id;
  if (const auto* broker = std::get_if<BrokerSource>(&source)) {
    return "broker:" + std::to_string(broker->route) + ":" + local;
  }
  return local;
}

std::optional<std::string> CatalogueEntry::opener() const {
  if (action_id != "open") return std::nullopt;
  constexpr std::string_view kPrefix = "app.";
  std::string_view id = resource_id;
  if (id.starts_with(kPrefix)) {
    if (id.size() > kPrefix.size()) return std::string(id.substr(kPrefix.size()));
    return std::nullopt;
  }
  const auto dot = id.find('.');
  if (dot != std::string_view::npos && id.substr(dot + 1) == "app") return std::string(id.substr(0, dot));
  return std::nullopt;
}

ActionCatalogue::ActionCatalogue(std::vector<CatalogueEntry> entries, std::vector<ResourceNote> notes,
                                 std::vector<std::string> open_applications)
    : entries_(std::move(entries)), notes_(std::move(notes)), open_applications_(std::move(open_applications)) {}

const CatalogueEntry* ActionCatalogue::find(std::string_view operation_id) const {
  for (const auto& entry : entries_) {
    if (entry.operation_id() == operation_id) return &entry;
  }
  return nullptr;
}

const ResourceNote* ActionCatalogue::note_for(std::string_view resource_id) const {
  for (const auto& note : notes_) {
    if (note.resource_id == resource_id) return &note;
  }
  return nullptr;
}

}  // namespace vesk_agent::planning
