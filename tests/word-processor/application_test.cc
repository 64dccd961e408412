// Applying actions to real rich-text documents: what each variant leaves in the document, and that
// a refusal leaves it exactly as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "automerge/document.h"
#include "vesk_actions/registry.h"
#include "vorel/vorel.h"
#include "word_processor/application.h"
#include "word_processor/limits.h"
#include "word_processor/registration.h"

namespace word_processor {
namespace {

using vorel::Block;

// A document with the schema and a few body blocks, built the way a peer would build it.
class Doc {
 public:
  // Creates the model with a fixed actor id. A creation error is reported with its full cause
  // chain before the result is moved into doc_.
  Doc() {
    auto created = vorel::create(automerge::ActorId::from_string("tester"));
    EXPECT_TRUE(created.has_value()) << created.error().display_chain();
    doc_ = std::move(*created);
  }

  automerge::Document& doc() { return doc_; }

  // Runs `edit` with an edit handle and commits it.
  template <typename Edit>
  auto edit(Edit edit) {
    // The handle writes into this transaction, using an id generator seeded from the same
    // document. The transaction is committed whatever the callback did, and the callback's return
    // value goes back to the caller, so a test can get several ids out of one edit.
    auto tx = doc_.transaction();
    auto ids = vorel::seeded_id_gen(doc_);
    auto mut = vorel::DocMut::open(doc_, tx, ids);
    EXPECT_TRUE(mut.has_value());
    auto result = edit(*mut);
    tx.commit();
    return result;
  }

  // Inserts a block of the given kind after `after` in the chosen region and returns its id, so
  // later calls can chain after it.
  std::string add(Region region, const std::optional<std::string>& after, const std::string& kind,
                  const std::string& text) {
    return edit([&](vorel::DocMut& mut) {
      // Maps the word processor's Region onto the model's own enum; anything other than Body or
      // Header is taken as Footer.
      const auto where = region == Region::Body ? vorel::Region::Body
                         : region == Region::Header ? vorel::Region::Header
                                                    : vorel::Region::Footer;
      auto id = mut.insert_block_in(where, after, kind);
      EXPECT_TRUE(id.has_value()) << id.error().display_chain();
      // An empty text skips the splice, so a block added with "" carries no text operation at all.
      if (!text.empty()) {
        EXPECT_TRUE(mut.splice_text_in(where, *id, 0, 0, text).has_value());
      }
      return *id;
    });
  }
  // Body-only shorthand. Its parameters come as (after, text, kind), in a different order from the
  // four-argument form above, and the kind defaults to a paragraph.
  std::string add(const std::optional<std::string>& after, const std::string& text, const std::string& kind = "paragraph") {
    return add(Region::Body, after, kind, text);
  }

  // Applies the action in a transaction that is committed on success and rolled back on refusal,
  // as the agent does.
  ApplyOutcome apply(const WordProcessorAction& action) {
    // Unlike edit(), no DocMut is opened here: apply_action gets the raw document and transaction
    // and does its own checking and writing.
    auto tx = doc_.transaction();
    ApplyOutcome outcome = apply_action(action, doc_, tx);
    // Any outcome that is not a Refusal is committed.
    if (std::holds_alternative<Refusal>(outcome)) {
      tx.rollback();
    } else {
      tx.commit();
    }
    return outcome;
  }

  void expect_applied(const WordProcessorAction& action) {
    // The refusal message is only streamed when the check fails. action.index() says which variant
    // alternative was refused.
    const ApplyOutcome outcome = apply(action);
    EXPECT_TRUE(std::holds_alternative<Applied>(outcome))
        << std::get<Refusal>(outcome).message << " for " << static_cast<int>(action.index());
  }

  vorel::Materialized view() {
    // Each call opens the model afresh and materializes a new snapshot, so a view taken before an
    // apply never shows its effect; the tests re-read after every change.
    auto model = vorel::model::open(doc_);
    EXPECT_TRUE(model.has_value());
    auto view = vorel::model::materialize(*model);
    EXPECT_TRUE(view.has_value()) << view.error().display_chain();
    return *view;
  }

  const Block& block(const std::string& id) {
    // The snapshot is kept in view_ so the returned reference outlives this call. It stays good
    // only until the next block() call overwrites view_.
    view_ = view();
    // Searches body, then header, then footer, and returns the first block with a matching id.
    for (const auto* region : {&view_.body, &view_.header, &view_.footer}) {
      for (const Block& b : *region) {
        if (b.id == id) return b;
      }
    }
    // An id found in no region (removed or never added) is recorded as a test failure. The caller
    // gets a default-constructed static Block, so reading its fields still works.
    ADD_FAILURE() << "no live block " << id;
    static const Block none;
    return none;
  }

  std::vector<std::string> body_texts() {
    std::vector<std::string> texts;
    // Only the body is listed, in document order; header and footer blocks never appear here.
    for (const Block& b : view().body) texts.push_back(b.text);
    return texts;
  }

