#include "vorel/schema.h"

#include <utility>
#include <vector>

#include "layout.h"
#include "vorel/doc_mut.h"
#include "vorel/history.h"
#include "vorel/ids.h"

namespace vorel {
namespace {

using automerge::ObjId;
using automerge::ObjType;

// The styles every document starts with: id and display name.
constexpr std::pair<std::string_view, std::string_view> kBuiltinStyles[] = {
    {"body", "Body"},   {"heading1", "Heading 1"}, {"heading2", "Heading 2"},
    {"heading3", "Heading 3"}, {"list", "List"},  {"quote", "Quote"},
};

// The genesis change as bytes, built once. Everything in it is fixed: actor, time (0), no
// message, no deps, and the order of the operations.
struct Genesis {
  std::vector<std::uint8_t> bytes;
  automerge::ChangeHash hash;
};

vesk::Result<Genesis> build_genesis() {
  automerge::Document doc(genesis_actor());
  auto tx = doc.transaction();
  auto step = [&]() -> vesk::Result<void> {
    auto root = ObjId::root();
    auto schema = tx.put_object(root, std::string(layout::kSchemaKey), ObjType::map);
    if (!schema) return std::unexpected(schema.error());
    if (auto r = tx.put(*schema, std::string("schema"), std::string(layout::kSchemaName)); !r) return r;
    if (auto r = tx.put(*schema, std::string("version"), std::int64_t{kSchemaVersion}); !r) return r;
    for (auto region : {Region::Body, Region::Header, Region::Footer})
      if (auto r = tx.put_object(root, std::string(region_key(region)), ObjType::list); !r)
        return std::unexpected(r.error());
    auto styles = tx.put_object(root, std::string(layout::kStyles), ObjType::map);
    if (!styles) return std::unexpected(styles.error());
    for (auto [id, name] : kBuiltinStyles) {
      auto style = tx.put_object(*styles, std::string(id), ObjType::map);
      if (!style) return std::unexpected(style.error());
      if (auto r = tx.put(*style, std::string("name"), std::string(name)); !r) return r;
      if (auto r = tx.put_object(*style, std::string("props"), ObjType::map); !r) return std::unexpected(r.error());
      if (auto r = tx.put(*style, std::string("deleted"), false); !r) return r;
    }
    for (auto key : {layout::kComments, layout::kReplies, layout::kChanges, layout::kMeta, layout::kNotes,
                     layout::kBookmarks, layout::kBlobs})
      if (auto r = tx.put_object(root, std::string(key), ObjType::map); !r) return std::unexpected(r.error());
    return {};
  }();
  if (!step) {
    tx.rollback();
    return std::unexpected(step.error().context("write the schema genesis"));
  }
  auto hash = tx.commit(std::nullopt, std::int64_t{0});
  if (!hash) return vesk::fail("write the schema genesis: no change was recorded");
  auto change = doc.get_change_by_hash(*hash);
  if (!change) return vesk::fail("write the schema genesis: the change is missing");
  return Genesis{change->bytes, *hash};
}

const vesk::Result<Genesis>& genesis() {
  static const vesk::Result<Genesis> g = build_genesis();
  return g;
}

}  // namespace

const automerge::ActorId& genesis_actor() {
  static const automerge::ActorId actor = automerge::ActorId::from_string("vorel-schema-genesis");
  return actor;
}

const automerge::ChangeHash& genesis_hash() {
  static const automerge::ChangeHash none{};
  const auto& g = genesis();
  return g ? g->hash : none;
}

vesk::Result<void> initialize(automerge::Document& doc) {
  if (doc.change_count() != 0) return vesk::fail("create the vorel schema: the document already has changes");
  const auto& g = genesis();
  if (!g) return std::unexpected(g.error());
  auto applied = doc.load_incremental(g->bytes);
  if (!applied) return std::unexpected(applied.error().context("create the vorel schema"));
  return {};
}

vesk::Result<automerge::Document> create(automerge::ActorId actor, bool with_paragraph) {
  automerge::Document doc(std::move(actor));
  if (auto r = initialize(doc); !r) return std::unexpected(r.error());
  if (with_paragraph) {
    // Scoped so the transaction is gone before the document is moved out.
    auto ids = seeded_id_gen(doc);
    auto tx = doc.transaction();
    auto mut = DocMut::open(doc, tx, ids);
    if (!mut) return std::unexpected(mut.error());
    auto block = mut->insert_block(std::nullopt, "paragraph");
    if (!block) {
      tx.rollback();
      return std::unexpected(block.error());
    }
    history::commit_stamped(tx);
  }
  return doc;
}

}  // namespace vorel
