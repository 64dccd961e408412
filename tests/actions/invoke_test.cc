/*
 * Checks door::invoke_json and invoke_json_confirmed against a registry holding one resource "doc"
 * with three actions, put, put-then-fail and wipe, where wipe asks for confirmation. Each action
 * builder encodes its arguments as a "test.put" action, and decode_put turns that into a PutKey
 * whose apply edits the root map inside the scope's transaction. The tests check the committed
 * change (actor, hash, time, message), that a failed apply or a refusal leaves the document, its
 * heads and its actor as they were, and that an action with no edits commits nothing.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "automerge/document.h"
#include "automerge/transaction.h"
#include "vesk_actions/door.h"

namespace vesk_actions {
namespace {

using automerge::ObjId;

// Puts `value` under `key` in the root map; when `fail_after` is set it fails after writing, the
// way an action that finds a stale target halfway through would.
class PutKey : public ApplicableAction {
 public:
  // An empty key means no write; the action without edits relies on this.
  PutKey(std::string key, std::string value, bool fail_after)
      : key_(std::move(key)), value_(std::move(value)), fail_after_(fail_after) {}
  std::string debug() const override { return "PutKey { key: \"" + key_ + "\" }"; }
  vesk::Result<void> apply(ApplyScope& scope) override {
    // With an empty key nothing is put, so an invocation without arguments applies cleanly yet
    // edits nothing.
    if (!key_.empty()) {
      auto put = scope.transaction.put(ObjId::root(), key_, automerge::ScalarValue(value_));
      if (!put) return std::unexpected(put.error());
    }
    // The failure comes after the put, so the transaction already holds an edit that the door has
    // to discard for the document to stay unchanged.
    if (fail_after_) return vesk::fail("action targets are stale or its arguments are outside the safe limits");
    return {};
  }
  // Returning false leaves the commit to the door.
  bool commits_itself() const override { return false; }

 private:
  std::string key_;
  std::string value_;
  bool fail_after_;
};

// The JSON form of PutKey: {"key": …, "value": …, "fail": bool}.
registry::DecodeResult decode_put(std::string_view text) {
  // The third argument turns exceptions off, so bad text yields a discarded value instead of
  // throwing. Missing members fall back to an empty key, an empty value and no failure.
  auto json = Json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::unexpected(DecodeFailure{"test.put", "not an object"});
  return std::make_unique<PutKey>(json.value("key", ""), json.value("value", ""), json.value("fail", false));
}

ActionRegistry make_registry() {
  ActionRegistry reg;
  reg.register_decoder("test.put", decode_put);
  // builder(fail) returns a closure that captures fail. Text arguments that are not given are
  // encoded as empty strings.
  auto builder = [](bool fail) {
    return [fail](const ActionArgs& args) {
      return EncodedAction::from_json(
          "test.put", Json{{"key", args.text("key").value_or("")}, {"value", args.text("value").value_or("")}, {"fail", fail}});
    };
  };
  Resource doc("doc", "test.document", "Document");
  // put passes false as the second ActionParam::text argument and is invoked later with no
  // arguments at all. The other two actions pass true.
  doc.with_action(ActionSpec("put", "Put", builder(false))
                      .with_param(ActionParam::text("key", false, "Key"))
                      .with_param(ActionParam::text("value", false, "Value")))
      .with_action(ActionSpec("put-then-fail", "Put then fail", builder(true))
                       .with_param(ActionParam::text("key", true, "Key"))
                       .with_param(ActionParam::text("value", true, "Value")))
      .with_action(ActionSpec("wipe", "Wipe", builder(false))
                       .with_contract(Contract{}.with_confirmation(contract::Confirmation::confirm()))
                       .with_param(ActionParam::text("key", true, "Key"))
                       .with_param(ActionParam::text("value", true, "Value")));
  reg.add_resource(doc);
  return reg;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

ActionContext run_context() {
  ActionContext c;
  c.action_label = "Agent task";
  c.app = ActionApp{"so.vesk.word-processor", "Agent"};
  c.group = ActionGroup{"7", "Agent task", "agent-run"};
  return c;
}

// Returns nothing when the key is absent, holds a non-scalar, or holds a scalar that is not a
// string.
std::optional<std::string> root_text(const automerge::Document& doc, const std::string& key) {
  auto v = doc.get(ObjId::root(), key);
  if (!v || !*v) return std::nullopt;
  const auto* scalar = std::get_if<automerge::ScalarValue>(&**v);
  if (scalar == nullptr) return std::nullopt;
  const auto* text = std::get_if<std::string>(scalar);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

TEST(Invoke, AppliesAndCommitsOneAttributedStampedChange) {
  auto reg = make_registry();
  automerge::Document doc;
  auto actor = bytes_of("Claude");
  auto before = std::chrono::system_clock::now();
  // The context goes into the change's message, and the actor bytes become the change's actor.
  auto done = door::invoke_json(reg, doc, "doc", "put", Json{{"key", "title"}, {"value", "Plan"}}, actor, run_context());
  ASSERT_TRUE(done.has_value()) << done.error().display();
  EXPECT_EQ(done->action_debug, "PutKey { key: \"title\" }");
  EXPECT_EQ(root_text(doc, "title"), "Plan");

  auto changes = doc.get_changes();
  ASSERT_EQ(changes.size(), 1u);
  const auto& change = changes[0];
  EXPECT_EQ(change.actor.bytes(), actor);
  ASSERT_TRUE(done->change_hash_hex.has_value());
  EXPECT_EQ(*done->change_hash_hex, change.hash.hex());
  ASSERT_TRUE(change.message.has_value());
  EXPECT_EQ(*change.message, run_context().change_message());
  EXPECT_EQ(ActionContext::from_change_message(*change.message), run_context());
  // Change times are compared in milliseconds since the epoch, so the change must fall between the
  // clock readings taken before and after the call.
  auto ms = [](auto t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count(); };
  EXPECT_GE(change.time, ms(before));
  EXPECT_LE(change.time, ms(std::chrono::system_clock::now()));
}

TEST(Invoke, WithoutAttributionTheChangeCarriesNoMessage) {
  auto reg = make_registry();
  automerge::Document doc;
  auto done = door::invoke_json(reg, doc, "doc", "put", Json{{"key", "k"}, {"value", "v"}}, bytes_of("a"), std::nullopt);
  ASSERT_TRUE(done.has_value());
  ASSERT_EQ(doc.get_changes().size(), 1u);
  EXPECT_FALSE(doc.get_changes()[0].message.has_value());
}

TEST(Invoke, AFailedActionLeavesTheDocumentAsItWas) {
  auto reg = make_registry();
  // A fixed actor lets the refusal test check that the door never replaced it.
  automerge::Document doc(automerge::ActorId::from_string("seed"));
  {
    // A setup commit gives the document one change and some heads to compare against after the
    // failure.
    auto tx = doc.transaction();
    ASSERT_TRUE(tx.put(ObjId::root(), "title", automerge::ScalarValue(std::string("Old"))).has_value());
    tx.commit();
  }
  auto heads = doc.heads();
  auto failed = door::invoke_json(reg, doc, "doc", "put-then-fail", Json{{"key", "title"}, {"value", "New"}},
                                  bytes_of("Claude"), run_context());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), door::DoorError::Kind::ApplyFailed);
  EXPECT_EQ(failed.error().display(), "action targets are stale or its arguments are outside the safe limits");
  // Heads, value and change count are all unchanged, so the partial put was not committed.
  EXPECT_EQ(doc.heads(), heads);
  EXPECT_EQ(root_text(doc, "title"), "Old");
  EXPECT_EQ(doc.change_count(), 1u);

  // The document is still usable: the next invocation goes through.
  auto next = door::invoke_json(reg, doc, "doc", "put", Json{{"key", "title"}, {"value", "New"}}, bytes_of("Claude"),
                                std::nullopt);
  ASSERT_TRUE(next.has_value()) << next.error().display();
  EXPECT_EQ(root_text(doc, "title"), "New");
}

TEST(Invoke, RefusalsTouchNothingNotEvenTheActor) {
  auto reg = make_registry();
  automerge::Document doc(automerge::ActorId::from_string("seed"));
  struct Case {
    const char* action;
    Json args;
    std::vector<std::uint8_t> actor;
    door::DoorError::Kind kind;
  } cases[] = {
      {"missing", Json::object(), bytes_of("Claude"), door::DoorError::Kind::UnknownAction},
      {"put", Json{{"key", 1}}, bytes_of("Claude"), door::DoorError::Kind::InvalidArguments},
      {"wipe", Json{{"key", "k"}, {"value", "v"}}, bytes_of("Claude"), door::DoorError::Kind::ConfirmationRequired},
      {"put", Json{{"key", "k"}}, {}, door::DoorError::Kind::InvalidActor},
  };
  // The cases are an unknown action, a key that is not text, an unconfirmed wipe and an empty
  // actor. Each must fail with its own kind.
  for (const auto& c : cases) {
    auto refused = door::invoke_json(reg, doc, "doc", c.action, c.args, c.actor, run_context());
    ASSERT_FALSE(refused.has_value()) << c.action;
    EXPECT_EQ(refused.error().kind(), c.kind) << c.action;
    // Even the actor is unchanged, so each refusal happens before the door sets it.
    EXPECT_EQ(doc.actor(), automerge::ActorId::from_string("seed")) << c.action;
    EXPECT_EQ(doc.change_count(), 0u) << c.action;
  }
}

TEST(Invoke, ConfirmedInvocationPerformsActionsThatAskForIt) {
  auto reg = make_registry();
  automerge::Document doc;
  // The Confirmed{} argument lets wipe run where invoke_json refuses it with ConfirmationRequired.
  auto done = door::invoke_json_confirmed(reg, doc, "doc", "wipe", Json{{"key", "k"}, {"value", "gone"}},
                                          bytes_of("Claude"), std::nullopt, door::Confirmed{});
  ASSERT_TRUE(done.has_value()) << done.error().display();
  EXPECT_EQ(root_text(doc, "k"), "gone");
}

TEST(Invoke, AnActionWithoutEditsCommitsNothing) {
  auto reg = make_registry();
  automerge::Document doc;
  auto done = door::invoke_json(reg, doc, "doc", "put", Json::object(), bytes_of("Claude"), run_context());
  ASSERT_TRUE(done.has_value()) << done.error().display();
  // With no edits there is no change hash and the change count stays 0.
  EXPECT_FALSE(done->change_hash_hex.has_value());
  EXPECT_EQ(doc.change_count(), 0u);
}

}  // namespace
}  // namespace vesk_actions