 private:
  automerge::Document doc_;
  // Backing storage for the references block() hands out; it is replaced on each call.
  vorel::Materialized view_;
};

// The generic refusal that most invalid or out-of-date actions are expected to produce; tests
// compare whole outcomes against it.
const Refusal kStale{kStaleOrUnsafe};

vorel::AttrValue attr(const Block& block, const std::string& key) {
  // A missing key yields a default-constructed AttrValue, which is how tests assert that an
  // attribute is absent, for example the image height left unset.
  auto it = block.attrs.find(key);
  return it == block.attrs.end() ? vorel::AttrValue{} : it->second;
}

bool has_mark(const Block& block, const std::string& name, std::uint64_t start, std::uint64_t end) {
  // Matches the name and the exact start and end positions; the mark's value is not compared.
  for (const auto& mark : block.marks) {
    if (mark.name == name && mark.start == start && mark.end == end) return true;
  }
  return false;
}

bool has_mark_named(const Block& block, const std::string& name) {
  // Matches the name over any span, for asserting that a mark is gone from the whole block.
  for (const auto& mark : block.marks) {
    if (mark.name == name) return true;
  }
  return false;
}

// ---- refusals ----

TEST(ApplicationTest, DocumentWithoutTheModelIsUnavailable) {
  // A bare document holding only a root title and never given the model, so the model cannot be
  // opened.
  automerge::Document plain;
  {
    auto tx = plain.transaction();
    ASSERT_TRUE(tx.put(automerge::ObjId::root(), std::string("title"), std::string("x")).has_value());
    tx.commit();
  }
  const auto before = plain.save();
  auto tx = plain.transaction();
  // apply_action is called directly, not through Doc::apply, so the pending operation count can be
  // read before rolling back.
  const ApplyOutcome outcome = apply_action(wp::InsertParagraph{"b", "x"}, plain, tx);
  EXPECT_EQ(outcome, ApplyOutcome(Refusal{"Folian document is unavailable or has not been initialized"}));
  // Zero pending operations shows the refusal came before any write, not after a partial write
  // that rollback then hid.
  EXPECT_EQ(tx.pending_ops(), 0u);
  tx.rollback();
  // Equal saved bytes show that the document is unchanged down to the byte.
  EXPECT_EQ(plain.save(), before);
}

TEST(ApplicationTest, DamagedDocumentIsRefusedWithoutACrash) {
  Doc d;
  const std::string p = d.add(std::nullopt, "text");
  {
    // A peer wrote plain values where the body and the comments live.
    auto tx = d.doc().transaction();
    // Overwrites the model's body with an integer and its comments with a string, and commits, so
    // every action below meets a malformed document.
    ASSERT_TRUE(tx.put(automerge::ObjId::root(), std::string("body"), std::int64_t{7}).has_value());
    ASSERT_TRUE(tx.put(automerge::ObjId::root(), std::string("comments"), std::string("x")).has_value());
    tx.commit();
  }
  const auto before = d.doc().save();
  // Text, tables, the whole body, comments and the table of contents are each hit once. Each must
  // come back as a refusal, not a crash or an exception.
  for (const WordProcessorAction& action : std::vector<WordProcessorAction>{
           wp::SpliceText{Region::Body, p, 0, 0, "x"}, wp::InsertTable{p, 1, 1}, wp::ReplaceBody{"# New"},
           wp::AddComment{p, 0, 1, "Ada", "", "x"}, wp::GenerateToc{{TocTarget{p, 1, "x", std::nullopt}}}}) {
    const ApplyOutcome outcome = d.apply(action);
    ASSERT_TRUE(std::holds_alternative<Refusal>(outcome)) << action.index();
    const std::string& message = std::get<Refusal>(outcome).message;
    // Either refusal text passes: the test fixes only that the damage is refused, not which check
    // notices it.
    EXPECT_TRUE(message == kDocumentUnavailable || message == kStaleOrUnsafe) << message;
  }
  // Doc::apply rolled back each refusal, so the bytes still match those saved after the damage.
  EXPECT_EQ(d.doc().save(), before);
}

TEST(ApplicationTest, FailedValidationWritesNothing) {
  Doc d;
  const std::string p = d.add(std::nullopt, "hello");
  // Each entry fails on one point: a delete past the end of "hello" (5 + 1 > 5); a block listed
  // twice; 101 rows; a date field; deleting heading2; an unknown block next to a live one; a link
  // starting with a no-break space; a link with user info before the host; an author made only of
  // Unicode white space; image bytes one over the limit; and a paste whose second clip has an
  // invalid kind after a valid first one.
  const std::vector<WordProcessorAction> refused = {
      wp::SpliceText{Region::Body, p, 5, 1, ""},
      wp::SetBlockAttr{Region::Body, {p, p}, "align", AttrValue{std::string("center")}},
      wp::InsertTable{p, 101, 1},
      wp::InsertField{Region::Body, p, 0, "date"},
      wp::DeleteStyle{"heading2", {}},
      wp::RemoveBlocks{{p, "gone"}},
      wp::SetMark{Region::Body, {Span{p, 0, 1}}, "link", MarkValue{std::string("\u00a0https://example.org")}, {}},
      wp::SetMark{Region::Body, {Span{p, 0, 1}}, "link", MarkValue{std::string("https://u@example.org")}, {}},
      wp::AddComment{p, 0, 1, "\u00a0\u3000", "", "x"},
      wp::InsertImage{p, 0, std::vector<std::uint8_t>(limits::kMaxImageBytes + 1, 1), std::nullopt, std::nullopt},
      wp::PasteFragment{Region::Body, p, 0, p, 0, {ClipBlock{"paragraph", "x", {}, std::nullopt, std::nullopt, std::nullopt},
                                                   ClipBlock{"bad kind", "y", {}, std::nullopt, std::nullopt, std::nullopt}},
                        false},
  };
  const auto before = d.doc().save();
  // Each action gets its own transaction, so no writes from one check carry into the next.
  for (const auto& action : refused) {
    auto tx = d.doc().transaction();
    // All of these map to the same generic refusal, not to a specific message.
    EXPECT_EQ(apply_action(action, d.doc(), tx), ApplyOutcome(kStale)) << action.index();
    // Nothing was written before the refusal, so even a caller that forgot to roll back keeps the
    // document as it was.
    EXPECT_EQ(tx.pending_ops(), 0u) << action.index();
    tx.rollback();
  }
  EXPECT_EQ(d.doc().save(), before);
}

// ---- text ----

TEST(ApplicationTest, SpliceAndSelections) {
  Doc d;
  // Four body blocks in order, hello, big, world, end; the selections below refer to them by id.
  const std::string a = d.add(std::nullopt, "hello");
  const std::string b = d.add(a, "big");
  const std::string c = d.add(b, "world");
  const std::string e = d.add(c, "end");

  // Splicing at 5 with nothing deleted appends to the five-character text.
  d.expect_applied(wp::SpliceText{Region::Body, a, 5, 0, "!"});
  EXPECT_EQ(d.block(a).text, "hello!");
  // Positions 1 to 4 cover "ell", so "h" + "ipp" + "o!" gives "hippo!".
  d.expect_applied(wp::ReplaceSelection{Region::Body, a, 1, a, 4, "ipp"});
  EXPECT_EQ(d.block(a).text, "hippo!");

  // Across blocks: the end block's rest joins the start block after the replacement; the blocks
  // from after the start through the end block go.
  d.expect_applied(wp::ReplaceSelection{Region::Body, a, 2, c, 3, "XY"});
  EXPECT_EQ(d.body_texts(), (std::vector<std::string>{"hiXYld", "end"}));
  // The merged block keeps the start block's id.
  EXPECT_EQ(d.view().body.front().id, a);

  // Text positions count characters, not bytes.
  d.expect_applied(wp::SpliceText{Region::Body, e, 0, 0, "äö😀"});
  // Position 3 is therefore the "e", which becomes "-"; as a byte offset, 3 would fall inside a
  // multi-byte character.
  d.expect_applied(wp::SpliceText{Region::Body, e, 3, 1, "-"});
  EXPECT_EQ(d.block(e).text, "äö😀-nd");
}

TEST(ApplicationTest, SelectionAcrossBlocksKeepsTheStartBlocksKind) {
  Doc d;
  const std::string h = d.add(std::nullopt, "Title", "heading");
  const std::string p = d.add(h, "body text");
  // From position 5 of the heading (its end) to position 4 of the paragraph, replaced by nothing:
  // "Title" + " text". The paragraph is removed.
  d.expect_applied(wp::ReplaceSelection{Region::Body, h, 5, p, 4, ""});
  ASSERT_EQ(d.view().body.size(), 1u);
  EXPECT_EQ(d.block(h).kind, "heading");
  EXPECT_EQ(d.block(h).text, "Title text");
}

TEST(ApplicationTest, HeaderAndFooterEdits) {
  Doc d;
  const std::string body = d.add(std::nullopt, "body");
  // Header and footer blocks are added through the overload that takes a region.
  const std::string head = d.add(Region::Header, std::nullopt, "paragraph", "Report");
  const std::string foot = d.add(Region::Footer, std::nullopt, "paragraph", "Page ");
  // Position 6 is the end of "Report".
  d.expect_applied(wp::SpliceText{Region::Header, head, 6, 0, " 2026"});
  d.expect_applied(wp::SetMark{Region::Header, {Span{head, 0, 6}}, "bold", MarkValue{true}, {}});
  d.expect_applied(wp::InsertField{Region::Footer, foot, 5, "page-number"});
  // Giving a kind with level 1 writes a "level" attribute stored as a 64-bit integer.
  d.expect_applied(wp::SetParagraphStyle{Region::Header, {head}, "heading", 1, std::nullopt});
  EXPECT_EQ(d.block(head).text, "Report 2026");
  EXPECT_TRUE(has_mark(d.block(head), "bold", 0, 6));
  EXPECT_EQ(d.block(head).kind, "heading");
  EXPECT_EQ(attr(d.block(head), "level"), vorel::AttrValue{std::int64_t{1}});
  // The field takes up one U+FFFC character at position 5, and a "field" mark covers 5 to 6.
  EXPECT_EQ(d.block(foot).text, "Page \uFFFC");
  EXPECT_TRUE(has_mark(d.block(foot), "field", 5, 6));
  EXPECT_EQ(d.block(body).text, "body");
  // A header block is not a body target.
  EXPECT_EQ(d.apply(wp::SpliceText{Region::Body, head, 0, 0, "x"}), ApplyOutcome(kStale));
}

TEST(ApplicationTest, MarksAreSetClearedAndReplaced) {
  Doc d;
  // With exclusive ends, "click" is 0..5, "here" 6..10 and "now" 11..14.
  const std::string p = d.add(std::nullopt, "click here now");
  // One SetMark can carry several spans, and each span gets the same italic value.
  d.expect_applied(wp::SetMark{Region::Body, {Span{p, 0, 5}, Span{p, 11, 14}}, "italic", MarkValue{true}, {}});
  d.expect_applied(
      wp::SetMark{Region::Body, {Span{p, 6, 10}}, "link", MarkValue{std::string("https://example.org")}, {}});
  EXPECT_TRUE(has_mark(d.block(p), "italic", 0, 5));
  EXPECT_TRUE(has_mark(d.block(p), "italic", 11, 14));
  EXPECT_TRUE(has_mark(d.block(p), "link", 6, 10));

  // An absent value removes the mark; also_clear removes others over the same spans.
  d.expect_applied(wp::SetMark{Region::Body, {Span{p, 6, 10}}, "link", std::nullopt, {}});
  // Bold over the whole text, with also_clear naming italic, removes both italic spans in the same
  // action.
  d.expect_applied(wp::SetMark{Region::Body, {Span{p, 0, 14}}, "bold", MarkValue{true}, {"italic"}});
  const Block& after = d.block(p);
  EXPECT_FALSE(has_mark_named(after, "link"));
  EXPECT_FALSE(has_mark_named(after, "italic"));
  EXPECT_TRUE(has_mark(after, "bold", 0, 14));

  // A link mark with an integer value is refused; the accepted link calls give strings.
  EXPECT_EQ(d.apply(wp::SetMark{Region::Body, {Span{p, 0, 1}}, "link", MarkValue{std::int64_t{3}}, {}}),
            ApplyOutcome(kStale));
}

ClipBlock clip(std::string kind, std::string text) {
  // Shorthand for a clip block with the given kind and text, no marks and every optional style
  // field unset.
  return ClipBlock{std::move(kind), std::move(text), {}, std::nullopt, std::nullopt, std::nullopt};
}

TEST(ApplicationTest, PasteIntoTheMiddleOfABlock) {
  Doc d;
  const std::string p = d.add(std::nullopt, "abcd");
  ClipBlock first = clip("quote", "X");
  first.marks = {MarkSpan{0, 1, "bold", MarkValue{true}}};
  ClipBlock second = clip("heading", "YZ");
  second.level = 2;
  second.marks = {MarkSpan{1, 2, "italic", MarkValue{true}}};
  // Pasting at 2..2 in "abcd" deletes nothing. The final false keeps the target block's own style
  // instead of the first clip's.
  d.expect_applied(wp::PasteFragment{Region::Body, p, 2, p, 2, {first, second}, false});

  const auto body = d.view().body;
  ASSERT_EQ(body.size(), 2u);
  EXPECT_EQ(body[0].id, p);
  EXPECT_EQ(body[0].text, "abX");
  EXPECT_EQ(body[0].kind, "paragraph");  // the first block's own kind stays
  // The first clip's bold at 0..1 is shifted by the paste offset 2, to 2..3.
  EXPECT_TRUE(has_mark(body[0], "bold", 2, 3));
  // The second clip becomes a new block followed by the rest of the target after position 2, "cd".
  // Its italic at 1..2 keeps its offset because the clip text starts the block.
  EXPECT_EQ(body[1].text, "YZcd");
  EXPECT_EQ(body[1].kind, "heading");
  EXPECT_EQ(attr(body[1], "level"), vorel::AttrValue{std::int64_t{2}});
  EXPECT_TRUE(has_mark(body[1], "italic", 1, 2));
}

TEST(ApplicationTest, PasteOverARangeAdoptingTheFirstStyle) {
  Doc d;
  const std::string a = d.add(std::nullopt, "one two");
  const std::string b = d.add(a, "three");
  const std::string c = d.add(b, "four five");
  ClipBlock first = clip("list_item", "A");
  first.level = 1;
  first.ordered = true;
  first.align = "center";
  // The selection runs from position 4 of "one two" to position 5 of "four five". The final true
  // makes the start block take the first clip's kind, ordered flag and alignment.
  d.expect_applied(wp::PasteFragment{Region::Body, a, 4, c, 5, {first, clip("paragraph", "B"), clip("list_item", "C")}, true});
  const auto body = d.view().body;
  ASSERT_EQ(body.size(), 3u);
  // "one " before the selection plus the first clip's "A".
  EXPECT_EQ(body[0].text, "one A");
  EXPECT_EQ(body[0].kind, "list_item");
  EXPECT_EQ(attr(body[0], "ordered"), vorel::AttrValue{true});
  EXPECT_EQ(attr(body[0], "align"), vorel::AttrValue{std::string("center")});
  EXPECT_EQ(body[1].text, "B");
  // The last clip "C" joins the remainder "five" after position 5, and the middle block b is
  // removed.
  EXPECT_EQ(body[2].text, "Cfive");
  EXPECT_EQ(body[2].kind, "list_item");
}

TEST(ApplicationTest, ParagraphsAndRemoval) {
  Doc d;
  const std::string a = d.add(std::nullopt, "first");
  const std::string b = d.add(a, "second");
  // The new paragraph goes right after the given block; an empty text is allowed.
  d.expect_applied(wp::InsertParagraph{a, "between"});
  d.expect_applied(wp::InsertParagraph{b, ""});
  EXPECT_EQ(d.body_texts(), (std::vector<std::string>{"first", "between", "second", ""}));
  // Both ids are removed in one action, leaving only the two inserted paragraphs.
  d.expect_applied(wp::RemoveBlocks{{a, b}});
  EXPECT_EQ(d.body_texts(), (std::vector<std::string>{"between", ""}));
  // Removed blocks are gone as targets.
  EXPECT_EQ(d.apply(wp::InsertParagraph{a, "x"}), ApplyOutcome(kStale));
}

TEST(ApplicationTest, SplitsPageBreaksAndFields) {
  Doc d;
  const std::string p = d.add(std::nullopt, "abcdef");
  // A page break at position 6, the end of "abcdef", adds an empty paragraph after p that carries
  // page_break_before.
  d.expect_applied(wp::InsertPageBreak{Region::Body, p, 6});
  auto body = d.view().body;
  ASSERT_EQ(body.size(), 2u);
  EXPECT_EQ(body[1].text, "");
  EXPECT_EQ(body[1].kind, "paragraph");
  EXPECT_EQ(attr(body[1], "page_break_before"), vorel::AttrValue{true});

  // Splitting at 2 moves "cdef" into a new list item (true sets ordered) placed right after p,
  // ahead of the page-break paragraph.
  d.expect_applied(wp::SplitBlock{Region::Body, p, 2, "list_item", true});
  body = d.view().body;
  ASSERT_EQ(body.size(), 3u);
  EXPECT_EQ(body[0].text, "ab");
  EXPECT_EQ(body[1].text, "cdef");
  EXPECT_EQ(body[1].kind, "list_item");
  EXPECT_EQ(attr(body[1], "ordered"), vorel::AttrValue{true});

  // A field at position 1 of "ab" gives "a", U+FFFC, "b".
  d.expect_applied(wp::InsertField{Region::Body, p, 1, "page-number"});
  EXPECT_EQ(d.block(p).text, "a\uFFFCb");
}

TEST(ApplicationTest, ReplaceBodyImportsMarkdown) {
  Doc d;
  const std::string old = d.add(std::nullopt, "old text");
  // Three Markdown blocks: a level-one heading, a paragraph with emphasis and a bullet item.
  d.expect_applied(wp::ReplaceBody{"# Title\n\nSome *new* text\n\n- item\n"});
  const auto body = d.view().body;
  ASSERT_EQ(body.size(), 3u);
  EXPECT_EQ(body[0].kind, "heading");
  EXPECT_EQ(body[0].text, "Title");
  EXPECT_EQ(body[1].text, "Some new text");
  // "new" sits at 5..8 once the asterisks are dropped from "Some *new* text".
  EXPECT_TRUE(has_mark(body[1], "italic", 5, 8));
  EXPECT_EQ(body[2].kind, "list_item");
  // The old block is replaced, not reused: no new block carries its id.
  for (const Block& b : body) EXPECT_NE(b.id, old);

  // Empty Markdown leaves one empty paragraph, never a body with nothing to address.
  d.expect_applied(wp::ReplaceBody{""});
  EXPECT_EQ(d.body_texts(), (std::vector<std::string>{""}));
}

// ---- block styles, document styles, margins ----

TEST(ApplicationTest, KindsAttributesAndNamedStyles) {
  Doc d;
  const std::string a = d.add(std::nullopt, "a");
  const std::string b = d.add(a, "b");
  // Kind list_item with level 1 and ordered false, written to both a and b.
  d.expect_applied(wp::SetParagraphStyle{Region::Body, {a, b}, "list_item", 1, false});
  EXPECT_EQ(d.block(b).kind, "list_item");
  EXPECT_EQ(attr(d.block(b), "level"), vorel::AttrValue{std::int64_t{1}});
  EXPECT_EQ(attr(d.block(b), "ordered"), vorel::AttrValue{false});

  // Without a kind, level and numbering are not touched.
  d.expect_applied(wp::ApplyNamedStyle{Region::Body, {a}, "quote", std::nullopt, 7, true});
  EXPECT_EQ(d.block(a).kind, "list_item");
  EXPECT_EQ(attr(d.block(a), "level"), vorel::AttrValue{std::int64_t{1}});
  EXPECT_EQ(attr(d.block(a), "style"), vorel::AttrValue{std::string("quote")});
  // With a kind given, kind and level are applied together with the style.
  d.expect_applied(wp::ApplyNamedStyle{Region::Body, {b}, "heading2", std::string("heading"), 2, std::nullopt});
  EXPECT_EQ(d.block(b).kind, "heading");
  EXPECT_EQ(attr(d.block(b), "level"), vorel::AttrValue{std::int64_t{2}});

  // One action sets a floating-point attribute on both blocks.
  d.expect_applied(wp::SetBlockAttr{Region::Body, {a, b}, "indent", AttrValue{12.5}});
  d.expect_applied(wp::SetBlockAttr{Region::Body, {a}, "align", AttrValue{std::string("justify")}});
  EXPECT_EQ(attr(d.block(a), "indent"), vorel::AttrValue{12.5});
  EXPECT_EQ(attr(d.block(b), "indent"), vorel::AttrValue{12.5});
  EXPECT_EQ(attr(d.block(a), "align"), vorel::AttrValue{std::string("justify")});
}

TEST(ApplicationTest, AttributeWriteLeavesABlockWithoutAnAttributeMapAlone) {
  Doc d;
  const std::string p = d.add(std::nullopt, "text");
  {
    auto tx = d.doc().transaction();
    // The block's model object is reached directly and its "attrs" entry deleted, outside any
    // action.
    auto model = vorel::model::open(d.doc());
    auto object = vorel::model::block_obj(*model, p);
    ASSERT_TRUE(object.has_value());
    ASSERT_TRUE(tx.del(*object, std::string("attrs")).has_value());
    tx.commit();
  }
  // The action still counts as applied, but the attribute map is not recreated, as the empty attrs
  // check shows.
  d.expect_applied(wp::SetBlockAttr{Region::Body, {p}, "align", AttrValue{std::string("center")}});
  EXPECT_TRUE(d.block(p).attrs.empty());
}

TEST(ApplicationTest, PageMarginsAreStoredAsShortestText) {
  Doc d;
  d.add(std::nullopt, "x");
  // The arguments are top, right, bottom and left, matching the meta keys checked below.
  d.expect_applied(wp::SetPageMargins{72.0, 72.5, 4.0, 10'000.0});
  const auto meta = d.view().meta;
  // Whole values are stored without a fractional part; 72.5 keeps its one decimal.
  EXPECT_EQ(meta.at("page_margin_top"), "72");
  EXPECT_EQ(meta.at("page_margin_right"), "72.5");
  EXPECT_EQ(meta.at("page_margin_bottom"), "4");
  EXPECT_EQ(meta.at("page_margin_left"), "10000");
}

TEST(ApplicationTest, StylePropertiesAndDeletion) {
  Doc d;
  const std::string a = d.add(std::nullopt, "a");
  const std::string b = d.add(a, "b");
  // SetStyleProperty accepts a style id not yet present. The "name" property below becomes the
  // style's display name in the view.
  d.expect_applied(wp::SetStyleProperty{"callout", "color", AttrValue{std::string("#ff8800")}});
  d.expect_applied(wp::SetStyleProperty{"callout", "name", AttrValue{std::string("Call-out")}});
  d.expect_applied(wp::ApplyNamedStyle{Region::Body, {a, b}, "callout", std::nullopt, std::nullopt, std::nullopt});
  auto styles = d.view().styles;
  auto callout = std::find_if(styles.begin(), styles.end(), [](const vorel::Style& s) { return s.id == "callout"; });
  ASSERT_NE(callout, styles.end());
  EXPECT_EQ(callout->name, "Call-out");
  EXPECT_EQ(callout->props.at("color"), vorel::AttrValue{std::string("#ff8800")});

  // Listing block a clears its style attribute to an empty string. b is not listed and keeps
  // "callout" even though the style is gone.
  d.expect_applied(wp::DeleteStyle{"callout", {a}});
  EXPECT_EQ(attr(d.block(a), "style"), vorel::AttrValue{std::string()});
  EXPECT_EQ(attr(d.block(b), "style"), vorel::AttrValue{std::string("callout")});
  styles = d.view().styles;
  EXPECT_TRUE(std::none_of(styles.begin(), styles.end(), [](const vorel::Style& s) { return s.id == "callout"; }));
  // A deleted style can no longer be changed or deleted again.
  EXPECT_EQ(d.apply(wp::SetStyleProperty{"callout", "bold", AttrValue{true}}), ApplyOutcome(kStale));
  EXPECT_EQ(d.apply(wp::DeleteStyle{"callout", {}}), ApplyOutcome(kStale));
}

TEST(ApplicationTest, TableOfContentsIsRebuilt) {
  Doc d;
  const std::string intro = d.add(std::nullopt, "Intro", "heading");
  const std::string more = d.add(intro, "More", "heading");
  // The first target has level 1 and no page; the second has level 3, a padded text and page 7.
  d.expect_applied(wp::GenerateToc{{TocTarget{intro, 1, "Intro", std::nullopt}, TocTarget{more, 3, "  Intro  ", 7}}});
  auto body = d.view().body;
  ASSERT_EQ(body.size(), 4u);
  // The contents go at the top of the body, before both headings, one block per target in the
  // given order.
  EXPECT_EQ(body[0].text, "Intro");
  // Level 3 gets four spaces (two per level above 1), the trimmed text, a dotted leader and the
  // page. The level 1 entry without a page is just its text.
  EXPECT_EQ(body[1].text, "    Intro .......... 7");
  EXPECT_EQ(attr(body[1], "toc"), vorel::AttrValue{true});
  EXPECT_EQ(attr(body[1], "toc_level"), vorel::AttrValue{std::int64_t{3}});
  EXPECT_EQ(attr(body[1], "toc_heading"), vorel::AttrValue{more});
  // body[2] is the Intro heading, and More is the fourth block.
  EXPECT_EQ(body[2].id, intro);

  // A second run replaces the first contents rather than adding to it.
  // Entry texts lose Unicode white space at both ends, not only ASCII blanks.
  d.expect_applied(wp::GenerateToc{{TocTarget{more, 2, "\u3000\u00a0More\u2003\n", 12}}});
  EXPECT_EQ(d.body_texts(), (std::vector<std::string>{"  More .......... 12", "Intro", "More"}));
}

// ---- tables ----

using Cells = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The cells of the table in body order, as (row, col).
Cells cells_of(Doc& d, const std::string& table) {
  Cells cells;
  for (const Block& b : d.view().body) {
    // Takes only blocks of kind cell whose "table" attribute equals the given id. row and col must
    // hold 64-bit integers, or std::get throws.
    if (b.kind == "cell" && attr(b, "table") == vorel::AttrValue{table}) {
      cells.emplace_back(std::get<std::int64_t>(attr(b, "row")), std::get<std::int64_t>(attr(b, "col")));
    }
  }
  return cells;
}

std::string table_id_after(Doc& d, const std::string& block) {
  const auto body = d.view().body;
  // Stops one short of the end so that body[i + 1] exists. A block that is last or absent yields
  // an empty string.
  for (std::size_t i = 0; i + 1 < body.size(); ++i) {
    if (body[i].id == block) return std::get<std::string>(attr(body[i + 1], "table"));
  }
  return "";
}

TEST(ApplicationTest, InsertTableAddsCellsInRowMajorOrder) {
  Doc d;
  const std::string p = d.add(std::nullopt, "P");
  const std::string q = d.add(p, "Q");
  // Two rows of three cells go between P and Q: 2 + 6 blocks in all.
  d.expect_applied(wp::InsertTable{p, 2, 3});
  const auto body = d.view().body;
  ASSERT_EQ(body.size(), 8u);
  EXPECT_EQ(body[0].id, p);
  EXPECT_EQ(body[7].id, q);
  const std::string table = table_id_after(d, p);
  EXPECT_FALSE(table.empty());
  // Cells are listed in body order, which is row-major.
  EXPECT_EQ(cells_of(d, table), (Cells{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}));
  for (std::size_t i = 1; i <= 6; ++i) EXPECT_EQ(body[i].kind, "cell");
}

TEST(ApplicationTest, TableRowsAndColumns) {
  Doc d;
  const std::string p = d.add(std::nullopt, "P");
  d.expect_applied(wp::InsertTable{p, 2, 2});
  const std::string t = table_id_after(d, p);

  // Index 2 equals the row count, so the row goes at the end.
  d.expect_applied(wp::EditTable{t, table_edit::InsertRow{2}});  // append
  EXPECT_EQ(cells_of(d, t), (Cells{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}));
  // Inserting at 0 renumbers the existing rows; the new cells go right after P, which stays first.
  d.expect_applied(wp::EditTable{t, table_edit::InsertRow{0}});  // new first row, right after P
  EXPECT_EQ(cells_of(d, t), (Cells{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1}}));
  EXPECT_EQ(d.view().body[0].id, p);
  // Deleting row 1 of four leaves three, renumbered 0 to 2.
  d.expect_applied(wp::EditTable{t, table_edit::DeleteRow{1}});
  EXPECT_EQ(cells_of(d, t), (Cells{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}));

  // Column 1 goes between the two existing columns in every row.
  d.expect_applied(wp::EditTable{t, table_edit::InsertColumn{1}});
  EXPECT_EQ(cells_of(d, t), (Cells{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}}));
  d.expect_applied(wp::EditTable{t, table_edit::InsertColumn{0}});
  EXPECT_EQ(cells_of(d, t), (Cells{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}, {2, 1},
                                   {2, 2}, {2, 3}}));
  // 3 is the last of four columns, and after it is gone 0 is the first, leaving two columns.
  d.expect_applied(wp::EditTable{t, table_edit::DeleteColumn{3}});
  d.expect_applied(wp::EditTable{t, table_edit::DeleteColumn{0}});
  EXPECT_EQ(cells_of(d, t), (Cells{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}));

