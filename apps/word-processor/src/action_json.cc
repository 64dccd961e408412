/*
 * Converts word-processor actions between their values, JSON and text, and renders them for
 * debugging. Decoding runs the text through the action text reader first, which refuses duplicate
 * members and oversized text and folds an image's byte array into a byte string. action_from_json
 * then accepts only a one-member object that names a variant. Records are read and written through
 * the field tables in Codec, while regions, mark and attribute values and table edits have
 * hand-written forms. Encoding writes an image's bytes straight into the text rather than building
 * them as JSON values.
 */
#include "word_processor/action_json.h"

#include <algorithm>
#include <charconv>

#include "action_text.h"
#include "vesk_actions/json_fields.h"

namespace word_processor {
namespace {

using vesk::json::Json;
using vesk::Result;
namespace json_fields = vesk_actions::json_fields;

// The action's codec: each record's field table (its JSON name, and its fields in declaration
// order) drives reading, by name or by position, writing and debug output; the enums and tagged
// values have forms of their own.
struct Codec : json_fields::Values {
  using Values::debug;
  using Values::read;
  using Values::write;

  // A record may also come as the array of its fields, in order.
  static constexpr bool positional_records = true;

  // Field order here is the positional form, so a Span may arrive as
  // {"block":"b1","start":0,"end":5} or as ["b1",0,5]; reordering the fields of any table changes
  // which array element fills which field.
  static constexpr auto table(Of<Span>) {
    return record("Span", field("block", &Span::block), field("start", &Span::start), field("end", &Span::end));
  }
  static constexpr auto table(Of<MarkSpan>) {
    return record("MarkSpan",
                  field("start", &MarkSpan::start), field("end", &MarkSpan::end), field("name", &MarkSpan::name),
                  field("value", &MarkSpan::value));
  }
  static constexpr auto table(Of<ClipBlock>) {
    return record("ClipBlock",
                  field("kind", &ClipBlock::kind), field("text", &ClipBlock::text),
                  field("marks", &ClipBlock::marks), field("level", &ClipBlock::level),
                  field("ordered", &ClipBlock::ordered), field("align", &ClipBlock::align));
  }
  static constexpr auto table(Of<TocTarget>) {
    return record("TocTarget",
                  field("heading", &TocTarget::heading), field("level", &TocTarget::level),
                  field("text", &TocTarget::text), field("page", &TocTarget::page));
  }
  // These record names are also the wrapping keys that write(TableEdit) emits through table_name,
  // while read(TableEdit) matches literal strings, so a rename here must be made in both places or
  // written edits stop reading back.
  static constexpr auto table(Of<table_edit::InsertRow>) {
    return record("InsertRow", field("at", &table_edit::InsertRow::at));
  }
  static constexpr auto table(Of<table_edit::InsertColumn>) {
    return record("InsertColumn", field("at", &table_edit::InsertColumn::at));
  }
  static constexpr auto table(Of<table_edit::DeleteRow>) {
    return record("DeleteRow", field("row", &table_edit::DeleteRow::row));
  }
  static constexpr auto table(Of<table_edit::DeleteColumn>) {
    return record("DeleteColumn", field("column", &table_edit::DeleteColumn::column));
  }
  static constexpr auto table(Of<wp::SpliceText>) {
    return record("SpliceText",
                  field("region", &wp::SpliceText::region), field("block", &wp::SpliceText::block),
                  field("at", &wp::SpliceText::at), field("del", &wp::SpliceText::del),
                  field("ins", &wp::SpliceText::ins));
  }
  static constexpr auto table(Of<wp::ReplaceSelection>) {
    return record("ReplaceSelection",
                  field("region", &wp::ReplaceSelection::region),
                  field("start_block", &wp::ReplaceSelection::start_block),
                  field("start", &wp::ReplaceSelection::start),
                  field("end_block", &wp::ReplaceSelection::end_block), field("end", &wp::ReplaceSelection::end),
                  field("ins", &wp::ReplaceSelection::ins));
  }
  static constexpr auto table(Of<wp::SetMark>) {
    return record("SetMark",
                  field("region", &wp::SetMark::region), field("spans", &wp::SetMark::spans),
                  field("name", &wp::SetMark::name), field("value", &wp::SetMark::value),
                  field("also_clear", &wp::SetMark::also_clear));
  }
  static constexpr auto table(Of<wp::SetParagraphStyle>) {
    return record("SetParagraphStyle",
                  field("region", &wp::SetParagraphStyle::region),
                  field("blocks", &wp::SetParagraphStyle::blocks), field("kind", &wp::SetParagraphStyle::kind),
                  field("level", &wp::SetParagraphStyle::level),
                  field("ordered", &wp::SetParagraphStyle::ordered));
  }
  static constexpr auto table(Of<wp::ApplyNamedStyle>) {
    return record("ApplyNamedStyle",
                  field("region", &wp::ApplyNamedStyle::region), field("blocks", &wp::ApplyNamedStyle::blocks),
                  field("style", &wp::ApplyNamedStyle::style), field("kind", &wp::ApplyNamedStyle::kind),
                  field("level", &wp::ApplyNamedStyle::level), field("ordered", &wp::ApplyNamedStyle::ordered));
  }
  static constexpr auto table(Of<wp::SetBlockAttr>) {
    return record("SetBlockAttr",
                  field("region", &wp::SetBlockAttr::region), field("blocks", &wp::SetBlockAttr::blocks),
                  field("key", &wp::SetBlockAttr::key), field("value", &wp::SetBlockAttr::value));
  }
  static constexpr auto table(Of<wp::SetPageMargins>) {
    return record("SetPageMargins",
                  field("top", &wp::SetPageMargins::top), field("right", &wp::SetPageMargins::right),
                  field("bottom", &wp::SetPageMargins::bottom), field("left", &wp::SetPageMargins::left));
  }
  static constexpr auto table(Of<wp::SetStyleProperty>) {
    return record("SetStyleProperty",
                  field("style", &wp::SetStyleProperty::style), field("key", &wp::SetStyleProperty::key),
                  field("value", &wp::SetStyleProperty::value));
  }
  static constexpr auto table(Of<wp::DeleteStyle>) {
    return record("DeleteStyle",
                  field("style", &wp::DeleteStyle::style),
                  field("fallback_blocks", &wp::DeleteStyle::fallback_blocks));
  }
  static constexpr auto table(Of<wp::SetImageCrop>) {
    return record("SetImageCrop",
                  field("block", &wp::SetImageCrop::block), field("left", &wp::SetImageCrop::left),
                  field("top", &wp::SetImageCrop::top), field("right", &wp::SetImageCrop::right),
                  field("bottom", &wp::SetImageCrop::bottom));
  }
  static constexpr auto table(Of<wp::SetImageSize>) {
    return record("SetImageSize",
                  field("block", &wp::SetImageSize::block), field("width", &wp::SetImageSize::width),
                  field("height", &wp::SetImageSize::height));
  }
  static constexpr auto table(Of<wp::SetImagePlacement>) {
    return record("SetImagePlacement",
                  field("block", &wp::SetImagePlacement::block), field("anchor", &wp::SetImagePlacement::anchor),
                  field("wrap", &wp::SetImagePlacement::wrap), field("x", &wp::SetImagePlacement::x),
                  field("y", &wp::SetImagePlacement::y), field("page", &wp::SetImagePlacement::page));
  }
  static constexpr auto table(Of<wp::InsertTable>) {
    return record("InsertTable",
                  field("after", &wp::InsertTable::after), field("rows", &wp::InsertTable::rows),
                  field("cols", &wp::InsertTable::cols));
  }
  static constexpr auto table(Of<wp::EditTable>) {
    return record("EditTable", field("table", &wp::EditTable::table), field("edit", &wp::EditTable::edit));
  }
  // Keep bytes as the third field: the action text reader treats element 2 of a positional
  // InsertImage array (or the member named bytes) as image bytes, and encode_action looks for the
  // written "bytes":[] to fill in.
  static constexpr auto table(Of<wp::InsertImage>) {
    return record("InsertImage",
                  field("block", &wp::InsertImage::block), field("at", &wp::InsertImage::at),
                  field("bytes", &wp::InsertImage::bytes), field("width", &wp::InsertImage::width),
                  field("height", &wp::InsertImage::height));
  }
  static constexpr auto table(Of<wp::InsertPageBreak>) {
    return record("InsertPageBreak",
                  field("region", &wp::InsertPageBreak::region), field("block", &wp::InsertPageBreak::block),
                  field("at", &wp::InsertPageBreak::at));
  }
  static constexpr auto table(Of<wp::SplitBlock>) {
    return record("SplitBlock",
                  field("region", &wp::SplitBlock::region), field("block", &wp::SplitBlock::block),
                  field("at", &wp::SplitBlock::at), field("kind", &wp::SplitBlock::kind),
                  field("ordered", &wp::SplitBlock::ordered));
  }
  static constexpr auto table(Of<wp::InsertField>) {
    return record("InsertField",
                  field("region", &wp::InsertField::region), field("block", &wp::InsertField::block),
                  field("at", &wp::InsertField::at), field("field", &wp::InsertField::field));
  }
  static constexpr auto table(Of<wp::GenerateToc>) {
    return record("GenerateToc", field("entries", &wp::GenerateToc::entries));
  }
  static constexpr auto table(Of<wp::PasteFragment>) {
    return record("PasteFragment",
                  field("region", &wp::PasteFragment::region),
                  field("start_block", &wp::PasteFragment::start_block),
                  field("start", &wp::PasteFragment::start), field("end_block", &wp::PasteFragment::end_block),
                  field("end", &wp::PasteFragment::end), field("blocks", &wp::PasteFragment::blocks),
                  field("adopt_first_style", &wp::PasteFragment::adopt_first_style));
  }
  static constexpr auto table(Of<wp::InsertParagraph>) {
    return record("InsertParagraph",
                  field("after", &wp::InsertParagraph::after), field("text", &wp::InsertParagraph::text));
  }
  static constexpr auto table(Of<wp::RemoveBlocks>) {
    return record("RemoveBlocks", field("blocks", &wp::RemoveBlocks::blocks));
  }
  static constexpr auto table(Of<wp::ReplaceBody>) {
    return record("ReplaceBody", field("markdown", &wp::ReplaceBody::markdown));
  }
  static constexpr auto table(Of<wp::AcceptChanges>) {
    return record("AcceptChanges", field("id", &wp::AcceptChanges::id));
  }
  static constexpr auto table(Of<wp::RejectChanges>) {
    return record("RejectChanges", field("id", &wp::RejectChanges::id));
  }
  static constexpr auto table(Of<wp::ResolveComment>) {
    return record("ResolveComment", field("id", &wp::ResolveComment::id));
  }
  static constexpr auto table(Of<wp::AddComment>) {
    return record("AddComment",
                  field("block", &wp::AddComment::block), field("start", &wp::AddComment::start),
                  field("end", &wp::AddComment::end), field("author", &wp::AddComment::author),
                  field("date", &wp::AddComment::date), field("text", &wp::AddComment::text));
  }
  static constexpr auto table(Of<wp::ReplyToComment>) {
    return record("ReplyToComment",
                  field("comment", &wp::ReplyToComment::comment), field("author", &wp::ReplyToComment::author),
                  field("date", &wp::ReplyToComment::date), field("text", &wp::ReplyToComment::text));
  }
  static constexpr auto table(Of<wp::UndoRun>) {
    return record("UndoRun", field("run", &wp::UndoRun::run));
  }

