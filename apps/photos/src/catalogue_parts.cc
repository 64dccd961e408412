/*
 * Builds the fact resources, action specs and argument readers that the catalogue's section
 * builders share. Long texts go through parts_of, which cuts them only at character boundaries
 * into parts of at most kPartBytes. long_text, counted and label_list then turn texts and lists
 * into a Resource with one child per part or label, and provenance falls back on long_text for
 * oversized fields. Edits are wrapped by edit_action, whose builder encodes the returned
 * PhotosAction with encode_edit on every run, while operations go through operation_spec, which
 * yields nothing when operation_action does. The *_arg readers turn bound ActionArgs back into
 * plain values, so a missing value becomes empty, absent, NaN or a default the caller gives.
 */
#include "catalogue_parts.h"

#include <cmath>
#include <limits>

#include "photos/action_json.h"
#include "photos/operation_contract.h"
#include "vesk/characters.h"
#include "vesk/white_space.h"

namespace photos::catalogue_parts {
namespace {

// Byte limit of one part in long_text, and also the label length past which provenance shows a
// field as a long text instead of as a single child.
constexpr std::size_t kPartBytes = 480;
// Only this many parts become children, but the label of long_text still counts every part.
constexpr std::size_t kShownParts = 12;

// The text cut before every character that would take a non-empty part past the byte limit.
std::vector<std::string_view> parts_of(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    // at moves forward a whole character at a time, and parts are cut only where at stands, so a
    // cut never falls inside a character.
    const std::size_t length = vesk::character_length(text.substr(at));
    // The at > start test keeps every part non-empty, so a single character longer than the limit
    // becomes a part of its own. Example with 500 one-byte characters: at 480 the check gives 480
    // + 1 - 0 = 481 > 480, so the first 480 bytes are cut off and the second part holds the last
    // 20.
    if (at > start && at + length - start > kPartBytes) {
      parts.push_back(text.substr(start, at - start));
      start = at;
    }
    at += length;
  }
  // Adds the tail; empty text yields no parts at all.
  if (at > start) parts.push_back(text.substr(start, at - start));
  return parts;
}

// Only exactly 1 is singular, so 0 gives "0 objects".
std::string plural_s(std::uint64_t n) { return n == 1 ? "" : "s"; }

}  // namespace

// Example: counted(1, "pet") gives "1 pet" and counted(3, "pet") gives "3 pets".
std::string counted(std::uint64_t n, std::string_view noun) {
  return std::to_string(n) + " " + std::string(noun) + plural_s(n);
}

Resource count_child(const std::string& parent_id, std::string label) {
  return Resource(parent_id + "#count", "photos.count", std::move(label));
}

Resource photographs_count_child(const std::string& parent_id, std::uint64_t n) {
  return count_child(parent_id, std::to_string(n) + " photographs");
}

Resource long_text(std::string id, std::string kind, std::string_view title, std::string_view text) {
  // Characters and parts are counted over the whole text. Example: 6000 one-byte characters give
  // 13 parts (12 of 480 bytes and one of 240) and a label ending "6000 characters · 13 parts", but
  // only children id/0 to id/11.
  const auto parts = parts_of(text);
  const std::size_t characters = vesk::count_characters(text);
  Resource resource(std::move(id), std::move(kind),
                    std::string(title) + " · " + std::to_string(characters) + " character" + plural_s(characters) +
                        " · " + std::to_string(parts.size()) + " part" + plural_s(parts.size()));
  for (std::size_t i = 0; i < parts.size() && i < kShownParts; ++i) {
    // Child ids and kinds derive from the parent's, so part i of id X is X/i, with kind
    // "{kind}.part".
    resource.with_child(Resource(resource.id + "/" + std::to_string(i), resource.kind + ".part", std::string(parts[i])));
  }
  return resource;
}

