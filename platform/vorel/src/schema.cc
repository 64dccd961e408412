/*
 * Builds one fixed genesis change and uses its bytes as the first change of every new document.
 * The change holds the schema map, the three region lists, the built-in styles and the empty root
 * maps. build_genesis writes it in a throwaway document under genesis_actor, commits it with no
 * message and time 0, and keeps the change bytes and hash. genesis() caches that result, error
 * included, for the life of the process. initialize loads the bytes into a document that has no
 * changes yet, and create does the same and can then add one paragraph in a separate stamped
 * change.
 */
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

// The writes run inside an immediately invoked lambda, so a VESK_TRY failure leaves only the
// lambda. This function can then roll the transaction back and add context before it reports the
// error.
vesk::Result<Genesis> build_genesis() {
  automerge::Document doc(genesis_actor());
  auto tx = doc.transaction();
  auto step = [&]() -> vesk::Result<void> {
    auto root = ObjId::root();
    auto schema = VESK_TRY(tx.put_object(root, std::string(layout::kSchemaKey), ObjType::map));
    VESK_TRY(tx.put(schema, std::string("schema"), std::string(layout::kSchemaName)));
    VESK_TRY(tx.put(schema, std::string("version"), std::int64_t{kSchemaVersion}));
    // Each region gets a list under its region_key ("body", "header", "footer"), the key
    // RegionTexts::read requires to hold a list.
    for (auto region : {Region::Body, Region::Header, Region::Footer})
      VESK_TRY(tx.put_object(root, std::string(region_key(region)), ObjType::list));
    auto styles = VESK_TRY(tx.put_object(root, std::string(layout::kStyles), ObjType::map));
    // Styles are written in kBuiltinStyles order, each with a name, an empty props map and deleted
    // set to false, so the operation order never changes.
    for (auto [id, name] : kBuiltinStyles) {
      auto style = VESK_TRY(tx.put_object(styles, std::string(id), ObjType::map));
      VESK_TRY(tx.put(style, std::string("name"), std::string(name)));
      VESK_TRY(tx.put_object(style, std::string("props"), ObjType::map));
      VESK_TRY(tx.put(style, std::string("deleted"), false));
    }
    // These seven root maps start empty, so later code finds each of them present from the first
    // change on.
    for (auto key : {layout::kComments, layout::kReplies, layout::kChanges, layout::kMeta, layout::kNotes,
                     layout::kBookmarks, layout::kBlobs})
      VESK_TRY(tx.put_object(root, std::string(key), ObjType::map));
    return {};
  }();
  if (!step) {
    tx.rollback();
    return std::unexpected(step.error().context("write the schema genesis"));
  }
  // A commit with no message and time 0 keeps the clock out of the change; an empty result means
  // the transaction recorded nothing.
  auto hash = tx.commit(std::nullopt, std::int64_t{0});
  if (!hash) return vesk::fail("write the schema genesis: no change was recorded");
  auto change = doc.get_change_by_hash(*hash);
  if (!change) return vesk::fail("write the schema genesis: the change is missing");
  return Genesis{change->bytes, *hash};
}

// A function-local static is built once, on first call, and C++ makes that initialisation
// thread-safe. A failed build is cached as the error and never retried.
const vesk::Result<Genesis>& genesis() {
  static const vesk::Result<Genesis> g = build_genesis();
  return g;
}

}  // namespace

const automerge::ActorId& genesis_actor() {
  static const automerge::ActorId actor = automerge::ActorId::from_string("vorel-schema-genesis");
  return actor;
}

// If the genesis could not be built, this returns a default-constructed hash instead of failing.
const automerge::ChangeHash& genesis_hash() {
  static const automerge::ChangeHash none{};
  const auto& g = genesis();
  return g ? g->hash : none;
}

// Only a document without changes is accepted, so the genesis always becomes its first change.
vesk::Result<void> initialize(automerge::Document& doc) {
  if (doc.change_count() != 0) return vesk::fail("create the vorel schema: the document already has changes");
  auto g = VESK_TRY(genesis());
  VESK_TRY_CONTEXT(doc.load_incremental(g.bytes), "create the vorel schema");
  return {};
}

// The new document carries the caller's actor; only the genesis change itself carries
// genesis_actor.
vesk::Result<automerge::Document> create(automerge::ActorId actor, bool with_paragraph) {
  automerge::Document doc(std::move(actor));
  VESK_TRY(initialize(doc));
  if (with_paragraph) {
    // Scoped so the transaction is gone before the document is moved out.
    auto ids = seeded_id_gen(doc);
    auto tx = doc.transaction();
    auto mut = VESK_TRY(DocMut::open(doc, tx, ids));
    auto block = mut.insert_block(std::nullopt, "paragraph");
    // If the paragraph cannot be inserted, the transaction is rolled back and the insert's own
    // error is returned unchanged, without extra context.
    if (!block) {
      tx.rollback();
      return std::unexpected(block.error());
    }
    // The paragraph is committed as its own change after the genesis, so the genesis bytes stay
    // the same whether or not a paragraph is asked for.
    history::commit_stamped(tx);
  }
  return doc;
}

}  // namespace vorel
