/*
 * Registers a tiny application with the action framework and builds its document, whose root key
 * `tally` holds one integer. The catalogue's "count" action has a builder that emits {"by":1}
 * under the kind `tally.action`. The decoder registered for that kind parses this text into Add,
 * and apply writes the current count plus `by` in the caller's transaction. One check, count_of,
 * decides both whether the app claims a document and whether apply may go ahead.
 */
#include "tally_application.h"

#include "automerge/transaction.h"
#include "vesk/json.h"

namespace tally {
namespace {

constexpr const char* kKey = "tally";
constexpr const char* kActionKind = "tally.action";

// The one action: add `by` to the count. Its JSON form is {"by":N}.
struct Add {
  std::int64_t by = 0;
};

vesk::Result<Add> decode(std::string_view text) {
  auto json = VESK_TRY_CONTEXT(vesk::json::parse_strict(text), "read a tally action");
  // Exactly one member is allowed, and it must be an integer, so {"by":1,"x":2} and {"by":1.5} are
  // both refused.
  if (!json.is_object() || json.size() != 1 || !json.contains("by") || !json["by"].is_number_integer()) {
    return vesk::fail("a tally action is {\"by\": a whole number}");
  }
  return Add{json["by"].get<std::int64_t>()};
}

vesk::Result<void> apply(const Add& add, vesk_actions::registry::ApplyScope& scope) {
  // With a count of 4 and {"by":1}, the key is overwritten with 5; a document without an integer
  // count fails before anything is written.
  auto count = count_of(scope.document);
  if (!count) return vesk::fail("this is no tally document");
  VESK_TRY(scope.transaction.put(automerge::ObjId::root(), kKey, automerge::ScalarValue(*count + add.by)));
  return {};
}

std::string debug(const Add& add) { return "Add { by: " + std::to_string(add.by) + " }"; }

std::vector<vesk_actions::Resource> catalogue(const vesk_actions::app::Standpoint&, const automerge::Document&) {
  auto count_one_more = vesk_actions::ActionSpec("count", "Count one more").edits_document().with_builder(
      [](const vesk_actions::ActionArgs&) { return vesk_actions::EncodedAction::encoded(kActionKind, R"({"by":1})"); });
  return {vesk_actions::Resource("tally.counter", "tally.counter", "The tally").with_action(std::move(count_one_more))};
}

vesk_actions::AppRegistration make_registration() {
  vesk_actions::AppRegistration app;
  app.package_id = "so.vesk.tally";
  app.short_name = "tally";
  app.phrase = "the tally";
  app.claims = [](const automerge::Document& document) { return count_of(document).has_value(); };
  app.decoders = {vesk_actions::app::decoder_of<Add>(kActionKind, {&decode, &apply, &debug})};
  app.catalogue = &catalogue;
  return app;
}

}  // namespace

automerge::Document tally_document(std::int64_t start) {
  automerge::Document document(automerge::ActorId::from_string("tally"));
  auto tx = document.transaction();
  (void)tx.put(automerge::ObjId::root(), kKey, automerge::ScalarValue(start));
  tx.commit();
  return document;
}

std::optional<std::int64_t> count_of(const automerge::Document& document) {
  auto value = document.get(automerge::ObjId::root(), kKey);
  if (!value || !*value) return std::nullopt;
  // A non-scalar under the key, or a scalar that is not int64 (a string, say), yields nothing
  // rather than an error.
  const auto* scalar = std::get_if<automerge::ScalarValue>(&**value);
  const auto* count = scalar ? std::get_if<std::int64_t>(scalar) : nullptr;
  if (count == nullptr) return std::nullopt;
  return *count;
}

const vesk_actions::AppRegistration& registration() {
  // Built on the first call and shared after that; C++ runs this initialiser once.
  static const vesk_actions::AppRegistration app = make_registration();
  return app;
}

}  // namespace tally
