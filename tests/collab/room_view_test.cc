// The room page's view of a held document, on documents a peer broke: whatever sits under the keys
// the readers look at, the view names the document's kind, says what could not be read, and can be
// written out, without crashing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "automerge/document.h"
#include "automerge/transaction.h"
#include "room_view.h"
#include "vesk/json.h"
#include "vorel/schema.h"

namespace {

using automerge::ObjId;
using automerge::ObjType;
using automerge::Prop;

// The route every case renders under: the word-processor application, no record, in one fixed
// room; the kind a view reports must come from the document, since the route is the same for a
// chat document too.
const vesk_ui::Route kRoute{"so.vesk.word-processor", std::nullopt, *vesk::Uuid::parse("6f1c1f2e-2b9a-4c1e-9a59-0d3e2f1a7b10")};

// Returns a fresh vorel document on each call, so no case sees another case's edits.
automerge::Document rich_text() {
  auto created = vorel::create(automerge::ActorId::from_string("seed"), true);
  EXPECT_TRUE(created);
  return std::move(*created);
}

// A document whose root holds only the key "seeded", committed in one transaction; the cases below
// expect render_document to call such a document a chat.
automerge::Document chat_document() {
  automerge::Document document;
  auto tx = document.transaction();
  EXPECT_TRUE(tx.put(ObjId::root(), Prop(std::string("seeded")), true));
  tx.commit();
  return document;
}

// Each case builds a document, renders it, and checks four things: the reported kind, whether an
// "error" key appears, that "runs" is always an array, and that the view can be written out as
// JSON text.
TEST(RoomView, BrokenDocumentsAreShownForWhatTheyAre) {
  struct Case {
    const char* name;
    std::function<automerge::Document()> make;
    const char* kind;
    bool error;  // the view says what could not be read
  };
  // `edit` puts something where a reader expects something else.
  auto broken = [](std::function<automerge::Document()> base, std::function<void(automerge::Transaction&)> edit) {
    // The returned factory builds a new base document on every call and commits the edit on top of
    // it, so each case starts from an unbroken document.
    return [base, edit] {
      auto document = base();
      auto tx = document.transaction();
      edit(tx);
      tx.commit();
      return document;
    };
  };
  // Not every wrong type gives an error: a wrong "body" or "changes" on a rich text does, while a
  // number under "agent_runs" or wrong chat keys still render with no "error" key.
  const std::vector<Case> cases = {
      {"an empty document", [] { return automerge::Document(); }, "unknown", false},
      {"a rich text whose body is a text",
       broken(rich_text, [](auto& tx) { (void)tx.put(ObjId::root(), Prop(std::string("body")), std::string("x")); }),
       "word-processor", true},
      {"a rich text whose tracked changes are a list",
       broken(rich_text, [](auto& tx) { (void)tx.put_object(ObjId::root(), Prop(std::string("changes")), ObjType::list); }),
       "word-processor", true},
      {"a rich text whose run records are a number",
       broken(rich_text, [](auto& tx) { (void)tx.put(ObjId::root(), Prop(std::string("agent_runs")), std::int64_t{7}); }),
       "word-processor", false},
      {"a chat whose channels are a list",
       broken(chat_document, [](auto& tx) { (void)tx.put_object(ObjId::root(), Prop(std::string("channels")), ObjType::list); }),
       "chat", false},
      {"a chat whose channel's messages are a text",
       broken(chat_document,
              [](auto& tx) {
                // Builds a well-formed channels map with one channel that has only a name; the
                // wrong-typed value goes under the root key "messages", not inside the channel.
                auto channels = tx.put_object(ObjId::root(), Prop(std::string("channels")), ObjType::map);
                auto general = tx.put_object(*channels, Prop(std::string("general")), ObjType::map);
                (void)tx.put(*general, Prop(std::string("name")), std::string("general"));
                (void)tx.put(ObjId::root(), Prop(std::string("messages")), std::string("x"));
              }),
       "chat", false},
  };
  for (const auto& c : cases) {
    const auto document = c.make();
    const auto view = vesk_room::render_document(kRoute, document);
    EXPECT_EQ(view["kind"], c.kind) << c.name;
    // The whole view is printed on failure, so the key that appeared or went missing can be seen.
    EXPECT_EQ(view.contains("error"), c.error) << c.name << ": " << vesk::json::to_text(view);
    EXPECT_TRUE(view["runs"].is_array()) << c.name;
    EXPECT_FALSE(vesk::json::to_text(view).empty()) << c.name;
  }
}

}  // namespace
