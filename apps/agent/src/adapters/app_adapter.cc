#include "adapters/app_adapter.h"

namespace vesk_agent::adapters {
namespace {

std::optional<automerge::Value> root_value(const automerge::Document& document, const std::string& key) {
  auto value = document.get(automerge::ObjId::root(), key);
  if (!value) return std::nullopt;
  return *value;
}

}  // namespace

bool claims_chat(const automerge::Document& document) {
  auto seeded = root_value(document, "seeded");
  if (!seeded) return false;
  const auto* scalar = std::get_if<automerge::ScalarValue>(&*seeded);
  const auto* flag = scalar ? std::get_if<bool>(scalar) : nullptr;
  return flag && *flag;
}

bool claims_photos(const automerge::Document& document) {
  if (auto edits = root_value(document, "photos_edits")) {
    const auto* object = std::get_if<automerge::ObjectRef>(&*edits);
    if (object && object->type == automerge::ObjType::map) return true;
  }
  auto plain = root_value(document, "edits");
  return plain && std::holds_alternative<automerge::ScalarValue>(*plain);
}

const std::vector<AppAdapter>& adapter_table() {
  static const std::vector<AppAdapter> table = {
      {"so.vesk.word-processor", "the word processor", "word-processor", true, &claims_rich_text},
      {"so.vesk.chat", "the conversation", "chat", false, &claims_chat},
      {"so.vesk.photos", "the photo editor", "photos", false, &claims_photos},
  };
  return table;
}

const AppAdapter* adapter_for_package(const std::string& package_id) {
  for (const auto& adapter : adapter_table()) {
    if (adapter.package_id == package_id) return &adapter;
  }
  return nullptr;
}

const AppAdapter* claim(const automerge::Document& document) {
  for (bool fallback : {false, true}) {
    for (const auto& adapter : adapter_table()) {
      if (adapter.fallback == fallback && adapter.claims(document)) return &adapter;
    }
  }
  return nullptr;
}

const AppAdapter* claim(std::span<const std::uint8_t> state) {
  auto document = automerge::Document::load(state);
  if (!document) return nullptr;
  return claim(*document);
}

}  // namespace vesk_agent::adapters
