/*
 * Reads and writes a PhotosAction as externally tagged JSON: an object whose one member names the
 * variant and holds its payload. ActionCodec adds to RecordCodec's record tables a field table for
 * each variant and read, write and debug overloads for the two update forms, which the generic
 * json_fields routines reach through the codec. decode_action parses strict JSON and hands it to
 * action_from_json. encode_action dumps compact text and tags it with kActionKind. debug_render
 * gives the readable form used in logs.
 */
#include "photos/action_json.h"

#include "record_tables.h"

namespace photos {
namespace {

// A unit variant given with a payload, or a payload variant given as a plain string.
vesk::Result<void> check_shape(const std::string& name, const Json* payload, bool unit) {
  // A unit variant passes with no payload or a JSON null, so both "Keep" and {"Keep": null}
  // decode, while {"Keep": 3} is refused.
  if (unit && payload && !payload->is_null()) {
    return vesk::fail(json_fields::Values::invalid_type(*payload, "unit variant " + name));
  }
  // A null pointer here means the variant came as a plain string, which only a unit variant may
  // be; {"Set": null} passes this check and is left to the payload's own reader.
  if (!unit && !payload) return vesk::fail("invalid type: unit variant, expected newtype variant " + name);
  return {};
}

// The action's codec: the library records' tables, the variants' tables and the update forms
// (unit variants as plain strings, the others as one-member objects).
struct ActionCodec : RecordCodec {
  using RecordCodec::debug;
  using RecordCodec::read;
  using RecordCodec::table;
  using RecordCodec::write;

  // The variant name and payload of an externally tagged value: a plain string names a unit
  // variant (payload null), a one-member object a variant with its payload.
  static vesk::Result<json_fields::Tagged> tagged(const Json& in, std::string_view what) {
    // The plain-string shorthand exists only for the update values read through this codec; a
    // string such as "Clear" yields the name with a null payload, and every other shape goes to
    // json_fields::tagged.
    if (in.is_string()) return json_fields::Tagged{in.get<std::string>(), nullptr};
    return json_fields::tagged<ActionCodec>(in, what);
  }

  // Accepts "Keep" and "Clear" without a payload and "Set" with one read as T; the payload's error
  // carries the context "variant Set", and any other name fails, listing the three names it knows.
  template <typename T>
  static vesk::Result<void> read(const Json& in, ValueUpdate<T>& out) {
    auto [name, payload] = VESK_TRY(tagged(in, "ValueUpdate"));
    using U = ValueUpdate<T>;
    if (name == "Keep" || name == "Clear") {
      VESK_TRY(check_shape(name, payload, true));
      if (name == "Keep") out.change = typename U::Keep{};
      else out.change = typename U::Clear{};
      return {};
    }
    if (name == "Set") {
      VESK_TRY(check_shape(name, payload, false));
      T value{};
      VESK_TRY_CONTEXT(json_fields::read<ActionCodec>(*payload, value), "variant Set");
      out.change = typename U::Set{std::move(value)};
      return {};
    }
    return vesk::fail(json_fields::unknown_variant(name, {"Keep", "Clear", "Set"}));
  }

  // Set, Add and Remove all carry a list of labels and differ only in which alternative they
  // store; a decoding error names the variant it came from.
  static vesk::Result<void> read(const Json& in, LabelUpdate& out) {
    auto [name, payload] = VESK_TRY(tagged(in, "LabelUpdate"));
    if (name == "Keep" || name == "Clear") {
      VESK_TRY(check_shape(name, payload, true));
      if (name == "Keep") out.change = LabelUpdate::Keep{};
      else out.change = LabelUpdate::Clear{};
      return {};
    }
    if (name == "Set" || name == "Add" || name == "Remove") {
      VESK_TRY(check_shape(name, payload, false));
      std::vector<std::string> labels;
      VESK_TRY_CONTEXT(json_fields::read<ActionCodec>(*payload, labels), "variant " + name);
      if (name == "Set") out.change = LabelUpdate::Set{std::move(labels)};
      else if (name == "Add") out.change = LabelUpdate::Add{std::move(labels)};
      else out.change = LabelUpdate::Remove{std::move(labels)};
      return {};
    }
    return vesk::fail(json_fields::unknown_variant(name, {"Keep", "Clear", "Set", "Add", "Remove"}));
  }

  // Writes the form the reader above accepts: Keep and Clear as bare strings, Set as a one-member
  // object, so a Set of "x" on a string update is written as {"Set":"x"} and reads back equal.
  template <typename T>
  static Json write(const ValueUpdate<T>& v) {
    using U = ValueUpdate<T>;
    if (std::holds_alternative<typename U::Keep>(v.change)) return "Keep";
    if (std::holds_alternative<typename U::Clear>(v.change)) return "Clear";
    Json out = Json::object();
    out["Set"] = json_fields::write<ActionCodec>(std::get<typename U::Set>(v.change).value);
    return out;
  }

