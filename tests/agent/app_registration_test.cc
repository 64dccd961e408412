// An application the agent was not built with, added by its registration alone: its documents are
// claimed, its action is published, the keyword planner chooses it from an instruction's words and
// the agent applies it to its replica as it applies every discovered operation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/app_adapter.h"
#include "adapters/replica.h"
#include "agent_config.h"
#include "planning/catalogue.h"
#include "planning/keywords.h"
#include "session/replica_edit.h"
#include "tally_application.h"
#include "vesk_actions/door.h"

namespace vesk_agent {
namespace {

// The agent's table with the tally added after the applications it is built with.
std::vector<adapters::AppAdapter> table_with_tally() {
  std::vector<adapters::AppAdapter> table = adapters::adapter_table();
  table.push_back(tally::registration());
  return table;
}

TEST(AppRegistrationThroughTheAgent, TheTallyIsClaimedOnlyByItsOwnSchemaCheck) {
  const auto table = table_with_tally();
  automerge::Document tally_doc = tally::tally_document(3);
  const auto* claimed = adapters::claim(tally_doc, table);
  ASSERT_NE(claimed, nullptr);
  EXPECT_EQ(claimed->package_id, "so.vesk.tally");
  // The agent's own table knows no tally document; the tally claims none of the others'.
  EXPECT_EQ(adapters::claim(tally_doc), nullptr);
  automerge::Document chat_doc(automerge::ActorId::from_string("c"));
  {
    auto tx = chat_doc.transaction();
    ASSERT_TRUE(tx.put(automerge::ObjId::root(), "seeded", automerge::ScalarValue(true)));
    tx.commit();
  }
  ASSERT_NE(adapters::claim(chat_doc, table), nullptr);
  EXPECT_EQ(adapters::claim(chat_doc, table)->short_name, "chat");
  // A tally key that holds no number is no tally.
  automerge::Document not_a_tally(automerge::ActorId::from_string("n"));
  {
    auto tx = not_a_tally.transaction();
    ASSERT_TRUE(tx.put(automerge::ObjId::root(), "tally", automerge::ScalarValue(std::string("many"))));
    tx.commit();
  }
  EXPECT_EQ(adapters::claim(not_a_tally, table), nullptr);
}

TEST(AppRegistrationThroughTheAgent, AnInstructionsWordsCountOneMoreOnTheTally) {
  const auto table = table_with_tally();
  const auto* adapter = adapters::claim(tally::tally_document(41), table);
  ASSERT_NE(adapter, nullptr);
  auto replica = adapters::Replica::load_peer(tally::tally_document(41), "scribe", *adapter);

  const planning::OpenDocument open[] = {{adapter, &replica.document()}};
  const auto catalogue =
      planning::ActionCatalogue::build(open, agent_permissions("scribe", adapter->package_id), {});
  const auto steps = planning::keywords::plan_instruction("count one more", catalogue);
  ASSERT_EQ(steps.size(), 1u);
  const auto* step = std::get_if<planning::OperationStep>(&steps[0]);
  ASSERT_NE(step, nullptr) << std::get<planning::TextStep>(steps[0]).text;
  EXPECT_EQ(step->operation_id, "tally.counter#count");
  EXPECT_EQ(step->entry.application, "tally");

  const auto before = replica.save_full();
  const auto registry = adapters::action_registry(*adapter, {}, replica.document());
  auto prepared = vesk_actions::door::prepare_json(registry, step->entry.resource_id, step->entry.action_id,
                                                   step->arguments, step->confirmation);
  ASSERT_TRUE(prepared) << prepared.error().display();
  EXPECT_EQ((*prepared)->debug(), "Add { by: 1 }");
  auto edit = session::edit_replica(replica, **prepared, step->entry.resource_id, step->entry.action_id);
  ASSERT_TRUE(edit) << edit.error();
  EXPECT_TRUE(edit->changed());
  EXPECT_EQ(tally::count_of(replica.document()), 42);
  // The change the agent would send is the tally's: a peer holding the old state reaches 42 by it.
  auto peer = automerge::Document::load(before);
  ASSERT_TRUE(peer);
  ASSERT_TRUE(peer->load_incremental(edit->change));
  EXPECT_EQ(tally::count_of(*peer), 42);
}

// What the tally's decoder refuses reaches the door as an undecodable action, and nothing is
// written to the document.
TEST(AppRegistrationThroughTheAgent, ARefusedTallyActionWritesNothing) {
  const auto& tally = tally::registration();
  vesk_actions::ActionRegistry registry;
  tally.register_actions(registry);
  const struct {
    const char* what;
    const char* text;
  } cases[] = {
      {"not JSON", "{by:1"},
      {"no amount", "{}"},
      {"a text amount", R"({"by":"1"})"},
      {"a fraction", R"({"by":1.5})"},
      {"a member too many", R"({"by":1,"and":2})"},
  };
  for (const auto& c : cases) {
    auto decoded = registry.decode("tally.action", c.text);
    ASSERT_FALSE(decoded) << c.what;
    EXPECT_EQ(decoded.error().kind, "tally.action") << c.what;
  }
  // A tally action applied to a document that is no tally refuses and writes nothing.
  automerge::Document plain(automerge::ActorId::from_string("p"));
  auto add = registry.decode("tally.action", R"({"by":2})");
  ASSERT_TRUE(add);
  const auto heads = plain.heads();
  auto tx = plain.transaction();
  vesk_actions::ApplyScope scope{plain, tx, "tally.counter", "count"};
  EXPECT_FALSE((*add)->apply(scope));
  EXPECT_EQ(tx.pending_ops(), 0u);
  tx.rollback();
  EXPECT_EQ(plain.heads(), heads);
}

}  // namespace
}  // namespace vesk_agent