Resource label_list(std::string id, std::string kind, std::string_view noun, const std::vector<std::string>& labels) {
  // Children are keyed by index, so duplicate labels still get distinct ids. An empty list gives a
  // label such as "0 objects" and no children.
  Resource resource(std::move(id), std::move(kind), counted(labels.size(), noun));
  for (std::size_t i = 0; i < labels.size(); ++i) {
    resource.with_child(Resource(resource.id + "/" + std::to_string(i), resource.kind + ".label", labels[i]));
  }
  return resource;
}

Resource provenance(const std::string& parent_id, std::string_view title, const AnalysisProvenance& value) {
  // Field holds a reference into value's strings, so fields stays valid only while value lives,
  // which it does for the whole call.
  struct Field {
    std::string_view key;
    std::string_view name;
    const std::string& value;
  };
  // key forms each child's id and kind suffix, and name begins its label; the order here is the
  // order of the children.
  const Field fields[] = {
      {"source", "source", value.source},        {"engine", "engine", value.engine},
      {"model", "Model", value.model_id},        {"revision", "Model revision", value.model_revision},
      {"language", "language", value.language},  {"content", "content", value.content},
      {"scope", "scope", value.scope},
  };
  Resource resource(parent_id + "/provenance", "photos.analysis.provenance", std::string(title) + " provenance");
  for (const auto& field : fields) {
    std::string id = resource.id + "/" + std::string(field.key);
    std::string kind = resource.kind + "." + std::string(field.key);
    // An empty field still gets a child, labelled "Not recorded", so every provenance has one
    // child per entry in fields.
    const std::string shown = field.value.empty() ? std::string("Not recorded") : field.value;
    std::string label = std::string(field.name) + ": " + shown;
    // A label over kPartBytes becomes a long_text titled with the field name, so the value is cut
    // into parts instead of forming one oversized label.
    if (label.size() > kPartBytes) {
      resource.with_child(long_text(std::move(id), std::move(kind), field.name, shown));
    } else {
      resource.with_child(Resource(std::move(id), std::move(kind), std::move(label)));
    }
  }
  return resource;
}

EncodedAction encode_edit(const PhotosAction& action) {
  // The encoded action passes through enforce_operation_type with kActionKind before it is
  // returned. The edit_action builders and the photograph opener both use this path.
  return vesk_actions::resource::enforce_operation_type(encode_action(action), kActionKind);
}

ActionSpec edit_action(std::string id, std::string label, PhotosActionBuilder builder) {
  ActionSpec spec(std::move(id), std::move(label));
  // Marks the spec as a document edit and moves the builder into the closure, so each run encodes
  // whatever PhotosAction the builder returns.
  spec.edits_document().with_builder(
      [builder = std::move(builder)](const ActionArgs& args) { return encode_edit(builder(args)); });
  return spec;
}

ActionSpec fixed_edit(std::string id, std::string label, PhotosAction action) {
  // The action is copied into the closure once, so every run returns that same edit whatever
  // arguments are bound.
  return edit_action(std::move(id), std::move(label), [action = std::move(action)](const ActionArgs&) { return action; });
}

std::optional<ActionSpec> operation_spec(std::string id, std::string label, const PhotosOperation& op,
                                    std::optional<std::string> note) {
  auto spec = operation_action(std::move(id), std::move(label), op);
  // The note is attached only when operation_action produced a spec; a missing spec passes through
  // as nullopt.
  if (spec && note) spec->with_note(std::move(*note));
  return spec;
}

void add_operation(Resource& resource, std::string id, std::string label, const PhotosOperation& op,
                   std::optional<std::string> note) {
  // An operation that cannot be encoded is dropped silently, and the resource is left without that
  // action.
  if (auto spec = operation_spec(std::move(id), std::move(label), op, std::move(note))) resource.with_action(std::move(*spec));
}

