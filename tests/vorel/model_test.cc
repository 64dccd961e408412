// Opening documents, and the materialized view after sequences of edits.
#include <gtest/gtest.h>

#include "fixture.h"

namespace vorel {
namespace {

using testing::edit;
using testing::must;
using testing::new_doc;
using testing::view;

// Reduces blocks to kind and text pairs so comparisons ignore ids, attributes and marks.
std::vector<std::pair<std::string, std::string>> kinds_and_texts(const std::vector<Block>& blocks) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& b : blocks) out.emplace_back(b.kind, b.text);
  return out;
}

TEST(Open, NewDocumentOpensAndIsEmpty) {
  auto doc = new_doc();
  auto m = view(doc);
  EXPECT_TRUE(m.body.empty());
  EXPECT_TRUE(m.header.empty());
  EXPECT_TRUE(m.footer.empty());
  std::vector<std::string> style_names;
  for (const auto& s : m.styles) style_names.push_back(s.id);
  // A new document carries six default styles, compared here in the order materialize gives them.
  EXPECT_EQ(style_names, (std::vector<std::string>{"body", "heading1", "heading2", "heading3", "list", "quote"}));
}

TEST(Open, RefusesDocumentsWithoutTheSchema) {
  struct Case {
    const char* what;
    std::function<void(automerge::Transaction&)> setup;
    const char* reason;
  };
  // Each setup is a different near miss of the schema; the error is a fixed prefix followed by the
  // case's reason.
  const Case cases[] = {
      {"empty", [](automerge::Transaction&) {}, "the root has no `vorel` map"},
      {"schema is text",
       [](automerge::Transaction& tx) { ASSERT_TRUE(tx.put(automerge::ObjId::root(), std::string("vorel"), std::string("vorel"))); },
       "`vorel` is a string, not a map"},
      {"other schema",
       [](automerge::Transaction& tx) {
         auto m = tx.put_object(automerge::ObjId::root(), std::string("vorel"), automerge::ObjType::map);
         ASSERT_TRUE(tx.put(*m, std::string("schema"), std::string("chat")));
       },
       "the schema is \"chat\", not \"vorel\""},
      {"schema name is a number",
       [](automerge::Transaction& tx) {
         auto m = tx.put_object(automerge::ObjId::root(), std::string("vorel"), automerge::ObjType::map);
         ASSERT_TRUE(tx.put(*m, std::string("schema"), std::int64_t{1}));
       },
       "`schema` is a int, not a string"},
  };
  for (const auto& c : cases) {
    // A default-constructed document has no genesis, so each case holds only what its setup
    // writes.
    automerge::Document doc;
    {
      auto tx = doc.transaction();
      c.setup(tx);
      tx.commit();
    }
    auto model = model::open(doc);
    ASSERT_FALSE(model.has_value()) << c.what;
    EXPECT_EQ(model.error().message(), std::string("the document has no vorel schema: ") + c.reason) << c.what;
  }
}

