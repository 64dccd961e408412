/*
 * Turns vorel rich-text documents into command output and creates new ones, either imported from
 * Markdown or empty. show and show_text both open the Automerge document as a vorel model and then
 * materialize it, show the whole model and show_text only the body region. The JSON helpers turn
 * blocks, attributes and marks into objects and arrays, while block_text and table_text produce
 * lines a person can read. Table cells are consumed as whole runs, so the loop in show_text is
 * advanced by table_text rather than by itself. Errors from opening, materializing or importing
 * Markdown carry the file name as context.
 */
#include "rich_text.h"

#include "commands.h"
#include "doc_json.h"
#include "read_file.h"
#include "vorel/vorel.h"

namespace vesk::doc {
namespace {

// Each alternative maps to the JSON type that matches it; std::monostate, an unset value, becomes
// null.
Json value_json(const vorel::MarkValue& v) {
  struct Visitor {
    Json operator()(std::monostate) const { return nullptr; }
    Json operator()(bool b) const { return b; }
    Json operator()(std::int64_t i) const { return i; }
    Json operator()(double d) const { return d; }
    Json operator()(const std::string& s) const { return s; }
  };
  return std::visit(Visitor{}, v);
}

Json attrs_json(const std::map<std::string, vorel::AttrValue>& attrs) {
  Json out = Json::object();
  for (const auto& [k, v] : attrs) out[k] = value_json(v);
  return out;
}

// Each block becomes one object, and its marks become start/end/name/value objects in the block's
// own mark order.
Json blocks_json(const std::vector<vorel::Block>& blocks) {
  Json out = Json::array();
  for (const auto& b : blocks) {
    Json marks = Json::array();
    for (const auto& m : b.marks)
      marks.push_back(Json{{"start", m.start}, {"end", m.end}, {"name", m.name}, {"value", value_json(m.value)}});
    out.push_back(Json{{"id", b.id}, {"kind", b.kind}, {"attrs", attrs_json(b.attrs)}, {"text", b.text}, {"marks", marks}});
  }
  return out;
}

// A missing range becomes null, as for a comment with no anchor.
Json range_json(const std::optional<vorel::TextRange>& r) {
  if (!r) return nullptr;
  return Json{{"block", r->block}, {"start", r->start}, {"end", r->end}};
}

// A missing attribute and one that is not an integer both read as 0: a list item with no level
// gets no indent.
std::int64_t int_attr(const vorel::Block& block, const std::string& key) {
  auto found = block.attrs.find(key);
  if (found == block.attrs.end()) return 0;
  if (const auto* i = std::get_if<std::int64_t>(&found->second)) return *i;
  return 0;
}

// A missing or non-string attribute reads as the empty string, so cells without a table attribute
// are grouped as one table.
std::string text_attr(const vorel::Block& block, const std::string& key) {
  auto found = block.attrs.find(key);
  if (found == block.attrs.end()) return {};
  if (const auto* s = std::get_if<std::string>(&found->second)) return *s;
  return {};
}

// The cells of one table, starting at `first`, as rows of text ("| a | b |"); `first` moves past
// them. Cells of a table are the run of cell blocks sharing its `table` attribute.
std::string table_text(const std::vector<vorel::Block>& blocks, std::size_t& first) {
  // The run ends at the first block that is not a cell or names another table: cells in tables A,
  // A, B give two tables.
  const std::string table = text_attr(blocks[first], "table");
  // Ordered maps sort rows and columns by number, whatever the block order; a repeated (row, col)
  // keeps the text of the later cell. Missing cells are simply absent, so rows can differ in
  // width.
  std::map<std::int64_t, std::map<std::int64_t, std::string>> rows;
  while (first < blocks.size() && blocks[first].kind == "cell" && text_attr(blocks[first], "table") == table) {
    rows[int_attr(blocks[first], "row")][int_attr(blocks[first], "col")] = blocks[first].text;
    ++first;
  }
  std::string out;
  for (const auto& [row, cells] : rows) {
    out += "|";
    // An empty cell prints as a space so its bars stay apart: cells "a" and "" give "| a |   |".
    for (const auto& [col, text] : cells) out += " " + (text.empty() ? std::string(" ") : text) + " |";
    out += "\n";
  }
  return out;
}

std::string block_text(const vorel::Block& block) {
  // The level is raised to at least 1: level 3 gives "### Title", while a missing or 0 level gives
  // "# Title".
  if (block.kind == "heading") return std::string(static_cast<std::size_t>(std::max<std::int64_t>(1, int_attr(block, "level"))), '#') + " " + block.text;
  // Two spaces per level: level 2 gives four spaces, then "- item".
  if (block.kind == "list_item") return std::string(static_cast<std::size_t>(2 * int_attr(block, "level")), ' ') + "- " + block.text;
  if (block.kind == "quote") return "> " + block.text;
  return block.text;
}

}  // namespace

vesk::Result<std::string> show_text(const std::string& file) {
  auto doc = VESK_TRY(load_file(file));
  auto model = VESK_TRY_CONTEXT(vorel::model::open(doc), file);
  const auto body = VESK_TRY_CONTEXT(vorel::model::materialize_region(model, vorel::Region::Body), file);
  std::string out;
  // i is advanced in both branches; table_text has already moved it past the whole run of cells,
  // so that branch continues without incrementing.
  for (std::size_t i = 0; i < body.size();) {
    if (body[i].kind == "cell") {
      // Each table row already ends with a newline.
      out += table_text(body, i);
      continue;
    }
    out += block_text(body[i]) + "\n";
    ++i;
  }
  return out;
}

vesk::Result<void> new_document(const std::optional<std::string>& markdown_file, const std::string& out,
                                const std::optional<std::string>& actor) {
  std::string text;
  // The Markdown file is checked against the importer's own size cap before it is read.
  if (markdown_file) text = VESK_TRY(read_file(*markdown_file, FileLimit{vorel::markdown::kMaxMarkdownBytes, "a Markdown file"}));
  auto id = actor ? automerge::ActorId::from_string(*actor) : automerge::ActorId::random();
  auto doc = markdown_file ? vorel::markdown::create_document(text, id) : vorel::create(id, true);
  if (!doc) {
    auto e = doc.error();
    // Only a failed Markdown import is tagged with the Markdown file's name; an error from create
    // is returned unchanged.
    return vesk::fail(markdown_file ? std::move(e).context(*markdown_file) : std::move(e));
  }
  // The output file is written only after the document was created successfully.
  return write_file(out, doc->save());
}

// The document is already loaded; file is used only to label errors.
vesk::Result<std::string> show(const automerge::Document& doc, const std::string& file) {
  auto model = VESK_TRY_CONTEXT(vorel::model::open(doc), file);
  auto materialized = VESK_TRY_CONTEXT(vorel::model::materialize(model), file);
  const auto* m = &materialized;
  Json out;
  out["body"] = blocks_json(m->body);
  out["header"] = blocks_json(m->header);
  out["footer"] = blocks_json(m->footer);
  Json styles = Json::array();
  for (const auto& s : m->styles) styles.push_back(Json{{"id", s.id}, {"name", s.name}, {"props", attrs_json(s.props)}});
  out["styles"] = styles;
  Json comments = Json::array();
  for (const auto& c : m->comments) {
    Json replies = Json::array();
    for (const auto& r : c.replies) replies.push_back(Json{{"id", r.id}, {"author", r.author}, {"date", r.date}, {"text", r.text}});
    comments.push_back(Json{{"id", c.id}, {"author", c.author}, {"date", c.date}, {"text", c.text},
                            {"anchor", range_json(c.anchor)}, {"resolved", c.resolved}, {"replies", replies}});
  }
  out["comments"] = comments;
  Json changes = Json::array();
  for (const auto& c : m->changes)
    changes.push_back(Json{{"id", c.id}, {"kind", std::string(vorel::to_string(c.kind))}, {"author", c.author},
                           {"date", c.date}, {"block", c.block}, {"start", c.start}, {"end", c.end}});
  out["changes"] = changes;
  Json notes = Json::array();
  for (const auto& n : m->notes) notes.push_back(Json{{"id", n.id}, {"marker", n.marker}, {"text", n.text}});
  out["notes"] = notes;
  Json bookmarks = Json::array();
  for (const auto& b : m->bookmarks) bookmarks.push_back(Json{{"name", b.name}, {"block", b.block}, {"offset", b.offset}});
  out["bookmarks"] = bookmarks;
  out["meta"] = m->meta;
  // The whole object is dumped with a two-space indent.
  return out.dump(2);
}

}  // namespace vesk::doc
