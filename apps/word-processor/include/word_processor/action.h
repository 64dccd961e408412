// WordProcessorAction: every edit the agent (or any peer) makes to a word-processor document, as a
// closed set of values that address blocks by id. Values own their data and hold nothing of the
// document, so they can be built, sent to the room, decoded and validated anywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace word_processor {

// Selects the part of the page a region-carrying action works in. Margins, styles, images, tables
// and comments carry no region.
enum class Region { Body, Header, Footer };

// A character range of one block's text, end exclusive.
struct Span {
  std::string block;
  // start and end count Unicode code points, the unit limits.h uses for every text position, so
  // start == end is an empty range.
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  // Each struct here defaults ==. Two WordProcessorAction values are equal only when they hold the
  // same alternative with equal fields.
  bool operator==(const Span&) const = default;
};

// A mark's value is a flag, an integer or a string. MarkValue{} holds false, the variant's first
// alternative.
struct MarkValue {
  std::variant<bool, std::int64_t, std::string> value;  // Bool, Int, Str
  bool operator==(const MarkValue&) const = default;
};

struct MarkSpan {
  // Carries no block id: its offsets are read against the text of the block that holds it, as with
  // ClipBlock's marks.
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string name;
  MarkValue value;
  bool operator==(const MarkSpan&) const = default;
};

// Like MarkValue with a floating-point alternative added; AttrValue{} likewise holds false.
struct AttrValue {
  std::variant<bool, std::int64_t, double, std::string> value;  // Bool, Int, Float, Str
  bool operator==(const AttrValue&) const = default;
};

// One whole block of a pasted fragment; mark offsets are relative to its own text.
struct ClipBlock {
  std::string kind;
  std::string text;
  std::vector<MarkSpan> marks;
  std::optional<std::int64_t> level;
  std::optional<bool> ordered;
  std::optional<std::string> align;
  bool operator==(const ClipBlock&) const = default;
};

struct TocTarget {
  std::string heading;
  std::int64_t level = 0;
  std::string text;
  std::optional<std::uint64_t> page;
  bool operator==(const TocTarget&) const = default;
};

namespace table_edit {
// Each table edit is its own struct so TableEdit can tell them apart. Delete has no fields, so any
// two Delete values compare equal.
struct InsertRow { std::uint64_t at = 0; bool operator==(const InsertRow&) const = default; };
struct InsertColumn { std::uint64_t at = 0; bool operator==(const InsertColumn&) const = default; };
struct DeleteRow { std::uint64_t row = 0; bool operator==(const DeleteRow&) const = default; };
struct DeleteColumn { std::uint64_t column = 0; bool operator==(const DeleteColumn&) const = default; };
struct Delete { bool operator==(const Delete&) const = default; };
}  // namespace table_edit

using TableEdit = std::variant<table_edit::InsertRow, table_edit::InsertColumn, table_edit::DeleteRow,
                               table_edit::DeleteColumn, table_edit::Delete>;