  // The name's index becomes the enumerator, so the names must follow Region's declaration order;
  // "Header" is found at i = 1 and cast to the enumerator with value 1. Anything but a string is
  // refused before the search.
  static Result<void> read(const Json& in, Region& out) {
    static const std::vector<std::string> names = {"Body", "Header", "Footer"};
    if (!in.is_string()) return vesk::fail(invalid_type(in, "enum Region"));
    const auto& name = in.get_ref<const std::string&>();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (name == names[i]) {
        out = static_cast<Region>(i);
        return {};
      }
    }
    return vesk::fail(json_fields::unknown_variant(name, names));
  }

  // A mark value is a one-member object whose name picks the alternative and whose value is its
  // payload, e.g. {"Int":3} stores an int64 3. The names list only feeds the unknown-variant
  // message.
  static Result<void> read(const Json& in, MarkValue& out) {
    static const std::vector<std::string> names = {"Bool", "Int", "Str"};
    auto [name, payload] = VESK_TRY(json_fields::tagged<Codec>(in, "MarkValue"));
    if (name == "Bool") return read_into<bool>(*payload, out.value);
    if (name == "Int") return read_into<std::int64_t>(*payload, out.value);
    if (name == "Str") return read_into<std::string>(*payload, out.value);
    return vesk::fail(json_fields::unknown_variant(name, names));
  }