void add_analysis_job(Resource& resource, std::string id, std::string label, const PhotosOperation& op,
                      std::string_view available_note, const LocalAnalysis& local_analysis) {
  // When local analysis is unavailable, its message replaces the note and the action is marked
  // unavailable under kLocalVisionUnavailableCode, yet it is still added to the resource.
  const auto* unavailable = std::get_if<LocalAnalysisUnavailable>(&local_analysis);
  auto spec = operation_spec(std::move(id), std::move(label), op,
                        unavailable ? "Unavailable: " + unavailable->message : std::string(available_note));
  if (!spec) return;
  if (unavailable) spec->unavailable(kLocalVisionUnavailableCode, unavailable->message);
  resource.with_action(std::move(*spec));
}

ActionParam text_param(std::string name, bool required, std::string description) {
  return ActionParam(std::move(name), vesk_actions::ParamKind::Text, required, std::move(description));
}

ActionParam number_param(std::string name, bool required, std::string description) {
  return ActionParam(std::move(name), vesk_actions::ParamKind::Number, required, std::move(description));
}

ActionParam boolean_param(std::string name, bool required, std::string description) {
  return ActionParam(std::move(name), vesk_actions::ParamKind::Boolean, required, std::move(description));
}

ActionParam photo_ids_param(bool required, std::string description, int min_items) {
  // The caller chooses min_items. The other bounds are fixed: at most 256 unique strings, each 1
  // to 4096 characters long.
  vesk_actions::Json schema = vesk_actions::Json::object();
  schema["type"] = "array";
  schema["minItems"] = min_items;
  schema["maxItems"] = 256;
  schema["uniqueItems"] = true;
  vesk_actions::Json items = vesk_actions::Json::object();
  items["type"] = "string";
  items["minLength"] = 1;
  items["maxLength"] = 4096;
  schema["items"] = std::move(items);
  return ActionParam("photo_ids", vesk_actions::ParamKind::Array, required, std::move(description))
      .with_schema(std::move(schema));
}

std::optional<std::string> text_arg(const ActionArgs& args, std::string_view name) {
  auto text = args.text(name);
  if (!text) return std::nullopt;
  // Moves the string out of the optional that the arguments returned.
  return std::move(*text);
}

std::optional<std::string> optional_text_arg(const ActionArgs& args, std::string_view name) {
  auto text = text_arg(args, name);
  if (!text) return std::nullopt;
  // Example: "  Trips " gives "Trips", while "   " gives nullopt, the same as a missing argument.
  const std::string_view trimmed = vesk::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string trimmed_text_arg(const ActionArgs& args, std::string_view name) {
  return optional_text_arg(args, name).value_or("");
}

std::vector<std::string> labels_arg(const ActionArgs& args, std::string_view name) {
  std::vector<std::string> labels;
  const auto text = text_arg(args, name);
  if (!text) return labels;
  std::string_view rest = *text;
  // substr with npos takes the rest of the text, so the last piece is kept before the loop breaks.
  // Example: "Ada, , Bo," gives ["Ada", "Bo"].
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view piece = vesk::trim_white_space(rest.substr(0, comma));
    if (!piece.empty()) labels.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return labels;
}

double number_arg(const ActionArgs& args, std::string_view name) {
  auto number = args.number(name);
  // NaN marks a missing number, and ordered comparisons on it are always false.
  return number ? *number : std::numeric_limits<double>::quiet_NaN();
}

bool boolean_arg(const ActionArgs& args, std::string_view name, bool when_missing) {
  auto flag = args.boolean(name);
  // A missing flag reads as when_missing, which defaults to false.
  return flag ? *flag : when_missing;
}

std::vector<std::string> photo_ids_arg(const ActionArgs& args) {
  std::vector<std::string> ids;
  auto array = args.array("photo_ids");
  // A missing argument, or a value that is not a JSON array, gives an empty list; otherwise the
  // order and count follow the array.
  if (!array || !array->is_array()) return ids;
  for (const auto& element : *array) {
    ids.push_back(element.is_string() ? element.get<std::string>() : std::string(1, '\0'));
  }
  return ids;
}

}  // namespace photos::catalogue_parts
