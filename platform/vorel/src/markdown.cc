/*
 * Turns Markdown text into vorel blocks and writes them into a document. import parses the text
 * with cmark, and a Walker turns the tree into ImportedBlock records whose mark offsets count code
 * points. write_blocks appends those records to the end of a region's block list inside an open
 * DocMut transaction. import_into chains the two, and create_document does both for a new
 * document's body, committing on success and rolling back if writing fails.
 */
#include "vorel/markdown.h"

#include <cmark.h>

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "layout.h"
#include "vorel/history.h"
#include "vorel/schema.h"

namespace vorel::markdown {
namespace {

// Deleter that lets a unique_ptr own the parsed cmark tree, so the tree is freed on every return
// path of import.
struct NodeFree {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
// Deleter for the cmark iterator owned by Walker::run.
struct IterFree {
  void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};

// cmark gives null for nodes without a literal; that becomes an empty view, so callers need no
// null check.
std::string_view literal(cmark_node* node) {
  const char* s = cmark_node_get_literal(node);
  return s ? std::string_view(s) : std::string_view();
}

// Drops every trailing newline, not just one: a fenced body "x\n\n" becomes "x", so a code block's
// text does not end in blank lines.
std::string_view strip_final_newline(std::string_view s) {
  while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  return s;
}

// Walks cmark's tree once, depth first, turning leaf blocks into blocks and inline formatting
// into marks over the text gathered so far.
class Walker {
 public:
  // cmark's iterator reports container nodes twice, on enter and on exit, and leaf nodes such as
  // text, code blocks and breaks once, on enter; so leaves are handled wholly in enter(), and
  // exit() only closes what enter() opened.
  std::vector<ImportedBlock> run(cmark_node* root) {
    std::unique_ptr<cmark_iter, IterFree> iter(cmark_iter_new(root));
    cmark_event_type ev;
    while ((ev = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE) {
      cmark_node* node = cmark_iter_get_node(iter.get());
      if (ev == CMARK_EVENT_ENTER) enter(node);
      else exit(node);
    }
    return std::move(blocks_);
  }

 private:
  // One per open list item: whether any block has been opened inside it yet. paragraph_kind and
  // the empty-item case read it.
  struct Item {
    bool has_block = false;
  };
  // A formatting span waiting for its end; start is the code-point length of the current block's
  // text when the element was entered.
  struct OpenMark {
    std::string name;
    MarkValue value;
    std::uint64_t start;
  };

  void enter(cmark_node* node) {
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_BLOCK_QUOTE: ++quote_depth_; break;
      // lists_ is a stack of the open lists, true for ordered, so nesting depth and the innermost
      // list's kind are at hand.
      case CMARK_NODE_LIST: lists_.push_back(cmark_node_get_list_type(node) == CMARK_ORDERED_LIST); break;
      case CMARK_NODE_ITEM: items_.push_back(Item{}); break;
      case CMARK_NODE_PARAGRAPH: open_block(paragraph_kind()); break;
      case CMARK_NODE_HEADING:
        open_block("heading");
        current_->attrs["level"] = std::int64_t{cmark_node_get_heading_level(node)};
        break;
      // A code block is a leaf, so it is opened, filled and closed here. The language is the fence
      // info up to its first space or tab: "cpp linenos" gives "cpp", and an empty info string
      // sets no attribute.
      case CMARK_NODE_CODE_BLOCK: {
        open_block("code");
        append(strip_final_newline(literal(node)));
        std::string_view info = cmark_node_get_fence_info(node) ? cmark_node_get_fence_info(node) : "";
        if (auto space = info.find_first_of(" \t"); space != std::string_view::npos) info = info.substr(0, space);
        if (!info.empty()) current_->attrs["language"] = std::string(info);
        close_block();
        break;
      }
      // Raw HTML is kept as the text of an ordinary block of whatever kind its position calls for.
      case CMARK_NODE_HTML_BLOCK:
        open_block(paragraph_kind());
        append(strip_final_newline(literal(node)));
        close_block();
        break;
      case CMARK_NODE_THEMATIC_BREAK:
        open_block("rule");
        close_block();
        break;
      case CMARK_NODE_TEXT:
      case CMARK_NODE_HTML_INLINE: append(literal(node)); break;
      case CMARK_NODE_CODE: {
        // The start is taken before appending so the mark covers exactly the code span; an empty
        // span adds no mark because add_mark drops empty ranges.
        std::uint64_t start = length_;
        append(literal(node));
        add_mark("code", true, start);
        break;
      }
      // Breaks stay inside the current block: a soft break reads as a space, a hard break as a
      // newline.
      case CMARK_NODE_SOFTBREAK: append(" "); break;
      case CMARK_NODE_LINEBREAK: append("\n"); break;
      // Emphasis, strong and links only record where they begin; the mark is added on exit, once
      // the span's end is known.
      case CMARK_NODE_EMPH: marks_.push_back({"italic", true, length_}); break;
      case CMARK_NODE_STRONG: marks_.push_back({"bold", true, length_}); break;
      case CMARK_NODE_LINK: {
        const char* url = cmark_node_get_url(node);
        // A missing URL is stored as an empty string, which exit() then treats as no link.
        marks_.push_back({"link", std::string(url ? url : ""), length_});
        break;
      }
      default: break;  // the document node, images (their alt text comes as children), custom nodes
    }
  }

