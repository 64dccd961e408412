#include "photos/action_json.h"

#include "record_tables.h"

namespace photos {

// ---- The update forms: unit variants as plain strings, the others as one-member objects.

namespace {

// The variant name and payload of an externally tagged value: a plain string names a unit
// variant (payload null), a one-member object a variant with its payload.
vesk::Result<std::pair<std::string, const Json*>> tagged(const Json& in, std::string_view what) {
  if (in.is_string()) return std::pair<std::string, const Json*>{in.get<std::string>(), nullptr};
  if (!in.is_object()) return vesk::fail(type_error(in, std::string("enum ") + std::string(what)));
  if (in.size() != 1) {
    return vesk::fail("invalid length " + std::to_string(in.size()) + ", expected map with a single key");
  }
  auto it = in.begin();
  return std::pair<std::string, const Json*>{it.key(), &it.value()};
}

std::string unknown_variant(const std::string& name, std::initializer_list<const char*> known) {
  std::string message = "unknown variant `" + name + "`, expected one of ";
  bool first = true;
  for (const char* k : known) {
    message += std::string(first ? "" : ", ") + "`" + k + "`";
    first = false;
  }
  return message;
}

// A unit variant given with a payload, or a payload variant given as a plain string.
vesk::Result<void> check_shape(const std::string& name, const Json* payload, bool unit) {
  if (unit && payload && !payload->is_null()) return vesk::fail(type_error(*payload, "unit variant " + name));
  if (!unit && !payload) return vesk::fail("invalid type: unit variant, expected newtype variant " + name);
  return {};
}

}  // namespace

template <typename T>
vesk::Result<void> json_read(const Json& in, ValueUpdate<T>& out) {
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
    VESK_TRY_CONTEXT(json_read(*payload, value), "variant Set");
    out.change = typename U::Set{std::move(value)};
    return {};
  }
  return vesk::fail(unknown_variant(name, {"Keep", "Clear", "Set"}));
}

vesk::Result<void> json_read(const Json& in, LabelUpdate& out) {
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
    VESK_TRY_CONTEXT(json_read(*payload, labels), "variant " + name);
    if (name == "Set") out.change = LabelUpdate::Set{std::move(labels)};
    else if (name == "Add") out.change = LabelUpdate::Add{std::move(labels)};
    else out.change = LabelUpdate::Remove{std::move(labels)};
    return {};
  }
  return vesk::fail(unknown_variant(name, {"Keep", "Clear", "Set", "Add", "Remove"}));
}

template <typename T>
Json json_write(const ValueUpdate<T>& v) {
  using U = ValueUpdate<T>;
  if (std::holds_alternative<typename U::Keep>(v.change)) return "Keep";
  if (std::holds_alternative<typename U::Clear>(v.change)) return "Clear";
  Json out = Json::object();
  out["Set"] = json_write(std::get<typename U::Set>(v.change).value);
  return out;
}

Json json_write(const LabelUpdate& v) {
  return std::visit(
      [](const auto& c) -> Json {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, LabelUpdate::Keep>) return "Keep";
        else if constexpr (std::is_same_v<C, LabelUpdate::Clear>) return "Clear";
        else {
          Json out = Json::object();
          const char* name = std::is_same_v<C, LabelUpdate::Set> ? "Set" : std::is_same_v<C, LabelUpdate::Add> ? "Add" : "Remove";
          out[name] = json_write(c.labels);
          return out;
        }
      },
      v.change);
}

template <typename T>
std::string json_debug(const ValueUpdate<T>& v) {
  using U = ValueUpdate<T>;
  if (std::holds_alternative<typename U::Keep>(v.change)) return "Keep";
  if (std::holds_alternative<typename U::Clear>(v.change)) return "Clear";
  return "Set(" + json_debug(std::get<typename U::Set>(v.change).value) + ")";
}

std::string json_debug(const LabelUpdate& v) {
  return std::visit(
      [](const auto& c) -> std::string {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, LabelUpdate::Keep>) return "Keep";
        else if constexpr (std::is_same_v<C, LabelUpdate::Clear>) return "Clear";
        else if constexpr (std::is_same_v<C, LabelUpdate::Set>) return "Set(" + json_debug(c.labels) + ")";
        else if constexpr (std::is_same_v<C, LabelUpdate::Add>) return "Add(" + json_debug(c.labels) + ")";
        else return "Remove(" + json_debug(c.labels) + ")";
      },
      v.change);
}

// ---- The variants' field tables, in JSON order.

#define PHOTOS_VARIANT(Type, ...)                                 \
  template <>                                                     \
  struct Record<action::Type> {                                   \
    using A = action::Type;                                       \
    static constexpr const char* name = #Type;                    \
    static constexpr auto fields = std::make_tuple(__VA_ARGS__);  \
  };

PHOTOS_VARIANT(SetEdits, required("crop", &A::crop), required("rotate_quarters", &A::rotate_quarters))
PHOTOS_VARIANT(ImportPhoto, required("photo", &A::photo))
PHOTOS_VARIANT(RefreshImportedMetadata, required("photo_id", &A::photo_id), defaulted("captured_at", &A::captured_at),
               defaulted("location", &A::location))