  // Same tagged form as MarkValue with a Float alternative read as double, e.g. {"Float":1.5}.
  static Result<void> read(const Json& in, AttrValue& out) {
    static const std::vector<std::string> names = {"Bool", "Int", "Float", "Str"};
    auto [name, payload] = VESK_TRY(json_fields::tagged<Codec>(in, "AttrValue"));
    if (name == "Bool") return read_into<bool>(*payload, out.value);
    if (name == "Int") return read_into<std::int64_t>(*payload, out.value);
    if (name == "Float") return read_into<double>(*payload, out.value);
    if (name == "Str") return read_into<std::string>(*payload, out.value);
    return vesk::fail(json_fields::unknown_variant(name, names));
  }

  // Delete carries no fields, so it is accepted as the bare string "Delete" or as {"Delete":null}.
  // The other four need a record payload; the bare string "InsertRow" is refused with "invalid
  // type: unit variant, expected struct variant TableEdit::InsertRow".
  static Result<void> read(const Json& in, TableEdit& out) {
    static const std::vector<std::string> names = {"InsertRow", "InsertColumn", "DeleteRow", "DeleteColumn", "Delete"};
    if (in.is_string()) {
      const auto& name = in.get_ref<const std::string&>();
      if (name == "Delete") {
        out = table_edit::Delete{};
        return {};
      }
      if (std::ranges::find(names, name) != names.end()) {
        return vesk::fail("invalid type: unit variant, expected struct variant TableEdit::" + name);
      }
      return vesk::fail(json_fields::unknown_variant(name, names));
    }
    auto [name, payload] = VESK_TRY(json_fields::tagged<Codec>(in, "TableEdit"));
    if (name == "InsertRow") return read_into<table_edit::InsertRow>(*payload, out);
    if (name == "InsertColumn") return read_into<table_edit::InsertColumn>(*payload, out);
    if (name == "DeleteRow") return read_into<table_edit::DeleteRow>(*payload, out);
    if (name == "DeleteColumn") return read_into<table_edit::DeleteColumn>(*payload, out);
    if (name == "Delete") {
      // Any payload but null, even an empty object, is refused for the unit variant.
      if (!payload->is_null()) return vesk::fail(invalid_type(*payload, "unit variant TableEdit::Delete"));
      out = table_edit::Delete{};
      return {};
    }
    return vesk::fail(json_fields::unknown_variant(name, names));
  }