namespace wp {
// at and del are character positions and counts in the block's text. For example, at 12, del 0 and
// ins "hi" adds two characters at position 12 and removes none.
struct SpliceText { Region region{}; std::string block; std::uint64_t at = 0, del = 0; std::string ins; bool operator==(const SpliceText&) const = default; };
// The range may start and end in different blocks, each end given as a block id and a character
// offset.
struct ReplaceSelection { Region region{}; std::string start_block; std::uint64_t start = 0; std::string end_block; std::uint64_t end = 0; std::string ins; bool operator==(const ReplaceSelection&) const = default; };
// Each Span names its own block, so one SetMark can cover text in several blocks. value is
// optional, and also_clear lists further mark names.
struct SetMark { Region region{}; std::vector<Span> spans; std::string name; std::optional<MarkValue> value; std::vector<std::string> also_clear; bool operator==(const SetMark&) const = default; };
// kind is required here, while ApplyNamedStyle makes it optional beside the style name.
struct SetParagraphStyle { Region region{}; std::vector<std::string> blocks; std::string kind; std::optional<std::int64_t> level; std::optional<bool> ordered; bool operator==(const SetParagraphStyle&) const = default; };
struct ApplyNamedStyle { Region region{}; std::vector<std::string> blocks; std::string style; std::optional<std::string> kind; std::optional<std::int64_t> level; std::optional<bool> ordered; bool operator==(const ApplyNamedStyle&) const = default; };
// limits::attr_accepted with AttrPlace::Block decides which keys and values a block attribute may
// take.
struct SetBlockAttr { Region region{}; std::vector<std::string> blocks; std::string key; AttrValue value; bool operator==(const SetBlockAttr&) const = default; };
// Margins are doubles. limits.h offers is_valid_margin for them, and margin_text writes 72.0 as
// "72".
struct SetPageMargins { double top = 0, right = 0, bottom = 0, left = 0; bool operator==(const SetPageMargins&) const = default; };
// The same kind of attribute write as SetBlockAttr, but on a named style, the place
// AttrPlace::Style.
struct SetStyleProperty { std::string style; std::string key; AttrValue value; bool operator==(const SetStyleProperty&) const = default; };
struct DeleteStyle { std::string style; std::vector<std::string> fallback_blocks; bool operator==(const DeleteStyle&) const = default; };
struct SetImageCrop { std::string block; std::int64_t left = 0, top = 0, right = 0, bottom = 0; bool operator==(const SetImageCrop&) const = default; };
struct SetImageSize { std::string block; std::int64_t width = 0, height = 0; bool operator==(const SetImageSize&) const = default; };
struct SetImagePlacement { std::string block; std::string anchor; std::string wrap; std::int64_t x = 0, y = 0, page = 0; bool operator==(const SetImagePlacement&) const = default; };
// rows and cols are unsigned, and limits.h caps a table side at kMaxTableSide, 100.
struct InsertTable { std::string after; std::uint64_t rows = 0, cols = 0; bool operator==(const InsertTable&) const = default; };
// table is an id string, and edit is one of the five TableEdit alternatives.
struct EditTable { std::string table; TableEdit edit; bool operator==(const EditTable&) const = default; };
struct InsertImage { std::string block; std::uint64_t at = 0; std::vector<std::uint8_t> bytes; std::optional<std::int64_t> width, height; bool operator==(const InsertImage&) const = default; };
struct InsertPageBreak { Region region{}; std::string block; std::uint64_t at = 0; bool operator==(const InsertPageBreak&) const = default; };
struct SplitBlock { Region region{}; std::string block; std::uint64_t at = 0; std::string kind; std::optional<bool> ordered; bool operator==(const SplitBlock&) const = default; };
struct InsertField { Region region{}; std::string block; std::uint64_t at = 0; std::string field; bool operator==(const InsertField&) const = default; };
// The whole table of contents is given as entries, at most kMaxTocEntries in limits.h.
struct GenerateToc { std::vector<TocTarget> entries; bool operator==(const GenerateToc&) const = default; };
// The range is given as in ReplaceSelection, and the pasted content as whole ClipBlocks, at most
// kMaxPastedBlocks in limits.h.
struct PasteFragment { Region region{}; std::string start_block; std::uint64_t start = 0; std::string end_block; std::uint64_t end = 0; std::vector<ClipBlock> blocks; bool adopt_first_style = false; bool operator==(const PasteFragment&) const = default; };
struct InsertParagraph { std::string after; std::string text; bool operator==(const InsertParagraph&) const = default; };
struct RemoveBlocks { std::vector<std::string> blocks; bool operator==(const RemoveBlocks&) const = default; };
struct ReplaceBody { std::string markdown; bool operator==(const ReplaceBody&) const = default; };
struct AcceptChanges { std::optional<std::string> id; bool operator==(const AcceptChanges&) const = default; };
struct RejectChanges { std::optional<std::string> id; bool operator==(const RejectChanges&) const = default; };
struct ResolveComment { std::string id; bool operator==(const ResolveComment&) const = default; };
// author and date are free strings here; limits.h bounds them with is_valid_author and
// is_valid_date.
struct AddComment { std::string block; std::uint64_t start = 0, end = 0; std::string author, date, text; bool operator==(const AddComment&) const = default; };
// Names its comment by id and carries the same author, date and text fields as AddComment.
struct ReplyToComment { std::string comment; std::string author, date, text; bool operator==(const ReplyToComment&) const = default; };
// Takes back what the recorded agent run `run` did to the document.
struct UndoRun { std::string run; bool operator==(const UndoRun&) const = default; };
}  // namespace wp

// The variants in declaration order: the order is part of the encoding (array form, names listed
// in errors).
using WordProcessorAction =
    std::variant<wp::SpliceText, wp::ReplaceSelection, wp::SetMark, wp::SetParagraphStyle, wp::ApplyNamedStyle,
                 wp::SetBlockAttr, wp::SetPageMargins, wp::SetStyleProperty, wp::DeleteStyle, wp::SetImageCrop,
                 wp::SetImageSize, wp::SetImagePlacement, wp::InsertTable, wp::EditTable, wp::InsertImage,
                 wp::InsertPageBreak, wp::SplitBlock, wp::InsertField, wp::GenerateToc, wp::PasteFragment,
                 wp::InsertParagraph, wp::RemoveBlocks, wp::ReplaceBody, wp::AcceptChanges, wp::RejectChanges,
                 wp::ResolveComment, wp::AddComment, wp::ReplyToComment, wp::UndoRun>;

// The variant's name as it is written in JSON ("SpliceText").
const char* variant_name(const WordProcessorAction& action);

}  // namespace word_processor
