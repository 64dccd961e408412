#include "vorel/region_texts.h"

#include <algorithm>
#include <functional>
#include <optional>

#include <fmt/format.h>

#include "layout.h"

namespace vorel {
namespace {

using automerge::Document;
using automerge::ObjId;
using automerge::ObjType;

// A string field of a block map, read as the view reads it (a text object counts as a string).
// `held_in` receives the text object when the string lives in one, so that edits of it are
// recognised as edits of the block.
struct StringField {
  std::optional<std::string> value;
  bool readable = true;
  std::optional<ObjId> held_in;
};

vesk::Result<StringField> string_field(const Document& doc, const ObjId& map, std::string_view key) {
  auto v = VESK_TRY(doc.get(map, std::string(key)));
  if (!v) return StringField{};
  if (auto* ref = std::get_if<automerge::ObjectRef>(&*v)) {
    if (ref->type != ObjType::text) return StringField{std::nullopt, false, std::nullopt};
    auto text = VESK_TRY(doc.text(ref->id));
    return StringField{std::move(text), true, ref->id};
  }
  const auto& scalar = std::get<automerge::ScalarValue>(*v);
  if (auto* s = std::get_if<std::string>(&scalar)) return StringField{*s, true, std::nullopt};
  return StringField{std::nullopt, false, std::nullopt};
}

}  // namespace

std::size_t RegionTexts::ObjKey::operator()(const ObjId& id) const {
  std::size_t h = std::hash<std::uint64_t>{}(id.counter);
  for (auto byte : id.actor.bytes()) h = h * 31 + byte;
  return h;
}

vesk::Result<RegionTexts::Reread> RegionTexts::read(const Document& doc) {
  blocks_.clear();
  block_objs_.clear();
  owner_.clear();
  const auto key = region_key(region_);
  list_ = VESK_TRY_CONTEXT(layout::require_child(doc, ObjId::root(), key, ObjType::list),
                           fmt::format("find the {}", key));
  const auto values = VESK_TRY_CONTEXT(doc.list_values(list_), fmt::format("read the {}", key));
  for (const auto& value : values) {
    auto* ref = std::get_if<automerge::ObjectRef>(&value);
    if (ref == nullptr || ref->type != ObjType::map) continue;
    auto block = VESK_TRY(read_block(doc, ref->id, blocks_.size()));
    if (!block) continue;  // not a block: the view leaves it out too
    blocks_.push_back(std::move(*block));
    block_objs_.push_back(ref->id);
  }
  return Reread{true, {}};
}

vesk::Result<RegionTexts::Reread> RegionTexts::refresh(const Document& doc, std::span<const ObjId> changed) {
  std::vector<std::size_t> touched;
  for (const auto& obj : changed) {
    // The root holds the flow's list; the list holds the blocks' places.
    if (obj.is_root() || obj == list_) return read(doc);
    if (auto it = owner_.find(obj); it != owner_.end()) touched.push_back(it->second);
  }
  std::ranges::sort(touched);
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  for (auto position : touched) {
    // A block map whose id went away (or stopped being a string) changes which elements are
    // blocks, and so the positions: read the flow again.
    auto block = VESK_TRY(read_block(doc, block_objs_[position], position));
    if (!block) return read(doc);
    blocks_[position] = std::move(*block);
  }
  return Reread{false, std::move(touched)};
}

vesk::Result<std::optional<RegionTexts::Block>> RegionTexts::read_block(const Document& doc, const ObjId& obj,
                                                                        std::size_t position) {
  auto id = VESK_TRY(string_field(doc, obj, "id"));
  if (!id.value || id.value->empty()) return std::nullopt;
  Block block;
  block.id = std::move(*id.value);
  owner_[obj] = position;
  if (id.held_in) owner_[*id.held_in] = position;

  block.live = !layout::block_gone(doc, obj);

  const auto kind = VESK_TRY(string_field(doc, obj, "kind"));
  block.kind = kind.value.value_or("paragraph");
  block.readable = kind.readable;
  if (kind.held_in) owner_[*kind.held_in] = position;

  const auto text = VESK_TRY(doc.get(obj, std::string("text")));
  if (text) {
    auto* ref = std::get_if<automerge::ObjectRef>(&*text);
    if (ref != nullptr && ref->type == ObjType::text) {
      block.text = VESK_TRY(doc.text(ref->id));
      owner_[ref->id] = position;
    } else {
      block.readable = false;
    }
  }
  return block;
}

}  // namespace vorel
