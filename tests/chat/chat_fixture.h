// A small chat document for the tests: one workspace, a text channel "general", a voice channel
// "lounge", a category, and two people (one of them an agent).
#pragma once

#include <gtest/gtest.h>

#include "automerge/document.h"
#include "chat/action_json.h"
#include "chat/application.h"
#include "chat/document.h"

namespace chat::testing {

// Finds or creates the map under `root`, then writes a new map for `id` in it and fills that map
// with `fields`. A root key that already holds an object is reused, so several calls in one
// transaction add records side by side. Any other value under that key is overwritten by a fresh
// map. Writing the same `id` again puts a new map in place of the old record instead of merging
// fields.
inline void put_record(automerge::Document& doc, automerge::Transaction& tx, const char* root, const std::string& id,
                       std::vector<std::pair<std::string, automerge::ScalarValue>> fields) {
  automerge::ObjId map;
  auto existing = doc.get(automerge::ObjId::root(), std::string(root));
  // `get` wraps an optional value in a result. Both must be present and hold an object reference
  // for the existing map to be reused.
  if (existing && *existing && std::holds_alternative<automerge::ObjectRef>(**existing)) {
    map = std::get<automerge::ObjectRef>(**existing).id;
  } else {
    map = *tx.put_object(automerge::ObjId::root(), std::string(root), automerge::ObjType::map);
  }
  auto record = *tx.put_object(map, id, automerge::ObjType::map);
  // ASSERT_TRUE returns from this void function on the first failed put, leaving later fields
  // unwritten.
  for (auto& [key, value] : fields) ASSERT_TRUE(tx.put(record, key, value));
}

// All records go in one committed change. `seeded` is the boolean true, the only value
// claims_document accepts.
inline automerge::Document seeded_document() {
  automerge::Document doc(automerge::ActorId::from_string("chat-app"));
  {
    auto tx = doc.transaction();
    EXPECT_TRUE(tx.put(automerge::ObjId::root(), std::string("seeded"), true));
    put_record(doc, tx, "workspaces", "w1", {{"name", std::string("Team")}, {"order", std::int64_t{0}}});
    put_record(doc, tx, "channels", "general",
               {{"workspace", std::string("w1")}, {"name", std::string("general")}, {"kind", std::string("text")},
                {"order", std::int64_t{0}}});
    put_record(doc, tx, "channels", "lounge",
               {{"workspace", std::string("w1")}, {"name", std::string("lounge")}, {"kind", std::string("voice")},
                {"order", std::int64_t{1}}});
    put_record(doc, tx, "categories", "cat_1",
               {{"workspace", std::string("w1")}, {"name", std::string("Projects")}, {"order", std::int64_t{0}},
                {"collapsed", false}});
    put_record(doc, tx, "users", "u_ann", {{"name", std::string("Ann Lee")}, {"agent", false}});
    put_record(doc, tx, "users", "u_claude", {{"name", std::string("Claude")}, {"agent", true}});
    tx.commit();
  }
  return doc;
}

// Applies `action` in one change; returns the outcome.
inline ApplyOutcome apply_to(automerge::Document& doc, const ChatAction& action) {
  auto tx = doc.transaction();
  auto outcome = apply_action(action, doc, tx);
  EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().display_chain());
  tx.commit();
  // On failure the EXPECT above records it, and an Applied outcome is returned so the test can
  // carry on.
  return outcome ? *outcome : ApplyOutcome{Applied{}};
}

inline action::SendMessage message(std::string id, std::string text, std::string channel = "general") {
  action::SendMessage m;
  m.channel = std::move(channel);
  m.id = std::move(id);
  m.author = "u_ann";
  m.ts = 1700000000;
  m.text = std::move(text);
  return m;
}

}  // namespace chat::testing