  // An image's bytes: an array of numbers, or what the action text reader makes of one (a byte
  // string, or the bytes before the first element that is not a byte followed by that element).
  static Result<void> read(const Json& in, std::vector<std::uint8_t>& out) {
    // The text reader found only bytes in the array and handed it over as one byte string.
    if (in.is_binary()) {
      const std::vector<std::uint8_t>& bytes = in.get_binary();
      out = bytes;
      return {};
    }
    // The array case covers plain JSON arrays of numbers and the reader's pair [byte string, first
    // element that is not a byte].
    if (!in.is_array()) return vesk::fail(invalid_type(in, "a sequence"));
    out.clear();
    for (const auto& item : in) {
      if (item.is_binary()) {
        out.insert(out.end(), item.get_binary().begin(), item.get_binary().end());
        continue;
      }
      std::uint8_t byte{};
      // The context index is the count of bytes gathered so far, so for the reader's pair [3
      // bytes, "x"] the byte string contributes three bytes and the failure on "x" is reported as
      // element 3, its true place in the original array.
      VESK_TRY_CONTEXT(read(item, byte), "element " + std::to_string(out.size()));
      out.push_back(byte);
    }
    return {};
  }

  // A payload read as `T` and kept in `out`, a variant holding it.
  template <typename T, typename Out>
  static Result<void> read_into(const Json& payload, Out& out) {
    // The payload is read into a default-constructed T and moved into the variant only on success,
    // so a failed read leaves out as it was.
    T value{};
    VESK_TRY(json_fields::read<Codec>(payload, value));
    out = std::move(value);
    return {};
  }