// A document that claims the schema but holds the wrong types under its keys: every read is an
// error or a skipped element, never a crash.
TEST(Open, HostileLayoutGivesErrors) {
  // The schema map is valid, but body is a string, header is a list of an int, a map without an id
  // and a block h1 whose text is an int, and styles, changes and comments are scalars.
  automerge::Document doc;
  {
    auto tx = doc.transaction();
    auto root = automerge::ObjId::root();
    auto schema = tx.put_object(root, std::string("vorel"), automerge::ObjType::map);
    ASSERT_TRUE(tx.put(*schema, std::string("schema"), std::string("vorel")));
    ASSERT_TRUE(tx.put(root, std::string("body"), std::string("not a list")));
    auto header = tx.put_object(root, std::string("header"), automerge::ObjType::list);
    ASSERT_TRUE(tx.insert(*header, 0, std::int64_t{7}));                  // not a map: skipped
    auto no_id = tx.insert_object(*header, 1, automerge::ObjType::map);  // no id: skipped
    ASSERT_TRUE(tx.put(*no_id, std::string("kind"), std::string("paragraph")));
    auto bad_text = tx.insert_object(*header, 2, automerge::ObjType::map);
    ASSERT_TRUE(tx.put(*bad_text, std::string("id"), std::string("h1")));
    ASSERT_TRUE(tx.put(*bad_text, std::string("text"), std::int64_t{3}));
    ASSERT_TRUE(tx.put(root, std::string("styles"), automerge::ScalarValue(true)));
    ASSERT_TRUE(tx.put(root, std::string("changes"), std::string("x")));
    ASSERT_TRUE(tx.put(root, std::string("comments"), std::int64_t{1}));
    tx.commit();
  }
  auto model = model::open(doc);
  ASSERT_TRUE(model.has_value());
  auto m = model::materialize(*model);
  ASSERT_FALSE(m.has_value());
  // materialize stops at the first failing part, the body, and reports it as a chain of contexts.
  EXPECT_EQ(m.error().display_chain(), "find the body: `body` is a string, not a list");
  auto header = model::materialize_region(*model, Region::Header);
  ASSERT_FALSE(header.has_value());
  EXPECT_EQ(header.error().display_chain(), "read the header: read block `h1`: `text` is a int, not a text");
  // A missing footer key is also an error, not an empty region.
  EXPECT_FALSE(model::materialize_region(*model, Region::Footer).has_value());  // missing
  EXPECT_FALSE(model::blocks_in_order(*model, Region::Body).has_value());
  // Block order reads only ids, so h1 is listed despite its bad text while the int and the id-less
  // map are skipped.
  EXPECT_EQ(*model::blocks_in_order(*model, Region::Header), std::vector<std::string>{"h1"});
  EXPECT_FALSE(model::block_text(*model, Region::Header, "h1").has_value());
  EXPECT_FALSE(model::style_ids(*model).has_value());
  EXPECT_FALSE(model::style_is_tombstoned(*model, "body").has_value());
  EXPECT_FALSE(model::change_ids(*model).has_value());
  EXPECT_FALSE(model::comment_range(*model, "c").has_value());
  EXPECT_FALSE(model::comment_exists(*model, "c").has_value());

  auto ids = seeded_id_gen(doc);
  auto tx = doc.transaction();
  // The mutator opens on the damaged layout, yet each edit fails and none leaves an operation
  // pending.
  auto mut = DocMut::open(doc, tx, ids);
  ASSERT_TRUE(mut.has_value());
  EXPECT_FALSE(mut->insert_block(std::nullopt, "paragraph").has_value());
  EXPECT_FALSE(mut->splice_text_in(Region::Header, "h1", 0, 0, "x").has_value());
  EXPECT_FALSE(mut->set_style("body", {{"bold", true}}).has_value());
  EXPECT_FALSE(mut->insert_comment("a", "d").has_value());
  EXPECT_FALSE(mut->accept_change("x").has_value());
  EXPECT_EQ(tx.pending_ops(), 0u);
  tx.rollback();
}

