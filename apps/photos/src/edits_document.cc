// The open photograph's crop and rotation: root `photos_edits` (a map of two JSON texts), or the
// older single JSON text under root `edits`.
#include "doc_access.h"
#include "vesk_actions/json_fields.h"
#include "photos/library_document.h"
#include "photos/validators.h"

namespace photos {

namespace json_fields = vesk_actions::json_fields;

namespace {

using doc::Document;
using doc::ObjId;
using doc::Transaction;

// Of several replicas' edits, a real crop or turn wins over the untouched default.
Edits effective_edits(const Document& document, const std::vector<ObjId>& maps) {
  Edits out;
  bool crop_found = false;
  bool turn_found = false;
  for (const ObjId& map : maps) {
    for (const auto& crop : doc::all_decoded<Rect01>(doc::values_at(document, map, "crop"))) {
      if (!crop_found && !is_full_image(crop)) {
        out.crop = crop;
        crop_found = true;
      }
    }
    for (const auto& value : doc::values_at(document, map, "rotate_quarters")) {
      const std::string* text = doc::as_text(value);
      if (turn_found || !text) continue;
      auto json = vesk::json::parse_strict(*text);
      std::uint8_t turns = 0;
      if (json && json_fields::read<json_fields::Values>(*json, turns) && turns % 4 != 0) {
        out.rotate_quarters = turns;
        turn_found = true;
      }
    }
  }
  return out;
}

void write_crop(Transaction& tx, const ObjId& map, const Rect01& crop) { doc::put_text(tx, map, "crop", to_text(crop)); }
void write_turns(Transaction& tx, const ObjId& map, std::uint8_t turns) {
  doc::put_text(tx, map, "rotate_quarters", std::to_string(turns));
}

// The one edits map to write into: kept when there is exactly one, else made afresh holding the
// effective edits (of the replicas' maps, or of the older text), the older text deleted.
std::optional<ObjId> normalise_edits_root(Document& document, Transaction& tx) {
  const auto maps = doc::maps_at(document, ObjId::root(), doc::kEditsRoot);
  auto delete_legacy = [&] {
    if (doc::holds_text(document, ObjId::root(), doc::kLegacyEdits)) (void)tx.del(ObjId::root(), doc::kLegacyEdits);
  };
  if (maps.size() == 1) {
    delete_legacy();
    return maps.front();
  }
  const Edits effective = load_edits(document);
  if (maps.size() >= 2) (void)tx.del(ObjId::root(), doc::kEditsRoot);
  auto made = tx.put_object(ObjId::root(), doc::kEditsRoot, automerge::ObjType::map);
  if (!made) return std::nullopt;
  write_crop(tx, *made, effective.crop);
  write_turns(tx, *made, effective.rotate_quarters);
  delete_legacy();
  return *made;
}

}  // namespace

Edits load_edits(const automerge::Document& document) {
  const auto maps = doc::maps_at(document, ObjId::root(), doc::kEditsRoot);
  if (!maps.empty()) return effective_edits(document, maps);
  if (auto legacy = doc::first_decoded<Edits>(doc::values_at(document, ObjId::root(), doc::kLegacyEdits))) {
    return *legacy;
  }
  return Edits{};
}

void save_edits(automerge::Document& document, automerge::Transaction& transaction, const Edits& edits) {
  const Edits loaded = load_edits(document);
  auto map = normalise_edits_root(document, transaction);
  if (!map) return;
  if (edits.crop != loaded.crop) write_crop(transaction, *map, edits.crop);
  if (edits.rotate_quarters != loaded.rotate_quarters) write_turns(transaction, *map, edits.rotate_quarters);
}

void write_open_image(automerge::Transaction& transaction, const std::optional<OpenImage>& image) {
  doc::put_text(transaction, ObjId::root(), doc::kImage, image ? to_text(*image) : std::string("null"));
}

}  // namespace photos