  // Writes the same names read(Region) accepts.
  static Json write(Region v) {
    switch (v) {
      case Region::Body: return "Body";
      case Region::Header: return "Header";
      case Region::Footer: return "Footer";
    }
    // Reached only for a value outside the three enumerators.
    return "Body";
  }
  // Mirrors read(MarkValue): exactly one member, named after the alternative held.
  static Json write(const MarkValue& v) {
    Json out = Json::object();
    std::visit(
        [&](const auto& x) {
          using X = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<X, bool>) out["Bool"] = x;
          else if constexpr (std::is_same_v<X, std::int64_t>) out["Int"] = x;
          else out["Str"] = x;
        },
        v.value);
    return out;
  }
  static Json write(const AttrValue& v) {
    Json out = Json::object();
    std::visit(
        [&](const auto& x) {
          using X = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<X, bool>) out["Bool"] = x;
          else if constexpr (std::is_same_v<X, std::int64_t>) out["Int"] = x;
          else if constexpr (std::is_same_v<X, double>) out["Float"] = x;
          else out["Str"] = x;
        },
        v.value);
    return out;
  }
  // Delete is written as the bare string, every other edit as a one-member object keyed by its
  // table name around its record, so each form read(TableEdit) accepts round-trips.
  static Json write(const TableEdit& v) {
    return std::visit(
        [](const auto& x) -> Json {
          using X = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<X, table_edit::Delete>) {
            return "Delete";
          } else {
            Json out = Json::object();
            out[json_fields::table_name<Codec, X>()] = json_fields::write<Codec>(x);
            return out;
          }
        },
        v);
  }

  // A region's debug form is its JSON name.
  static std::string debug(Region v) { return write(v).get<std::string>(); }
  // Each alternative is rendered as its tag wrapping the held value's own debug form, matching the
  // names used in the JSON.
  static std::string debug(const MarkValue& v) {
    return std::visit(
        [](const auto& x) -> std::string {
          using X = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<X, bool>) return "Bool(" + debug(x) + ")";
          else if constexpr (std::is_same_v<X, std::int64_t>) return "Int(" + debug(x) + ")";
          else return "Str(" + debug(x) + ")";
        },
        v.value);
  }
  static std::string debug(const AttrValue& v) {
    return std::visit(
        [](const auto& x) -> std::string {
          using X = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<X, bool>) return "Bool(" + debug(x) + ")";
          else if constexpr (std::is_same_v<X, std::int64_t>) return "Int(" + debug(x) + ")";
          else if constexpr (std::is_same_v<X, double>) return "Float(" + debug(x) + ")";
          else return "Str(" + debug(x) + ")";
        },
        v.value);
  }
  // Delete has no fields, so its name alone is printed; other edits use their record's debug form.
  static std::string debug(const TableEdit& v) {
    return std::visit(
        [](const auto& x) -> std::string {
          if constexpr (std::is_same_v<std::decay_t<decltype(x)>, table_edit::Delete>) return "Delete";
          else return json_fields::debug<Codec>(x);
        },
        v);
  }
};

}  // namespace

// Used by action_from_json to tell a known variant in the wrong shape from a name that is not a
// variant at all.
const std::vector<std::string>& variant_names() { return json_fields::variant_names<Codec, WordProcessorAction>(); }