TEST(Materialize, FollowsEditsInOrder) {
  auto doc = new_doc();
  std::string a, b, c;
  edit(doc, [&](DocMut& m) {
    a = must(m.insert_block(std::nullopt, "heading"));
    must(m.splice_text(a, 0, 0, "Title"));
    must(m.set_attr(a, "level", std::int64_t{1}));
    // insert_block's first argument is the block to insert after, so b follows a.
    b = must(m.insert_block(a, "paragraph"));
    must(m.splice_text(b, 0, 0, "héllo wörld"));
    c = must(m.insert_block(std::nullopt, "paragraph"));  // at the very start
    must(m.splice_text(c, 0, 0, "first"));
  });
  using KT = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(kinds_and_texts(view(doc).body), (KT{{"paragraph", "first"}, {"heading", "Title"}, {"paragraph", "héllo wörld"}}));
  // Attributes keep their integer type: level reads back as an int64.
  EXPECT_EQ(view(doc).body[1].attrs.at("level"), AttrValue{std::int64_t{1}});

  // Code-point positions: "héllo wörld" -> delete "wö" (positions 6..8) and insert "wo".
  edit(doc, [&](DocMut& m) {
    // Positions count code points: h0 é1 l2 l3 o4 space5 w6 ö7, so deleting 2 at 6 removes "wö".
    must(m.splice_text(b, 6, 2, "wo"));
    must(m.set_mark(b, 0, 5, "bold", true));
    must(m.set_mark(b, 6, 11, "link", std::string("https://example.org")));
    must(m.set_kind(c, "list_item"));
    must(m.tombstone_block(a));
  });
  auto body = view(doc).body;
  EXPECT_EQ(kinds_and_texts(body), (KT{{"list_item", "first"}, {"paragraph", "héllo world"}}));
  EXPECT_EQ(body[1].marks, (std::vector<MarkSpan>{{0, 5, "bold", true}, {6, 11, "link", std::string("https://example.org")}}));

  // Removing part of a mark, and typing at the edges: bold continues at its end, a link does not.
  edit(doc, [&](DocMut& m) {
    // Traced: after bold loses 0..2 it spans 2..5; "!" at 11 lands at the link's end, which stays
    // 6..11; "X" at 5 lands at bold's end, so bold grows to 2..6 and the link shifts to 7..12.
    must(m.remove_mark(b, 0, 2, "bold"));
    must(m.splice_text(b, 11, 0, "!"));
    must(m.splice_text(b, 5, 0, "X"));
  });
  body = view(doc).body;
  EXPECT_EQ(body[1].text, "hélloX world!");
  EXPECT_EQ(body[1].marks, (std::vector<MarkSpan>{{2, 6, "bold", true}, {7, 12, "link", std::string("https://example.org")}}));

  // The tombstoned block keeps its place in the list but is gone from every view.
  auto model = *model::open(doc);
  // The order lists only c and b, yet b's index is 2: c at 0, the tombstoned a at 1, b at 2.
  EXPECT_EQ(*model::blocks_in_order(model), (std::vector<std::string>{c, b}));
  // block_obj refuses a tombstoned id.
  EXPECT_FALSE(model::block_obj(model, a).has_value());
  EXPECT_EQ(*model::block_index(model, Region::Body, b), 2u);
}

TEST(Materialize, RegionsAreSeparateFlows) {
  auto doc = new_doc();
  std::string h, f;
  edit(doc, [&](DocMut& m) {
    h = must(m.insert_block_in(Region::Header, std::nullopt, "paragraph"));
    must(m.splice_text_in(Region::Header, h, 0, 0, "Page "));
    // The page-number field takes one code point at position 5, right after "Page ", and carries a
    // field mark over 5..6.
    must(m.insert_page_number_field(Region::Header, h, 5));
    f = must(m.insert_block_in(Region::Footer, std::nullopt, "paragraph"));
    must(m.splice_text_in(Region::Footer, f, 0, 0, "footer"));
    // The _in variants address blocks in a named region; the plain ones used elsewhere address the
    // body.
    must(m.set_attr_in(Region::Footer, f, "align", std::string("center")));
    must(m.set_mark_in(Region::Footer, f, 0, 3, "italic", true));
  });
  auto m = view(doc);
  // The body stays empty: header and footer blocks do not enter it.
  EXPECT_TRUE(m.body.empty());
  ASSERT_EQ(m.header.size(), 1u);
  EXPECT_EQ(m.header[0].text, "Page \xEF\xBF\xBC");
  EXPECT_EQ(m.header[0].marks, (std::vector<MarkSpan>{{5, 6, "field", std::string("page-number")}}));
  ASSERT_EQ(m.footer.size(), 1u);
  EXPECT_EQ(m.footer[0].attrs.at("align"), AttrValue{std::string("center")});
  EXPECT_EQ(m.footer[0].marks, (std::vector<MarkSpan>{{0, 3, "italic", true}}));
  // A header block is not a body block.
  auto model = *model::open(doc);
  // block_text without a region looks only in the body, so the header block h is not found there.
  EXPECT_FALSE(model::block_text(model, h).has_value());
  EXPECT_EQ(*model::block_text(model, Region::Header, h), "Page \xEF\xBF\xBC");
}

