// The catalogue's resources that are read from the document itself.
#include <algorithm>
#include <array>
#include <ctime>
#include <limits>
#include <map>
#include <set>
#include <string>

#include <fmt/format.h>

#include "catalogue_parts.h"
#include "vesk/lower_case.h"
#include "vesk_actions/resource.h"
#include "vesk_ui/history_source.h"
#include "vorel/blobstore.h"
#include "vorel/history.h"
#include "vorel/model.h"
#include "word_processor/builder_checks.h"
#include "word_processor/catalogue.h"
#include "word_processor/label.h"
#include "word_processor/limits.h"

namespace word_processor::catalogue_parts {
namespace {

using vesk_actions::ActionArgs;
using vesk_actions::ActionParam;
using vesk_actions::EncodedAction;
using vesk_actions::Resource;

// Revisions beyond this many, counted from the newest, are left out so that a long-lived
// document does not flood the catalogue.
constexpr std::size_t kMaxListedRevisions = 64;
// The same for recorded agent runs.
constexpr std::size_t kMaxListedRuns = 64;

// Crop insets are hundredths of a percent of the image's extent; cropping by 5% more needs room
// for 250 on each side within the 9,500 a pair may take.
constexpr std::int64_t kMaxInset = 9500;
// Each crop step grows all four insets by this amount.
constexpr std::int64_t kCropStep = 250;
// A pair (left plus right, or top plus bottom) is grown only while it is at most this. So a pair
// of 8,500 becomes 9,000 after one step.
constexpr std::int64_t kMaxPairBeforeStep = 8500;

// Style ids that are never offered for deletion; they get only the bold toggle.
constexpr std::array<std::string_view, 6> kBuiltInStyles = {"body", "heading1", "heading2", "heading3", "list", "quote"};

// Returns the largest uint64 instead of wrapping when a + b would overflow.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Null when the block has no attribute under key. The pointer points into block.attrs, so it is
// valid only while the block is.
const vorel::AttrValue* attr(const vorel::Block& block, const std::string& key) {
  auto found = block.attrs.find(key);
  return found == block.attrs.end() ? nullptr : &found->second;
}

// An attribute of any type other than string reads as absent, the same as a missing one.
std::optional<std::string> text_attr(const vorel::Block& block, const std::string& key) {
  const vorel::AttrValue* value = attr(block, key);
  if (!value) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(value)) return *text;
  return std::nullopt;
}

// A non-negative integer attribute (table rows and columns); anything else reads as 0.
std::uint64_t count_attr(const vorel::Block& block, const std::string& key) {
  // For example, a row of -3, a text "2" and a missing attribute all give 0.
  const vorel::AttrValue* value = attr(block, key);
  if (!value) return 0;
  if (const auto* number = std::get_if<std::int64_t>(value)) return *number > 0 ? static_cast<std::uint64_t>(*number) : 0;
  return 0;
}

// Missing or non-integer insets read as 0. Integers are clamped into 0..9,500, so -40 gives 0 and
// 12,000 gives 9,500.
std::int64_t crop_inset(const vorel::Block& block, const std::string& key) {
  const vorel::AttrValue* value = attr(block, key);
  if (!value) return 0;
  if (const auto* number = std::get_if<std::int64_t>(value)) return std::clamp<std::int64_t>(*number, 0, kMaxInset);
  return 0;
}

// ---- search ----

void add_search_results(Resource& root, const vorel::Materialized& view, std::string_view query) {
  // An empty query adds no results container. It also keeps the loop below from matching an empty
  // query at the same position forever.
  if (query.empty()) return;
  Resource results("word-processor.search-results", "word_processor.search-results", "Search results");
  // Hit ids use character offsets, not byte offsets. The query's character count is the length of
  // every hit.
  const std::uint64_t query_chars = limits::char_count(query);
  std::uint64_t number = 0;
  for (const auto& block : view.body) {
    std::string_view text = block.text;
    std::size_t counted_to = 0;        // bytes of the text counted so far
    std::uint64_t counted_chars = 0;   // characters in those bytes
    // Matches do not overlap, because the next search starts after the whole match. The query "aa"
    // in "aaaa" hits at bytes 0 and 2 only.
    for (std::size_t pos = text.find(query); pos != std::string_view::npos; pos = text.find(query, pos + query.size())) {
      // Only the bytes from the previous match's start up to this one are counted, so each block
      // is counted once overall. For "ab ab" with query "ab", the first hit is at 0..2; the second
      // counts "ab " and gives 3..5.
      counted_chars += limits::char_count(text.substr(counted_to, pos - counted_to));
      counted_to = pos;
      // Only body blocks are searched, and the result number runs on across them.
      ++number;
      const std::uint64_t start = counted_chars;
      const std::uint64_t end = start + query_chars;
      const std::string_view matched = text.substr(pos, query.size());
      std::string label = matched.empty() ? fmt::format("Result {}", number)
                                          : fmt::format("Result: {}", label_summary(matched, "Empty match"));
      // The id carries the block and the character range, so two hits in one block are distinct,
      // but go-to only names the block.
      results.with_child(Resource(fmt::format("word-processor.search-hit:{}:{}:{}", block.id, start, end),
                                  "word_processor.search-hit", std::move(label))
                             .with_action(navigate_to("go-to", "Go to result", block.id)));
    }
  }
  // The results container is added even when nothing matched.
  root.with_child(std::move(results));
}

// ---- edits at the caret and on the target blocks ----

void add_place_image(Resource& root, const ViewState& view) {
  root.with_action(
      edit_action("place-image", "Place image",
                  [block = view.caret_block, at = view.caret_offset](const ActionArgs& args) -> EncodedAction {
                    auto hash = builder_checks::content_reference(args);
                    if (!hash) return builder_checks::content_unavailable(args.text("value").value_or(""));
                    auto bytes = vorel::blobstore::get(*hash);
                    // A hash with no stored bytes is reported under that hash.
                    if (!bytes) return builder_checks::content_unavailable(*hash);
                    auto built = encode_edit(wp::InsertImage{block, at, std::move(*bytes), std::nullopt, std::nullopt});
                    return vesk_actions::resource::derive_input(std::move(built), args);
                  })
          .with_description("Image content produced by the preceding action")
          .with_content_binding(vesk_actions::ContentBinding{
              "content hash", "Place the single content result of the immediately preceding action at the caret", true}));
}

void add_caret_and_target_edits(Resource& root, const ViewState& view) {
  add_place_image(root, view);
  root.with_action(fixed_edit("insert-page-break", "Insert page break",
                              wp::InsertPageBreak{view.region, view.caret_block, view.caret_offset}));
  // Every entry of kAlignments is offered for the target blocks; the headings further down skip
  // justify.
  for (const auto& alignment : kAlignments) {
    root.with_action(fixed_edit(std::string(alignment.id), std::string(alignment.label),
                                align(view.region, view.target_blocks, std::string(alignment.value))));
  }
}

// ---- review ----

Resource comment_resource(const vorel::Comment& comment) {
  // Resolve and reply are always offered, while go-to depends on the anchor. Replies become
  // label-only children with no actions, in stored order.
  Resource resource("word-processor.comment:" + comment.id, "word_processor.comment",
                    fmt::format("Comment by {}: {}", label_summary(comment.author, "Unknown author"),
                                label_summary(comment.text, "Empty comment")));
  resource.with_action(fixed_edit("resolve", "Resolve comment", wp::ResolveComment{comment.id}));
  // The anchor is where the commented text is now; a comment whose text is gone has nowhere to go.
  if (comment.anchor) resource.with_action(navigate_to("go-to-anchor", "Go to commented text", comment.anchor->block));
  // Uses the same checks as a new comment. A missing date becomes the current UTC time when the
  // builder runs.
  resource.with_action(
      edit_action("reply", "Reply to comment",
                  [id = comment.id](const ActionArgs& args) -> EncodedAction {
                    auto words = builder_checks::reply_words(args);
                    if (!words) return words.error();
                    return encode_edit(wp::ReplyToComment{id, std::move(words->author),
                                                          words->date.value_or(utc_now_iso8601()),
                                                          std::move(words->text)});
                  })
          .with_description("Reply text and author, stored in the shared comment thread")
          .with_param(ActionParam::text("author", true, "Reply author"))
          .with_param(ActionParam::text("text", true, "Reply text"))
          .with_param(ActionParam::text("date", false, "ISO-8601 reply date")));
  for (const auto& reply : comment.replies) {
    resource.with_child(Resource(fmt::format("word-processor.comment-reply:{}:{}", comment.id, reply.id),
                                 "word_processor.comment-reply",
                                 fmt::format("Reply by {}: {}", label_summary(reply.author, "Unknown author"),
                                             label_summary(reply.text, "Empty reply"))));
  }
  return resource;
}

Resource change_resource(const vorel::TrackedChange& change) {
  // Any kind other than Insertion is labelled as a deletion.
  const char* what = change.kind == vorel::ChangeKind::Insertion ? "Insertion" : "Deletion";
  return Resource("word-processor.change:" + change.id, "word_processor.change",
                  fmt::format("{} by {}", what, label_summary(change.author, "Unknown author")))
      .with_action(fixed_edit("accept", "Accept change", wp::AcceptChanges{change.id}))
      .with_action(fixed_edit("reject", "Reject change", wp::RejectChanges{change.id}));
}

void add_review(Resource& root, const vorel::Materialized& view) {
  // A resolved comment is settled business: it stays in the document but is no longer reviewed.
  std::vector<const vorel::Comment*> open_comments;
  for (const auto& comment : view.comments) {
    if (!comment.resolved) open_comments.push_back(&comment);
  }
  // No Review resource is made when there are no changes and every comment is resolved.
  if (open_comments.empty() && view.changes.empty()) return;
  Resource review("word-processor.review", "word_processor.review", "Review");
  if (!view.changes.empty()) {
    // The review-wide actions pass no id, in contrast to the per-change ones.
    review.with_action(fixed_edit("accept-all", "Accept all changes", wp::AcceptChanges{std::nullopt}));
    review.with_action(fixed_edit("reject-all", "Reject all changes", wp::RejectChanges{std::nullopt}));
  }
  // Comments come before changes among the children, each group in the order the view holds them.
  for (const auto* comment : open_comments) review.with_child(comment_resource(*comment));
  for (const auto& change : view.changes) review.with_child(change_resource(change));
  root.with_child(std::move(review));
}

// ---- history, notes, bookmarks ----

void add_revisions(Resource& root, const std::vector<vorel::history::Version>& versions) {
  if (versions.empty()) return;
  Resource revisions("word-processor.revisions", "word_processor.revisions", "Revision history");
  // Keeps the last 64 entries of versions. With 100 versions, first is 36, and version 36 is
  // labelled and shown as position 0.
  const std::size_t first = versions.size() > kMaxListedRevisions ? versions.size() - kMaxListedRevisions : 0;
  for (std::size_t i = first; i < versions.size(); ++i) {
    const auto& version = versions[i];
    const std::size_t position = i - first;
    // A version's message, summarised, becomes its label. A version without one is numbered from 1
    // by its position in the listed window.
    std::string label = version.message ? label_summary(*version.message, "Revision")
                                        : fmt::format("Revision {}", position + 1);
    revisions.with_child(Resource("word-processor.revision:" + version.hash.hex(), "word_processor.revision",
                                  std::move(label))
                             .with_action(show_revision("show", "Show revision", position)));
  }
  root.with_child(std::move(revisions));
}

void add_notes(Resource& root, const vorel::Materialized& view) {
  if (view.notes.empty()) return;
  Resource notes("word-processor.notes", "word_processor.notes", "Notes");
  // Notes are read-only: each child has a label of marker and summarised text, and no actions.
  for (const auto& note : view.notes) {
    notes.with_child(Resource("word-processor.note:" + note.id, "word_processor.note",
                              fmt::format("{}: {}", note.marker, label_summary(note.text, "Empty note"))));
  }
  root.with_child(std::move(notes));
}

void add_bookmarks(Resource& root, const vorel::Materialized& view) {
  if (view.bookmarks.empty()) return;
  Resource bookmarks("word-processor.bookmarks", "word_processor.bookmarks", "Bookmarks");
  for (const auto& bookmark : view.bookmarks) {
    // The bookmark name is both the id suffix and the label.
    bookmarks.with_child(Resource("word-processor.bookmark:" + bookmark.name, "word_processor.bookmark", bookmark.name));
  }
  root.with_child(std::move(bookmarks));
}

// ---- styles ----

bool is_bold(const vorel::Style& style) {
  // True only when props holds the bool true under bold. A missing key or a value of another type
  // reads as not bold, so the action offered is Make bold.
  auto found = style.props.find("bold");
  if (found == style.props.end()) return false;
  const auto* flag = std::get_if<bool>(&found->second);
  return flag && *flag;
}

// The body blocks that use the style, which lose it when it is deleted.
std::vector<std::string> blocks_using(const vorel::Materialized& view, const std::string& style_id) {
  std::vector<std::string> blocks;
  for (const auto& block : view.body) {
    // The style attribute is compared as text, so a block whose style is missing or not text never
    // matches.
    if (text_attr(block, "style") == style_id) blocks.push_back(block.id);
  }
  return blocks;
}

void add_styles(Resource& root, const vorel::Materialized& view) {
  if (view.styles.empty()) return;
  Resource styles("word-processor.styles", "word_processor.styles", "Paragraph styles");
  for (const auto& style : view.styles) {
    Resource resource("word-processor.style:" + style.id, "word_processor.style", style.name);
    const bool bold = is_bold(style);
    // The new value is the opposite of the value stored when the catalogue was built.
    resource.with_action(fixed_edit("toggle-bold", bold ? "Remove bold" : "Make bold",
                                    wp::SetStyleProperty{style.id, "bold", AttrValue{!bold}}));
    const bool built_in = std::find(kBuiltInStyles.begin(), kBuiltInStyles.end(), style.id) != kBuiltInStyles.end();
    if (!built_in) {
      // The list of body blocks using the style is worked out now and carried in the edit.
      resource.with_action(fixed_edit("delete", "Delete style", wp::DeleteStyle{style.id, blocks_using(view, style.id)}));
    }
    styles.with_child(std::move(resource));
  }
  root.with_child(std::move(styles));
}

// ---- images ----

Resource image_resource(const vorel::Block& block) {
  struct Placement {
    const char* id;
    const char* label;
    const char* anchor;
    const char* wrap;
  };
  // Each placement sets anchor and wrap, and its three trailing numbers are all 0.
  static constexpr Placement kPlacements[] = {
      {"free-position", "Place freely on page", "page", "none"},
      {"flow-left", "Wrap text on right", "paragraph", "left"},
      {"flow-right", "Wrap text on left", "paragraph", "right"},
  };
  // Insets are read clamped, so a stored out-of-range value is grown from, and reset from, its
  // clamped value.
  const std::int64_t left = crop_inset(block, "crop_left");
  const std::int64_t top = crop_inset(block, "crop_top");
  const std::int64_t right = crop_inset(block, "crop_right");
  const std::int64_t bottom = crop_inset(block, "crop_bottom");

  Resource resource("word-processor.image:" + block.id, "word_processor.image", "Image");
  resource.with_action(fixed_edit("delete", "Delete image", wp::RemoveBlocks{{block.id}}));
  // Grows all four sides only while both pairs are at most 8,500. Left 4,000 and right 4,500 sum
  // to 8,500 and become 4,250 and 4,750; a sum of 8,600 drops the action.
  if (left + right <= kMaxPairBeforeStep && top + bottom <= kMaxPairBeforeStep) {
    resource.with_action(fixed_edit("crop-inset", "Crop image by 5%",
                                    wp::SetImageCrop{block.id, left + kCropStep, top + kCropStep, right + kCropStep,
                                                     bottom + kCropStep}));
  }
  // Reset is offered only when at least one clamped inset is non-zero.
  if (left != 0 || top != 0 || right != 0 || bottom != 0) {
    resource.with_action(fixed_edit("reset-crop", "Reset crop", wp::SetImageCrop{block.id, 0, 0, 0, 0}));
  }
  for (const auto& placement : kPlacements) {
    resource.with_action(
        fixed_edit(placement.id, placement.label, wp::SetImagePlacement{block.id, placement.anchor, placement.wrap, 0, 0, 0}));
  }
  return resource;
}

void add_images(Resource& root, const vorel::Materialized& view) {
  for (const auto& block : view.body) {
    // Only body blocks of kind image are listed, each as a direct child of the root.
    if (block.kind == "image") root.with_child(image_resource(block));
  }
}

// ---- tables ----

struct Table {
  // A table is known only through its cells' table attribute, never through a block of its own.
  std::string id;
  // One more than the largest row index among its cells. Cells at rows 0 and 2 give 3, even with
  // no cell in row 1.
  std::uint64_t rows = 0;
  std::uint64_t columns = 0;
  // These pointers point into view.body and are valid only while the view is.
  std::vector<const vorel::Block*> cells;  // in document order
};

// Tables in the order in which each one's first cell comes in the body.
std::vector<Table> tables_of(const vorel::Materialized& view) {
  std::vector<Table> tables;
  std::map<std::string, std::size_t> index;
  for (const auto& block : view.body) {
    if (block.kind != "cell") continue;
    auto table_id = text_attr(block, "table");
    // A cell without a text table attribute belongs to no table and is skipped.
    if (!table_id) continue;
    // try_emplace stores the next slot's index only for a new id, and the push_back right after
    // fills that slot. Tables therefore keep the order in which each is first seen.
    auto [at, inserted] = index.try_emplace(*table_id, tables.size());
    if (inserted) tables.push_back(Table{*table_id, 0, 0, {}});
    Table& table = tables[at->second];
    // A negative or non-integer row counts as 0, so it still makes at least one row.
    table.rows = std::max(table.rows, saturating_add(count_attr(block, "row"), 1));
    table.columns = std::max(table.columns, saturating_add(count_attr(block, "col"), 1));
    table.cells.push_back(&block);
  }
  return tables;
}

// Labels count from 1 while the delete edits take 0-based indexes. Row 0, column 2 is labelled
// Cell 1, 3 and deletes column 2.
Resource cell_resource(const std::string& table_id, const vorel::Block& cell) {
  const std::uint64_t row = count_attr(cell, "row");
  const std::uint64_t column = count_attr(cell, "col");
  return Resource("word-processor.cell:" + cell.id, "word_processor.table-cell",
                  fmt::format("Cell {}, {}", saturating_add(row, 1), saturating_add(column, 1)))
      .with_action(fixed_edit("delete-row", "Delete row", wp::EditTable{table_id, table_edit::DeleteRow{row}}))
      .with_action(fixed_edit("delete-column", "Delete column", wp::EditTable{table_id, table_edit::DeleteColumn{column}}))
      .with_action(navigate_to("go-to", "Go to cell", cell.id));
}

void add_tables(Resource& root, const vorel::Materialized& view) {
  for (const auto& table : tables_of(view)) {
    Resource resource("word-processor.table:" + table.id, "word_processor.table", "Table");
    // Appending inserts at the counted size, one past the largest index seen. A table whose cells
    // reach row 1 and column 2 appends at row 2 and column 3.
    resource.with_action(fixed_edit("append-row", "Add row", wp::EditTable{table.id, table_edit::InsertRow{table.rows}}));
    resource.with_action(
        fixed_edit("append-column", "Add column", wp::EditTable{table.id, table_edit::InsertColumn{table.columns}}));
    resource.with_action(fixed_edit("delete", "Delete table", wp::EditTable{table.id, table_edit::Delete{}}));
    for (const auto* cell : table.cells) resource.with_child(cell_resource(table.id, *cell));
    root.with_child(std::move(resource));
  }
}

// ---- headings ----

void add_headings(Resource& root, const vorel::Materialized& view) {
  for (const auto& block : view.body) {
    // Only body headings become sections. Each alignment applies to that heading alone, in the
    // body region.
    if (block.kind != "heading") continue;
    Resource section("word-processor.section:" + block.id, "word_processor.section", label_summary(block.text, "Heading"));
    for (const auto& alignment : kAlignments) {
      if (alignment.id == "align-justify") continue;
      section.with_action(fixed_edit(std::string(alignment.id), std::string(alignment.label),
                                     align(Region::Body, {block.id}, std::string(alignment.value))));
    }
    root.with_child(std::move(section));
  }
}

// "2026-12-13 21:04 UTC", or nothing for a time no calendar holds.
std::optional<std::string> utc_minute(std::int64_t millis) {
  // Millis are cut to whole seconds toward zero, so -1 ms gives second 0. When gmtime_r cannot
  // convert the time, no time is shown.
  const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm parts{};
  if (gmtime_r(&seconds, &parts) == nullptr) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02} UTC", parts.tm_year + 1900L, parts.tm_mon + 1, parts.tm_mday,
                     parts.tm_hour, parts.tm_min);
}