  void exit(cmark_node* node) {
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_BLOCK_QUOTE: --quote_depth_; break;
      case CMARK_NODE_LIST: lists_.pop_back(); break;
      case CMARK_NODE_ITEM:
        // An empty item still shows as a bullet.
        if (!items_.back().has_block) {
          // Opening the block gives the item an empty list_item block that still carries its level
          // and ordered attributes.
          open_block(paragraph_kind());
          close_block();
        }
        items_.pop_back();
        break;
      case CMARK_NODE_PARAGRAPH:
      case CMARK_NODE_HEADING: close_block(); break;
      case CMARK_NODE_EMPH:
      case CMARK_NODE_STRONG:
      case CMARK_NODE_LINK: {
        // close_block discards open marks, so an exit may find the stack already empty. Open marks
        // pop in the reverse order of entry, which matches cmark's nesting.
        if (marks_.empty()) break;
        OpenMark m = std::move(marks_.back());
        marks_.pop_back();
        // A link without a destination is plain text.
        if (auto* url = std::get_if<std::string>(&m.value); url && url->empty()) break;
        // The mark ends at the text length reached now; add_mark drops it if nothing was appended
        // since its start.
        add_mark(m.name, m.value, m.start);
        break;
      }
      default: break;
    }
  }

  // The first block of a list item is the item itself; later blocks of the item, and blocks
  // inside a quote, keep their own kind.
  std::string paragraph_kind() {
    // Example: for an item "- a" followed by a second paragraph in the same item, "a" becomes
    // list_item and the second paragraph becomes paragraph (or quote inside a quote). The item
    // test comes first, so a list item inside a quote stays list_item.
    if (!items_.empty() && !items_.back().has_block) return "list_item";
    if (quote_depth_ > 0) return "quote";
    return "paragraph";
  }

  void open_block(std::string kind) {
    // Any block still open is finished first, and the code-point counter restarts because mark
    // offsets are relative to each block.
    close_block();
    current_.emplace();
    length_ = 0;
    if (kind == "list_item") {
      // The level is the nesting depth less one: 0 for a top-level list, 1 for a list inside an
      // item. ordered follows the innermost list.
      current_->attrs["level"] = static_cast<std::int64_t>(lists_.empty() ? 0 : lists_.size() - 1);
      current_->attrs["ordered"] = !lists_.empty() && lists_.back();
    }
    current_->kind = std::move(kind);
    // Any block kind counts as the item's first block, a heading included, so the item's later
    // paragraphs are not list items.
    if (!items_.empty()) items_.back().has_block = true;
  }

  void close_block() {
    if (!current_) return;
    // Marks are added in the order their elements close, so inner spans come before outer ones.
    // Sorting by start, then name, then end gives an order by position that does not depend on
    // nesting: bold 0..5, added after italic 2..5, sorts first.
    std::stable_sort(current_->marks.begin(), current_->marks.end(), [](const MarkSpan& l, const MarkSpan& r) {
      return std::tie(l.start, l.name, l.end) < std::tie(r.start, r.name, r.end);
    });
    blocks_.push_back(std::move(*current_));
    current_.reset();
    // Marks still open cannot span into another block, so they are dropped along with it.
    marks_.clear();
  }

  void append(std::string_view text) {
    // Text that arrives with no open block starts one, so no text is lost.
    if (!current_) open_block(paragraph_kind());
    current_->text.append(text);
    // Offsets count code points, not bytes: "é" adds 1 to length_ though it takes 2 bytes.
    length_ += layout::code_points(text);
  }

  void add_mark(std::string name, MarkValue value, std::uint64_t start) {
    // A span with no text (start at or past the current length) is dropped, and so is any mark
    // when no block is open.
    if (!current_ || start >= length_) return;
    current_->marks.push_back(MarkSpan{start, length_, std::move(name), std::move(value)});
  }

