// Placeholders until each part of the model lands; every one reports that it is missing.
#include "vorel/vorel.h"

namespace vorel {
namespace {
// Every failing stub builds its error here, so each one reports the same message.
vesk::Error nyi() { return vesk::Error("not yet implemented"); }
}  // namespace

// These two return the error at once, so no document is created or touched.
vesk::Result<automerge::Document> create(automerge::ActorId, bool) { return std::unexpected(nyi()); }
vesk::Result<void> initialize(automerge::Document&) { return std::unexpected(nyi()); }
// The actor and hash are default-constructed function-local statics, returned by reference for the
// life of the process.
const automerge::ActorId& genesis_actor() { static automerge::ActorId a; return a; }
const automerge::ChangeHash& genesis_hash() { static automerge::ChangeHash h; return h; }

namespace model {
using automerge::ObjId;
// Every model query below returns the nyi error and ignores its arguments. Even open(), so no
// Model value can be obtained through this path.
vesk::Result<Model> open(const automerge::Document&) { return std::unexpected(nyi()); }
vesk::Result<Materialized> materialize(const Model&) { return std::unexpected(nyi()); }
vesk::Result<std::vector<Block>> materialize_region(const Model&, Region) { return std::unexpected(nyi()); }
vesk::Result<std::vector<std::string>> blocks_in_order(const Model&, Region) { return std::unexpected(nyi()); }
vesk::Result<ObjId> region_obj(const Model&, Region) { return std::unexpected(nyi()); }
vesk::Result<ObjId> block_obj(const Model&, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<ObjId> block_obj(const Model&, Region, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<ObjId> block_obj_in(const automerge::Document&, const ObjId&, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<std::string> block_text(const Model&, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<std::string> block_text(const Model&, Region, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<std::size_t> block_index(const Model&, Region, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<std::vector<std::string>> style_ids(const Model&) { return std::unexpected(nyi()); }
vesk::Result<bool> style_is_tombstoned(const Model&, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<std::vector<std::string>> change_ids(const Model&) { return std::unexpected(nyi()); }
vesk::Result<std::optional<TextRange>> change_range(const Model&, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<bool> comment_exists(const Model&, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<std::optional<TextRange>> comment_range(const Model&, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<std::vector<std::string>> comment_reply_ids(const Model&, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<std::optional<ObjId>> reply_map_obj(const Model&) { return std::unexpected(nyi()); }
vesk::Result<std::optional<std::vector<std::uint8_t>>> blob(const Model&, std::string_view) { return std::unexpected(nyi()); }

// mint appends the counter to the seed and then increments it: with seed "" the ids are "0", "1",
// "2", and so on.
std::string IdGen::mint() { return seed_ + std::to_string(counter_++); }
// Both overloads ignore their input and return a generator with an empty seed. Two generators
// therefore mint the same ids in the same order.
IdGen seeded_id_gen(const automerge::Document&) { return IdGen(""); }
IdGen seeded_id_gen(std::span<const automerge::ChangeHash>) { return IdGen(""); }

// Each DocMut operation, including open, returns the nyi error. A caller such as create therefore
// stops at open, before any block is written.
vesk::Result<DocMut> DocMut::open(automerge::Document&, automerge::Transaction&, IdGen&) { return std::unexpected(nyi()); }
vesk::Result<ObjId> DocMut::text_obj(std::string_view) { return std::unexpected(nyi()); }
vesk::Result<ObjId> DocMut::region_text_obj(Region, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<void> DocMut::splice_text(std::string_view, std::size_t, std::size_t, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<void> DocMut::splice_text_in(Region, std::string_view, std::size_t, std::size_t, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<std::string> DocMut::insert_block(const std::optional<std::string>&, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<std::string> DocMut::insert_block_in(Region, const std::optional<std::string>&, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<void> DocMut::tombstone_block(std::string_view) { return std::unexpected(nyi()); }
vesk::Result<void> DocMut::tombstone_block_in(Region, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<void> DocMut::set_kind(std::string_view, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<void> DocMut::set_kind_in(Region, std::string_view, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<void> DocMut::set_attr(std::string_view, std::string_view, const AttrValue&) { return std::unexpected(nyi()); }
vesk::Result<void> DocMut::set_attr_in(Region, std::string_view, std::string_view, const AttrValue&) { return std::unexpected(nyi()); }
vesk::Result<void> DocMut::set_mark(std::string_view, std::size_t, std::size_t, std::string_view, const MarkValue&) { return std::unexpected(nyi()); }
vesk::Result<void> DocMut::set_mark_in(Region, std::string_view, std::size_t, std::size_t, std::string_view, const MarkValue&) { return std::unexpected(nyi()); }
vesk::Result<void> DocMut::remove_mark(std::string_view, std::size_t, std::size_t, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<void> DocMut::remove_mark_in(Region, std::string_view, std::size_t, std::size_t, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<void> DocMut::set_meta_str(std::string_view, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<void> DocMut::set_style(std::string_view, const std::map<std::string, AttrValue>&) { return std::unexpected(nyi()); }
vesk::Result<void> DocMut::tombstone_style(std::string_view) { return std::unexpected(nyi()); }
vesk::Result<std::string> DocMut::put_blob(std::span<const std::uint8_t>) { return std::unexpected(nyi()); }
vesk::Result<void> DocMut::insert_page_number_field(Region, std::string_view, std::size_t) { return std::unexpected(nyi()); }
vesk::Result<std::string> DocMut::insert_note(std::string_view, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<void> DocMut::set_bookmark(std::string_view, std::string_view, std::size_t) { return std::unexpected(nyi()); }
vesk::Result<std::string> DocMut::insert_tracked_change(ChangeKind, std::string_view, std::string_view, std::string_view, std::size_t, std::size_t) { return std::unexpected(nyi()); }
vesk::Result<void> DocMut::accept_change(std::string_view) { return std::unexpected(nyi()); }
vesk::Result<void> DocMut::reject_change(std::string_view) { return std::unexpected(nyi()); }
vesk::Result<std::string> DocMut::insert_comment(std::string_view, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<std::string> DocMut::insert_comment_block(std::string_view, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<void> DocMut::splice_comment_text(std::string_view, std::string_view, std::size_t, std::size_t, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<void> DocMut::add_comment_mark(std::string_view, std::size_t, std::size_t, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<std::string> DocMut::add_comment_reply(std::string_view, std::string_view, std::string_view, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<void> DocMut::tombstone_comment(std::string_view) { return std::unexpected(nyi()); }
vesk::Result<void> DocMut::delete_comment_replies(std::string_view) { return std::unexpected(nyi()); }
}  // namespace model

namespace history {
// The clock always reads 0 here.
std::int64_t wall_clock_ms() { return 0; }
// commit_stamped commits with the transaction's defaults. The message variant passes only the
// message through, with no time of its own.
std::optional<automerge::ChangeHash> commit_stamped(automerge::Transaction& tx) { return tx.commit(); }
std::optional<automerge::ChangeHash> commit_stamped_with_message(automerge::Transaction& tx, std::optional<std::string> m) { return tx.commit(std::move(m)); }
// versions always returns an empty list and is_schema_genesis always false, so no version is ever
// treated as the genesis.
std::vector<Version> versions(const automerge::Document&) { return {}; }
bool is_schema_genesis(const Version&) { return false; }
}  // namespace history

namespace blobstore {
// Hashing returns an empty string and is_hash rejects every input, so no hash produced here passes
// is_hash.
std::string hash_bytes(std::span<const std::uint8_t>) { return {}; }
std::string hash_bytes(std::string_view) { return {}; }
bool is_hash(std::string_view) { return false; }
// sniff always returns nullopt.
std::optional<std::string> sniff(std::span<const std::uint8_t>) { return std::nullopt; }
// Store::put fails with nyi, and Store::get finds nothing for any key.
vesk::Result<std::string> Store::put(std::span<const std::uint8_t>) const { return std::unexpected(nyi()); }
std::optional<std::vector<std::uint8_t>> Store::get(std::string_view) const { return std::nullopt; }
// default_dir is an empty path, and default_store builds a Store on that path.
std::filesystem::path default_dir() { return {}; }
Store default_store() { return Store(default_dir()); }
// The free put and get behave like Store::put and Store::get: put fails and get returns nullopt.
vesk::Result<std::string> put(std::span<const std::uint8_t>) { return std::unexpected(nyi()); }
std::optional<std::vector<std::uint8_t>> get(std::string_view) { return std::nullopt; }
}  // namespace blobstore

namespace markdown {
// Each markdown entry point returns the nyi error, including create_document, so no document is
// produced from markdown text.
vesk::Result<std::vector<ImportedBlock>> import(std::string_view) { return std::unexpected(nyi()); }
vesk::Result<std::vector<std::string>> write_blocks(DocMut&, Region, const std::vector<ImportedBlock>&) { return std::unexpected(nyi()); }
vesk::Result<std::vector<std::string>> import_into(DocMut&, Region, std::string_view) { return std::unexpected(nyi()); }
vesk::Result<automerge::Document> create_document(std::string_view, automerge::ActorId) { return std::unexpected(nyi()); }
}  // namespace markdown
}  // namespace vorel