PHOTOS_VARIANT(SelectPhoto, required("photo_id", &A::photo_id))
PHOTOS_VARIANT(RemovePhoto, required("photo_id", &A::photo_id))
PHOTOS_VARIANT(SetFavorite, required("photo_id", &A::photo_id), required("favorite", &A::favorite))
PHOTOS_VARIANT(SetFavorites, required("photo_ids", &A::photo_ids), required("favorite", &A::favorite))
PHOTOS_VARIANT(SetMetadata, required("photo_id", &A::photo_id), defaulted("folder", &A::folder),
               required("people", &A::people), required("tags", &A::tags), defaulted("captured_at", &A::captured_at))
PHOTOS_VARIANT(SetMetadataBatch, required("photo_ids", &A::photo_ids), required("folder", &A::folder),
               required("people", &A::people), required("tags", &A::tags), required("captured_at", &A::captured_at),
               required("location", &A::location))
PHOTOS_VARIANT(SetPersonMembership, required("person", &A::person), required("photo_ids", &A::photo_ids))
PHOTOS_VARIANT(RenamePerson, required("from", &A::from), required("to", &A::to))
PHOTOS_VARIANT(RemovePerson, required("person", &A::person))
PHOTOS_VARIANT(SetImageAnalysis, required("photo_id", &A::photo_id), defaulted("analysis", &A::analysis))
PHOTOS_VARIANT(MergeImageAnalysis, required("photo_id", &A::photo_id), required("analysis", &A::analysis))
PHOTOS_VARIANT(SetPhotoLocation, required("photo_id", &A::photo_id), required("location", &A::location))
PHOTOS_VARIANT(ClearPhotoLocation, required("photo_id", &A::photo_id))
PHOTOS_VARIANT(CreateAlbum, required("id", &A::id), required("name", &A::name))
PHOTOS_VARIANT(RenameAlbum, required("id", &A::id), required("name", &A::name))
PHOTOS_VARIANT(RemoveAlbum, required("id", &A::id))
PHOTOS_VARIANT(SetAlbumMembership, required("album_id", &A::album_id), required("photo_ids", &A::photo_ids))
PHOTOS_VARIANT(SaveAlbum, required("id", &A::id), required("name", &A::name), required("photo_ids", &A::photo_ids),
               required("create", &A::create))

#undef PHOTOS_VARIANT

namespace {

template <std::size_t I = 0>
vesk::Result<PhotosAction> read_variant_named(const std::string& name, const Json& payload) {
  if constexpr (I == std::variant_size_v<PhotosAction>) {
    std::string message = "unknown variant `" + name + "`, expected one of ";
    for (std::size_t i = 0; i < variant_names().size(); ++i) {
      message += (i ? ", `" : "`") + variant_names()[i] + "`";
    }
    return vesk::fail(message);
  } else {
    using V = std::variant_alternative_t<I, PhotosAction>;
    if (name != Record<V>::name) return read_variant_named<I + 1>(name, payload);
    V value{};
    VESK_TRY_CONTEXT(json_read(payload, value), std::string("variant ") + Record<V>::name);
    return PhotosAction(std::move(value));
  }
}

}  // namespace

const std::vector<std::string>& variant_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (out.push_back(Record<std::variant_alternative_t<I, PhotosAction>>::name), ...);
    }(std::make_index_sequence<std::variant_size_v<PhotosAction>>());
    return out;
  }();
  return names;
}

vesk::Result<PhotosAction> action_from_json(const Json& value) {
  if (!value.is_object()) return vesk::fail(type_error(value, "enum PhotosAction"));
  if (value.size() != 1) {
    return vesk::fail("invalid length " + std::to_string(value.size()) +
                      ", expected an object with exactly one member naming the variant");
  }
  auto it = value.begin();
  return read_variant_named(it.key(), it.value());
}

vesk::Result<PhotosAction> decode_action(std::string_view text) {
  return action_from_json(VESK_TRY_CONTEXT(vesk::json::parse_strict(text), "read the photos action JSON"));
}

Json action_to_json(const PhotosAction& action) {
  return std::visit(
      [](const auto& v) {
        Json out = Json::object();
        out[Record<std::decay_t<decltype(v)>>::name] = json_write(v);
        return out;
      },
      action);
}

std::string encode_action_text(const PhotosAction& action) {
  // Texts that are not UTF-8 cannot be JSON; they are written with replacement characters
  // rather than failing, so that encoding always gives a text.
  return action_to_json(action).dump(-1, ' ', false, Json::error_handler_t::replace);
}

vesk_actions::EncodedAction encode_action(const PhotosAction& action) {
  return vesk_actions::EncodedAction::encoded(kActionKind, encode_action_text(action));
}

std::string debug_render(const PhotosAction& action) {
  return std::visit([](const auto& v) { return json_debug(v); }, action);
}

}  // namespace photos