// The agent runs recorded in the document that left changes an undo can take back, here or in
// another document (a run that only answered its instruction left none) and are not undone, newest first, each with the action that takes it back. The
// newest is labelled as the last run, so a person can ask for it without quoting it.
void add_agent_runs(Resource& root, const automerge::Document& document,
                    const std::vector<vorel::history::Version>& versions) {
  namespace runs = vesk_ui::history_source::runs;
  auto recorded = runs::recorded_runs(document);
  // No list is added when runs cannot be read or none are recorded.
  if (!recorded || recorded->empty()) return;
  std::set<std::pair<std::string, std::string>> with_changes;  // run id, actor (hex)
  for (const auto& version : versions) {
    // A version whose message names an undoable run marks that run together with the version's
    // actor. A run then counts as changing this document only through the actor that made those
    // changes.
    if (auto run = runs::undoable_run_of(version.message)) with_changes.emplace(std::move(*run), version.actor.hex());
  }
  const auto undone = runs::undone_runs(*recorded);
  std::vector<const runs::RecordedRun*> listed;
  for (const auto& run : *recorded) {
    // Runs already undone are never offered again.
    if (undone.contains(run.details.run_id)) continue;
    // An operation id is cut at its last "#", so a run id holding one could not be named.
    if (run.details.run_id.empty() || run.details.run_id.find('#') != std::string::npos) continue;
    // A run that changed another application's document (a chat, a photo library) may have left
    // nothing here but its record; the agent holding that document takes it back there.
    if (with_changes.contains({run.details.run_id, vesk::lowercase(run.actor)}) || runs::changed_elsewhere(document, run))
      listed.push_back(&run);
  }
  // Newest first by recorded_at. Ties are broken by descending run id, so equal times always list
  // in the same order.
  std::ranges::sort(listed, [](const auto* a, const auto* b) {
    return a->recorded_at != b->recorded_at ? a->recorded_at > b->recorded_at : a->details.run_id > b->details.run_id;
  });
  // The cut comes after sorting, so the 64 newest remain.
  if (listed.size() > kMaxListedRuns) listed.resize(kMaxListedRuns);
  Resource list("word-processor.agent-runs", "word_processor.agent-runs", "Agent runs");
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const auto& run = *listed[i];
    // Only the first listed run gets the Last run label. The minute is appended whenever
    // utc_minute can give one.
    std::string label = fmt::format("{}: {}", i == 0 ? "Last run" : "Run",
                                    label_summary(run.details.instruction, "Instruction"));
    if (auto at = utc_minute(run.recorded_at)) label += ", " + *at;
    // Run ids with a '#' were filtered out above, so each id after the prefix is a whole run id.
    list.with_child(Resource(std::string(kAgentRunResourcePrefix) + run.details.run_id, "word_processor.agent-run",
                             std::move(label))
                        .with_action(fixed_edit("undo", "Undo this run", wp::UndoRun{run.details.run_id})));
  }
  root.with_child(std::move(list));
}

}  // namespace

// Reads the document once into a materialized view and adds its parts in a fixed order. If the
// model cannot be opened or materialized, none of them is added, the caret and alignment edits
// included. The versions are read once and shared by the revisions and agent runs.
void add_document_parts(Resource& root, const automerge::Document& document, const ViewState& view) {
  auto model = vorel::model::open(document);
  if (!model) return;
  auto materialized = vorel::model::materialize(*model);
  if (!materialized) return;
  add_search_results(root, *materialized, view.search_query);
  add_caret_and_target_edits(root, view);
  add_review(root, *materialized);
  const auto versions = vorel::history::versions(document);
  add_revisions(root, versions);
  add_agent_runs(root, document, versions);
  add_notes(root, *materialized);
  add_bookmarks(root, *materialized);
  add_styles(root, *materialized);
  add_images(root, *materialized);
  add_tables(root, *materialized);
  add_headings(root, *materialized);
}

}  // namespace word_processor::catalogue_parts
