// Documents that claim the schema but hold the wrong types anywhere under it: every read and every
// edit returns a value or an error, never crashes, and a failed edit writes nothing.
#include <gtest/gtest.h>

#include "fixture.h"

namespace vorel {
namespace {

using testing::edit;
using testing::must;

// A document with something in every part of the layout.
automerge::Document full_doc(std::string* block, std::string* comment) {
  // Builds one of everything so that damage always lands on a populated structure; the new block
  // and comment ids come back through the out-parameters for exercise to target.
  auto doc = testing::new_doc();
  edit(doc, [&](DocMut& m) {
    *block = must(m.insert_block(std::nullopt, "paragraph"));
    must(m.splice_text(*block, 0, 0, "some text"));
    must(m.set_attr(*block, "align", std::string("left")));
    must(m.set_mark(*block, 0, 4, "bold", true));
    auto h = must(m.insert_block_in(Region::Header, std::nullopt, "paragraph"));
    must(m.splice_text_in(Region::Header, h, 0, 0, "head"));
    *comment = must(m.insert_comment("a", "d"));
    auto cb = must(m.insert_comment_block(*comment, "paragraph"));
    must(m.splice_comment_text(*comment, cb, 0, 0, "note"));
    must(m.add_comment_mark(*block, 5, 9, *comment));
    must(m.add_comment_reply(*comment, "b", "d", "ok"));
    must(m.insert_tracked_change(ChangeKind::Insertion, "a", "d", *block, 0, 2));
    must(m.set_meta_str("k", "v"));
    must(m.insert_note("1", "n"));
    must(m.set_bookmark("bm", *block, 1));
    must(m.set_style("body", {{"size", 12.0}}));
  });
  return doc;
}

// One variant per kind of value the damage can put where the schema expects something else;
// kWrongs lists all six for the test loops.
enum class Wrong { String, Int, Bool, List, Map, Text };
constexpr Wrong kWrongs[] = {Wrong::String, Wrong::Int, Wrong::Bool, Wrong::List, Wrong::Map, Wrong::Text};

// Overwrites key with a value of kind w; list, map and text values are given one entry so they are
// not empty. An ASSERT failing here only returns from this function, and the caller goes on.
void put_wrong(automerge::Transaction& tx, const automerge::ObjId& obj, const std::string& key, Wrong w) {
  switch (w) {
    case Wrong::String: ASSERT_TRUE(tx.put(obj, key, std::string("x"))); break;
    case Wrong::Int: ASSERT_TRUE(tx.put(obj, key, std::int64_t{-5})); break;
    case Wrong::Bool: ASSERT_TRUE(tx.put(obj, key, true)); break;
    case Wrong::List: {
      auto l = tx.put_object(obj, key, automerge::ObjType::list);
      ASSERT_TRUE(l);
      ASSERT_TRUE(tx.insert(*l, 0, std::int64_t{1}));
      break;
    }
    case Wrong::Map: {
      auto m = tx.put_object(obj, key, automerge::ObjType::map);
      ASSERT_TRUE(m);
      ASSERT_TRUE(tx.put(*m, std::string("id"), std::int64_t{3}));
      break;
    }
    case Wrong::Text: {
      auto t = tx.put_object(obj, key, automerge::ObjType::text);
      ASSERT_TRUE(t);
      ASSERT_TRUE(tx.splice_text(*t, 0, 0, "t"));
      break;
    }
  }
}

// Calls every read and a spread of edits; only the absence of crashes and of half-written edits
// is checked, since which of them fail depends on the damage.
void exercise(automerge::Document& doc, const std::string& block, const std::string& comment) {
  // Opening must succeed because none of the damaged keys is the vorel schema map itself; the
  // reads after it may fail, and their results are discarded.
  auto model = model::open(doc);
  ASSERT_TRUE(model.has_value());
  (void)model::materialize(*model);
  for (auto r : {Region::Body, Region::Header, Region::Footer}) {
    (void)model::materialize_region(*model, r);
    (void)model::blocks_in_order(*model, r);
    (void)model::block_text(*model, r, block);
  }
  (void)model::style_ids(*model);
  (void)model::style_is_tombstoned(*model, "body");
  // Change ranges are read only when the change list itself can be read.
  if (auto ids = model::change_ids(*model))
    for (const auto& id : *ids) (void)model::change_range(*model, id);
  (void)model::comment_range(*model, comment);
  (void)model::comment_reply_ids(*model, comment);
  (void)model::blob(*model, blobstore::hash_bytes(std::string_view("x")));

  // Each edit returns whether it succeeded, so the loop can check that a failure wrote nothing.
  const std::function<bool(DocMut&)> ops[] = {
      [&](DocMut& m) { return m.splice_text(block, 0, 1, "y").has_value(); },
      [&](DocMut& m) { return m.insert_block(block, "paragraph").has_value(); },
      [&](DocMut& m) { return m.set_attr(block, "indent", 2.0).has_value(); },
      [&](DocMut& m) { return m.set_mark(block, 0, 1, "italic", true).has_value(); },
      [&](DocMut& m) { return m.set_style("body", {{"bold", true}}).has_value(); },
      [&](DocMut& m) { return m.add_comment_reply(comment, "a", "d", "t").has_value(); },
      [&](DocMut& m) { return m.delete_comment_replies(comment).has_value(); },
      [&](DocMut& m) {
        // accept_change needs a real id, so it takes the first one the mutator's model lists; an
        // unreadable or empty list counts as a failed edit.
        auto ids = model::change_ids(m.model());
        return ids && !ids->empty() && m.accept_change(ids->front()).has_value();
      },
      [&](DocMut& m) { return m.set_meta_str("k", "w").has_value(); },
      [&](DocMut& m) { return m.set_bookmark("bm2", block, 0).has_value(); },
  };
  // Each edit gets a fresh transaction that is rolled back afterwards, so no edit sees another's
  // writes and the document stays exactly as damaged.
  for (const auto& op : ops) {
    auto ids = seeded_id_gen(doc);
    auto tx = doc.transaction();
    auto mut = DocMut::open(doc, tx, ids);
    ASSERT_TRUE(mut.has_value());
    if (!op(*mut)) {
      // The one rule checked: a failed edit leaves no pending operations. Successful edits are not
      // inspected.
      EXPECT_EQ(tx.pending_ops(), 0u);
    }
    tx.rollback();
  }
}

// Eleven top-level keys times six wrong kinds make 66 fresh documents, each damaged in one place.
TEST(Hostile, WrongTypesUnderTopLevelKeys) {
  const char* keys[] = {"body", "header", "footer", "styles", "comments", "replies", "changes",
                        "meta", "notes", "bookmarks", "blobs"};
  for (const char* key : keys) {
    for (Wrong w : kWrongs) {
      std::string block, comment;
      auto doc = full_doc(&block, &comment);
      {
        auto tx = doc.transaction();
        put_wrong(tx, automerge::ObjId::root(), key, w);
        // Committing stores the damage so exercise reads it as part of the document.
        tx.commit();
      }
      // The trace names the key and the enum's integer, e.g. "body / 3" for a list.
      SCOPED_TRACE(std::string(key) + " / " + std::to_string(int(w)));
      exercise(doc, block, comment);
    }
  }
}

TEST(Hostile, WrongTypesInsideRecords) {
  // Each case names a path from the root to a map and a key inside it.
  struct Where {
    // String props key into maps and size_t props index into lists, e.g. body then 0 is the first
    // body block.
    std::vector<automerge::Prop> path;
    std::string key;
  };
  std::string block, comment;
  // probe is only read, for the comment id used in the paths and the change id used below.
  auto probe = full_doc(&block, &comment);
  const Where places[] = {
      {{std::string("body"), std::size_t{0}}, "id"},
      {{std::string("body"), std::size_t{0}}, "kind"},
      {{std::string("body"), std::size_t{0}}, "text"},
      {{std::string("body"), std::size_t{0}}, "attrs"},
      {{std::string("body"), std::size_t{0}}, "deleted"},
      {{std::string("styles"), std::string("body")}, "props"},
      {{std::string("styles"), std::string("body")}, "deleted"},
      {{std::string("styles"), std::string("body")}, "name"},
      {{std::string("comments"), comment}, "blocks"},
      {{std::string("comments"), comment}, "resolved"},
      {{std::string("comments"), comment}, "author"},
      {{std::string("replies")}, comment},
      {{std::string("notes")}, "n"},
      {{std::string("bookmarks"), std::string("bm")}, "offset"},
      {{std::string("vorel")}, "version"},
  };
  for (const auto& place : places) {
    for (Wrong w : kWrongs) {
      std::string b, c;
      // The paths use probe's comment id, so they resolve only if full_doc mints the same ids on
      // each call; the assertion stops the test otherwise.
      auto doc = full_doc(&b, &c);
      auto target = doc.object_at(place.path);
      ASSERT_TRUE(target.has_value()) << place.key;
      {
        auto tx = doc.transaction();
        put_wrong(tx, *target, place.key, w);
        tx.commit();
      }
      SCOPED_TRACE(place.key + " / " + std::to_string(int(w)));
      exercise(doc, b, c);
    }
  }
  // The change records live under their minted ids; damage each field of the first.
  auto model = *model::open(probe);
  // The change record is looked up under the id read from probe, which each fresh document must
  // share.
  auto change = model::change_ids(model)->front();
  for (const char* key : {"kind", "status", "block", "author"}) {
    for (Wrong w : kWrongs) {
      std::string b, c;
      auto doc = full_doc(&b, &c);
      std::vector<automerge::Prop> path{std::string("changes"), change};
      auto target = doc.object_at(path);
      ASSERT_TRUE(target.has_value());
      {
        auto tx = doc.transaction();
        put_wrong(tx, *target, key, w);
        tx.commit();
      }
      SCOPED_TRACE(std::string("change ") + key);
      exercise(doc, b, c);
    }
  }
}

}  // namespace
}  // namespace vorel