  std::vector<ImportedBlock> blocks_;
  std::optional<ImportedBlock> current_;
  std::uint64_t length_ = 0;
  std::vector<bool> lists_;  // ordered?
  std::vector<Item> items_;
  std::vector<OpenMark> marks_;
  int quote_depth_ = 0;
};

}  // namespace

vesk::Result<std::vector<ImportedBlock>> import(std::string_view text) {
  // The size limit is checked before cmark sees the text.
  if (text.size() > kMaxMarkdownBytes)
    return vesk::fail(fmt::format("import Markdown: {} bytes is over the limit of {}", text.size(), kMaxMarkdownBytes));
  // cmark replaces invalid UTF-8 with U+FFFD, so everything it hands back is valid text.
  std::unique_ptr<cmark_node, NodeFree> root(
      cmark_parse_document(text.data(), text.size(), CMARK_OPT_DEFAULT | CMARK_OPT_VALIDATE_UTF8));
  // A null root is reported as an error rather than walked.
  if (!root) return vesk::fail("import Markdown: the parser gave no document");
  return Walker().run(root.get());
}

vesk::Result<std::vector<std::string>> write_blocks(DocMut& mut, Region region, const std::vector<ImportedBlock>& blocks) {
  auto list = VESK_TRY(model::region_obj(mut.model(), region));
  // New blocks go after everything already in the flow; appending at the list's end does that
  // without looking each one up again.
  auto length = VESK_TRY(mut.doc().length(list));
  // The length counts every list element, tombstoned blocks included. Each block takes the next
  // index, so the imported blocks keep their order after the flow's existing ones.
  std::size_t index = length;
  std::vector<std::string> ids;
  for (const auto& block : blocks) {
    // A failure partway leaves the earlier blocks written in the transaction; create_document
    // rolls back in that case.
    if (block.kind.empty()) return vesk::fail("write blocks: a block has no kind");
    // Every block gets the same placement, "end:" followed by the region key; write_block builds
    // the id salt from it and the kind.
    auto b = VESK_TRY_CONTEXT(
        layout::write_block(mut.tx(), mut.ids(), list, index++, block.kind, fmt::format("end:{}", region_key(region))),
        "write blocks");
    // The text is spliced in before the marks, which need text to lie on.
    if (!block.text.empty()) VESK_TRY(mut.tx().splice_text(b.text, 0, 0, block.text));
    for (const auto& [key, value] : block.attrs) {
      // Attributes that hold no value are not written.
      if (std::holds_alternative<std::monostate>(value)) continue;
      VESK_TRY(mut.tx().put(b.attrs, key, layout::to_scalar(value)));
    }
    std::size_t text_length = layout::code_points(block.text);
    for (const auto& m : block.marks) {
      // Marks are checked against the text's code-point length. An empty span, a span that runs
      // past the text, or a mark with no value is skipped rather than failing the import.
      if (m.start >= m.end || m.end > text_length || std::holds_alternative<std::monostate>(m.value)) continue;
      VESK_TRY(mut.tx().mark(b.text, m.start, m.end, m.name, layout::to_scalar(m.value), layout::mark_expand(m.value)));
    }
    ids.push_back(std::move(b.id));
  }
  // The ids come in the order of `blocks`.
  return ids;
}

vesk::Result<std::vector<std::string>> import_into(DocMut& mut, Region region, std::string_view text) {
  auto blocks = VESK_TRY(import(text));
  return write_blocks(mut, region, blocks);
}

vesk::Result<automerge::Document> create_document(std::string_view text, automerge::ActorId actor) {
  auto blocks = VESK_TRY(import(text));
  // Empty Markdown still yields a document with one empty paragraph in the body.
  if (blocks.empty()) blocks.push_back(ImportedBlock{"paragraph", "", {}, {}});
  auto doc = VESK_TRY(create(std::move(actor)));
  {
    // The id generator is seeded from the new document.
    auto ids = model::seeded_id_gen(doc);
    auto tx = doc.transaction();
    auto mut = VESK_TRY(DocMut::open(doc, tx, ids));
    auto written = write_blocks(mut, Region::Body, blocks);
    if (!written) {
      // A failed write is rolled back, so no partial import is committed.
      tx.rollback();
      return std::unexpected(written.error());
    }
    history::commit_stamped(tx);
  }
  // The transaction and DocMut live only inside the block above, so they are gone before the
  // document is returned.
  return doc;
}

}  // namespace vorel::markdown