  // The variant's type picks both the bare string for Keep and Clear and the member name for the
  // three list-carrying forms.
  static Json write(const LabelUpdate& v) {
    return std::visit(
        [](const auto& c) -> Json {
          using C = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<C, LabelUpdate::Keep>) return "Keep";
          else if constexpr (std::is_same_v<C, LabelUpdate::Clear>) return "Clear";
          else {
            Json out = Json::object();
            const char* name = std::is_same_v<C, LabelUpdate::Set> ? "Set" : std::is_same_v<C, LabelUpdate::Add> ? "Add" : "Remove";
            out[name] = json_fields::write<ActionCodec>(c.labels);
            return out;
          }
        },
        v.change);
  }

  // Renders Keep, Clear or Set(value), with the value in its debug form.
  template <typename T>
  static std::string debug(const ValueUpdate<T>& v) {
    using U = ValueUpdate<T>;
    if (std::holds_alternative<typename U::Keep>(v.change)) return "Keep";
    if (std::holds_alternative<typename U::Clear>(v.change)) return "Clear";
    return "Set(" + json_fields::debug<ActionCodec>(std::get<typename U::Set>(v.change).value) + ")";
  }

  // Same shape as the JSON writer: Keep and Clear bare, the list forms as their name wrapped
  // around the debug rendering of the labels.
  static std::string debug(const LabelUpdate& v) {
    return std::visit(
        [](const auto& c) -> std::string {
          using C = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<C, LabelUpdate::Keep>) return "Keep";
          else if constexpr (std::is_same_v<C, LabelUpdate::Clear>) return "Clear";
          else if constexpr (std::is_same_v<C, LabelUpdate::Set>) return "Set(" + json_fields::debug<ActionCodec>(c.labels) + ")";
          else if constexpr (std::is_same_v<C, LabelUpdate::Add>) return "Add(" + json_fields::debug<ActionCodec>(c.labels) + ")";
          else return "Remove(" + json_fields::debug<ActionCodec>(c.labels) + ")";
        },
        v.change);
  }

  // ---- The variants' field tables, in JSON order.