const char* variant_name(const WordProcessorAction& action) { return json_fields::variant_name<Codec>(action); }

// A bare string is never an action: a known name is refused as a unit variant where a struct
// variant was expected, and any other name is refused with the list of known variants.
Result<WordProcessorAction> action_from_json(const Json& value) {
  if (value.is_string()) {
    const auto& name = value.get_ref<const std::string&>();
    if (std::ranges::find(variant_names(), name) != variant_names().end()) {
      return vesk::fail("invalid type: unit variant, expected struct variant WordProcessorAction::" + name);
    }
    return vesk::fail(json_fields::unknown_variant(name, variant_names()));
  }
  // Anything but an object with exactly one member fails here with the given expectation.
  auto [name, payload] = VESK_TRY(
      json_fields::tagged<Codec>(value, "WordProcessorAction", "an object with exactly one member naming the variant"));
  // A known variant whose payload is neither its fields nor their array is refused as itself.
  if (!payload->is_object() && !payload->is_array() &&
      std::ranges::find(variant_names(), name) != variant_names().end()) {
    return vesk::fail(Codec::invalid_type(*payload, "struct variant WordProcessorAction::" + name));
  }
  // The payload here is an object, an array, or the payload of a name that is not a known variant,
  // which read_variant then has to refuse.
  return json_fields::read_variant<Codec, WordProcessorAction>(name, *payload);
}

// The text reader enforces the size, nesting, value-count and duplicate-member limits and
// collapses image bytes before the JSON is interpreted as an action.
Result<WordProcessorAction> decode_action(std::string_view text) {
  return action_from_json(VESK_TRY(detail::read_action_text(text)));
}

// Image bytes come out here as a JSON array of numbers; encode_action avoids that for text.
Json action_to_json(const WordProcessorAction& action) { return json_fields::write_variant<Codec>(action); }

// Actions other than InsertImage are dumped as their plain JSON.
std::string encode_action(const WordProcessorAction& action) {
  const auto* image = std::get_if<wp::InsertImage>(&action);
  if (!image) return action_to_json(action).dump();
  // An image's bytes are written straight into the text: as JSON values they would take sixteen
  // times their size. The rest is written without them, and the empty array left in their place
  // is filled; it cannot be mistaken for text inside the block id, where a quote is escaped.
  wp::InsertImage without_bytes{image->block, image->at, {}, image->width, image->height};
  // The copy has empty bytes, so the dump contains "bytes":[] where the bytes belong.
  std::string text = action_to_json(WordProcessorAction(std::move(without_bytes))).dump();
  static constexpr std::string_view kEmptyBytes = "\"bytes\":[]";
  // The offset lands on the closing bracket: if "bytes":[] starts at 40, its nine characters end
  // at 48, the ']', and inserting there puts the numbers between the brackets.
  const std::size_t at = text.find(kEmptyBytes) + kEmptyBytes.size() - 1;
  std::string bytes;
  // Each byte takes at most three digits plus a comma.
  bytes.reserve(image->bytes.size() * 4);
  // Four characters hold any decimal byte value up to 255, so the conversion always has room.
  char digits[4];
  for (std::size_t i = 0; i < image->bytes.size(); ++i) {
    if (i) bytes += ',';
    // Decimal digits without padding, e.g. byte 7 gives "7" and 200 gives "200"; the list 1, 2,
    // 255 becomes "1,2,255".
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, image->bytes[i]);
    bytes.append(digits, end);
  }
  // The dump yields compact JSON, so the byte list becomes a compact array of numbers in place of
  // the empty one.
  text.insert(at, bytes);
  return text;
}

// Debug forms come from the same tables and tagged alternatives as the JSON.
std::string debug_render(const WordProcessorAction& action) { return json_fields::debug_variant<Codec>(action); }
std::string debug_render(const MarkValue& value) { return Codec::debug(value); }
std::string debug_render(const AttrValue& value) { return Codec::debug(value); }

}  // namespace word_processor