TEST(Materialize, MetaNotesBookmarksAndStyles) {
  auto doc = new_doc();
  std::string p;
  edit(doc, [&](DocMut& m) {
    p = must(m.insert_block(std::nullopt, "paragraph"));
    must(m.splice_text(p, 0, 0, "text"));
    must(m.set_meta_str("page_margin_top", "72"));
    must(m.set_bookmark("intro", p, 2));
    must(m.insert_note("1", "a note"));
    // Style props mix number, bool and string values; name is read back as the style's display
    // name.
    must(m.set_style("heading2", {{"size", 18.5}, {"bold", true}, {"name", std::string("Sub")}}));
    must(m.set_style("fancy", {{"color", std::string("#ff0000")}}));
    must(m.tombstone_style("quote"));
  });
  auto m = view(doc);
  EXPECT_EQ(m.meta, (std::map<std::string, std::string>{{"page_margin_top", "72"}}));
  EXPECT_EQ(m.bookmarks, (std::vector<Bookmark>{{"intro", p, 2}}));
  ASSERT_EQ(m.notes.size(), 1u);
  EXPECT_EQ(m.notes[0].marker, "1");
  EXPECT_EQ(m.notes[0].text, "a note");
  auto model = *model::open(doc);
  // The listing gains fancy and loses the tombstoned quote.
  EXPECT_EQ(*model::style_ids(model),
            (std::vector<std::string>{"body", "fancy", "heading1", "heading2", "heading3", "list"}));
  EXPECT_TRUE(*model::style_is_tombstoned(model, "quote"));
  // An unknown style id reads as not tombstoned rather than as an error.
  EXPECT_FALSE(*model::style_is_tombstoned(model, "nope"));
  for (const auto& s : m.styles) {
    if (s.id == "heading2") {
      EXPECT_EQ(s.name, "Sub");
      EXPECT_EQ(s.props.at("size"), AttrValue{18.5});
      EXPECT_EQ(s.props.at("bold"), AttrValue{true});
    }
    if (s.id == "fancy") {
      // A style set without a name reads back with its id as the name.
      EXPECT_EQ(s.name, "fancy");
    }
  }
}

}  // namespace
}  // namespace vorel

namespace vorel {
namespace {

// Replicas that edit the same document apart and then exchange changes show the same view.
TEST(Materialize, ConcurrentEditsConverge) {
  auto base = testing::new_doc("base");
  std::string p;
  testing::edit(base, [&](DocMut& m) {
    p = testing::must(m.insert_block(std::nullopt, "paragraph"));
    testing::must(m.splice_text(p, 0, 0, "shared text"));
  });
  // Two forks under distinct actors diverge from the same state.
  auto one = base.fork(automerge::ActorId::from_string("one"));
  auto two = base.fork(automerge::ActorId::from_string("two"));
  testing::edit(one, [&](DocMut& m) {
    // "one: " shifts the text by five, so bold 5..11 covers "shared".
    testing::must(m.splice_text(p, 0, 0, "one: "));
    testing::must(m.set_mark(p, 5, 11, "bold", true));
    testing::must(m.set_attr(p, "align", std::string("left")));
    testing::must(m.insert_block(p, "heading"));
  });
  testing::edit(two, [&](DocMut& m) {
    testing::must(m.splice_text(p, 6, 5, "words"));
    // Both sides set align on the same block, a conflict the merge must settle the same way in
    // either order.
    testing::must(m.set_attr(p, "align", std::string("right")));
    testing::must(m.tombstone_block(p));
    testing::must(m.insert_block(std::nullopt, "paragraph"));
  });
  auto one_then_two = one.fork();
  // Merging in both orders must give equal bodies.
  ASSERT_TRUE(one_then_two.merge(two).has_value());
  auto two_then_one = two.fork();
  ASSERT_TRUE(two_then_one.merge(one).has_value());
  auto a = testing::view(one_then_two);
  auto b = testing::view(two_then_one);
  EXPECT_EQ(a.body, b.body);
  // The tombstone wins over the concurrent edits of the same block: it is gone from both.
  for (const auto& block : a.body) EXPECT_NE(block.id, p);
  // Two blocks remain, one's heading and two's new paragraph, while p is gone.
  EXPECT_EQ(a.body.size(), 2u);
  EXPECT_NE(a.body[0].id, a.body[1].id);  // different edits on the same state mint different ids
}

}  // namespace
}  // namespace vorel