  static constexpr auto table(Of<action::SetEdits>) {
    // Both members are required, so an edit must always name its crop and its turn count.
    return record("SetEdits", required("crop", &action::SetEdits::crop),
                  required("rotate_quarters", &action::SetEdits::rotate_quarters));
  }
  // The whole library photograph travels in the action; its checks come only when it is applied.
  static constexpr auto table(Of<action::ImportPhoto>) {
    return record("ImportPhoto", required("photo", &action::ImportPhoto::photo));
  }
  // captured_at and location are defaulted, so a refresh that found only one of them may leave the
  // other out.
  static constexpr auto table(Of<action::RefreshImportedMetadata>) {
    return record("RefreshImportedMetadata",
                  required("photo_id", &action::RefreshImportedMetadata::photo_id),
                  defaulted("captured_at", &action::RefreshImportedMetadata::captured_at),
                  defaulted("location", &action::RefreshImportedMetadata::location));
  }
  static constexpr auto table(Of<action::SelectPhoto>) {
    return record("SelectPhoto", required("photo_id", &action::SelectPhoto::photo_id));
  }
  static constexpr auto table(Of<action::RemovePhoto>) {
    return record("RemovePhoto", required("photo_id", &action::RemovePhoto::photo_id));
  }
  static constexpr auto table(Of<action::SetFavorite>) {
    return record("SetFavorite",
                  required("photo_id", &action::SetFavorite::photo_id),
                  required("favorite", &action::SetFavorite::favorite));
  }
  static constexpr auto table(Of<action::SetFavorites>) {
    return record("SetFavorites",
                  required("photo_ids", &action::SetFavorites::photo_ids),
                  required("favorite", &action::SetFavorites::favorite));
  }
  // folder and captured_at may be left out, and then take their defaults; people and tags must be
  // present, even if empty.
  static constexpr auto table(Of<action::SetMetadata>) {
    return record("SetMetadata",
                  required("photo_id", &action::SetMetadata::photo_id),
                  defaulted("folder", &action::SetMetadata::folder),
                  required("people", &action::SetMetadata::people), required("tags", &action::SetMetadata::tags),
                  defaulted("captured_at", &action::SetMetadata::captured_at));
  }
  // Every update member is required, so a batch spells out "Keep" for each field it leaves alone
  // rather than omitting it.
  static constexpr auto table(Of<action::SetMetadataBatch>) {
    return record("SetMetadataBatch",
                  required("photo_ids", &action::SetMetadataBatch::photo_ids),
                  required("folder", &action::SetMetadataBatch::folder),
                  required("people", &action::SetMetadataBatch::people),
                  required("tags", &action::SetMetadataBatch::tags),
                  required("captured_at", &action::SetMetadataBatch::captured_at),
                  required("location", &action::SetMetadataBatch::location));
  }
  // The photo_ids list is the person's whole membership, not an addition to it.
  static constexpr auto table(Of<action::SetPersonMembership>) {
    return record("SetPersonMembership",
                  required("person", &action::SetPersonMembership::person),
                  required("photo_ids", &action::SetPersonMembership::photo_ids));
  }
  static constexpr auto table(Of<action::RenamePerson>) {
    return record("RenamePerson",
                  required("from", &action::RenamePerson::from), required("to", &action::RenamePerson::to));
  }
  static constexpr auto table(Of<action::RemovePerson>) {
    return record("RemovePerson", required("person", &action::RemovePerson::person));
  }
  // analysis is defaulted, so an action without it carries no analysis.
  static constexpr auto table(Of<action::SetImageAnalysis>) {
    return record("SetImageAnalysis",
                  required("photo_id", &action::SetImageAnalysis::photo_id),
                  defaulted("analysis", &action::SetImageAnalysis::analysis));
  }
  // Unlike SetImageAnalysis, the analysis to merge is required.
  static constexpr auto table(Of<action::MergeImageAnalysis>) {
    return record("MergeImageAnalysis",
                  required("photo_id", &action::MergeImageAnalysis::photo_id),
                  required("analysis", &action::MergeImageAnalysis::analysis));
  }
  static constexpr auto table(Of<action::SetPhotoLocation>) {
    return record("SetPhotoLocation",
                  required("photo_id", &action::SetPhotoLocation::photo_id),
                  required("location", &action::SetPhotoLocation::location));
  }
  static constexpr auto table(Of<action::ClearPhotoLocation>) {
    return record("ClearPhotoLocation", required("photo_id", &action::ClearPhotoLocation::photo_id));
  }
  static constexpr auto table(Of<action::CreateAlbum>) {
    return record("CreateAlbum",
                  required("id", &action::CreateAlbum::id), required("name", &action::CreateAlbum::name));
  }
  static constexpr auto table(Of<action::RenameAlbum>) {
    return record("RenameAlbum",
                  required("id", &action::RenameAlbum::id), required("name", &action::RenameAlbum::name));
  }
  static constexpr auto table(Of<action::RemoveAlbum>) {
    return record("RemoveAlbum", required("id", &action::RemoveAlbum::id));
  }
  static constexpr auto table(Of<action::SetAlbumMembership>) {
    return record("SetAlbumMembership",
                  required("album_id", &action::SetAlbumMembership::album_id),
                  required("photo_ids", &action::SetAlbumMembership::photo_ids));
  }
  // The create flag is required; it chooses between adding a new album and overwriting an existing
  // one.
  static constexpr auto table(Of<action::SaveAlbum>) {
    return record("SaveAlbum",
                  required("id", &action::SaveAlbum::id), required("name", &action::SaveAlbum::name),
                  required("photo_ids", &action::SaveAlbum::photo_ids),
                  required("create", &action::SaveAlbum::create));
  }
};

}  // namespace

// The variant names as the codec's tables give them, returned by reference.
const std::vector<std::string>& variant_names() { return json_fields::variant_names<ActionCodec, PhotosAction>(); }

// The top level goes straight to json_fields::tagged, so the bare-string shorthand of
// ActionCodec::tagged does not apply here; each action must be a one-member object.
vesk::Result<PhotosAction> action_from_json(const Json& value) {
  auto tagged = VESK_TRY(json_fields::tagged<ActionCodec>(value, "PhotosAction",
                                                          "an object with exactly one member naming the variant"));
  return json_fields::read_variant<ActionCodec, PhotosAction>(tagged.name, *tagged.payload);
}

// A text that is not strict JSON fails with the context "read the photos action JSON"; one that
// parses is then decoded as above.
vesk::Result<PhotosAction> decode_action(std::string_view text) {
  return action_from_json(VESK_TRY_CONTEXT(vesk::json::parse_strict(text), "read the photos action JSON"));
}

// The inverse of action_from_json: the variant's name as the single member, its payload as the
// value.
Json action_to_json(const PhotosAction& action) { return json_fields::write_variant<ActionCodec>(action); }

std::string encode_action_text(const PhotosAction& action) {
  // Texts that are not UTF-8 cannot be JSON; they are written with replacement characters
  // rather than failing, so that encoding always gives a text.
  return action_to_json(action).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The text from encode_action_text, tagged with kActionKind so it can be routed back to this app's
// decoder.
vesk_actions::EncodedAction encode_action(const PhotosAction& action) {
  return vesk_actions::EncodedAction::encoded(kActionKind, encode_action_text(action));
}

// Built from the same tables as the JSON form, so it shows the same fields.
std::string debug_render(const PhotosAction& action) { return json_fields::debug_variant<ActionCodec>(action); }

}  // namespace photos