  // Deleting the table removes every cell. Deleting it again finds no table and is refused.
  d.expect_applied(wp::EditTable{t, table_edit::Delete{}});
  EXPECT_TRUE(cells_of(d, t).empty());
  EXPECT_EQ(d.apply(wp::EditTable{t, table_edit::Delete{}}), ApplyOutcome(kStale));
}

TEST(ApplicationTest, DeletingTheOnlyRowRemovesTheTable) {
  Doc d;
  const std::string p = d.add(std::nullopt, "P");
  d.expect_applied(wp::InsertTable{p, 1, 3});
  const std::string t = table_id_after(d, p);
  // Deleting the only row removes the table itself, not just its cells.
  d.expect_applied(wp::EditTable{t, table_edit::DeleteRow{0}});
  EXPECT_TRUE(cells_of(d, t).empty());
  EXPECT_EQ(d.body_texts(), (std::vector<std::string>{"P"}));
}

TEST(ApplicationTest, TableAtTheStartOfTheBodyGetsARowOnTop) {
  Doc d;
  const std::string p = d.add(std::nullopt, "P");
  d.expect_applied(wp::InsertTable{p, 1, 1});
  const std::string t = table_id_after(d, p);
  // Removing P leaves the table's first cell at the very start of the body, with no block before
  // it.
  d.expect_applied(wp::RemoveBlocks{{p}});
  d.expect_applied(wp::EditTable{t, table_edit::InsertRow{0}});
  d.expect_applied(wp::EditTable{t, table_edit::InsertColumn{0}});
  // Both edits still succeed there, giving a 2 by 2 table.
  EXPECT_EQ(cells_of(d, t), (Cells{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
}

TEST(ApplicationTest, TableSizeLimitsOnEdits) {
  Doc d;
  const std::string p = d.add(std::nullopt, "P");
  d.expect_applied(wp::InsertTable{p, 99, 1});
  const std::string t = table_id_after(d, p);
  // Appending at 99 reaches 100 rows, one cell each.
  d.expect_applied(wp::EditTable{t, table_edit::InsertRow{99}});
  EXPECT_EQ(cells_of(d, t).size(), 100u);
  // A 101st row is refused whether appended or put on top, so edits stop at 100 rows.
  EXPECT_EQ(d.apply(wp::EditTable{t, table_edit::InsertRow{100}}), ApplyOutcome(kStale));
  EXPECT_EQ(d.apply(wp::EditTable{t, table_edit::InsertRow{0}}), ApplyOutcome(kStale));
}

TEST(ApplicationTest, SameActionOnTwoReplicasMintsTheSameIds) {
  Doc d;
  const std::string p = d.add(std::nullopt, "P");
  // The twin is forked under another actor id before the table is inserted, so both replicas start
  // from the same state.
  automerge::Document twin = d.doc().fork(automerge::ActorId::from_string("twin"));
  d.expect_applied(wp::InsertTable{p, 2, 2});
  {
    auto tx = twin.transaction();
    EXPECT_EQ(apply_action(wp::InsertTable{p, 2, 2}, twin, tx), ApplyOutcome(Applied{}));
    tx.commit();
  }
  auto model = vorel::model::open(twin);
  ASSERT_TRUE(model.has_value());
  // The two replicas list the same blocks in the same order, although different actors applied the
  // action.
  EXPECT_EQ(*vorel::model::blocks_in_order(*model), *vorel::model::blocks_in_order(*vorel::model::open(d.doc())));
}

TEST(ApplicationTest, TwoActionsInOneTransactionMintDistinctIds) {
  Doc d;
  const std::string p = d.add(std::nullopt, "P");
  {
    auto tx = d.doc().transaction();
    // Both inserts share one transaction and target the same block P.
    EXPECT_EQ(apply_action(wp::InsertParagraph{p, "one"}, d.doc(), tx), ApplyOutcome(Applied{}));
    EXPECT_EQ(apply_action(wp::InsertParagraph{p, "two"}, d.doc(), tx), ApplyOutcome(Applied{}));
    tx.commit();
  }
  const auto body = d.view().body;
  ASSERT_EQ(body.size(), 3u);
  // The second insert lands directly after P, ahead of the first: P, two, one.
  EXPECT_EQ(d.body_texts(), (std::vector<std::string>{"P", "two", "one"}));
  EXPECT_NE(body[1].id, body[2].id);
}

// ---- images ----

// Points the local blob store at a fresh directory for the duration of a test.
class BlobDir {
 public:
  // The directory sits under the system temp directory; anything left from an earlier run is
  // removed before it is recreated.
  explicit BlobDir(const std::string& name) : dir_(std::filesystem::temp_directory_path() / name) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // The current VESK_BLOB_DIR, if set, is saved so the destructor can restore it.
    const char* old = std::getenv("VESK_BLOB_DIR");
    if (old) old_ = old;
    // The third argument 1 overwrites any existing value; setenv and unsetenv are POSIX calls.
    setenv("VESK_BLOB_DIR", dir_.c_str(), 1);
  }
  ~BlobDir() {
    // Restores the saved value or, if there was none, removes the variable; then deletes the
    // directory and its contents.
    if (old_) {
      setenv("VESK_BLOB_DIR", old_->c_str(), 1);
    } else {
      unsetenv("VESK_BLOB_DIR");
    }
    std::filesystem::remove_all(dir_);
  }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  // The earlier VESK_BLOB_DIR value; empty when the variable was unset.
  std::optional<std::string> old_;
};

// A short fixed byte sequence used as the image data in every image test.
const std::vector<std::uint8_t> kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};

TEST(ApplicationTest, InsertImageStoresBytesAndSplitsTheBlock) {
  BlobDir blobs("wp-application-blobs");
  Doc d;
  const std::string p = d.add(std::nullopt, "before after");
  // Image at position 7 of "before after", width 15, height unset.
  d.expect_applied(wp::InsertImage{p, 7, kPng, 15, std::nullopt});
  const auto body = d.view().body;
  ASSERT_EQ(body.size(), 3u);
  // The block is split at 7: "before " stays, the image block follows, and "after" moves into a
  // new paragraph.
  EXPECT_EQ(body[0].text, "before ");
  EXPECT_EQ(body[1].kind, "image");
  const std::string hash = vorel::blobstore::hash_bytes(kPng);
  // The blob attribute holds the hash of the bytes, and the store returns the same bytes for that
  // hash.
  EXPECT_EQ(attr(body[1], "blob"), vorel::AttrValue{hash});
  EXPECT_EQ(attr(body[1], "width"), vorel::AttrValue{std::int64_t{15}});
  EXPECT_EQ(attr(body[1], "height"), vorel::AttrValue{});
  EXPECT_EQ(body[2].kind, "paragraph");
  EXPECT_EQ(body[2].text, "after");
  EXPECT_EQ(vorel::blobstore::get(hash), kPng);

  // At the end of a block the paragraph after the image is still there, empty.
  d.expect_applied(wp::InsertImage{body[2].id, 5, kPng, std::nullopt, std::nullopt});
  // At position 5, the end of "after", an empty paragraph still follows the new image. Image
  // blocks have empty text, so five texts are listed.
  EXPECT_EQ(d.body_texts(), (std::vector<std::string>{"before ", "", "after", "", ""}));
}

TEST(ApplicationTest, InsertImageRefusedWhenTheBlobStoreDoesNotTakeTheBytes) {
  BlobDir blobs("wp-application-blocked");
  Doc d;
  const std::string p = d.add(std::nullopt, "text");
  // A peer has put a plain value where the document keeps its blobs: the bytes have nowhere to go.
  {
    auto tx = d.doc().transaction();
    // The root "blobs" entry is replaced by a string.
    ASSERT_TRUE(tx.put(automerge::ObjId::root(), std::string("blobs"), std::string("not a map")).has_value());
    tx.commit();
  }
  const auto before = d.doc().save();
  // The refusal is rolled back, so "text" is not split at 2.
  EXPECT_EQ(d.apply(wp::InsertImage{p, 2, kPng, std::nullopt, std::nullopt}), ApplyOutcome(kStale));
  EXPECT_EQ(d.doc().save(), before);
  EXPECT_EQ(d.body_texts(), (std::vector<std::string>{"text"}));
}

TEST(ApplicationTest, ImageCropSizeAndPlacement) {
  BlobDir blobs("wp-application-image-attrs");
  Doc d;
  const std::string p = d.add(std::nullopt, "text");
  d.expect_applied(wp::InsertImage{p, 4, kPng, std::nullopt, std::nullopt});
  const std::string image = d.view().body[1].id;
  // The crop arguments are left, top, right and bottom, matching the attribute names checked
  // below.
  d.expect_applied(wp::SetImageCrop{image, 5000, 10, 4500, 20});
  d.expect_applied(wp::SetImageSize{image, 320, 200});
  // The placement arguments are anchor, wrap, the two offsets and the page; a negative horizontal
  // offset is accepted.
  d.expect_applied(wp::SetImagePlacement{image, "page", "left", -20, 30, 2});
  const Block& b = d.block(image);
  const std::map<std::string, vorel::AttrValue> expected = {
      {"crop_left", std::int64_t{5000}}, {"crop_top", std::int64_t{10}},   {"crop_right", std::int64_t{4500}},
      {"crop_bottom", std::int64_t{20}}, {"width", std::int64_t{320}},     {"height", std::int64_t{200}},
      {"anchor", std::string("page")},   {"wrap", std::string("left")},    {"offset_x", std::int64_t{-20}},
      {"offset_y", std::int64_t{30}},    {"page", std::int64_t{2}},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(attr(b, key), value) << key;
  EXPECT_EQ(d.apply(wp::SetImageSize{p, 320, 200}), ApplyOutcome(kStale));  // not an image
  // Raising the right crop by one from the 4500 accepted above, with left still 5000, is refused.
  EXPECT_EQ(d.apply(wp::SetImageCrop{image, 5000, 0, 4501, 0}), ApplyOutcome(kStale));
}

// ---- review ----

TEST(ApplicationTest, CommentThreads) {
  Doc d;
  const std::string p = d.add(std::nullopt, "please check this");
  // The range 7..12 covers "check" in "please check this".
  d.expect_applied(wp::AddComment{p, 7, 12, "Ada", "2026-12-12T10:00:00Z", "Is this right?"});
  auto comments = d.view().comments;
  ASSERT_EQ(comments.size(), 1u);
  const std::string id = comments[0].id;
  EXPECT_EQ(comments[0].author, "Ada");
  EXPECT_EQ(comments[0].date, "2026-12-12T10:00:00Z");
  EXPECT_EQ(comments[0].text, "Is this right?");
  ASSERT_TRUE(comments[0].anchor.has_value());
  // The anchor records the same block and range the comment was added on.
  EXPECT_EQ(*comments[0].anchor, (vorel::TextRange{p, 7, 12}));

  d.expect_applied(wp::ReplyToComment{id, "Bo", "2026-12-12T11:00:00Z", "Yes"});
  comments = d.view().comments;
  ASSERT_EQ(comments[0].replies.size(), 1u);
  EXPECT_EQ(comments[0].replies[0].text, "Yes");

  // Resolving keeps the comment but marks it resolved, drops its anchor and replies, and removes
  // the comment mark from the text.
  d.expect_applied(wp::ResolveComment{id});
  comments = d.view().comments;
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_TRUE(comments[0].resolved);
  EXPECT_FALSE(comments[0].anchor.has_value());
  EXPECT_TRUE(comments[0].replies.empty());
  EXPECT_FALSE(has_mark_named(d.block(p), "comment"));

  // A reply to an unknown comment id is refused, and so is a comment over an empty range (3 to 3).
  EXPECT_EQ(d.apply(wp::ReplyToComment{"nope", "Bo", "", "x"}), ApplyOutcome(kStale));
  EXPECT_EQ(d.apply(wp::AddComment{p, 3, 3, "Ada", "", "x"}), ApplyOutcome(kStale));
}

// Taking back a run the document does not record is refused with the reason, not the generic text.
TEST(ApplicationTest, UndoingARunTheDocumentDoesNotRecordSaysSo) {
  Doc d;
  d.add(std::nullopt, "text");
  // This fresh document records no runs, so the refusal names the run id instead of using the
  // generic text.
  EXPECT_EQ(d.apply(wp::UndoRun{"agent-run:none"}),
            ApplyOutcome(Refusal{"this document has no record of the agent run \"agent-run:none\""}));
}

TEST(ApplicationTest, TrackedChangesAcceptedAndRejected) {
  Doc d;
  const std::string p = d.add(std::nullopt, "keep new old");
  // Over "keep new old": an insertion over "new " (5..9), a deletion over "old" (9..12), and an
  // insertion by a second author over "keep " (0..5). The three ids come back as a tuple.
  const auto [inserted, deleted, other] = d.edit([&](vorel::DocMut& mut) {
    return std::tuple{*mut.insert_tracked_change(vorel::ChangeKind::Insertion, "Ada", "", p, 5, 9),
                      *mut.insert_tracked_change(vorel::ChangeKind::Deletion, "Ada", "", p, 9, 12),
                      *mut.insert_tracked_change(vorel::ChangeKind::Insertion, "Bo", "", p, 0, 5)};
  });
  // An unknown change id is refused.
  EXPECT_EQ(d.apply(wp::AcceptChanges{std::string("unknown")}), ApplyOutcome(kStale));
  // Rejecting the 0..5 insertion removes "keep ", and the two remaining ranges shift with the
  // text.
  d.expect_applied(wp::RejectChanges{other});  // its inserted text goes
  EXPECT_EQ(d.block(p).text, "new old");
  EXPECT_EQ(d.view().changes.size(), 2u);
  // With no id, every remaining change is accepted: "new " stays, "old" is removed, and no changes
  // are left.
  d.expect_applied(wp::AcceptChanges{std::nullopt});  // the insertion stays, the deletion goes
  EXPECT_EQ(d.block(p).text, "new ");
  EXPECT_TRUE(d.view().changes.empty());
  (void)inserted;
  (void)deleted;
}

// ---- through the registry ----

TEST(ApplicationTest, RegisteredDecoderAppliesAndRefuses) {
  vesk_actions::ActionRegistry registry;
  // The registry starts empty and gets the word processor's actions registered into it.
  registration().register_actions(registry);
  Doc d;
  const std::string p = d.add(std::nullopt, "abc");

  // The action is JSON keyed by variant name; splicing "d" at 3 in "abc" appends.
  auto good = registry.decode("word-processor.action",
                              R"({"SpliceText":{"region":"Body","block":")" + p + R"(","at":3,"del":0,"ins":"d"}})");
  ASSERT_TRUE(good.has_value());
  // The action does not commit on its own, so the caller supplies the transaction and commits it.
  EXPECT_FALSE((*good)->commits_itself());
  {
    auto tx = d.doc().transaction();
    vesk_actions::ApplyScope scope{d.doc(), tx, "word-processor.document", "splice"};
    EXPECT_TRUE((*good)->apply(scope).has_value());
    tx.commit();
  }
  EXPECT_EQ(d.block(p).text, "abcd");

  // An unknown block still decodes; the refusal comes only at apply time.
  auto stale = registry.decode("word-processor.action", R"({"RemoveBlocks":{"blocks":["gone"]}})");
  ASSERT_TRUE(stale.has_value());
  auto tx = d.doc().transaction();
  vesk_actions::ApplyScope scope{d.doc(), tx, "word-processor.document", "remove"};
  auto refused = (*stale)->apply(scope);
  ASSERT_FALSE(refused.has_value());
  // The refusal surfaces as an error carrying the generic refusal text, and the caller rolls back.
  EXPECT_EQ(refused.error().message(), kStaleOrUnsafe);
  tx.rollback();

  // An unknown variant name already fails at decode, and the error's kind is the action type name
  // it was decoded as.
  auto broken = registry.decode("word-processor.action", R"({"Nope":{}})");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind, "word-processor.action");
}

}  // namespace
}  // namespace word_processor
