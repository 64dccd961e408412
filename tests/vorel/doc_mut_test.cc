// Edits through DocMut: refusals of stale targets, comments, tracked changes, blobs, and ids that
// two replicas mint alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "fixture.h"

namespace vorel {
namespace {

using testing::edit;
using testing::must;
using testing::new_doc;
using testing::view;

// Every operation refuses a stale id or an out-of-range position and writes nothing.
TEST(DocMut, StaleTargetsAreErrorsAndChangeNothing) {
  // p ends up holding "abc", 3 characters long. gone is inserted after p and then tombstoned, and
  // the style "quote" is deleted, so every case below aims at something stale or out of range.
  auto doc = new_doc();
  std::string p, gone;
  edit(doc, [&](DocMut& m) {
    p = must(m.insert_block(std::nullopt, "paragraph"));
    must(m.splice_text(p, 0, 0, "abc"));
    gone = must(m.insert_block(p, "paragraph"));
    must(m.tombstone_block(gone));
    must(m.tombstone_style("quote"));
  });
  // The heads are taken before any case runs; comparing them at the end shows that no case added a
  // change.
  auto before = doc.heads();
  struct Case {
    const char* what;
    std::function<bool(DocMut&)> op;  // true when the op succeeded
  };
  // With "abc", offset 3 is the end and 4 is past it. Deleting 1 character at offset 3, marking
  // 1..4, unmarking 0..9 and placing a field or bookmark at 4 all reach beyond the text. Marking
  // 2..1 has its start after its end.
  const Case cases[] = {
      {"splice past the end", [&](DocMut& m) { return m.splice_text(p, 4, 0, "x").has_value(); }},
      {"delete past the end", [&](DocMut& m) { return m.splice_text(p, 3, 1, "").has_value(); }},
      {"splice a tombstoned block", [&](DocMut& m) { return m.splice_text(gone, 0, 0, "x").has_value(); }},
      {"splice an unknown block", [&](DocMut& m) { return m.splice_text("nope", 0, 0, "x").has_value(); }},
      {"splice a body block as header", [&](DocMut& m) { return m.splice_text_in(Region::Header, p, 0, 0, "x").has_value(); }},
      {"insert after a tombstoned block", [&](DocMut& m) { return m.insert_block(gone, "paragraph").has_value(); }},
      {"insert with an empty kind", [&](DocMut& m) { return m.insert_block(p, "").has_value(); }},
      {"tombstone twice", [&](DocMut& m) { return m.tombstone_block(gone).has_value(); }},
      {"kind of an unknown block", [&](DocMut& m) { return m.set_kind("nope", "heading").has_value(); }},
      {"attr of an unknown block", [&](DocMut& m) { return m.set_attr("nope", "align", std::string("left")).has_value(); }},
      {"mark past the end", [&](DocMut& m) { return m.set_mark(p, 1, 4, "bold", true).has_value(); }},
      {"mark with start after end", [&](DocMut& m) { return m.set_mark(p, 2, 1, "bold", true).has_value(); }},
      {"unmark past the end", [&](DocMut& m) { return m.remove_mark(p, 0, 9, "bold").has_value(); }},
      {"mark with an empty name", [&](DocMut& m) { return m.set_mark(p, 0, 1, "", true).has_value(); }},
      {"field past the end", [&](DocMut& m) { return m.insert_page_number_field(Region::Body, p, 4).has_value(); }},
      {"style that was deleted", [&](DocMut& m) { return m.set_style("quote", {{"bold", true}}).has_value(); }},
      {"delete an unknown style", [&](DocMut& m) { return m.tombstone_style("nope").has_value(); }},
      {"accept an unknown change", [&](DocMut& m) { return m.accept_change("nope").has_value(); }},
      {"reject an unknown change", [&](DocMut& m) { return m.reject_change("nope").has_value(); }},
      {"comment block of an unknown comment", [&](DocMut& m) { return m.insert_comment_block("nope", "paragraph").has_value(); }},
      {"mark for an unknown comment", [&](DocMut& m) { return m.add_comment_mark(p, 0, 1, "nope").has_value(); }},
      {"reply to an unknown comment", [&](DocMut& m) { return m.add_comment_reply("nope", "a", "d", "t").has_value(); }},
      {"resolve an unknown comment", [&](DocMut& m) { return m.tombstone_comment("nope").has_value(); }},
      {"empty blob", [&](DocMut& m) { return m.put_blob({}).has_value(); }},
      {"bookmark past the end", [&](DocMut& m) { return m.set_bookmark("b", p, 4).has_value(); }},
      {"tracked change past the end", [&](DocMut& m) {
         // The range 0..4 over the 3-character block runs one past its end.
         return m.insert_tracked_change(ChangeKind::Insertion, "a", "d", p, 0, 4).has_value();
       }},
  };
  // Each case gets its own generator, transaction and DocMut, so that one refused operation cannot
  // affect the next.
  for (const auto& c : cases) {
    auto ids = seeded_id_gen(doc);
    auto tx = doc.transaction();
    auto mut = DocMut::open(doc, tx, ids);
    ASSERT_TRUE(mut.has_value());
    EXPECT_FALSE(c.op(*mut)) << c.what;
    // No pending ops shows that the refusal came before any write, not halfway through one.
    EXPECT_EQ(tx.pending_ops(), 0u) << c.what;
    // The transaction is committed rather than rolled back, so the heads check after the loop
    // would catch any op that got through.
    tx.commit();
  }
  EXPECT_EQ(doc.heads(), before);
}

// Lookups remember where blocks were; edits made around DocMut (straight through the transaction,
// or merged from another replica) must still give the right answers.
TEST(DocMut, BlockLookupsFollowEditsMadeAroundIt) {
  auto doc = new_doc();
  auto ids = seeded_id_gen(doc);
  auto tx = doc.transaction();
  // This one DocMut and its model are used throughout while other writes go straight through tx,
  // which is the case the cached positions must survive.
  auto mut = *DocMut::open(doc, tx, ids);
  auto a = must(mut.insert_block(std::nullopt, "paragraph"));
  auto b = must(mut.insert_block(a, "paragraph"));
  // a goes first and b after it, so b is at index 1.
  EXPECT_EQ(*model::block_index(mut.model(), Region::Body, b), 1u);
  // A block written straight into the list ahead of both shifts them.
  auto body = *model::region_obj(mut.model(), Region::Body);
  // A map written at index 0 of the body list, with the id "raw", bypasses DocMut entirely. This
  // leaves any remembered positions behind the real ones.
  auto raw = tx.insert_object(body, 0, automerge::ObjType::map);
  ASSERT_TRUE(raw);
  ASSERT_TRUE(tx.put(*raw, std::string("id"), std::string("raw")));
  // b moves from 1 to 2 because of the raw block written ahead of it.
  EXPECT_EQ(*model::block_index(mut.model(), Region::Body, b), 2u);
  EXPECT_EQ(*model::block_index(mut.model(), Region::Body, "raw"), 0u);
  // Inserting c after a gives the order raw, a, c, b, which puts b at index 3.
  auto c = must(mut.insert_block(a, "heading"));  // between a and b
  EXPECT_EQ(*model::blocks_in_order(mut.model()), (std::vector<std::string>{"raw", a, c, b}));
  EXPECT_EQ(*model::block_index(mut.model(), Region::Body, b), 3u);
  // A tombstone written straight onto the block hides it from lookups.
  ASSERT_TRUE(tx.put(*model::block_obj(mut.model(), c), std::string("deleted"), true));
  EXPECT_FALSE(model::block_obj(mut.model(), c).has_value());
  EXPECT_FALSE(mut.splice_text(c, 0, 0, "x").has_value());
  // The transaction is committed before forking, so the fork starts from a state that already
  // holds these blocks.
  history::commit_stamped(tx);

  // A replica's blocks merged in are found through the same model handle.
  auto model = mut.model();
  auto other = doc.fork(automerge::ActorId::from_string("other"));
  std::string d;
  // In the fork, d is inserted with no predecessor, which places it at the front of the body.
  edit(other, [&](DocMut& m) { d = must(m.insert_block(std::nullopt, "paragraph")); });
  ASSERT_TRUE(doc.merge(other).has_value());
  EXPECT_EQ(*model::block_index(model, Region::Body, d), 0u);
  // After the merge the list reads d, raw, a, c, b. b's index of 4 counts the tombstoned c, so
  // indices are list positions, not counts of live blocks.
  EXPECT_EQ(*model::block_index(model, Region::Body, b), 4u);
}

TEST(DocMut, OpenRefusesADocumentWithoutSchema) {
  // A bare automerge::Document has no vorel map at its root, so DocMut::open fails before any edit
  // can be made.
  automerge::Document doc;
  auto ids = seeded_id_gen(doc);
  auto tx = doc.transaction();
  auto mut = DocMut::open(doc, tx, ids);
  ASSERT_FALSE(mut.has_value());
  EXPECT_EQ(mut.error().message(), "the document has no vorel schema: the root has no `vorel` map");
}

TEST(DocMut, CommentThreadLifecycle) {
  auto doc = new_doc();
  std::string p, c, cb, r1, r2;
  edit(doc, [&](DocMut& m) {
    p = must(m.insert_block(std::nullopt, "paragraph"));
    must(m.splice_text(p, 0, 0, "some text here"));
    c = must(m.insert_comment("Ann", "2026-01-02"));
    cb = must(m.insert_comment_block(c, "paragraph"));
    must(m.splice_comment_text(c, cb, 0, 0, "check this"));
    // Offsets 5..9 of "some text here" cover the word "text".
    must(m.add_comment_mark(p, 5, 9, c));
    r1 = must(m.add_comment_reply(c, "Bob", "2026-01-03", "done"));
    r2 = must(m.add_comment_reply(c, "Ann", "2026-01-04", "thanks"));
  });
  auto model = *model::open(doc);
  EXPECT_EQ(*model::comment_range(model, c), (TextRange{p, 5, 9}));
  // Reply ids come back in the order the replies were added.
  EXPECT_EQ(*model::comment_reply_ids(model, c), (std::vector<std::string>{r1, r2}));
  auto m = view(doc);
  ASSERT_EQ(m.comments.size(), 1u);
  EXPECT_EQ(m.comments[0].author, "Ann");
  EXPECT_EQ(m.comments[0].text, "check this");
  EXPECT_EQ(m.comments[0].anchor, (TextRange{p, 5, 9}));
  EXPECT_FALSE(m.comments[0].resolved);
  ASSERT_EQ(m.comments[0].replies.size(), 2u);
  EXPECT_EQ(m.comments[0].replies[0], (CommentReply{r1, "Bob", "2026-01-03", "done"}));

  // Text typed before the anchor moves it; the anchor does not grow at its edges.
  edit(doc, [&](DocMut& m) {
    // Typing ">>" at 0 shifts the anchor by 2, from 5..9 to 7..11. The "!" then lands at 11, right
    // after "text", and stays outside the anchor because it does not grow at its end.
    must(m.splice_text(p, 0, 0, ">>"));
    must(m.splice_text(p, 11, 0, "!"));
  });
  EXPECT_EQ(*model::comment_range(model, c), (TextRange{p, 7, 11}));

  // Resolving, as the word processor does it: tombstone, unmark, drop the replies.
  edit(doc, [&](DocMut& m) {
    must(m.tombstone_comment(c));
    // The range is read through m.model() inside the same transaction, before the mark is removed.
    // That order matters because the anchor is gone once the mark is removed.
    auto range = *model::comment_range(m.model(), c);
    must(m.remove_mark(range->block, range->start, range->end, "comment"));
    must(m.delete_comment_replies(c));
  });
  m = view(doc);
  ASSERT_EQ(m.comments.size(), 1u);
  EXPECT_TRUE(m.comments[0].resolved);
  EXPECT_FALSE(m.comments[0].anchor.has_value());
  EXPECT_TRUE(m.comments[0].replies.empty());
  EXPECT_TRUE(model::comment_reply_ids(model, c)->empty());
  // The reply map itself still exists but holds no keys, which shows the replies were deleted and
  // not merely unlinked from the comment.
  auto replies = *model::reply_map_obj(model);
  ASSERT_TRUE(replies.has_value());
  EXPECT_TRUE(doc.keys(*replies)->empty());
}

TEST(DocMut, TrackedChangesAcceptAndReject) {
  struct Case {
    ChangeKind kind;
    bool accept;
    const char* text_after;
  };
  // Offsets 5..9 of "keep NEW text" cover "NEW ". Accepting an insertion or rejecting a deletion
  // keeps those characters; the other two outcomes drop them.
  const Case cases[] = {
      {ChangeKind::Insertion, true, "keep NEW text"},
      {ChangeKind::Insertion, false, "keep text"},
      {ChangeKind::Deletion, true, "keep text"},
      {ChangeKind::Deletion, false, "keep NEW text"},
  };
  for (const auto& c : cases) {
    auto doc = new_doc();
    std::string p, id;
    edit(doc, [&](DocMut& m) {
      p = must(m.insert_block(std::nullopt, "paragraph"));
      must(m.splice_text(p, 0, 0, "keep NEW text"));
      id = must(m.insert_tracked_change(c.kind, "Ann", "today", p, 5, 9));
    });
    auto model = *model::open(doc);
    EXPECT_EQ(*model::change_ids(model), std::vector<std::string>{id});
    EXPECT_EQ(*model::change_range(model, id), (TextRange{p, 5, 9}));
    auto m = view(doc);
    ASSERT_EQ(m.changes.size(), 1u);
    EXPECT_EQ(m.changes[0], (TrackedChange{id, c.kind, "Ann", "today", p, 5, 9}));

    edit(doc, [&](DocMut& m) { must(c.accept ? m.accept_change(id) : m.reject_change(id)); });
    m = view(doc);
    EXPECT_EQ(m.body[0].text, c.text_after);
    // Settling in either direction leaves no marks on the block.
    EXPECT_TRUE(m.body[0].marks.empty());
    EXPECT_TRUE(m.changes.empty());
    EXPECT_TRUE(model::change_ids(model)->empty());
    // Settled once, a change cannot be settled again.
    auto ids = seeded_id_gen(doc);
    auto tx = doc.transaction();
    auto mut = *DocMut::open(doc, tx, ids);
    EXPECT_FALSE(mut.accept_change(id).has_value());
    tx.rollback();
  }
}

TEST(DocMut, BlobsGoIntoTheDocumentAndTheLocalStore) {
  auto dir = std::filesystem::temp_directory_path() / ("vorel-blobs-" + std::to_string(::getpid()));
  ::setenv("VESK_BLOB_DIR", dir.c_str(), 1);
  // The PNG signature followed by three more bytes.
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2, 3};
  auto doc = new_doc();
  std::string hash;
  edit(doc, [&](DocMut& m) { hash = must(m.put_blob(png)); });
  EXPECT_EQ(hash, blobstore::hash_bytes(png));
  EXPECT_EQ(*model::blob(*model::open(doc), hash), png);
  // The same bytes are readable both from the document's blob map and from the local store.
  EXPECT_EQ(blobstore::get(hash), png);
  // Putting the same bytes again writes nothing new into the document.
  auto heads = doc.heads();
  edit(doc, [&](DocMut& m) { EXPECT_EQ(must(m.put_blob(png)), hash); });
  EXPECT_EQ(doc.heads(), heads);
  std::filesystem::remove_all(dir);
  ::unsetenv("VESK_BLOB_DIR");
}

// Two replicas at the same state applying the same edits mint the same ids and, merged, hold
// each block once per replica under the same id.
TEST(Ids, ReplicasMintTheSameIds) {
  // base gets one paragraph, and forks one and two then start from the identical state.
  auto base = new_doc("alice");
  edit(base, [&](DocMut& m) { must(m.insert_block(std::nullopt, "paragraph")); });
  auto one = base.fork(automerge::ActorId::from_string("one"));
  auto two = base.fork(automerge::ActorId::from_string("two"));
  auto apply = [](automerge::Document& doc) {
    std::vector<std::string> out;
    edit(doc, [&](DocMut& m) {
      // The first block is looked up in each document instead of being captured, so the same
      // lambda works on any fork.
      auto first = model::blocks_in_order(m.model())->front();
      out.push_back(must(m.insert_block(first, "heading")));
      out.push_back(must(m.insert_comment("a", "d")));
      // A cell inserted after the heading just minted makes the later ids depend on earlier ones.
      out.push_back(must(m.insert_block(out[0], "cell")));
      out.push_back(m.ids().mint());
    });
    return out;
  };
  auto ids_one = apply(one);
  auto ids_two = apply(two);
  EXPECT_EQ(ids_one, ids_two);
  std::set<std::string> distinct(ids_one.begin(), ids_one.end());
  // Within one run no id repeats.
  EXPECT_EQ(distinct.size(), ids_one.size());
  // A different state gives different ids.
  auto three = one.fork(automerge::ActorId::from_string("three"));
  EXPECT_NE(apply(three), ids_one);
  for (const auto& id : ids_one) {
    // Every id is 24 lower-case hex characters.
    EXPECT_EQ(id.size(), 24u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  // A generator from a fixed seed is deterministic too.
  IdGen a("actor-hex"), b("actor-hex");
  EXPECT_EQ(a.mint(), b.mint());
  EXPECT_NE(a.mint(), IdGen("other").mint());
}

}  // namespace
}  // namespace vorel
